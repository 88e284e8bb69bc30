// The status line: passing messages, warnings by key and their retry button.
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
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QLabel *Label(const StatusLine &line)
{
    return line.findChild<QLabel *>("Label8");
}

QPushButton *RetryButton(const StatusLine &line)
{
    return line.findChild<QPushButton *>("Button23");
}

// Everything the line showed, in order, as "text" or "!text" for a warning.
struct Shown {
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
    line.ShowTransient(U("Путь не найден"));
    EXPECT_EQ(line.text(), U("Путь не найден"));
    EXPECT_FALSE(line.warningShown());
    EXPECT_FALSE(RetryButton(line)->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return line.text().isEmpty(); }, 5000));
    EXPECT_EQ(shown.texts, QStringList({U("Клавиша не принята"), U("Путь не найден"), ""}));
}

TEST(StatusLine, WarningsShowByKeyAboveTransientMessages)
{
    // Transient messages stay a minute here, so none ends during the steps.
    StatusLine line(nullptr, 60000);
    line.show();
    const QColor plain = Label(line)->palette().color(QPalette::WindowText);

    enum Op { Transient, Warn, Clear };
    struct Step {
        Op op;
        const char *key;
        const char *text;
        const char *shows;
        bool warning;
    };
    const Step steps[] = {
        {Transient, "", "Маршрут: 12 шагов", "Маршрут: 12 шагов", false},
        {Warn, "save", "Карты не сохранены", "Карты не сохранены", true},
        {Transient, "", "Клавиша не принята", "Карты не сохранены", true},
        {Warn, "store", "Хранилище паролей недоступно", "Хранилище паролей недоступно", true},
        // Raised again, an older key does not come to the front...
        {Warn, "save", "Карты не сохранены", "Хранилище паролей недоступно", true},
        // ... nor with a new text, which it takes where it stands.
        {Warn, "save", "Карты не сохранены: диск заполнен", "Хранилище паролей недоступно", true},
        {Clear, "store", "", "Карты не сохранены: диск заполнен", true},
        {Clear, "backup", "", "Карты не сохранены: диск заполнен", true},
        {Warn, "backup", "Копия не сделана", "Копия не сделана", true},
        {Warn, "backup", "Копия не сделана: нет места", "Копия не сделана: нет места", true},
        {Clear, "save", "", "Копия не сделана: нет места", true},
        // The last warning gone, the transient message still in its time shows again.
        {Clear, "backup", "", "Клавиша не принята", false},
        {Clear, "backup", "", "Клавиша не принята", false},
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
        }
        SCOPED_TRACE(std::string(s.op == Transient ? "transient"
                                 : s.op == Warn    ? "warn "
                                                   : "clear ") +
                     s.key + " " + s.text);
        EXPECT_EQ(line.text(), U(s.shows));
        EXPECT_EQ(line.warningShown(), s.warning);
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

TEST(StatusLine, TheSameWarningAgainChangesNothing)
{
    StatusLine line(nullptr, 20);
    line.show();
    Shown shown(line);
    int firstRetries = 0, laterRetries = 0;
    line.ShowWarning("save", U("Карты не сохранены"), [&] { ++firstRetries; });
    for (int i = 0; i < 3; ++i)
        line.ShowWarning("save", U("Карты не сохранены"), [&] { ++laterRetries; });
    EXPECT_EQ(shown.texts, QStringList({U("!Карты не сохранены")}));

    // A transient message that ends behind the warning does not disturb it.
    line.ShowTransient(U("Путь не найден"));
    QTest::qWait(100);
    EXPECT_EQ(line.text(), U("Карты не сохранены"));
    EXPECT_EQ(shown.texts, QStringList({U("!Карты не сохранены")}));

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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    keys->setFocus();
    QPushButton *button = RetryButton(line);
    QStringList calls;

    line.ShowWarning("save", U("Карты не сохранены"), [&] { calls << "save"; });
    EXPECT_TRUE(button->isVisible());
    line.ShowTransient(U("Клавиша не принята"));
    EXPECT_TRUE(button->isVisible());

    // A warning without a retry hides the button while it shows.
    line.ShowWarning("lookup", U("Сервер не отвечает"));
    EXPECT_FALSE(button->isVisible());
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
    EXPECT_EQ(line.text(), U("Карты не сохранены: диск заполнен"));

    line.ClearWarning("save");
    EXPECT_FALSE(button->isVisible());
    EXPECT_FALSE(line.warningShown());
    EXPECT_EQ(line.text(), U("Клавиша не принята"));
}
