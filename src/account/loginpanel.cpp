#include "account/loginpanel.h"

#include "model/cp1251.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

constexpr int PanelWidth = 265;
// The height without warnings; CheckCharacters adds to it and comes back to it.
constexpr int PanelHeight = 155;

QLabel *MakeWarning(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // The login's warning quotes characters the user typed, so the label must not read its text as
    // markup.
    label->setTextFormat(Qt::PlainText);
    // palette() gives a read-only reference, so a copy is changed and set back.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::darkRed);
    label->setPalette(palette);
    label->hide();
    return label;
}

// Shows `warning` under a field whose text has characters the game cannot
// take; true when there are some. The login's warning names them; the
// password's does not, so that no part of a password is ever shown.
bool ShowMissing(QLabel *warning, const QString &text, bool secret)
{
    // An empty result means every character can be encoded; the text set below then stays unseen,
    // because the label is hidden.
    const std::string missing = Cp1251Missing(text.toStdString());
    if (secret)
        warning->setText(Text("Пароль содержит символы, которых нет в кодировке игры"));
    else
        warning->setText(Text("Символы «") + QString::fromStdString(missing) +
                         Text("» не поддерживаются игрой"));
    warning->setVisible(!missing.empty());
    return !missing.empty();
}

} // namespace

LoginPanel::LoginPanel(UserSettings &settings, QWidget *parent) : QFrame(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("Panel2"));
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setAutoFillBackground(true);
    setFixedSize(PanelWidth, PanelHeight);

    Panel7 = new QLabel(Text("Параметры входа"), this);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    Panel7->setAlignment(Qt::AlignCenter);
    Panel7->setAutoFillBackground(true);
    Panel7->setBackgroundRole(QPalette::Highlight);
    Panel7->setForegroundRole(QPalette::HighlightedText);
    QFont bold = Panel7->font();
    bold.setBold(true);
    Panel7->setFont(bold);
    Panel7->setFixedHeight(22);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setToolTip(Text("Логин"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setToolTip(Text("Пароль"));
    Edit2->setEchoMode(QLineEdit::Password);
    // Every character shows as '*'.
    Edit2->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    CheckBox6 = new QCheckBox(Text("Входить автоматически"), this);
    CheckBox6->setObjectName(QStringLiteral("CheckBox6"));
    CheckBox6->setToolTip(Text("Автоматический вход в Лигу с введенными данными"));
    Button16 = new QPushButton(Text("ОК"), this);
    Button16->setObjectName(QStringLiteral("Button16"));
    Button16->setToolTip(Text("Сохранить данные"));
    Button17 = new QPushButton(Text("Отмена"), this);
    Button17->setObjectName(QStringLiteral("Button17"));
    Button17->setToolTip(Text("Отменить ввод"));
    // As in a dialog: Return presses the button that has the focus, else "ОК".
    Button16->setAutoDefault(true);
    Button16->setDefault(true);
    Button17->setAutoDefault(true);

    Edit1Warning = MakeWarning(this, "Edit1Warning");
    Edit2Warning = MakeWarning(this, "Edit2Warning");

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(Text("Логин:"), this), 0, 0);
    fields->addWidget(Edit1, 0, 1);
    fields->addWidget(Edit1Warning, 1, 1);
    fields->addWidget(new QLabel(Text("Пароль:"), this), 2, 0);
    fields->addWidget(Edit2, 2, 1);
    fields->addWidget(Edit2Warning, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button16);
    buttons->addWidget(Button17);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 4, 8, 6);
    body->addLayout(fields);
    body->addWidget(CheckBox6);
    body->addStretch(1);
    body->addLayout(buttons);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->addWidget(Panel7);
    outer->addLayout(body);

    connect(Button16, &QPushButton::clicked, this, &LoginPanel::Button16Click);
    connect(Button17, &QPushButton::clicked, this, &LoginPanel::Button17Click);
    connect(CheckBox6, &QCheckBox::clicked, this, &LoginPanel::CheckBox6Click);
    connect(Edit1, &QLineEdit::textChanged, this, &LoginPanel::CheckCharacters);
    connect(Edit2, &QLineEdit::textChanged, this, &LoginPanel::CheckCharacters);
    hide();
}

// The button belongs to `parent`, not to the panel, which keeps no pointer to it. Qt drops the
// connection when either of the two is destroyed.
QPushButton *LoginPanel::createDataButton(QWidget *parent)
{
    auto *button = new QPushButton(Text("Данные"), parent);
    button->setObjectName(QStringLiteral("Button9"));
    button->setToolTip(Text("Данные для входа в Лигу"));
    connect(button, &QPushButton::clicked, this, &LoginPanel::Button9Click);
    return button;
}

