// The status line: passing messages over warnings by key, their icon and buttons.
#include "shell/statusline.h"

#include "browser_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{
// StatusLine is put through passing messages, which end after a set time, and warnings, which
// stand under a key until cleared. A message covers the warnings, and when it ends the warning in
// front comes back with its text and colour. The helpers reach the inner label, icon and retry
// button by object name. Tests that wait for a message to end give it 20 ms; those that need it to
// stay give it 60000.
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// findChild returns null when no child has this object name, so the first test asserts the result
// before the others rely on it.
QLabel *Label(const StatusLine &line)
{
    return line.findChild<QLabel *>("Label8");
}

// The line's own retry button, which is reused from warning to warning. Buttons that a warning
// brings itself are separate children.
QPushButton *RetryButton(const StatusLine &line)
{
    return line.findChild<QPushButton *>("Button23");
}

// Everything the line showed, in order, as "text" or "!text" for a warning.
struct Shown {
    // The lambda keeps this and the line by reference, so the recorder must stay in place for as
    // long as the line can emit changed.
    explicit Shown(StatusLine &line)
    {
        QObject::connect(&line, &StatusLine::changed,
                         [this, &line] { texts << (line.warningShown() ? "!" : "") + line.text(); });
    }
    QStringList texts;
};
} // namespace

TEST(StatusLine, TransientMessagesShowPlainlyAndGo)
{
    StatusLine line(nullptr, 20);
    line.show();
    ASSERT_NE(Label(line), nullptr);
    ASSERT_NE(RetryButton(line), nullptr);
    EXPECT_EQ(RetryButton(line)->text(), U("Повторить"));
    Shown shown(line);

    // The second message replaces the first and has its own time.
    line.ShowTransient(U("Клавиша не принята"));
    // Sent without running the event loop, so the first message cannot have ended by itself.
    line.ShowTransient(U("Путь не найден"));
    EXPECT_EQ(line.text(), U("Путь не найден"));
    EXPECT_FALSE(line.warningShown());
    EXPECT_FALSE(RetryButton(line)->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return line.text().isEmpty(); }, 5000));
    // There is no empty text between the two messages: the second takes over directly, and the
    // line empties once.
    EXPECT_EQ(shown.texts, QStringList({U("Клавиша не принята"), U("Путь не найден"), ""}));
}

// The icon shows while any warning stands, even one covered by a message, so it is compared with
// stands and not with warning.
QLabel *Icon(const StatusLine &line)
{
    return line.findChild<QLabel *>("Label8Icon");
}

TEST(StatusLine, MessagesShowOverWarningsWhichComeBack)
{
    // Steps run without the event loop, so a message ends only at "expire".
    StatusLine line(nullptr, 20);
    line.show();
    ASSERT_NE(Icon(line), nullptr);
    const QColor plain = Label(line)->palette().color(QPalette::WindowText);

    enum Op { Transient, Warn, Clear, Expire };
    struct Step {
        Op op;
        const char *key;
        const char *text;
        const char *shows;
        bool warning; // the text shown is the warning's, with its icon
        bool stands;  // a warning stands, shown or covered by a message
    };
    const Step steps[] = {
        {Transient, "", "Маршрут: 12 шагов", "Маршрут: 12 шагов", false, false},
        // A warning raised meanwhile lets the message finish its time.
        {Warn, "save", "Карты не сохранены", "Маршрут: 12 шагов", false, true},
        {Expire, "", "", "Карты не сохранены", true, true},
        {Transient, "", "Стена", "Стена", false, true},
        {Warn, "store", "Пароль не сохраняется", "Стена", false, true},
        {Expire, "", "", "Пароль не сохраняется", true, true},
        // Raised again, an older key does not come to the front...
        {Warn, "save", "Карты не сохранены", "Пароль не сохраняется", true, true},
        // ... nor with a new text, which it takes where it stands.
        {Warn, "save", "Карты не сохранены: диск заполнен", "Пароль не сохраняется", true, true},
        {Clear, "store", "", "Карты не сохранены: диск заполнен", true, true},
        {Clear, "backup", "", "Карты не сохранены: диск заполнен", true, true},
        {Warn, "backup", "Копия не сделана", "Копия не сделана", true, true},
        {Warn, "backup", "Копия не сделана: нет места", "Копия не сделана: нет места", true, true},
        {Clear, "save", "", "Копия не сделана: нет места", true, true},
        {Transient, "", "Путь не найден", "Путь не найден", false, true},
        // The last warning gone, the message goes on for the rest of its time.
        {Clear, "backup", "", "Путь не найден", false, false},
        {Expire, "", "", "", false, false},
    };
    for (const Step &s : steps) {
        switch (s.op) {
        case Transient:
            line.ShowTransient(U(s.text));
            break;
        case Warn:
            line.ShowWarning(s.key, U(s.text));
            break;
        case Clear:
            line.ClearWarning(s.key);
            break;
        case Expire:
            QTest::qWait(60);
            break;
        }
        SCOPED_TRACE(std::string(s.op == Transient ? "transient "
                                 : s.op == Warn    ? "warn "
                                 : s.op == Clear   ? "clear "
                                                   : "expire") +
                     s.key + " " + s.text);
        EXPECT_EQ(line.text(), U(s.shows));
        EXPECT_EQ(line.warningShown(), s.warning);
        EXPECT_EQ(line.warningStands(), s.stands);
        // No message keeps an icon that is not its own («⚠ Путь: 6 шагов»).
        EXPECT_EQ(Icon(line)->isVisible(), s.warning);
        // Warnings stand out; passing messages look like any label.
        const QColor color = Label(line)->palette().color(QPalette::WindowText);
        if (s.warning) {
            EXPECT_NE(color, plain);
        } else {
            EXPECT_EQ(color, plain);
        }
        EXPECT_EQ(Label(line)->font().bold(), s.warning);
    }
}

