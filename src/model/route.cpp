#include "model/route.h"

#include <algorithm>
#include <array>

Passage PassageThrough(std::uint8_t sideCode, bool doorsAllowed)
{
    if (sideCode == sideWall)
        return Passage::Wall;
    if (sideCode > sideOpen && !doorsAllowed)
        return Passage::ClosedDoor;
    return Passage::Open;
}

const MoveStep *MoveStepOf(int goTo)
{
    for (const MoveStep &s : MoveSteps)
        if (s.goTo == goTo)
            return &s;
    return nullptr;
}

MapPlace PlayerPlaceOf(const MapModel &model)
{
    return {model.CurLabyrinth, model.PlayerLevel, model.CurX, model.CurY};
}

int MapRoute::StairsSteps() const
{
    return int(std::count_if(moves.begin(), moves.end(), IsStairsStep));
}

namespace
{
bool IsTarget(const TMapCell &cell, int x, int y, int level, const RouteTarget &target)
{
    switch (target.kind) {
    case RouteTargetKind::Cell:
        return x == target.x && y == target.y && level == target.level;
    case RouteTargetKind::Exit:
        return cell.Mark == mark::Exit;
    case RouteTargetKind::Stairs:
        return cell.Mark == mark::Down || cell.Mark == mark::Up;
    case RouteTargetKind::Unexplored:
        return cell.Explored == 0;
    }
    return false;
}

// Per cell of the search: bit goTo - 1 for each move it allows, then these.
constexpr std::uint8_t TargetBit = 0x10;
constexpr std::uint8_t DownBit = 0x20;
constexpr std::uint8_t UpBit = 0x40;

// The search's bytes of one level, from one pass over it in storage order (x
// outer, y inner): the cells of a level lie far apart in the arrays, and the
// search then runs on these bytes alone. Cells by index (y - 1) * n + (x - 1).
void PrepareLevel(const MapModel &model, int labyrinth, int level, const RouteTarget &target,
                  bool doorsAllowed, std::uint8_t *cells)
{
    const int n = MapSize(labyrinth);
    for (int x = 1; x <= n; ++x)
        for (int y = 1; y <= n; ++y) {
            const TMapCell &c = *model.CellAt(x, y, level, labyrinth);
            std::uint8_t bits = IsTarget(c, x, y, level, target) ? TargetBit : 0;
            for (const MoveStep &s : MoveSteps) {
                const int nx = x + s.dx;
                const int ny = y + s.dy;
                if (nx >= 1 && nx <= n && ny >= 1 && ny <= n && MayPass(c.*s.side, doorsAllowed))
                    bits |= std::uint8_t(1u << (s.goTo - 1));
            }
            if (c.Mark == mark::Down && level < MaxLevel)
                bits |= DownBit;
            else if (c.Mark == mark::Up && level > 0)
                bits |= UpBit;
            cells[(y - 1) * n + (x - 1)] = bits;
        }
}
// A search state is level << 16 | (y - 1) * n + (x - 1); n * n stays below 1 << 16.
constexpr int LevelShift = 16;
constexpr int InLevel = (1 << LevelShift) - 1;

// Per level, the step that first reached each cell (0: unreached).
using ReachedSteps = std::array<std::vector<std::uint8_t>, LevelCount>;

// The route from the state `first` (at `start`) to `at`, back from `at`
// twice: to count, then to fill from the end (a route can be 170000 steps long).
MapRoute TraceBack(const ReachedSteps &from, const MapPlace &start, int first, int at)
{
    const int n = MapSize(start.labyrinth);
    const auto previous = [n](int i, int step) {
        if (step == StairsDownStep)
            return i - (1 << LevelShift);
        if (step == StairsUpStep)
            return i + (1 << LevelShift);
        const MoveStep &s = *MoveStepOf(step);
        return i - (s.dy * n + s.dx);
    };
    const auto stepAt = [&from](int i) {
        return int(from[std::size_t(i >> LevelShift)][std::size_t(i & InLevel)]);
    };
    std::size_t steps = 0;
    for (int i = at; i != first; i = previous(i, stepAt(i)))
        ++steps;
    MapRoute route{start.labyrinth, std::vector<int>(steps), std::vector<MapCoord>(steps + 1)};
    route.cells[0] = {start.x, start.y, start.level};
    for (int i = at; i != first; --steps) {
        const int c = i & InLevel;
        const int step = stepAt(i);
        route.moves[steps - 1] = step;
        route.cells[steps] = {c % n + 1, c / n + 1, i >> LevelShift};
        i = previous(i, step);
    }
    return route;
}
} // namespace