void LoginPanel::CentreOver(QWidget *area)
{
    if (m_area)
        m_area->removeEventFilter(this);
    m_area = area;
    if (m_area)
        m_area->installEventFilter(this);
    Centre();
}

void LoginPanel::Centre()
{
    if (!m_area || !parentWidget())
        return;
    const QPoint centre = parentWidget()->mapFromGlobal(m_area->mapToGlobal(m_area->rect().center()));
    QRect place(QPoint(), size());
    place.moveCenter(centre);
    // Never beyond the window's edges, whatever the browser's size.
    const QRect room = parentWidget()->rect();
    place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() - width() + 1)));
    place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() - height() + 1)));
    move(place.topLeft());
}

bool LoginPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
        Centre();
    return QFrame::eventFilter(watched, event);
}

void LoginPanel::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    Centre();
}

void LoginPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    Centre();
}

void LoginPanel::keyPressEvent(QKeyEvent *event)
{
    // The fields pass Return and Escape on to the panel.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Button16Click();
        return;
    case Qt::Key_Escape:
        Button17Click();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void LoginPanel::Button9Click()
{
    // The fields are refilled on every opening, which discards a login left over from a cancelled
    // edit.
    Edit1->setText(QString::fromStdString(m_settings.Login));
    Edit2->setText(QString::fromStdString(m_settings.Password));
    CheckBox6->setChecked(m_settings.AutoLoginOn);
    show();
    raise();
    Edit1->setFocus();
}

void LoginPanel::CheckCharacters()
{
    const bool badLogin = ShowMissing(Edit1Warning, Edit1->text(), false);
    const bool badPassword = ShowMissing(Edit2Warning, Edit2->text(), true);
    // The one place that enables or disables "ОК"; all three conditions have to hold.
    Button16->setEnabled(m_passwordKnown && !badLogin && !badPassword);
    // The panel grows by the warnings it shows.
    int extra = 0;
    // isVisibleTo asks whether the label would show if the panel did. isVisible would be false for
    // both labels while Button9Click fills the still hidden panel, and the height would come out
    // too small.
    for (QLabel *warning : {Edit1Warning, Edit2Warning})
        if (warning->isVisibleTo(this))
            extra += warning->heightForWidth(Edit1->width()) + layout()->spacing();
    // Computed from the base each time, not from the current height, so repeated checks do not add
    // up; with no warning the panel is 155 high again.
    setFixedHeight(PanelHeight + extra);
}

// Put the password into the settings before calling this with true: an open panel copies it from
// there at once, over whatever the field holds.
void LoginPanel::setPasswordKnown(bool known)
{
    m_passwordKnown = known;
    Edit2->setEnabled(known);
    if (known && isVisible())
        Edit2->setText(QString::fromStdString(m_settings.Password));
    // Called directly because setText emits nothing when the text is unchanged, and "ОК" must
    // follow the new flag even then.
    CheckCharacters();
}

void LoginPanel::Button16Click()
{
    // The slot is public and can be called without the button, so the button's state is checked
    // here too.
    if (!Button16->isEnabled())
        return;
    // The settings are filled before the field is cleared and before the signals go out, so
    // receivers find the new values.
    m_settings.Login = Edit1->text().toStdString();
    m_settings.Password = Edit2->text().toStdString();
    m_settings.AutoLoginOn = CheckBox6->isChecked();
    hide();
    // The password stays only in the settings; the field is not kept filled.
    Edit2->clear();
    emit loginDataChanged();
    emit loginEntered();
}

void LoginPanel::Button17Click()
{
    hide();
    Edit2->clear();
}

void LoginPanel::CheckBox6Click()
{
    // The settings may already hold this value; then no change is announced.
    if (m_settings.AutoLoginOn != CheckBox6->isChecked()) {
        m_settings.AutoLoginOn = CheckBox6->isChecked();
        emit loginDataChanged();
    }
}

void ShowAccountMessage(QWidget *parent, const std::string &message)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Тропинец"), QString::fromStdString(message),
                    QMessageBox::Ok, parent);
    // Messages can quote values from "server.ini" and file paths, which must appear literally, not
    // as markup.
    box.setTextFormat(Qt::PlainText);
    // Blocks the caller until the box is closed, while a nested event loop keeps handling events.
    box.exec();
}
