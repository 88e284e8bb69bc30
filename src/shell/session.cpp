#include "shell/session.h"

void Session::Start()
{
    std::vector<QString> messages;
    m_host.LoadSettings(
        messages, {[this] { DemoGameStarting(); }, [this] { DemoGameReady(); }, [this] { PasswordRead(); }});
    m_host.LoadMaps(messages);
    m_offer = m_host.StartRecovery(messages);
    m_host.StartParty();
    m_host.ShowMap();
    m_messages = std::move(messages);
    m_started = true;
    m_questionsPending = m_offer;
    StartLoginWhenReady();
}

void Session::WindowShown()
{
    if (m_shown || !m_started)
        return;
    m_shown = true;
    const std::vector<QString> messages = std::move(m_messages);
    for (const QString &m : messages) {
        if (m_stopping)
            return;
        m_host.ShowStartMessage(m);
    }
    if (m_offer && !m_stopping)
        m_host.AskRecovery();
    if (m_stopping)
        return; // the recovery stays as it is for the next start
    m_questionsPending = false;
    StartLoginWhenReady();
}

void Session::DemoGameReady()
{
    m_demoPending = false;
    StartLoginWhenReady();
}

void Session::PasswordRead()
{
    m_passwordRead = true;
    StartLoginWhenReady();
}

void Session::StartLoginWhenReady()
{
    if (m_loginStarted || m_demoPending || m_questionsPending || !m_passwordRead)
        return;
    m_loginStarted = true;
    m_host.StartLogin();
}

bool Session::CloseRequested()
{
    if (m_stopping)
        return true;
    const SessionHost::SaveAnswer answer = m_host.AskSave();
    if (m_stopping) // a stop signal came while the question waited
        return true;
    bool canClose = answer != SessionHost::SaveAnswer::Cancel;
    // Only a failed save keeps the window: the maps are still in memory, not lost.
    if (answer == SessionHost::SaveAnswer::Yes && !m_host.SaveMaps())
        canClose = false;
    m_host.WriteSettingsFiles(true);
    if (canClose) {
        m_host.FlushParty(false);
        m_host.StopDemoGame();
        m_host.RecoveryClosed(); // saved, or the changes are not wanted
    }
    return canClose;
}

void Session::StopSignal()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_host.FlushRecovery();
    m_host.WriteSettingsFiles(false);
    m_host.FlushParty(true); // after the recovery and the settings files
    m_host.StopDemoGame();
    m_host.CloseWindow();
}
