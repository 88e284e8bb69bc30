#pragma once
// The login panel `Panel2` ("Параметры входа"): edits the stored login,
// password and the automatic login switch. It works on the window's
// UserSettings; loginDataChanged tells the window to write "user.dat".
// It behaves as a dialog: centred over a widget of its choice, Return
// presses "ОК" and Escape closes it.

#include "account/usersettings.h"

#include <QFrame>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class LoginPanel : public QFrame
{
    Q_OBJECT
public:
    // The panel starts hidden; `settings` must outlive it.
    LoginPanel(UserSettings &settings, QWidget *parent = nullptr);

    // Makes the bottom panel's button `Button9` "Данные", which opens this panel.
    QPushButton *createDataButton(QWidget *parent);
    // From now on the panel stands centred over `area` (the browser), also
    // when it moves or is resized; `area` must outlive the panel.
    void CentreOver(QWidget *area);

    QLineEdit *Edit1 = nullptr;      // the login
    QLineEdit *Edit2 = nullptr;      // the password, masked
    QCheckBox *CheckBox6 = nullptr;  // "Входить автоматически"
    QPushButton *Button16 = nullptr; // "ОК"
    QPushButton *Button17 = nullptr; // "Отмена"
    QLabel *Panel7 = nullptr;        // the title bar
    // Under each field while it holds characters the game cannot take.
    QLabel *Edit1Warning = nullptr;
    QLabel *Edit2Warning = nullptr;

public slots:
    // "Данные": copies the stored data into the fields and shows the panel.
    void Button9Click();
    // "ОК": takes the fields' data and hides the panel; does nothing while a
    // field holds a character that Windows-1251 lacks ("ОК" is disabled then).
    void Button16Click();
    // "Отмена": hides the panel; login and password stay as they were.
    void Button17Click();
    // The box switches automatic login at once, also if "Отмена" follows.
    void CheckBox6Click();

    // Until the stored password has been read, the password field and "ОК"
    // are disabled: the password the panel would show is not known yet.
    void setPasswordKnown(bool known);

signals:
    // Login, password or the automatic login switch changed in the settings.
    void loginDataChanged();
    // "ОК" took the fields (after loginDataChanged): a login page still
    // waiting may be sent with them.
    void loginEntered();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Centre();
    // Shows or hides the warnings and enables "ОК" after a field changed.
    void CheckCharacters();

    UserSettings &m_settings;
    bool m_passwordKnown = true;
    QWidget *m_area = nullptr;
};

// Shows a message of the account code (a settings notice, an ignored
// "server.ini" value) as plain text in an information box.
void ShowAccountMessage(QWidget *parent, const std::string &message);
