/*
 * Keeps the account's data behind one Impl: the server addresses, the user settings, the password
 * store and the login panel. The load methods fill that shared state and add texts for the user to
 * the caller's list. AutoLogin, the origin check and the address getters read what was loaded, so
 * LoadServerConfig has to run before them. SaveUserSettings merges the window's values into the
 * loaded settings and writes them out.
 */
#include "shell/form1_account.h"

#include <algorithm>

#include "account/autologin.h"
#include "account/keychainstore.h"
#include "account/loginpanel.h"
#include "account/secretstore.h"
#include "account/serverconfig.h"
#include "account/usersettings.h"
#include "shell/browser.h"

#include <QPushButton>

struct AccountSide::Impl {
    std::filesystem::path dir;
    std::unique_ptr<SecretStore> store;
    // Filled by LoadUserSettings and handed back to the free SaveUserSettings, so a save works
    // from what the load found.
    PasswordState passwordState;
    UserSettings settings;
    ServerConfig config;
    LoginPanel *panel = nullptr;
};

AccountSide::AccountSide(std::filesystem::path dir, bool useKeychain) : d(std::make_unique<Impl>())
{
    d->dir = std::move(dir);
    if (useKeychain)
        d->store = std::make_unique<KeychainSecretStore>();
    else
        d->store = std::make_unique<MemorySecretStore>();
}

AccountSide::~AccountSide() = default;

void AccountSide::LoadServerConfig(std::vector<QString> &messages)
{
    // The leading :: is needed: the member of the same name hides the free function here.
    d->config = ::LoadServerConfig(d->dir / ServerConfigFileName);
    for (const std::string &m : d->config.messages)
        messages.push_back(QString::fromStdString(m));
}

WindowSettings AccountSide::LoadUserSettings(std::vector<QString> &messages)
{
    LoadedUserSettings loaded =
        ::LoadUserSettings(d->dir / UserSettingsFileName, *d->store, d->passwordState);
    d->settings = loaded.settings;
    if (!loaded.notice.empty())
        messages.push_back(QString::fromStdString(loaded.notice));
    WindowSettings w;
    w.Labyrinth = d->settings.Labyrinth;
    w.CellSize = d->settings.CellSize;
    w.Doors = d->settings.Doors;
    w.Sounds = d->settings.Sounds;
    w.HidePanels = d->settings.HidePanels;
    return w;
}

void AccountSide::AutoLogin(BrowserView &browser)
{
    ::AutoLogin(browser, d->settings, QString::fromStdString(d->config.ServerAddress), {},
                !d->config.loginBlocked);
}

QString AccountSide::SaveUserSettings(const WindowSettings &w)
{
    // Just the five values the window shows are replaced; the other fields of d->settings go to
    // the file as they stand.
    d->settings.Labyrinth = w.Labyrinth;
    d->settings.CellSize = w.CellSize;
    d->settings.Doors = w.Doors;
    d->settings.Sounds = w.Sounds;
    d->settings.HidePanels = w.HidePanels;
    return QString::fromStdString(
        ::SaveUserSettings(d->dir / UserSettingsFileName, d->settings, *d->store, d->passwordState));
}

QWidget *AccountSide::CreateLoginPanel(QWidget *parent)
{
    d->panel = new LoginPanel(d->settings, parent);
    return d->panel;
}

QPushButton *AccountSide::CreateDataButton(QWidget *parent)
{
    // Call CreateLoginPanel first: the panel makes the button, and without a panel the result is
    // null.
    return d->panel ? d->panel->createDataButton(parent) : nullptr;
}

QString AccountSide::serverAddress() const
{
    return QString::fromStdString(d->config.ServerAddress);
}
bool AccountSide::IsGameOrigin(const QString &origin) const
{
    // With server.ini unreadable the game's address is unknown: nothing is the game.
    if (d->config.loginBlocked)
        return false;
    // The origin is normalised before the comparison. One that normalises to an empty string is
    // refused, whatever the allowed list holds.
    const std::string normal = OriginOf(origin.toStdString());
    const std::vector<std::string> allowed = GameFrameOrigins(d->config);
    return !normal.empty() && std::find(allowed.begin(), allowed.end(), normal) != allowed.end();
}

QString AccountSide::contactAddress() const
{
    return QString::fromStdString(d->config.ContactAddress);
}
