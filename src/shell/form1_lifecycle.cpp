// TForm1's start and end beyond the Parts' steps: the window's saved layout
// ("window.ini"), the settings files at every close attempt, the stop
// signals, the demo game and the login page that waits for the secret store.
#include "shell/form1.h"

#include "account/serverconfig.h"
#include "account/usersettings.h"
#include "shell/demogame.h"
#include "shell/partyside.h"
#include "shell/recoveryside.h"
#include "shell/scandriver.h"
#include "shell/settingspane.h"
#include "shell/splitters.h"
#include "shell/statusline.h"
#include "shell/statuspanel.h"
#include "storage/backup.h"
#include "storage/writedeadline.h"
#include "storage/mapfolder.h"
#include "storage/recoverystore.h"
#include "view/mapgrid.h"

#include <QLabel>

#include <QCheckBox>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>

namespace
{
// The longest a stop signal waits for the recovery to be written.
constexpr std::chrono::milliseconds RecoveryFlushBudget{1200};
} // namespace

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_layout->WindowResized();
}

WindowState TForm1::CurrentWindowState() const
{
    WindowState s = m_windowState; // options kept by other controls stay as loaded
    m_layout->StoreInto(s);
    s.ShowFrontier = m_settings->CheckBoxFrontier->isChecked() ? 1 : 0;
    const PartySettings &party = m_party->settings();
    s.PartyFolder = party.folder;
    s.PartyName = party.name;
    s.PartyId = party.id;
    s.PartyIgnored = party.ignored;
    s.fromFile = true;
    return s;
}

void TForm1::SaveSettingsFiles(bool useStore, const MessageSink &report,
                               const std::function<bool(const char *fileName)> &mayWrite)
{
    if (!mayWrite || mayWrite(UserSettingsFileName)) {
        try {
            const QString notice = m_account->SaveUserSettings(
                m_settings->CurrentSettings(m_document->model().CurLabyrinth), useStore);
            if (!notice.isEmpty())
                report(notice);
        } catch (const std::exception &e) {
            report(QString::fromUtf8(e.what()));
        }
    }
    if (!mayWrite || mayWrite(WindowStateFileName)) {
        const std::string error = SaveWindowState(m_dir / WindowStateFileName, CurrentWindowState());
        if (!error.empty())
            report(QString::fromStdString(error));
    }
}

void TForm1::CloseOnStopSignal()
{
    m_session->StopSignal();
}

bool TForm1::loginStarted() const
{
    return m_session->loginStarted();
}

bool TForm1::demoGameRunning() const
{
    return m_demo->running();
}

void TForm1::FormCreate()
{
    // The browser engine needs no start-up of its own.
    setWindowTitle(QString::fromUtf8("Тропинец"));
    // The splitters' remembered sizes; the first move is skipped.
    m_layout->Reset();
    m_driver->scanner().SoundPending = false;
    // Empty labels and note boxes.
    Label1->setText(QStringLiteral("....."));
    Label3->clear();
    m_statusPanel->ShowEmpty();
    // The login panel starts hidden.
    if (Panel2)
        Panel2->hide();
    // No position yet, and level 0 shown.
    {
        MapEdit edit = m_document->BeginEdit();
        edit.SetPlayer(m_document->model().PlayerLevel, 0, 0);
        edit.SetShownLevel(0);
        m_document->Commit(edit, ChangeCause::ScanStill);
    }
    m_driver->scanner().Exhaustion = 0;
    m_driver->scanner().LastX = 0;
    m_driver->scanner().LastY = 0;
    // (The travel tables are filled by the travel tab itself.) The grid's hint.
    sg->setHintText(QStringLiteral("0 0"));
    m_session->Start();
}

void TForm1::LoadSettings(std::vector<QString> &messages)
{
    // The demo game when the address is its own and nothing answers there.
    m_account->LoadServerConfig(messages);
    if (m_startDemoGame && m_account->wantsDemoGame() && DemoGame::PortIsFree(DemoGamePort)) {
        m_session->DemoGameStarting();
        connect(m_demo, &DemoGame::ready, this, [this](bool started, const QString &error) {
            if (!started)
                ShowMessage(QString::fromUtf8("Не удалось запустить демонстрационную игру: ") + error);
            m_session->DemoGameReady();
        });
        m_demo->Start(FindDemoGame(m_binDir), DemoGamePort);
    }
    ApplySettings(m_account->LoadUserSettings(messages));
    m_windowState = LoadWindowState(m_dir / WindowStateFileName);
    m_settings->CheckBoxFrontier->setChecked(m_windowState.ShowFrontier != 0);
    // The secret store answers when it can; the window does not wait for it.
    m_account->ReadPassword([this](const QString &warning) {
        if (!warning.isEmpty())
            Status->ShowWarning(QStringLiteral("secret-store"),
                                StatusWarning{warning, QString::fromUtf8(StoreUnavailableReason), {}});
        m_session->PasswordRead();
    });
}

