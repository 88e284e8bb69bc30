#include "shell/sessionsteps.h"

#include "account/serverconfig.h"
#include "account/usersettings.h"
#include "account/windowstate.h"
#include "model/mapdocument.h"
#include "shell/accountside.h"
#include "shell/demogame.h"
#include "shell/partyside.h"
#include "shell/recoveryside.h"
#include "shell/settingsfiles.h"
#include "shell/settingspane.h"
#include "shell/statusline.h"
#include "shell/stopsignals.h"
#include "storage/backup.h"
#include "storage/datafolder.h"
#include "storage/recoverystore.h"
#include "storage/writedeadline.h"
#include "view/mapgrid.h"

#include <QSpinBox>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace
{
// The longest a stop signal waits for the recovery to be written.
constexpr std::chrono::milliseconds RecoveryFlushBudget{1200};

const QString SaveWarning = QStringLiteral("save");

// A write a stop signal left no time for, named on standard error.
void SkippedForTime(const std::string &what)
{
    std::cerr << "tropinets: " << what << ": не хватило времени до выхода\n";
}

// The writes of the shut-down after a stop signal, in their order, as they
// are named when the time runs out before them.
const std::string &RecoveryNotWritten()
{
    static const std::string text = "Не записано восстановление карт (папка recovery)";
    return text;
}

const std::string &NotWritten(const char *fileName)
{
    static const std::string user = std::string("Не записан ") + UserSettingsFileName;
    static const std::string window = std::string("Не записан ") + WindowStateFileName;
    return std::string_view(fileName) == UserSettingsFileName ? user : window;
}
} // namespace

SessionSteps::SessionSteps(SessionParts parts, SessionWindow window, bool startDemoGame, QString binDir,
                           int demoPort)
    : m_parts(std::move(parts)), m_window(std::move(window)), m_startDemoGame(startDemoGame),
      m_demoPort(demoPort), m_binDir(std::move(binDir))
{
    // Should the process be ended for time after a stop signal, what it had not written yet is named.
    AwaitAtStop(RecoveryNotWritten().c_str());
    AwaitAtStop(NotWritten(UserSettingsFileName).c_str());
    AwaitAtStop(NotWritten(WindowStateFileName).c_str());
}

void SessionSteps::LoadSettings(std::vector<QString> &messages, const StartReports &reports)
{
    // The demo game when the address is its own and nothing answers there.
    m_parts.account.LoadServerConfig(messages, m_demoPort);
    const int port = m_parts.account.demoGamePort();
    if (m_startDemoGame && port != 0 && DemoGame::PortIsFree(port)) {
        reports.demoGameStarting();
        QObject::connect(&m_parts.demo, &DemoGame::ready, &m_parts.demo,
                         [this, ready = reports.demoGameReady](bool started, const QString &error) {
                             if (!started)
                                 m_window.showMessage(
                                     QString::fromUtf8("Не удалось запустить демонстрационную игру: ") +
                                         error,
                                     QMessageBox::Warning);
                             ready();
                         });
        m_parts.demo.Start(FindDemoGame(m_binDir), port);
    }
    m_parts.settingsFiles.Load(messages);
    m_parts.grid.setCellSize(m_parts.pane.SpinEdit5->value()); // also when the value was already the same
    // The secret store answers when it can; the window does not wait for it.
    m_parts.account.ReadPassword([this, read = reports.passwordRead](const QString &warning) {
        if (!warning.isEmpty())
            m_parts.status.ShowWarning(QStringLiteral("secret-store"),
                                       StatusWarning{warning, QString::fromUtf8(StoreUnavailableReason), {}});
        read();
    });
}

void SessionSteps::LoadMaps(std::vector<QString> &messages)
{
    // A file that could not be read is kept from being overwritten by a later
    // save (MapFilesState). A save a kill cut off is completed, and the
    // temporaries killed writers left are removed, before the files are read.
    if (const std::string found = PrepareDataFolder(m_parts.dir).line(); !found.empty())
        messages.push_back(QString::fromStdString(found));
    if (const MapResult loaded = m_parts.document.Load(); !loaded.ok())
        messages.push_back(QString::fromUtf8("Не удалось загрузить карты:\n") +
                           QString::fromStdString(loaded.message()));
    if (const std::string wrong = m_parts.document.store().wrongSizeMessage(); !wrong.empty())
        messages.push_back(QString::fromStdString(wrong));
}

bool SessionSteps::StartRecovery(std::vector<QString> &messages)
{
    // What the last run mapped and did not save: asked about once the window is up.
    m_parts.recovery.Start(messages, RecoveryOptions{});
    return m_parts.recovery.hasOffer();
}

