#pragma once
// The order of a run from start to end, in one place. At start: the settings
// ("server.ini", the demo game, "user.dat", "window.ini", the password asked
// for), the maps (an interrupted save completed, the files read, wrong sizes),
// the recovery; once the window is shown the start messages and the recovery
// question; the game page only after the demo game is up, the password read
// and the question answered. At the end the close question, or a stop
// signal, and the settings files written either way.
//
// What each step does is the host's; the session only keeps the order, so it
// is tested with a fake host and no widgets.

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// What the settings step tells the session, at once or later: the host may
// keep these and call them from its own callbacks.
struct StartReports {
    std::function<void()> demoGameStarting; // demoGameReady follows
    std::function<void()> demoGameReady;
    std::function<void()> passwordRead;
};

class SessionHost
{
public:
    enum class SaveAnswer { Yes, No, Cancel };

    virtual ~SessionHost() = default;
    // "server.ini", the demo game started when wanted, "user.dat" and
    // "window.ini" on the controls, the password asked of the secret store.
    virtual void LoadSettings(std::vector<QString> &messages, const StartReports &reports) = 0;
    // The map files, after completing a save a kill cut off.
    virtual void LoadMaps(std::vector<QString> &messages) = 0;
    // Whether a recovery is offered (the question comes once the window shows).
    virtual bool StartRecovery(std::vector<QString> &messages) = 0;
    // The party folder on the loaded maps, when one is set.
    virtual void StartParty() = 0;
    // The labyrinth the selector shows, drawn.
    virtual void ShowMap() = 0;
    virtual void ShowStartMessage(const QString &text) = 0;
    virtual void AskRecovery() = 0;
    virtual void StartLogin() = 0;
    virtual SaveAnswer AskSave() = 0;
    virtual bool SaveMaps() = 0;
    // "user.dat" and "window.ini"; with useStore the password may go to the
    // secret store, otherwise nothing waits for it.
    virtual void WriteSettingsFiles(bool useStore) = 0;
    virtual void FlushRecovery() = 0;
    // Our part of the party folder, written now; on a stop signal only with
    // the time that is left.
    virtual void FlushParty(bool stopSignal) = 0;
    virtual void RecoveryClosed() = 0;
    virtual void StopDemoGame() = 0;
    virtual void CloseWindow() = 0;
};

class Session
{
public:
    // The host must outlive the session.
    explicit Session(SessionHost &host) : m_host(host) {}

    // The steps before the window is shown.
    void Start();
    // What StartReports pass on. DemoGameReady follows DemoGameStarting.
    void DemoGameStarting() { m_demoPending = true; }
    // The window has been shown and exposed: the start messages, then the
    // recovery question, then the login when nothing else holds it back.
    void WindowShown();
    void DemoGameReady();
    void PasswordRead();
    // The close question; whether the window may close.
    bool CloseRequested();
    // SIGTERM, SIGINT, SIGHUP: no question; the window closes.
    void StopSignal();

    bool stopping() const { return m_stopping; }
    bool loginStarted() const { return m_loginStarted; }

private:
    void StartLoginWhenReady();

    SessionHost &m_host;
    std::vector<QString> m_messages;
    bool m_started = false;
    bool m_shown = false;
    bool m_offer = false;
    bool m_questionsPending = true; // until it is known whether the recovery question comes
    bool m_demoPending = false;
    bool m_passwordRead = false;
    bool m_loginStarted = false;
    bool m_stopping = false;
};
