#pragma once
// The steps of a run's start and end, as the session calls them, on the
// window's parts: the settings files, the account, the maps and their
// recovery, the party folder, the demo game. What only the window can do
// (its boxes, its map selector, closing) it is given as functions, so that
// the steps never reach back into the window.

#include "shell/session.h"

#include <QMessageBox>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

class AccountSide;
class BrowserView;
class DemoGame;
struct MapSaveOutcome;
class MapDocument;
class MapGrid;
class PartySide;
class RecoverySide;
class SettingsFiles;
class SettingsPane;
class StatusLine;

// The parts the steps work on; each must outlive the steps.
struct SessionParts {
    std::filesystem::path dir;
    MapDocument &document;
    AccountSide &account;
    SettingsFiles &settingsFiles;
    SettingsPane &pane;
    MapGrid &grid;
    RecoverySide &recovery;
    PartySide &party;
    DemoGame &demo;
    StatusLine &status;
    BrowserView &gameBrowser; // the game tab's browser, for the login page
};

// What the steps ask of the window.
struct SessionWindow {
    std::function<void(const QString &text, QMessageBox::Icon icon)> showMessage;
    // The labyrinth the selector shows, selected and drawn.
    std::function<void()> showMap;
    std::function<QMessageBox::StandardButton()> askSave;
    // "Да" is true; nothing when the program is ending before it was answered.
    std::function<std::optional<bool>(const QString &text)> askRecovery;
    std::function<void()> close;
};

class SessionSteps final : public SessionHost
{
public:
    // `startDemoGame`: the bundled demo game (from `binDir`) is started when
    // the address is its and nothing listens there. `demoPort`: this run
    // plays the demo game on that port, whatever "server.ini" says (0: it decides).
    SessionSteps(SessionParts parts, SessionWindow window, bool startDemoGame, QString binDir,
                 int demoPort = 0);

    // Backs up and saves the maps. A failure shows the status line's warning
    // (its "Повторить" saves again) and, with `box`, a message box as well;
    // the next successful save takes the warning away. Returns whether saved.
    // A success says so for a moment (SavedText).
    bool SaveMaps(bool box);
    // "Карты сохранены (копия: NAME)", NAME the backup set's folder; "Карты
    // не изменились" for a save that found nothing to write.
    static QString SavedText(const MapSaveOutcome &saved);

    void LoadSettings(std::vector<QString> &messages, const StartReports &reports) override;
    void LoadMaps(std::vector<QString> &messages) override;
    bool StartRecovery(std::vector<QString> &messages) override;
    void StartParty() override;
    void ShowMap() override { m_window.showMap(); }
    void ShowStartMessage(const QString &text) override { m_window.showMessage(text, QMessageBox::Warning); }
    void AskRecovery() override;
    void StartLogin() override;
    SaveAnswer AskSave() override;
    bool SaveMaps() override { return SaveMaps(true); }
    void WriteSettingsFiles(bool useStore) override;
    void FlushRecovery() override;
    void FlushParty(bool stopSignal) override;
    void RecoveryClosed() override;
    void StopDemoGame() override;
    void CloseWindow() override { m_window.close(); }

private:
    SessionParts m_parts;
    SessionWindow m_window;
    bool m_startDemoGame;
    int m_demoPort;
    QString m_binDir;
};