TEST(StatusLine, ATextThatDoesNotFitIsCutAndShownWholeAsTheTooltip)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The window owns the line once it is the parent, so it is not deleted here.
    auto *line = new StatusLine(&window, 60000);
    layout->addWidget(line);
    window.resize(220, 40);
    window.show();
    // The cut depends on the label's real width, which is settled only when the window has been
    // laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Case {
        const char *name;
        const char *text;
        const char *details;
        bool warning;
        bool cut;
        const char *tooltip;
    };
    const Case cases[] = {
        {"a short message whole", "Стена", "", false, false, "Стена"},
        {"a long message cut", "Дверь: включите «Проходить через двери», а потом ещё раз", "", false, true,
         "Дверь: включите «Проходить через двери», а потом ещё раз"},
        {"a warning's reason in the tooltip", "Пароль не сохраняется", "нет хранилища", true, false,
         "Пароль не сохраняется\nнет хранилища"},
        {"a long warning cut", "Карты не сохранены: на диске нет места, папка /home/игрок/.local/share", "",
         true, true, "Карты не сохранены: на диске нет места, папка /home/игрок/.local/share"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the previous row's warning, so its icon does not narrow the label for this
        // one. In the first row there is none, and nothing happens.
        line->ClearWarning("w");
        if (c.warning) {
            // The last row's message would cover the warning for 60 seconds; an empty one in its
            // place lets the warning show.
            line->ShowTransient(QString());
            QTest::qWait(0);
            line->ShowWarning("w", StatusWarning{U(c.text), U(c.details), {}});
        } else {
            line->ShowTransient(U(c.text));
        }
        const QString whole = U(c.text);
        const QString shown = Label(*line)->text();
        // text() gives the whole text even when the label shows a cut one.
        EXPECT_EQ(line->text(), whole);
        EXPECT_EQ(Label(*line)->toolTip(), U(c.tooltip));
        if (c.cut) {
            // 0x2026 is the ellipsis character. With it chopped off, the rest must be the
            // beginning of the whole text, so the cut is at the end.
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, whole);
        }
        // Measured in the label's current font, which is bold for a warning and so wider than for
        // a message.
        EXPECT_LE(Label(*line)->fontMetrics().horizontalAdvance(shown), Label(*line)->width());
    }
}

