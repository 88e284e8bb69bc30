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

// How the window tells and asks, and where a page script runs. Each left
// empty is the real one: message boxes over the window, "Сохранить карты?",
// the recovery question, the file dialogs, the game frame (tests answer
// without them).
struct Form1Hooks {
    WindowBoxes::MessageSink showMessage;
    WindowBoxes::SaveQuestion askSave;
    WindowBoxes::RecoveryQuestion askRecovery;
    MoveController::ScriptRunner runScript;
    MapSharing::PathChooser choosePath;
};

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
    Form1Hooks hooks;
    // The map the window shows and edits; none: one on the map files of
    // `workDir`. A test keeps a pointer to the one it hands in and sets the
    // map up through its edits.
    std::unique_ptr<MapDocument> document;
};

class TForm1 : public QMainWindow, private MapObserver, private ViewObserver
{
    Q_OBJECT
public:
    explicit TForm1(Form1Options options, QWidget *parent = nullptr);
    ~TForm1() override; // FormDestroy

    // The map, its document and the window's parts, to read.
    const MapDocument &document() const { return *m_document; }
    const MapModel &model() const { return m_document->model(); }
    const RecoverySide &recovery() const { return *m_recovery; }
    const RouteKeeper &routeKeeper() const { return m_moves->routeKeeper(); }
    // "user.dat" and "window.ini".
    const SettingsFiles &settingsFiles() const { return *m_settingsFiles; }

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
    // The hooks given replace the real boxes, questions, dialogs and frame.
    void UseHooks(Form1Hooks &hooks);
    // The grid sized for the labyrinth and its headers numbered.
    void SizeGridFor(int labyrinth);

    std::filesystem::path m_dir;
    std::unique_ptr<MapDocument> m_document;
    // The level shown and the hovered cell: the document's first observer.
    std::unique_ptr<ViewState> m_view;
    std::unique_ptr<AccountSide> m_account;
    std::unique_ptr<RecoverySide> m_recovery;
    std::unique_ptr<PartySide> m_party; // the shared party folder; a child, for tests to find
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
