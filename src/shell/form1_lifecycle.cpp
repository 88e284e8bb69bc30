// TForm1's start and end: its parts made, the session's steps given them,
// and the events of a window's life handed to the session.
#include "shell/form1.h"

#include "scan/scanner.h"
#include "shell/demogame.h"
#include "shell/disagreementwarning.h"
#include "shell/firstexposure.h"
#include "shell/mapsharing.h"
#include "shell/partyside.h"
#include "shell/recoveryside.h"
#include "shell/scandriver.h"
#include "shell/soundplayer.h"
#include "shell/statusline.h"
#include "shell/statuspanel.h"
#include "storage/mapfolder.h"
#include "view/imagelist.h"
#include "view/mapgrid.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

TForm1::TForm1(Form1Options options, QWidget *parent)
    : QMainWindow(parent), m_dir(std::move(options.workDir)),
      m_document(std::make_unique<MapDocument>(std::make_unique<MapFolder>(m_dir))),
      m_view(std::make_unique<ViewState>(*m_document)),
      m_account(std::make_unique<AccountSide>(m_dir, options.useKeychain, std::move(options.secretStore)))
{
    m_demo = new DemoGame(this);
    m_sound = new QtSoundPlayer(m_dir, this);
    m_driver = new ScanDriver(*m_document, *m_sound, this);
    m_boxes = std::make_unique<WindowBoxes>(*this, [this] { return m_session->stopping(); });
    BuildWindow();
    m_settingsFiles = std::make_unique<SettingsFiles>(m_dir, *m_account, *m_settings, *m_layout, *m_document);
    m_recovery = std::make_unique<RecoverySide>(*m_document, *m_statusPanel->Status);
    // The party folder: publishes our map, draws the teammates' under it.
    m_party = std::make_unique<PartySide>(*m_document, *m_view, *m_statusPanel->Status, *m_grid, [this] {
        if (const std::string e = m_settingsFiles->SaveWindowState(); !e.empty())
            m_statusPanel->Status->ShowTransient(QString::fromStdString(e));
    });
    m_settingsFiles->setParty(*m_party);
    // The settings files follow their changes; a failed write stays on the
    // status line until one goes through.
    m_settingsFiles->WatchChanges(*this, m_loginPanel, [this](const QStringList &failures) {
        const QString key = QStringLiteral("settings");
        if (failures.isEmpty())
            m_statusPanel->Status->ClearWarning(key);
        else
            m_statusPanel->Status->ShowWarning(key, failures.join(QLatin1Char('\n')),
                                               [this] { m_settingsFiles->WriteChanges(); });
    });
    m_sharing =
        new MapSharing(*m_document, *m_view, *m_party, *m_images, *m_grid, *m_statusPanel->Status, this);
    m_sharing->setMessageBox(
        [this](const QString &text, QMessageBox::Icon icon) { m_boxes->Show(text, icon); });
    m_sharing->setLogin([this] { return m_account->login(); });
    m_sharing->ConnectButtons(*m_settings);
    m_document->AddObserver(this);
    m_view->AddObserver(this);
    m_steps = std::make_unique<SessionSteps>(
        SessionParts{m_dir, *m_document, *m_account, *m_settingsFiles, *m_settings, *m_grid, *m_recovery,
                     *m_party, *m_demo, *m_statusPanel->Status, *m_tabs->WebBrowser1},
        SessionWindow{[this](const QString &text, QMessageBox::Icon icon) { m_boxes->Show(text, icon); },
                      [this] {
                          // The settings pane's splitter once (the skip flag makes it
                          // a no-op), then the labyrinth the selector shows.
                          m_layout->Splitter2Moved();
                          ComboBox1Select();
                      },
                      [this] { return m_boxes->AskSave(); },
                      [this](const QString &text) { return m_boxes->AskRecovery(text); },
                      [this] { close(); }},
        options.startDemoGame, std::move(options.binDir), options.demoPort);
    m_session = std::make_unique<Session>(*m_steps);
    m_exposure = new FirstExposure(*this, [this] { m_session->WindowShown(); });
    FormCreate();
}

// FormDestroy: the widgets that refer to the model and the settings go
// first, then the model and the account side.
TForm1::~TForm1()
{
    m_view->RemoveObserver(this);
    m_document->RemoveObserver(this);
    m_party.reset();    // publishes what is pending
    m_recovery.reset(); // writes what is pending
    delete m_driver;
    delete takeCentralWidget();
}

void TForm1::FormCreate()
{
    // The browser engine needs no start-up of its own.
    setWindowTitle(QString::fromUtf8("Тропинец"));
    // The splitters' remembered sizes; the first move is skipped.
    m_layout->Reset();
    // Empty labels and note boxes.
    m_settings->Label1->setText(QStringLiteral("....."));
    m_settings->Label3->clear();
    m_statusPanel->ShowEmpty();
    // The login panel starts hidden.
    if (m_loginPanel)
        m_loginPanel->hide();
    // No position yet, and level 0 shown.
    m_document->SetPlayer(m_document->model().PlayerLevel, 0, 0);
    m_view->ShowLevel(0);
    m_driver->scanner().Restart(); // no exhaustion, place or pending sound seen yet
    // (The travel tables are filled by the travel tab itself.) The grid's hint.
    m_grid->setHintText(QStringLiteral("0 0"));
    m_session->Start();
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The start-up messages and the recovery question come over the window
    // once it is shown and exposed; the login (the game page) waits for them.
    m_exposure->WindowShown();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    event->setAccepted(m_session->CloseRequested());
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_layout->WindowResized();
}

void TForm1::CloseOnStopSignal()
{
    m_session->StopSignal();
}

bool TForm1::loginStarted() const
{
    return m_session->loginStarted();
}
