// The login panel: what "Данные", "ОК", "Отмена" and the check box do to the
// stored login data.
#include "account/loginpanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// EXPECT_EQ would print both values when it fails; comparing inside EXPECT_TRUE keeps passwords
// out of the test log.
#define EXPECT_PASSWORD(actual, expected) EXPECT_TRUE((actual) == (expected)) << "the password differs"

// The panel is built from the settings and the window, so it is declared last: it is constructed
// after them and destroyed before them.
class LoginPanelTest : public testing::Test
{
protected:
    LoginPanelTest() : panel(settings, &window)
    {
        // The settings are filled in after the panel is constructed, so the panel has to read them
        // when it opens, not when it is built.
        settings.Login = "Вася Пупкин";
        settings.Password = "пароль";
        window.resize(868, 766);
        // A child widget counts as visible only while its ancestors are shown, which the isVisible
        // checks rely on.
        window.show();
    }

    UserSettings settings;
    QWidget window;
    LoginPanel panel;
};

TEST_F(LoginPanelTest, StartsHiddenWithTheNamedControls)
{
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.objectName(), "Panel2");
    EXPECT_EQ(panel.size(), QSize(265, 155));
    EXPECT_EQ(panel.Panel7->text(), "Параметры входа");
    EXPECT_EQ(panel.Edit2->echoMode(), QLineEdit::Password);
    EXPECT_EQ(panel.Button16->text(), "ОК");
    EXPECT_EQ(panel.Button17->text(), "Отмена");
    EXPECT_EQ(panel.CheckBox6->text(), "Входить автоматически");
    // Finding the field by name checks that its object name is set, not just the member pointer.
    EXPECT_EQ(panel.findChild<QLineEdit *>("Edit1"), panel.Edit1);
    QPushButton *data = panel.createDataButton(&window);
    EXPECT_EQ(data->objectName(), "Button9");
    EXPECT_EQ(data->text(), "Данные");
    EXPECT_EQ(data->toolTip(), "Данные для входа в Лигу");
}

TEST_F(LoginPanelTest, DataButtonFillsTheFieldsAndShowsThePanel)
{
    settings.AutoLoginOn = true;
    panel.createDataButton(&window)->click();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.Edit1->text(), "Вася Пупкин");
    EXPECT_PASSWORD(panel.Edit2->text(), "пароль");
    EXPECT_TRUE(panel.CheckBox6->isChecked());
}

TEST_F(LoginPanelTest, OkTakesTheFields)
{
    // The spy must be connected before the click, as it records only signals sent after that.
    QSignalSpy changed(&panel, &LoginPanel::loginDataChanged);
    panel.Button9Click();
    // The outer spaces and quotes must reach the settings as typed, without trimming.
    panel.Edit1->setText(" новый \"логин\" ");
    panel.Edit2->setText("новый & пароль");
    panel.CheckBox6->setChecked(true);
    panel.Button16->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(settings.Login, " новый \"логин\" ");
    EXPECT_PASSWORD(settings.Password, "новый & пароль");
    EXPECT_TRUE(settings.AutoLoginOn);
    // Login, password and check box change together but are announced by one signal.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(LoginPanelTest, CancelKeepsLoginAndPassword)
{
    panel.Button9Click();
    // Both fields are edited first, so the checks below show that Cancel drops the typed text.
    panel.Edit1->setText("other");
    panel.Edit2->setText("other");
    panel.Button17->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(settings.Login, "Вася Пупкин");
    EXPECT_PASSWORD(settings.Password, "пароль");
}

TEST_F(LoginPanelTest, CharactersTheGameCannotTakeAreSaidAndBlockOk)
{
    struct Case {
        const char *name;
        const char *login;
        const char *password;
        const char *loginWarning;    // "" when none shows
        const char *passwordWarning; // "" when none shows
    };
    // The login warning lists the refused characters in the order typed, here "中ä" from "Вася中ä".
    // The password warning is a fixed sentence, so no part of the password appears on screen.
    const Case cases[] = {
        {"both fit", "Вася", "пароль ё №", "", ""},
        {"the login names its characters", "Вася中ä", "пароль", "Символы «中ä» не поддерживаются игрой", ""},
        {"the password never shows its own", "Вася", "x中äy", "",
         "Пароль содержит символы, которых нет в кодировке игры"},
    };
    // The panel is opened once for all cases. The third case therefore also checks that the login
    // warning from the second goes away when the text is corrected.
    panel.Button9Click();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        panel.Edit1->setText(QString::fromUtf8(c.login));
        panel.Edit2->setText(QString::fromUtf8(c.password));
        const QString loginWarning = QString::fromUtf8(c.loginWarning);
        const QString passwordWarning = QString::fromUtf8(c.passwordWarning);
        // Visibility is asked relative to the panel, so the answer does not depend on whether the
        // window is shown.
        EXPECT_EQ(panel.Edit1Warning->isVisibleTo(&panel), !loginWarning.isEmpty());
        EXPECT_EQ(panel.Edit2Warning->isVisibleTo(&panel), !passwordWarning.isEmpty());
        if (!loginWarning.isEmpty()) {
            EXPECT_EQ(panel.Edit1Warning->text(), loginWarning);
        }
        if (!passwordWarning.isEmpty()) {
            EXPECT_EQ(panel.Edit2Warning->text(), passwordWarning);
        }
        // One warning in either field is enough to disable the OK button.
        EXPECT_EQ(panel.Button16->isEnabled(), loginWarning.isEmpty() && passwordWarning.isEmpty());
    }
}

