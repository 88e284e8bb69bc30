#include "shell/accountside.h"

#include <algorithm>
#include <optional>

#include "account/autologin.h"
#include "account/keychainstore.h"
#include "account/loginpanel.h"
#include "account/serverconfig.h"
#include "account/usersettings.h"
#include "platform/secretstore.h"
#include "shell/browser.h"

#include <QPushButton>

struct AccountSide::Impl {
    std::filesystem::path dir;
    std::shared_ptr<SecretStore> store;
    PasswordState passwordState;
    bool askStore = false;
    bool passwordRead = false;
    // Cleared when the window goes: a read that answers later finds it empty.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    UserSettings settings;
    // The password last given to the store, whatever it answered.
    std::optional<std::string> triedPassword;
    ServerConfig config;
    LoginPanel *panel = nullptr;
};

const char *const StoreUnavailableWarning = "Пароль не сохраняется: хранилище паролей недоступно";
const char *const StoreUnavailableReason = "Хранилище паролей системы не отвечает или отказало, поэтому "
                                           "пароль не сохранится после закрытия программы";

AccountSide::AccountSide(std::filesystem::path dir, bool useKeychain, std::shared_ptr<SecretStore> store)
    : d(std::make_unique<Impl>())
{
    d->dir = std::move(dir);
    // A store passed in wins over useKeychain; the flag counts only when the pointer is null.
    if (store)
        d->store = std::move(store);
    else if (useKeychain)
        d->store = std::make_shared<KeychainSecretStore>();
    else
        d->store = std::make_shared<MemorySecretStore>();
}

AccountSide::~AccountSide()
{
    *d->alive = false;
}

void AccountSide::LoadServerConfig(std::vector<QString> &messages, int demoPort)
{
    d->config = ::LoadServerConfig(d->dir / ServerConfigFileName);
    if (demoPort != 0)
        UseDemoGame(d->config, demoPort);
    if (!d->config.read.ok())
        messages.push_back(QString::fromStdString(ServerConfigReadMessage(d->config.read)));
    for (const std::string &m : d->config.messages)
        messages.push_back(QString::fromStdString(m));
}

WindowSettings AccountSide::LoadUserSettings(std::vector<QString> &messages)
{
    LoadedUserSettingsFile loaded = LoadUserSettingsFile(d->dir / UserSettingsFileName, d->passwordState);
    d->settings = loaded.settings;
    d->askStore = loaded.askStore;
    if (!loaded.read.ok())
        messages.push_back(QString::fromStdString(SettingsReadMessage(loaded.read)));
    WindowSettings w;
    w.Labyrinth = d->settings.Labyrinth;
    w.CellSize = d->settings.CellSize;
    w.Doors = d->settings.Doors;
    w.Sounds = d->settings.Sounds;
    w.HidePanels = d->settings.HidePanels;
    return w;
}

void AccountSide::ReadPassword(std::function<void(const QString &warning)> done)
{
    // Both ways out of the read end here. The flag and the panel are updated before done runs, so
    // a callback that asks passwordRead() already gets true.
    const auto end = [this, done](const QString &warning) {
        d->passwordRead = true;
        if (d->panel)
            d->panel->setPasswordKnown(true);
        done(warning);
    };
    if (!d->askStore) {
        end(QString());
        return;
    }
    // Locked before the read starts; the other way round, an answer given during the call would be
    // undone and the panel would stay locked.
    if (d->panel)
        d->panel->setPasswordKnown(false);
    std::weak_ptr<bool> alive = d->alive;
    d->store->startReadPassword([this, alive, end](SecretStatus status, const std::string &secret) {
        // The lambda holds a plain `this`, so nothing of it may be touched before this test. When
        // the window has gone, done is not called.
        const std::shared_ptr<bool> window = alive.lock();
        if (!window || !*window)
            return;
        // Must precede end(), since done may log in with these settings straight away.
        TakeStoredPassword(d->settings, status, secret, d->passwordState);
        // Said on the status line instead of the notice box.
        d->passwordState.noticeShown = status == SecretStatus::Unavailable || d->passwordState.noticeShown;
        end(status == SecretStatus::Unavailable ? QString::fromUtf8(StoreUnavailableWarning) : QString());
    });
}

bool AccountSide::passwordRead() const
{
    return d->passwordRead;
}

void AccountSide::AutoLogin(BrowserView &browser)
{
    ::AutoLogin(browser, d->settings, QString::fromStdString(d->config.ServerAddress), {},
                !d->config.loginBlocked);
}

namespace
{
void Take(UserSettings &settings, const WindowSettings &w)
{
    settings.Labyrinth = w.Labyrinth;
    settings.CellSize = w.CellSize;
    settings.Doors = w.Doors;
    settings.Sounds = w.Sounds;
    settings.HidePanels = w.HidePanels;
}
} // namespace

std::string AccountSide::UserSettingsText(const WindowSettings &w) const
{
    UserSettings settings = d->settings;
    Take(settings, w);
    return FormatUserSettings(settings);
}

bool AccountSide::passwordToStore() const
{
    // A password the store refused is tried again at close, not at every change.
    return PasswordChanged(d->settings, d->passwordState) && d->triedPassword != d->settings.Password;
}

SavedUserSettings AccountSide::SaveUserSettings(const WindowSettings &w, bool useStore)
{
    Take(d->settings, w);
    if (useStore && PasswordChanged(d->settings, d->passwordState))
        d->triedPassword = d->settings.Password;
    return ::SaveUserSettings(d->dir / UserSettingsFileName, d->settings, *d->store, d->passwordState,
                              useStore);
}

void AccountSide::LoginAgain(BrowserView &browser)
{
    ::LoginAgain(browser, d->settings, QString::fromStdString(d->config.ServerAddress), {},
                 !d->config.loginBlocked);
}

QWidget *AccountSide::CreateLoginPanel(QWidget *parent)
{
    // Remembered for ReadPassword, which can lock only a panel that exists when the read starts.
    d->panel = new LoginPanel(d->settings, parent);
    return d->panel;
}

QPushButton *AccountSide::CreateDataButton(QWidget *parent)
{
    // Needs CreateLoginPanel first; until then the result is null.
    return d->panel ? d->panel->createDataButton(parent) : nullptr;
}

QString AccountSide::login() const
{
    return QString::fromStdString(d->settings.Login);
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
    // Compared as whole strings, so an origin that merely begins like an allowed one fails. An
    // empty form is refused even if the list held an empty entry.
    const std::string normal = OriginOf(origin.toStdString());
    const std::vector<std::string> allowed = GameFrameOrigins(d->config);
    return !normal.empty() && std::find(allowed.begin(), allowed.end(), normal) != allowed.end();
}

int AccountSide::demoGamePort() const
{
    return DemoGamePortOf(d->config);
}

QString AccountSide::contactAddress() const
{
    return QString::fromStdString(d->config.ContactAddress);
}