void SessionSteps::StartParty()
{
    const WindowState &s = m_parts.settingsFiles.loaded();
    m_parts.party.Start({s.PartyFolder, s.PartyName, s.PartyId, s.PartyIgnored},
                        m_parts.account.login().toStdString());
}

void SessionSteps::AskRecovery()
{
    m_parts.recovery.AskAtStart(m_window.askRecovery,
                                [this](const QString &m) { m_window.showMessage(m, QMessageBox::Warning); });
}

void SessionSteps::StartLogin()
{
    m_parts.account.AutoLogin(m_parts.gameBrowser);
}

SessionHost::SaveAnswer SessionSteps::AskSave()
{
    switch (m_window.askSave()) {
    case QMessageBox::Yes:
        return SaveAnswer::Yes;
    case QMessageBox::No:
        return SaveAnswer::No;
    default:
        return SaveAnswer::Cancel;
    }
}

QString SessionSteps::SavedText(const MapSaveOutcome &saved)
{
    if (!saved.written)
        return QString::fromUtf8("Карты не изменились");
    if (saved.backupSet.empty()) // the first save: nothing on disk to copy
        return QString::fromUtf8("Карты сохранены");
    return QString::fromUtf8("Карты сохранены (копия: %1)").arg(QString::fromStdString(saved.backupSet));
}

bool SessionSteps::SaveMaps(bool box)
{
    QString warning, message;
    try {
        const MapSaveOutcome saved = m_parts.document.Save();
        if (saved.ok()) {
            m_parts.status.ClearWarning(SaveWarning);
            m_parts.status.ShowTransient(SavedText(saved));
            return true;
        }
        const QString line = QString::fromStdString(saved.result.line());
        const QString text = QString::fromStdString(saved.result.message());
        if (saved.backupFailed) {
            warning = QString::fromUtf8("Резервная копия карт не создана, карты не сохранены: ") + line;
            message =
                QString::fromUtf8("Не удалось сделать резервную копию карт, поэтому карты не сохранены:\n") +
                text;
        } else {
            warning = QString::fromUtf8("Карты не сохранены: ") + line;
            message = QString::fromUtf8("Не удалось сохранить карты:\n") + text;
        }
    } catch (const std::exception &e) {
        // What no outcome carries: the compression library failing, or no memory left.
        warning = QString::fromUtf8("Карты не сохранены: ") + QString::fromUtf8(e.what());
        message = QString::fromUtf8("Не удалось сохранить карты:\n") + QString::fromUtf8(e.what());
    }
    // The warning first: it stays while the message box waits for the user.
    // No passing message (an earlier save's) stays in front of it.
    m_parts.status.ShowTransient(QString());
    m_parts.status.ShowWarning(SaveWarning, warning, [this] { SaveMaps(false); });
    if (box)
        m_window.showMessage(message, QMessageBox::Warning);
    return false;
}

void SessionSteps::WriteSettingsFiles(bool useStore)
{
    if (useStore) {
        m_parts.settingsFiles.Save(
            true, [this](const QString &text) { m_window.showMessage(text, QMessageBox::Warning); });
        return;
    }
    // A stop signal: nobody may be there to read a box, so failures go to
    // standard error, and a file the writer's deadline leaves no time for is
    // skipped and named.
    m_parts.settingsFiles.Save(
        false, [](const QString &text) { std::cerr << "tropinets: " << text.toStdString() << "\n"; },
        [](const char *fileName) {
            // The files before this one are written by now.
            if (std::string_view(fileName) != UserSettingsFileName)
                DoneAtStop(NotWritten(UserSettingsFileName).c_str());
            if (!WriteWouldPassDeadline(FlushesPerFile))
                return true;
            SkippedForTime(NotWritten(fileName));
            DoneAtStop(NotWritten(fileName).c_str());
            return false;
        });
    DoneAtStop(NotWritten(UserSettingsFileName).c_str());
    DoneAtStop(NotWritten(WindowStateFileName).c_str());
}

void SessionSteps::FlushRecovery()
{
    // Well within the deadline the stop signal armed, so that a recovery that
    // cannot be written leaves time for the settings files.
    const std::chrono::milliseconds left =
        std::min<std::chrono::milliseconds>(TimeLeftBeforeDeadline(), RecoveryFlushBudget);
    if (!m_parts.recovery.Flush(left))
        SkippedForTime(RecoveryNotWritten());
    DoneAtStop(RecoveryNotWritten().c_str());
}

void SessionSteps::FlushParty(bool stopSignal)
{
    // After the recovery and the settings files, with what is left of the time.
    if (!stopSignal || !WriteWouldPassDeadline(FlushesPerFile))
        m_parts.party.Flush();
}

void SessionSteps::RecoveryClosed()
{
    m_parts.recovery.Closed();
}

void SessionSteps::StopDemoGame()
{
    m_parts.demo.Stop();
}
