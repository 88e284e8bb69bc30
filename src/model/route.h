#pragma once
// Ways through the recorded map: the side rule a move obeys (shared by the
// arrow keys and the route search), the breadth-first search from the
// player's cell to a chosen cell or the nearest cell of a kind, and the
// frontier of the explored part of a level.

#include "model/mapmodel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a side lets through: 1 open, above 1 a door that is passed only while
// doors may be passed, 0 a wall.
enum class Passage {
    Open,
    Wall,
    ClosedDoor, // a door while doors may not be passed
};
Passage PassageThrough(std::uint8_t sideCode, bool doorsAllowed);
inline bool MayPass(std::uint8_t sideCode, bool doorsAllowed)
{
    return PassageThrough(sideCode, doorsAllowed) == Passage::Open;
}

// One move of the game page, goTo(1) .. goTo(4): the side of the cell it
// leaves by and where it leads (north is y - 1).
struct MoveStep {
    int goTo;
    std::uint8_t TMapCell::*side;
    int dx;
    int dy;
};
// In the order the search expands a cell: west, east, north, south.
inline constexpr MoveStep MoveSteps[4] = {
    {1, &TMapCell::West, -1, 0},
    {2, &TMapCell::East, 1, 0},
    {3, &TMapCell::North, 0, -1},
    {4, &TMapCell::South, 0, 1},
};
// The step of goTo(n), or nullptr for n outside 1..4.
const MoveStep *MoveStepOf(int goTo);

// What a route leads to.
enum class RouteTargetKind {
    Cell,       // the given cell
    Exit,       // the nearest exit, mark "E"
    Stairs,     // the nearest stairs, "d" or "u"
    Unexplored, // the nearest cell with Explored 0
};

struct RouteTarget {
    RouteTargetKind kind = RouteTargetKind::Cell;
    int x = 0; // for Cell
    int y = 0;
    bool operator==(const RouteTarget &) const = default;
};

struct MapCoord {
    int x = 0;
    int y = 0;
    bool operator==(const MapCoord &) const = default;
};

// A way from a start cell to a target on one level.
struct MapRoute {
    int labyrinth = 0;
    int level = 0;
    std::vector<int> moves;      // goTo numbers, first move first; empty when the start is a target
    std::vector<MapCoord> cells; // the start, then the cell after each move
    MapCoord end() const { return cells.back(); }
};

// The shortest way on (start.labyrinth, start.level) from the start cell to
// the target: breadth first, each cell's neighbours in the order of
// MoveSteps, a move allowed when the cell's own side lets it through and the
// neighbour lies inside the grid. The first target taken from the queue wins,
// with the way it was first reached by. Nothing when no way is known or the
// start lies outside the grid.
std::optional<MapRoute> FindRoute(const MapModel &model, const MapPlace &start, const RouteTarget &target,
                                  bool doorsAllowed);

// Whether (x, y) of the level is on the frontier: not explored, and an
// allowed move from an explored neighbour leads into it.
bool IsFrontier(const MapModel &model, int labyrinth, int level, int x, int y, bool doorsAllowed);

// "Путь: N шаг" / "шага" / "шагов" (UTF-8), N the number of moves.
std::string RouteLengthText(int moves);

// The route shown on the map and the rules that keep it: it is searched
// again from the player's new cell after every move and when the door option
// changes, and removed once the player stands on the cell it ended at, when
// the player's labyrinth or level changes, or on request.
class RouteKeeper
{
public:
    // What a call did, for the status line.
    enum class Outcome {
        Nothing,  // no route was asked for or kept; nothing to say
        Shown,    // a route is shown (again); say its length
        NotFound, // no way is known: "Путь не найден", no route
        Reached,  // the player stands on the route's end: removed
        Removed,  // removed for another reason
    };

    // A new route from the player's cell (PlayerPlaceOf). Does nothing while
    // the level shown is not the player's. An empty route (the player already
    // stands on a target) is reported as Shown and not kept.
    Outcome Request(const MapModel &model, const RouteTarget &target, bool doorsAllowed);
    // The player has moved: removed when it stands on the route's end or on
    // another labyrinth or level than the route's, else searched again.
    Outcome PlayerMoved(const MapModel &model, bool doorsAllowed);
    // The door option changed: searched again. A search that finds no way
    // drops the route and what it was asked for.
    Outcome DoorsChanged(const MapModel &model, bool doorsAllowed);
    // "Убрать путь", a clear, a merge, another labyrinth shown.
    Outcome Remove();

    const std::optional<MapRoute> &route() const { return m_route; }
    // The goTo number of the route's next step, if a route is shown.
    std::optional<int> NextMove() const;
    // The number of moves the last search found (Outcome::Shown).
    int lastMoves() const { return m_lastMoves; }

private:
    Outcome Search(const MapModel &model, bool doorsAllowed);

    std::optional<RouteTarget> m_target; // what the route was asked for
    std::optional<MapRoute> m_route;
    int m_lastMoves = 0;
};

// The player's cell as the model's position state names it: (CurX, CurY) of
// PlayerLevel of CurLabyrinth.
MapPlace PlayerPlaceOf(const MapModel &model);
