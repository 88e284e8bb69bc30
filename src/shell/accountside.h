#pragma once
// The window's side of the account: "user.dat", the password entry, the
// server addresses, the login panel and the automatic login. Kept in a unit
// of its own so that the window's unit needs none of the account headers.

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BrowserView;
class QPushButton;
class QWidget;
class SecretStore;
struct SavedUserSettings;

// The settings that the window's controls show.
struct WindowSettings {
    int Labyrinth = 1;
    int CellSize = 15;
    bool Doors = false;      // cb4
    bool Sounds = false;     // CheckBox8
    bool HidePanels = false; // CheckBox7
};

// The status line's warning while the secret store cannot be used, short,
// and the reason its tooltip adds.
extern const char *const StoreUnavailableWarning;
extern const char *const StoreUnavailableReason;

class AccountSide
{
public:
    // Files live in `dir`. The password entry is in `store`; without one, in
    // the keychain, or with `useKeychain` false in memory for the run only.
    AccountSide(std::filesystem::path dir, bool useKeychain, std::shared_ptr<SecretStore> store = {});
    ~AccountSide();

    // "server.ini": the addresses; messages about ignored values are added.
    // With `demoPort` this run plays the bundled demo game on that port
    // instead (UseDemoGame); the file is only read.
    void LoadServerConfig(std::vector<QString> &messages, int demoPort = 0);
    // "user.dat"; a notice for the user is added. The password comes with
    // ReadPassword.
    WindowSettings LoadUserSettings(std::vector<QString> &messages);
    // Starts reading the stored password and returns at once; `done` gets ""
    // or the warning for a store that cannot be used, once, when the read has
    // ended (at once when there is nothing to read). Until then the login
    // panel's password field and "ОК" are disabled.
    void ReadPassword(std::function<void(const QString &warning)> done);
    bool passwordRead() const;
    // The login page in the game tab; submitted when automatic login is on.
    void AutoLogin(BrowserView &browser);
    // After "ОК" of the login panel: the login page again with the new data
    // and submitted, if the browser still shows the program's own one.
    void LoginAgain(BrowserView &browser);
    // Writes "user.dat" with the window's settings, and the password into the
    // store when it changed and `useStore`; the result holds the file's failed
    // write and whether the user is to be told the password was not stored.
    SavedUserSettings SaveUserSettings(const WindowSettings &settings, bool useStore = true);
    // The text SaveUserSettings would write into "user.dat" now, and whether
    // the password is one to put into the store (changed, and not given to
    // it yet).
    std::string UserSettingsText(const WindowSettings &settings) const;
    bool passwordToStore() const;

    // The login panel Panel2 (hidden) and its opening button Button9 "Данные".
    QWidget *CreateLoginPanel(QWidget *parent);
    QPushButton *CreateDataButton(QWidget *parent);

    QString serverAddress() const;
    // The login as the settings hold it (UTF-8 text).
    QString login() const;
    // Whether a frame of this origin (location.origin) may be the game frame:
    // ServerAddress's origin or one of server.ini's GameOrigins.
    bool IsGameOrigin(const QString &origin) const;
    // The port of the bundled demo game this run plays (DemoGamePortOf), 0
    // for another server or a "server.ini" that was unreadable or refused.
    int demoGamePort() const;
    bool wantsDemoGame() const { return demoGamePort() != 0; }
    QString contactAddress() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
