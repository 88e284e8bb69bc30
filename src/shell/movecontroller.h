#pragma once
// Moves from the keyboard: the arrow keys and Space from Memo2 or the map
// grid, each checked against the recorded sides of the player's cell and
// sent as the game's move script one flight at a time at the engine's pace
// (KeyWalker), the refusals and dropped keys in the status line, and the route shown on the map with the
// route buttons' and the map menu's requests.

#include "model/route.h"
#include "model/viewstate.h"
#include "view/keymove.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class KeyWalker;
class MapDocument;
struct MapModel;
class MapGrid;
class ScanDriver;
class StatusLine;

class MoveController : public QObject
{
    Q_OBJECT
public:
    // Runs a page script in the game frame.
    using ScriptRunner = std::function<void(const QString &code)>;

    // Everything passed must outlive the controller.
    MoveController(MapDocument &document, const ViewState &view, ScanDriver &driver, StatusLine &status,
                   MapGrid &grid, QObject *parent = nullptr);

    // Replaces the page script runner (tests); by default the script runs in
    // the driver's game frame and a failure is reported by scriptFailed.
    void setScriptRunner(ScriptRunner run) { m_runScript = std::move(run); }
    // The map routes are searched on: ours and what teammates add to it (the
    // party layer); by default the document's map.
    using RouteMap = std::function<const MapModel &()>;
    void setRouteMap(RouteMap map) { m_routeMap = std::move(map); }
    // A key press as Qt names it: the arrows and Space walk, others do nothing.
    void KeyPressed(int qtKey, bool autoRepeat = false);
    // The decision on a key (virtual key code) for the player's cell now;
    // Space checks the route's next move, and names the level of a stairs step.
    KeyMove Check(int virtualKey);

    // "Проходить через двери" (cb4): doors count as passages for the keys,
    // the route and the frontier.
    void SetDoorsAllowed(bool doors);
    // "Показывать неисследованные проходы".
    void SetFrontierShown(bool shown);
    void RouteClick(RouteTarget target);
    // The route to the cell under the mouse on the level shown.
    void RouteToHoveredCell();
    void RemoveRoute();
    // The player moved: the route is followed, or found anew when left.
    void PlayerMoved();

    KeyWalker &walker() { return *m_walker; }
    const RouteKeeper &routeKeeper() const { return m_route; }

signals:
    // The page would not run a move script.
    void scriptFailed(const QString &error);

private:
    // The route as RouteKeeper left it, on the map and in the status line.
    void ShowRoute(RouteKeeper::Outcome outcome);
    const MapModel &RouteMapNow() const;
    void Send(const QString &script);
    void Refused(KeyRefusal refusal);

    MapDocument &m_document;
    const ViewState &m_view;
    ScanDriver &m_driver;
    StatusLine &m_status;
    MapGrid &m_grid;
    KeyWalker *m_walker = nullptr;
    RouteKeeper m_route;
    ScriptRunner m_runScript;
    RouteMap m_routeMap;
    bool m_doors = false;
    bool m_frontier = false;
};