void TForm1::LoadMaps(std::vector<QString> &messages)
{
    // A file that could not be read is kept from being overwritten by a later
    // save (MapFilesState). A save a kill cut off is completed, and the
    // temporaries killed writers left are removed, before the files are read.
    if (const std::string found = PrepareDataFolder(m_dir); !found.empty())
        messages.push_back(QString::fromStdString(found));
    try {
        m_document->Load();
    } catch (const std::exception &e) {
        messages.push_back(QString::fromUtf8("Не удалось загрузить карты:\n") + QString::fromUtf8(e.what()));
    }
    if (const std::string wrong =
            WrongSizeMessage(static_cast<MapFolder &>(m_document->store()).filesState(), m_dir);
        !wrong.empty())
        messages.push_back(QString::fromStdString(wrong));
}

bool TForm1::StartRecovery(std::vector<QString> &messages)
{
    // What the last run mapped and did not save: asked about once the window is up.
    m_recovery->Start(messages, RecoveryOptions{});
    return m_recovery->hasOffer();
}

void TForm1::StartParty()
{
    m_party->Start({m_windowState.PartyFolder, m_windowState.PartyName, m_windowState.PartyId,
                    m_windowState.PartyIgnored},
                   m_account->login().toStdString());
}

void TForm1::ShowMap()
{
    // The settings pane's splitter once; the skip flag makes it a no-op.
    m_layout->Splitter2Moved();
    // Select the labyrinth the selector shows; that sizes the grid,
    // numbers its headers and draws it.
    ComboBox1Select();
}

void TForm1::AskRecovery()
{
    m_recovery->AskAtStart(m_askRecovery, [this](const QString &m) { ShowMessage(m); });
}

void TForm1::StartLogin()
{
    m_account->AutoLogin(*WebBrowser1);
}

SessionHost::SaveAnswer TForm1::AskSave()
{
    switch (m_askSave()) {
    case QMessageBox::Yes:
        return SaveAnswer::Yes;
    case QMessageBox::No:
        return SaveAnswer::No;
    default:
        return SaveAnswer::Cancel;
    }
}

bool TForm1::SaveMaps()
{
    return SaveMaps(true);
}

namespace
{
// A write a stop signal left no time for, named on standard error.
void SkippedForTime(const std::string &what)
{
    std::cerr << "tropinets: " << what << ": не хватило времени до выхода\n";
}
} // namespace

void TForm1::WriteSettingsFiles(bool useStore)
{
    if (useStore) {
        SaveSettingsFiles(true, [this](const QString &text) { ShowMessage(text); });
        return;
    }
    // A stop signal: nobody may be there to read a box, so failures go to
    // standard error, and a file the writer's deadline leaves no time for is
    // skipped and named.
    SaveSettingsFiles(
        false, [](const QString &text) { std::cerr << "tropinets: " << text.toStdString() << "\n"; },
        [](const char *fileName) {
            if (!WriteWouldPassDeadline(FlushesPerFile))
                return true;
            SkippedForTime(std::string("Не записан ") + fileName);
            return false;
        });
}

void TForm1::FlushRecovery()
{
    // Well within the deadline the stop signal armed, so that a recovery that
    // cannot be written leaves time for the settings files.
    const std::chrono::milliseconds left =
        std::min<std::chrono::milliseconds>(TimeLeftBeforeDeadline(), RecoveryFlushBudget);
    if (!m_recovery->Flush(left))
        SkippedForTime("Не записано восстановление карт (папка recovery)");
}

void TForm1::FlushParty()
{
    // After the recovery and the settings files, with what is left of the time.
    if (!m_session->stopping() || !WriteWouldPassDeadline(FlushesPerFile))
        m_party->Flush();
}

void TForm1::RecoveryClosed()
{
    m_recovery->Closed();
}

void TForm1::StopDemoGame()
{
    m_demo->Stop();
}

void TForm1::CloseWindow()
{
    close();
}
