#pragma once
// The window's side of the account: "user.dat", the password entry, the
// server addresses, the login panel and the automatic login. Kept in a unit
// of its own so that the window's unit needs none of the account headers.

#include <QString>

#include <filesystem>
#include <memory>
#include <vector>

class BrowserView;
class QPushButton;
class QWidget;

// The settings that the window's controls show.
struct WindowSettings {
    int Labyrinth = 1;
    int CellSize = 15;
    bool Doors = false;      // cb4
    bool Sounds = false;     // CheckBox8
    bool HidePanels = false; // CheckBox7
};

class AccountSide
{
public:
    // Files live in `dir`. Without the keychain the password is kept in memory
    // for the run only (tests).
    AccountSide(std::filesystem::path dir, bool useKeychain);
    ~AccountSide();

    // "server.ini": the addresses; messages about ignored values are added.
    void LoadServerConfig(std::vector<QString> &messages);
    // "user.dat" and the password entry; a notice for the user is added.
    WindowSettings LoadUserSettings(std::vector<QString> &messages);
    // The login page in the game tab; submitted when automatic login is on.
    void AutoLogin(BrowserView &browser);
    // Writes "user.dat" with the window's settings; returns a notice for the
    // user or "". Throws std::runtime_error when the file cannot be written.
    QString SaveUserSettings(const WindowSettings &settings);

    // The login panel Panel2 (hidden) and its opening button Button9 "Данные".
    QWidget *CreateLoginPanel(QWidget *parent);
    QPushButton *CreateDataButton(QWidget *parent);

    QString serverAddress() const;
    // Whether a frame of this origin (location.origin) may be the game frame:
    // ServerAddress's origin or one of server.ini's GameOrigins.
    bool IsGameOrigin(const QString &origin) const;
    QString contactAddress() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
