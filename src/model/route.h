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

// A route's step besides the four moves: the stairs of the cell, to the
// same cell of the next level down ("d", level + 1) or up ("u", level - 1).
inline constexpr int StairsDownStep = 5;
inline constexpr int StairsUpStep = 6;
inline bool IsStairsStep(int step)
{
    return step == StairsDownStep || step == StairsUpStep;
}

// What a route leads to.
enum class RouteTargetKind {
    Cell,       // the given cell
    Exit,       // the nearest exit, mark "E", on any level
    Stairs,     // the nearest stairs, "d" or "u", on the start's level
    Unexplored, // the nearest cell with Explored 0, on any level
};

struct RouteTarget {
    RouteTargetKind kind = RouteTargetKind::Cell;
    int x = 0; // for Cell
    int y = 0;
    int level = 0;
    bool operator==(const RouteTarget &) const = default;
};

// A cell of one labyrinth.
struct MapCoord {
    int x = 0;
    int y = 0;
    int level = 0;
    bool operator==(const MapCoord &) const = default;
};

// A way from a start cell to a target within one labyrinth, over its levels.
struct MapRoute {
    int labyrinth = 0;
    // goTo numbers and stairs steps, first step first; empty when the start is a target
    std::vector<int> moves;
    std::vector<MapCoord> cells; // the start, then the cell after each step
    MapCoord end() const { return cells.back(); }
    // How many of the steps are stairs.
    int StairsSteps() const;
};

// The shortest way from the start cell to the target: breadth first over
// (level, x, y), each cell's successors in the order of MoveSteps, then its
// stairs. A move is allowed when the cell's own side lets it through and the
// neighbour lies inside the grid; the stairs step follows the cell's own mark
// ("d" down to level + 1 up to 16, "u" up to level - 1 down to 0), whatever
// the other level records there. The first target taken from the queue wins,
// with the way it was first reached by. Nothing when no way is known or the
// start lies outside the grid.
std::optional<MapRoute> FindRoute(const MapModel &model, const MapPlace &start, const RouteTarget &target,
                                  bool doorsAllowed);

// Whether (x, y) of the level is on the frontier: not explored, and an
// allowed move from an explored neighbour leads into it.
bool IsFrontier(const MapModel &model, int labyrinth, int level, int x, int y, bool doorsAllowed);

// "Путь: N шаг" / "шага" / "шагов" (UTF-8), N the number of steps, followed
// by ", лестниц: K" when K of them are stairs.
std::string RouteLengthText(int steps, int stairs = 0);

// Why Space does not take a stairs step from `level`: "Лестница вниз:
// перейдите на уровень L+1" or "Лестница вверх: перейдите на уровень L-1".
std::string StairsStepText(int step, int level);

// The route shown on the map and the rules that keep it: it is searched
// again from the player's new cell after every move (a stairs step the player
// took included) and when the door option changes, and removed once the
// player stands on the cell it ended at, when the player's labyrinth changes,
// or on request.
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

    // A new route from the player's cell (PlayerPlaceOf), whatever level is
    // shown. An empty route (the player already stands on a target) is
    // reported as Shown and not kept.
    Outcome Request(const MapModel &model, const RouteTarget &target, bool doorsAllowed);
    // The player has moved: removed when it stands on the route's end or in
    // another labyrinth than the route's, else searched again.
    Outcome PlayerMoved(const MapModel &model, bool doorsAllowed);
    // The door option changed: searched again. A search that finds no way
    // drops the route and what it was asked for.
    Outcome DoorsChanged(const MapModel &model, bool doorsAllowed);
    // "Убрать путь", a clear, a merge, another labyrinth shown.
    Outcome Remove();

    const std::optional<MapRoute> &route() const { return m_route; }
    // The route's next step (a goTo number or a stairs step), if a route is shown.
    std::optional<int> NextMove() const;
    // The number of steps, and of stairs steps, the last search found (Outcome::Shown).
    int lastMoves() const { return m_lastMoves; }
    int lastStairs() const { return m_lastStairs; }

private:
    Outcome Search(const MapModel &model, bool doorsAllowed);

    std::optional<RouteTarget> m_target; // what the route was asked for
    std::optional<MapRoute> m_route;
    int m_lastMoves = 0;
    int m_lastStairs = 0;
};

// The player's cell as the model's position state names it: (CurX, CurY) of
// PlayerLevel of CurLabyrinth.
MapPlace PlayerPlaceOf(const MapModel &model);
