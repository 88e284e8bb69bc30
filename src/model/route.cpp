#include "model/route.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

Passage PassageThrough(std::uint8_t sideCode, bool doorsAllowed)
{
    if (sideCode == sideWall)
        return Passage::Wall;
    // Door codes count as a wall for the search but get their own result, so a caller can tell a
    // closed door from a wall.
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
// Per cell of the search: bit goTo - 1 for each move it allows, then these.
constexpr std::uint8_t TargetBit = 0x10;
constexpr std::uint8_t DownBit = 0x20;
constexpr std::uint8_t UpBit = 0x40;
constexpr std::uint8_t WestBit = 1, EastBit = 2, NorthBit = 4, SouthBit = 8;
static_assert(MoveSteps[0].goTo == 1 && MoveSteps[1].goTo == 2 && MoveSteps[2].goTo == 3 &&
                  MoveSteps[3].goTo == 4 && MoveSteps[0].dx == -1 && MoveSteps[1].dx == 1 &&
                  MoveSteps[2].dy == -1 && MoveSteps[3].dy == 1,
              "the bits follow goTo 1..4: west, east, north, south");

constexpr int MaxSide = 100;
constexpr std::size_t MaxLevelCells = std::size_t(MaxSide) * MaxSide;

// The search's memory, kept between searches on each thread and sized once
// for the largest labyrinth: a search touches no memory it has not touched
// before. Per level the search's bytes of each cell and the step that first
// reached it (0 while unreached), cells by index (y - 1) * n + (x - 1).
struct Workspace {
    std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(LevelCount * MaxLevelCells);
    std::vector<std::uint8_t> from = std::vector<std::uint8_t>(LevelCount * MaxLevelCells);
    std::vector<int> queue = std::vector<int>(LevelCount * MaxLevelCells);
    std::vector<std::uint8_t> steps = std::vector<std::uint8_t>(LevelCount * MaxLevelCells); // a way back
    std::array<bool, LevelCount> ready{};

    std::uint8_t *CellsOf(int level) { return cells.data() + std::size_t(level) * MaxLevelCells; }
    std::uint8_t *FromOf(int level) { return from.data() + std::size_t(level) * MaxLevelCells; }
};

// The search's bytes of the levels in `levels` (a bit per level), from one
// pass over the labyrinth in storage order (x outer, y inner, the levels of a
// cell side by side): the cells of one level lie far apart in the arrays, and
// the search then runs on these bytes alone. Their `from` bytes are cleared.
void PrepareLevels(const MapModel &model, int labyrinth, unsigned levels, const RouteTarget &target,
                   bool doorsAllowed, Workspace &w)
{
    const int n = MapSize(labyrinth);
    // The levels of one cell follow each other this many cells apart.
    const std::ptrdiff_t levelStride = model.CellAt(1, 1, 1, labyrinth) - model.CellAt(1, 1, 0, labyrinth);
    // What each side byte lets through.
    std::array<bool, 256> passes{};
    for (int code = 0; code < 256; ++code)
        passes[std::size_t(code)] = MayPass(std::uint8_t(code), doorsAllowed);
    std::array<int, LevelCount> listed{};
    int count = 0;
    for (int level = 0; level <= MaxLevel; ++level)
        if (levels & (1u << level)) {
            listed[std::size_t(count++)] = level;
            std::fill_n(w.FromOf(level), std::size_t(n * n), std::uint8_t(0));
        }
    for (int x = 1; x <= n; ++x) {
        const std::uint8_t inRow = (x > 1 ? WestBit : 0) | (x < n ? EastBit : 0);
        for (int y = 1; y <= n; ++y) {
            const std::uint8_t inGrid = inRow | (y > 1 ? NorthBit : 0) | (y < n ? SouthBit : 0);
            const TMapCell *const cell = model.CellAt(x, y, 0, labyrinth);
            const std::size_t index = std::size_t((y - 1) * n + (x - 1));
            for (int i = 0; i < count; ++i) {
                const int level = listed[std::size_t(i)];
                const TMapCell &c = cell[level * levelStride];
                std::uint8_t bits = (passes[c.West] ? WestBit : 0) | (passes[c.East] ? EastBit : 0) |
                                    (passes[c.North] ? NorthBit : 0) | (passes[c.South] ? SouthBit : 0);
                bits &= inGrid;
                switch (target.kind) {
                case RouteTargetKind::Cell:
                    break; // marked below, once
                case RouteTargetKind::Exit:
                    bits |= c.Mark == mark::Exit ? TargetBit : 0;
                    break;
                case RouteTargetKind::Stairs:
                    bits |= c.Mark == mark::Down || c.Mark == mark::Up ? TargetBit : 0;
                    break;
                case RouteTargetKind::Unexplored:
                    bits |= c.Explored == 0 ? TargetBit : 0;
                    break;
                }
                if (c.Mark == mark::Down && level < MaxLevel)
                    bits |= DownBit;
                else if (c.Mark == mark::Up && level > 0)
                    bits |= UpBit;
                w.CellsOf(level)[index] = bits;
            }
        }
    }
    if (target.kind == RouteTargetKind::Cell && InGrid(labyrinth, target.x, target.y, target.level) &&
        (levels & (1u << target.level)))
        w.CellsOf(target.level)[std::size_t((target.y - 1) * n + (target.x - 1))] |= TargetBit;
    for (int level = 0; level <= MaxLevel; ++level)
        if (levels & (1u << level))
            w.ready[std::size_t(level)] = true;
}
// A search state is level << 16 | (y - 1) * n + (x - 1); n * n stays below 1 << 16.
constexpr int LevelShift = 16;
constexpr int InLevel = (1 << LevelShift) - 1;
static_assert(MaxLevelCells <= std::size_t(InLevel));

// The route from the state `first` (at `start`) to the state `at` the search reached.
MapRoute TraceBack(Workspace &w, const MapPlace &start, int first, int at, const int (&offsets)[4])
{
    // Back from the target to the start once, the steps kept in the
    // workspace (a route can be 170000 steps long), then the route
    // forward from the start.
    std::uint8_t *const back = w.steps.data();
    std::size_t steps = 0;
    for (int i = at; i != first; ++steps) {
        const int step = w.FromOf(i >> LevelShift)[std::size_t(i & InLevel)];
        back[steps] = std::uint8_t(step);
        if (step == StairsDownStep)
            i -= 1 << LevelShift;
        else if (step == StairsUpStep)
            i += 1 << LevelShift;
        else
            i -= offsets[step - 1];
    }
    MapRoute route{start.labyrinth, std::vector<int>(steps), std::vector<MapCoord>(steps + 1)};
    MapCoord c{start.x, start.y, start.level};
    route.cells[0] = c;
    for (std::size_t k = 0; k < steps; ++k) {
        const int step = back[steps - 1 - k];
        route.moves[k] = step;
        if (step == StairsDownStep)
            ++c.level;
        else if (step == StairsUpStep)
            --c.level;
        else {
            c.x += MoveSteps[step - 1].dx;
            c.y += MoveSteps[step - 1].dy;
        }
        route.cells[k + 1] = c;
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
    thread_local Workspace workspace;
    Workspace &w = workspace;
    w.ready.fill(false);
    // The start's level first: most routes stay on one. Once the search
    // reaches another, every other level is made in one pass, which costs
    // about what one level alone does.
    PrepareLevels(model, start.labyrinth, 1u << start.level, target, doorsAllowed, w);
    const auto reach = [&](int level) {
        if (!w.ready[std::size_t(level)])
            PrepareLevels(model, start.labyrinth, ((1u << LevelCount) - 1) & ~(1u << start.level), target,
                          doorsAllowed, w);
    };

    // Plain pointers: the byte stores below could otherwise alias the vectors' own.
    std::uint8_t *const cells = w.cells.data();
    std::uint8_t *const from = w.from.data();
    const auto cellsOf = [cells](int level) { return cells + std::size_t(level) * MaxLevelCells; };
    const auto fromOf = [from](int level) { return from + std::size_t(level) * MaxLevelCells; };
    int *const queue = w.queue.data();
    std::size_t tail = 0;
    const int first = start.level << LevelShift | ((start.y - 1) * n + (start.x - 1));
    fromOf(start.level)[std::size_t(first & InLevel)] = 0xff; // the start: reached, by no step
    queue[tail++] = first;
    // The index change of each move, by goTo - 1.
    const int offsets[4] = {-1, 1, -n, n};
    for (std::size_t head = 0; head < tail; ++head) {
        const int at = queue[head];
        const int level = at >> LevelShift;
        const int cell = at & InLevel;
        const std::uint8_t bits = cellsOf(level)[std::size_t(cell)];
        if (bits & TargetBit) {
            return TraceBack(w, start, first, at, offsets);
        }
        std::uint8_t *reached = fromOf(level);
        for (int step = 0; step < 4; ++step) {
            if (!(bits & (1u << step)))
                continue;
            const int next = cell + offsets[step];
            if (reached[next] != 0)
                continue;
            reached[next] = std::uint8_t(step + 1);
            queue[tail++] = level << LevelShift | next;
        }
        if (bits & (DownBit | UpBit)) {
            const bool down = (bits & DownBit) != 0;
            const int other = level + (down ? 1 : -1);
            reach(other);
            std::uint8_t &there = fromOf(other)[std::size_t(cell)];
            if (there == 0) {
                there = std::uint8_t(down ? StairsDownStep : StairsUpStep);
                queue[tail++] = other << LevelShift | cell;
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
        // The side of the explored neighbour decides, not that of the unexplored cell. For the
        // east move this is the East side of the cell at x - 1.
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
    // 11 to 14 take "шагов" whatever their last digit, in every hundred: 21 gives "шаг" and 22
    // "шага", but 112 gives "шагов".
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
    // Every step other than StairsDownStep gets the upward text, so callers pass stairs steps
    // only.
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
    // The target's coordinates belong to the route's labyrinth, while a search would run in the
    // player's current one.
    if (player.labyrinth != m_route->labyrinth)
        return Remove();
    // Compared with the route's end before searching: a search from a cell that is still a target
    // would report Shown, and from an unexplored cell since explored it would lead on to another
    // one.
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

// Needs m_target set: Request sets it, and the other callers go on only while a route is kept.
RouteKeeper::Outcome RouteKeeper::Search(const MapModel &model, bool doorsAllowed)
{
    m_route = FindRoute(model, PlayerPlaceOf(model), *m_target, doorsAllowed);
    if (!m_route) {
        m_target.reset();
        return Outcome::NotFound;
    }
    // Stored before an empty route is dropped, so the caller can still report 0 steps. After
    // NotFound both counts keep their earlier values.
    m_lastMoves = int(m_route->moves.size());
    m_lastStairs = m_route->StairsSteps();
    if (m_route->moves.empty()) {
        // Already there: nothing to show or to walk.
        m_route.reset();
        m_target.reset();
    }
    return Outcome::Shown;
}
