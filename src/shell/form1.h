#pragma once
// The main window TForm1: the map grid on the right, the settings pane on the
// left, the browser tabs in the middle and the status panel across the
// bottom. It composes the panels and lays them out, applies the redraw rules
// by cause, and keeps the handlers' names; the panels, the session's steps
// and the core do the work.

#include "model/mapdocument.h"
#include "model/mapmodel.h"
#include "model/notes.h"
#include "model/route.h"
#include "model/viewstate.h"
#include "shell/accountside.h"
#include "shell/browsertabs.h"
#include "shell/mapsharing.h"
#include "shell/movecontroller.h"
#include "shell/session.h"
#include "shell/sessionsteps.h"
#include "shell/settingsfiles.h"
#include "shell/settingspane.h"
#include "shell/statuspanel.h"
#include "shell/undocontrols.h"
#include "shell/windowboxes.h"
#include "shell/windowlayout.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class DemoGame;
class DisagreementWarning;
class FirstExposure;
class ImageList;
class MapGrid;
class PartySide;
class QtSoundPlayer;
class RecoverySide;
class ScanDriver;
class SecretStore;
struct ScanResult;
enum class MenuItem;

struct Form1Options {
    Form1Options(std::filesystem::path dir = ".", bool keychain = true)
        : workDir(std::move(dir)), useKeychain(keychain)
    {
    }

    std::filesystem::path workDir;
    // Off in tests: the password then lives in memory for the run.
    bool useKeychain = true;
    // The password's store instead of the keychain (tests).
    std::shared_ptr<SecretStore> secretStore;
    // The program starts the bundled demo game (from `binDir`) when the
    // address is its and nothing listens there; tests do not.
    bool startDemoGame = false;
    QString binDir;
    // This run plays the bundled demo game on this port instead of the
    // server of "server.ini" (--demo-port); 0: the file decides.
    int demoPort = 0;
};

class TForm1 : public QMainWindow, private MapObserver, private ViewObserver
{
    Q_OBJECT
public:
    explicit TForm1(Form1Options options, QWidget *parent = nullptr);
    ~TForm1() override; // FormDestroy

    // Seams for tests: how messages are shown, how "Сохранить карты?" is
    // answered and how a page script reaches the game frame.
    using MessageSink = WindowBoxes::MessageSink;
    using SaveQuestion = WindowBoxes::SaveQuestion;
    using ScriptRunner = std::function<void(const QString &code)>;
    using PathQuestion = MapSharing::PathQuestion;
    void setMessageSink(MessageSink sink) { m_boxes->setMessageSink(std::move(sink)); }
    void setSaveQuestion(SaveQuestion ask) { m_boxes->setSaveQuestion(std::move(ask)); }
    void setScriptRunner(ScriptRunner run) { m_moves->setScriptRunner(std::move(run)); }
    // The question at start about a recovery.
    using RecoveryQuestion = WindowBoxes::RecoveryQuestion;
    void setRecoveryQuestion(RecoveryQuestion ask) { m_boxes->setRecoveryQuestion(std::move(ask)); }
    void setPathChooser(MapSharing::PathChooser choose) { m_sharing->setPathChooser(std::move(choose)); }

    MapDocument &document() { return *m_document; }
    RecoverySide &recovery() { return *m_recovery; }
    PartySide &party() { return *m_party; }
    // The map, to read.
    const MapModel &model() const { return m_document->model(); }
    const RouteKeeper &routeKeeper() const { return m_moves->routeKeeper(); }
    // "user.dat" and "window.ini".
    SettingsFiles &settingsFiles() { return *m_settingsFiles; }

    // The start at a given place (--position): the player stands at (x, y)
    // on the level shown, and the map's cursor on that cell.
    void PlacePlayer(int x, int y);
    // Shows the window as "window.ini" left it (maximized at a first start).
    void ShowWindow() { m_layout->ShowWindow(m_settingsFiles->loaded()); }
    // The one path of a stop signal (SIGTERM, SIGINT, SIGHUP): no question;
    // the recovery flushed (it stays for the next start), "user.dat"
    // (without waiting for the secret store) and "window.ini" written, the
    // demo game stopped, the window closed.
    void CloseOnStopSignal();
    // Whether the login page has been put into the game tab (the game's first page).
    bool loginStarted() const;

public slots:
    void ComboBox1Select();
    void ComboBox2Select();
    void SpinEdit5Change();
    void Button2Click();
    void Button14Click();
    void Button15Click();
    void Button24Click();               // undo, also Ctrl+Z outside text fields
    void PopupItemClick(MenuItem item); // N2, N3..N7, N10..N15
    void Memo2KeyDown(int qtKey, bool autoRepeat = false);
    // "Проложить путь сюда" and the route buttons.
    void RouteClick(RouteTarget target);
    void cb4Click();
    void CloseExtraTab(int index);
    void SpeedButton1Click();
    void Button18Click();
    void Button10Click();
    // A "your_army" frame finished loading in some tab.
    void FightFrameLoaded();
    void ScanFinished(const ScanResult &result);

protected:
    void closeEvent(QCloseEvent *event) override; // FormCloseQuery
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Memo2's key presses, handed to Memo2KeyDown.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The one place that turns the document's reports into redraws.
    void MapChanged(const MapChange &change) override;
    void PositionChanged(const PositionChange &change) override;
    void ViewChanged(const ViewChange &change) override;
    // The panels, laid out between the splitters, and the map's menu.
    void BuildWindow();
    void ConnectControls();
    void FormCreate();
    // The grid sized for the labyrinth and its headers numbered.
    void SizeGridFor(int labyrinth);

    std::filesystem::path m_dir;
    std::unique_ptr<MapDocument> m_document;
    // The level shown and the hovered cell: the document's first observer.
    std::unique_ptr<ViewState> m_view;
    std::unique_ptr<AccountSide> m_account;
    std::unique_ptr<RecoverySide> m_recovery;
    std::unique_ptr<PartySide> m_party; // the shared party folder
    std::unique_ptr<SettingsFiles> m_settingsFiles;
    std::unique_ptr<SessionSteps> m_steps;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<WindowBoxes> m_boxes;
    QtSoundPlayer *m_sound = nullptr;
    ScanDriver *m_driver = nullptr;
    SettingsPane *m_settings = nullptr;
    BrowserTabs *m_tabs = nullptr;
    StatusPanel *m_statusPanel = nullptr;
    MoveController *m_moves = nullptr;
    WindowLayout *m_layout = nullptr;
    DemoGame *m_demo = nullptr;
    std::unique_ptr<DisagreementWarning> m_disagreement;
    // The undo button, the redo item and their keys; gone before the document.
    std::unique_ptr<UndoControls> m_undo;
    FirstExposure *m_exposure = nullptr;
    MapSharing *m_sharing = nullptr;
    MapGrid *m_grid = nullptr; // "sg"
    ImageList *m_images = nullptr;
    QWidget *m_loginPanel = nullptr; // "Panel2"; none without an account side
};