TEST(StatusLine, AWarningsButtonsStayBesideAMessage)
{
    StatusLine line(nullptr, 60000);
    line.resize(600, 30);
    line.show();
    QStringList calls;
    const char *const captions[] = {"Отменить", "Скрыть", "Оставить"};
    StatusWarning warning{U("Карта не совпадает со страницей"), {}, {}};
    for (const char *caption : captions)
        warning.buttons.push_back({U(caption), [&calls, caption] { calls << U(caption); }});
    warning.buttons[1].action = [&] {
        calls << U("Скрыть");
        line.ClearWarning("disagree"); // removes its own button from inside the click
    };
    line.ShowWarning("disagree", warning);
    line.ShowTransient(U("Путь: 4 шагов"));

    QStringList visible;
    for (QPushButton *b : line.findChildren<QPushButton *>())
        if (b->isVisible())
            visible << b->text();
    EXPECT_EQ(visible, QStringList({U("Отменить"), U("Скрыть"), U("Оставить")}));
    EXPECT_FALSE(Icon(line)->isVisible()) << "the message keeps no icon of the warning's";
    EXPECT_FALSE(RetryButton(line)->isVisible());
    for (QPushButton *b : line.findChildren<QPushButton *>())
        if (b->text() == U("Оставить"))
            QTest::mouseClick(b, Qt::LeftButton);
    for (QPushButton *b : line.findChildren<QPushButton *>())
        if (b->text() == U("Скрыть"))
            QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({U("Оставить"), U("Скрыть")}));
    QTest::qWait(0); // the removed buttons go
    for (QPushButton *b : line.findChildren<QPushButton *>())
        EXPECT_FALSE(b->isVisible()) << b->text().toStdString();
    EXPECT_FALSE(Icon(line)->isVisible());
    EXPECT_EQ(line.text(), U("Путь: 4 шагов"));
}

TEST(StatusLine, TheSameWarningAgainChangesNothing)
{
    StatusLine line(nullptr, 20);
    line.show();
    Shown shown(line);
    int firstRetries = 0, laterRetries = 0;
    line.ShowWarning("save", U("Карты не сохранены"), [&] { ++firstRetries; });
    // Same key and same text, so changed is not emitted again and the first retry stays, although
    // each call brings another one.
    for (int i = 0; i < 3; ++i)
        line.ShowWarning("save", U("Карты не сохранены"), [&] { ++laterRetries; });
    EXPECT_EQ(shown.texts, QStringList({U("!Карты не сохранены")}));

    // A message shows over it for its time, then the warning again.
    line.ShowTransient(U("Путь не найден"));
    EXPECT_TRUE(RetryButton(line)->isVisible());
    // Well past the 20 ms of the message, so the covered warning is back.
    QTest::qWait(100);
    EXPECT_EQ(line.text(), U("Карты не сохранены"));
    EXPECT_EQ(shown.texts,
              QStringList({U("!Карты не сохранены"), U("Путь не найден"), U("!Карты не сохранены")}));

    QTest::mouseClick(RetryButton(line), Qt::LeftButton);
    EXPECT_EQ(firstRetries, 1);
    EXPECT_EQ(laterRetries, 0);
}

TEST(StatusLine, RetryBelongsToTheShownWarning)
{
    // In a window beside a box that has the keyboard, as the map has in the main window.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *keys = new QLineEdit(&window);
    auto *line_ = new StatusLine(&window, 60000);
    layout->addWidget(keys);
    layout->addWidget(line_);
    StatusLine &line = *line_;
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only in an active window, so the focus check below depends
    // on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    keys->setFocus();
    QPushButton *button = RetryButton(line);
    QStringList calls;

    line.ShowWarning("save", U("Карты не сохранены"), [&] { calls << "save"; });
    EXPECT_TRUE(button->isVisible());
    // The message stays up for the rest of the test, so the button is seen to follow the warning
    // in front and not the text shown.
    line.ShowTransient(U("Клавиша не принята"));
    EXPECT_TRUE(button->isVisible());

    // A warning without a retry hides the button while it shows.
    line.ShowWarning("lookup", U("Сервер не отвечает"));
    EXPECT_FALSE(button->isVisible());
    // With "lookup" gone, "save" is in front again and the button gets its retry back.
    line.ClearWarning("lookup");
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({"save"}));
    EXPECT_TRUE(keys->hasFocus()); // the button never takes the keyboard

    // A new text brings its own retry.
    line.ShowWarning("save", U("Карты не сохранены: диск заполнен"), [&] { calls << "save again"; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({"save", "save again"}));

    // A retry that succeeds clears its own warning from inside the click.
    line.ShowWarning("store", U("Хранилище паролей недоступно"), [&] {
        calls << "store";
        line.ClearWarning("store");
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({"save", "save again", "store"}));
    // The message still in its time shows; the button is the save's again.
    EXPECT_EQ(line.text(), U("Клавиша не принята"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({"save", "save again", "store", "save again"}));

    // The last warning goes and takes the button with it, while the message keeps its place.
    line.ClearWarning("save");
    EXPECT_FALSE(button->isVisible());
    EXPECT_FALSE(line.warningShown());
    EXPECT_EQ(line.text(), U("Клавиша не принята"));
}