std::optional<MapRoute> FindRoute(const MapModel &model, const MapPlace &start, const RouteTarget &target,
                                  bool doorsAllowed)
{
    if (!InGrid(start.labyrinth, start.x, start.y, start.level))
        return std::nullopt;
    const int n = MapSize(start.labyrinth);
    // Per level the search's bytes, and the step that first reached each cell
    // (0 while it is unreached). Both are made when the search first reaches
    // the level: most maps have few levels, and most routes stay on one.
    std::array<std::vector<std::uint8_t>, LevelCount> cells;
    ReachedSteps from;
    const auto reach = [&](int level) {
        if (cells[std::size_t(level)].empty()) {
            cells[std::size_t(level)].resize(std::size_t(n * n));
            from[std::size_t(level)].assign(std::size_t(n * n), 0);
            PrepareLevel(model, start.labyrinth, level, target, doorsAllowed,
                         cells[std::size_t(level)].data());
        }
    };

    std::vector<int> queue;
    queue.reserve(std::size_t(n * n));
    const int first = start.level << LevelShift | ((start.y - 1) * n + (start.x - 1));
    reach(start.level);
    from[std::size_t(start.level)][std::size_t(first & InLevel)] = 0xff; // the start: reached, by no step
    queue.push_back(first);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int at = queue[head];
        const int level = at >> LevelShift;
        const int cell = at & InLevel;
        const std::uint8_t bits = cells[std::size_t(level)][std::size_t(cell)];
        if (bits & TargetBit) {
            return TraceBack(from, start, first, at);
        }
        std::uint8_t *reached = from[std::size_t(level)].data();
        for (const MoveStep &s : MoveSteps) {
            if (!(bits & (1u << (s.goTo - 1))))
                continue;
            const int next = cell + s.dy * n + s.dx;
            if (reached[next] != 0)
                continue;
            reached[next] = std::uint8_t(s.goTo);
            queue.push_back(level << LevelShift | next);
        }
        if (bits & (DownBit | UpBit)) {
            const bool down = (bits & DownBit) != 0;
            const int other = level + (down ? 1 : -1);
            reach(other);
            std::uint8_t &there = from[std::size_t(other)][std::size_t(cell)];
            if (there == 0) {
                there = std::uint8_t(down ? StairsDownStep : StairsUpStep);
                queue.push_back(other << LevelShift | cell);
            }
        }
    }
    return std::nullopt;
}

bool IsFrontier(const MapModel &model, int labyrinth, int level, int x, int y, bool doorsAllowed)
{
    const TMapCell *cell = model.CellAt(x, y, level, labyrinth);
    if (cell == nullptr || cell->Explored != 0)
        return false;
    // A move into (x, y) leaves the neighbour on the opposite side.
    for (const MoveStep &s : MoveSteps) {
        const TMapCell *from = model.CellAt(x - s.dx, y - s.dy, level, labyrinth);
        if (from != nullptr && from->Explored != 0 && MayPass(from->*s.side, doorsAllowed))
            return true;
    }
    return false;
}

std::string RouteLengthText(int steps, int stairs)
{
    const int tens = steps % 100;
    const int ones = steps % 10;
    const char *word = "шагов";
    if (tens < 11 || tens > 14) {
        if (ones == 1)
            word = "шаг";
        else if (ones >= 2 && ones <= 4)
            word = "шага";
    }
    std::string text = "Путь: " + std::to_string(steps) + " " + word;
    if (stairs >= 1)
        text += ", лестниц: " + std::to_string(stairs);
    return text;
}

std::string StairsStepText(int step, int level)
{
    if (step == StairsDownStep)
        return "Лестница вниз: перейдите на уровень " + std::to_string(level + 1);
    return "Лестница вверх: перейдите на уровень " + std::to_string(level - 1);
}

RouteKeeper::Outcome RouteKeeper::Request(const MapModel &model, const RouteTarget &target, bool doorsAllowed)
{
    m_target = target;
    return Search(model, doorsAllowed);
}

RouteKeeper::Outcome RouteKeeper::PlayerMoved(const MapModel &model, bool doorsAllowed)
{
    if (!m_route)
        return Outcome::Nothing;
    const MapPlace player = PlayerPlaceOf(model);
    if (player.labyrinth != m_route->labyrinth)
        return Remove();
    if (MapCoord{player.x, player.y, player.level} == m_route->end()) {
        Remove();
        return Outcome::Reached;
    }
    return Search(model, doorsAllowed);
}

RouteKeeper::Outcome RouteKeeper::DoorsChanged(const MapModel &model, bool doorsAllowed)
{
    if (!m_route)
        return Outcome::Nothing;
    return Search(model, doorsAllowed);
}

RouteKeeper::Outcome RouteKeeper::Remove()
{
    m_target.reset();
    if (!m_route)
        return Outcome::Nothing;
    m_route.reset();
    return Outcome::Removed;
}

std::optional<int> RouteKeeper::NextMove() const
{
    if (!m_route || m_route->moves.empty())
        return std::nullopt;
    return m_route->moves.front();
}

RouteKeeper::Outcome RouteKeeper::Search(const MapModel &model, bool doorsAllowed)
{
    m_route = FindRoute(model, PlayerPlaceOf(model), *m_target, doorsAllowed);
    if (!m_route) {
        m_target.reset();
        return Outcome::NotFound;
    }
    m_lastMoves = int(m_route->moves.size());
    m_lastStairs = m_route->StairsSteps();
    if (m_route->moves.empty()) {
        // Already there: nothing to show or to walk.
        m_route.reset();
        m_target.reset();
    }
    return Outcome::Shown;
}