TEST_F(LoginPanelTest, TickingTheBoxThenCancelStillSwitchesAutoLogin)
{
    panel.Button9Click();
    panel.CheckBox6->click();
    // The setting changes with the click itself, before either button is pressed, and Cancel does
    // not take it back.
    EXPECT_TRUE(settings.AutoLoginOn);
    panel.Button17->click();
    EXPECT_TRUE(settings.AutoLoginOn);
    // Reopening shows the box ticked from the stored setting, so this second click clears it. The
    // new value again survives Cancel.
    panel.Button9Click();
    panel.CheckBox6->click();
    panel.Button17->click();
    EXPECT_FALSE(settings.AutoLoginOn);
}

} // namespace

// The panel answers keys as a dialog does, from whichever control has the focus.
TEST_F(LoginPanelTest, ReturnPressesOkAndEscapeCloses)
{
    struct Case {
        const char *what;
        QWidget *focus;
        Qt::Key key;
        bool taken; // the fields went into the settings
    };
    const Case cases[] = {
        {"Return in the login", panel.Edit1, Qt::Key_Return, true},
        {"Enter in the password", panel.Edit2, Qt::Key_Enter, true},
        {"Return on the check box", panel.CheckBox6, Qt::Key_Return, true},
        {"Return on \"Отмена\"", panel.Button17, Qt::Key_Return, false},
        {"Escape in the login", panel.Edit1, Qt::Key_Escape, false},
        {"Escape in the password", panel.Edit2, Qt::Key_Escape, false},
    };
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const Case &c : cases) {
        settings.Login = "Вася";
        QSignalSpy entered(&panel, &LoginPanel::loginEntered);
        panel.Button9Click();
        ASSERT_TRUE(panel.isVisible()) << c.what;
        panel.Edit1->setText("Петя");
        c.focus->setFocus();
        QTest::keyClick(c.focus, c.key);
        EXPECT_FALSE(panel.isVisible()) << c.what;
        EXPECT_EQ(settings.Login, c.taken ? "Петя" : "Вася") << c.what;
        EXPECT_EQ(entered.count(), c.taken ? 1 : 0) << c.what;
    }
}

// The panel stays centred over the widget it belongs to (the browser), as
// that widget moves and grows with the window, and within the window.
TEST_F(LoginPanelTest, StaysCentredOverItsArea)
{
    QWidget area(&window);
    area.setGeometry(185, 0, 440, 700);
    area.show();
    panel.CentreOver(&area);
    panel.Button9Click();
    const auto centredOver = [&](const QWidget &w) {
        return std::abs(panel.geometry().center().x() - w.geometry().center().x()) <= 1 &&
               std::abs(panel.geometry().center().y() - w.geometry().center().y()) <= 1;
    };
    EXPECT_TRUE(centredOver(area));
    window.resize(1600, 1000);
    area.setGeometry(300, 0, 900, 930);
    EXPECT_TRUE(centredOver(area));
    // A field's warning makes the panel taller: still centred.
    panel.Edit1->setText("字");
    EXPECT_GT(panel.height(), 155);
    EXPECT_TRUE(centredOver(area));
    // An area narrower than the panel: the panel stays inside the window.
    area.setGeometry(0, 0, 40, 930);
    EXPECT_EQ(panel.x(), 0);
}
