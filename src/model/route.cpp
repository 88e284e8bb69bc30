#include "model/route.h"

#include <algorithm>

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

namespace
{
bool IsTarget(const TMapCell &cell, int x, int y, const RouteTarget &target)
{
    switch (target.kind) {
    case RouteTargetKind::Cell:
        return x == target.x && y == target.y;
    case RouteTargetKind::Exit:
        return cell.Mark == mark::Exit;
    case RouteTargetKind::Stairs:
        return cell.Mark == mark::Down || cell.Mark == mark::Up;
    case RouteTargetKind::Unexplored:
        return cell.Explored == 0;
    }
    return false;
}
} // namespace

std::optional<MapRoute> FindRoute(const MapModel &model, const MapPlace &start, const RouteTarget &target,
                               bool doorsAllowed)
{
    const int n = MapSize(start.labyrinth);
    if (!InGrid(start.labyrinth, start.x, start.y, start.level))
        return std::nullopt;
    // Cells by index (y - 1) * n + (x - 1). First one pass over the level in
    // storage order (x outer, y inner): per cell bit goTo - 1 for each move
    // it allows and TargetBit when it is a target. The cells of a level lie
    // far apart in the arrays; the search then runs on these bytes alone.
    constexpr std::uint8_t TargetBit = 0x10;
    const int count = n * n;
    std::vector<std::uint8_t> cells(std::size_t(count), 0);
    for (int x = 1; x <= n; ++x)
        for (int y = 1; y <= n; ++y) {
            const TMapCell &c = *model.CellAt(x, y, start.level, start.labyrinth);
            std::uint8_t bits = IsTarget(c, x, y, target) ? TargetBit : 0;
            for (const MoveStep &s : MoveSteps) {
                const int nx = x + s.dx;
                const int ny = y + s.dy;
                if (nx >= 1 && nx <= n && ny >= 1 && ny <= n && MayPass(c.*s.side, doorsAllowed))
                    bits |= std::uint8_t(1u << (s.goTo - 1));
            }
            cells[std::size_t((y - 1) * n + (x - 1))] = bits;
        }

    // `from` holds the goTo number that first reached a cell, 0 while it is unreached.
    std::vector<std::uint8_t> from(std::size_t(count), 0);
    std::vector<int> queue;
    queue.reserve(std::size_t(count));
    const int first = (start.y - 1) * n + (start.x - 1);
    from[std::size_t(first)] = 0xff; // the start: reached, by no move
    queue.push_back(first);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int at = queue[head];
        const std::uint8_t bits = cells[std::size_t(at)];
        if (bits & TargetBit) {
            MapRoute route{start.labyrinth, start.level, {}, {}};
            for (int i = at; i != first;) {
                const MoveStep &s = *MoveStepOf(from[std::size_t(i)]);
                route.moves.push_back(s.goTo);
                route.cells.push_back({i % n + 1, i / n + 1});
                i -= s.dy * n + s.dx;
            }
            route.cells.push_back({start.x, start.y});
            std::reverse(route.moves.begin(), route.moves.end());
            std::reverse(route.cells.begin(), route.cells.end());
            return route;
        }
        for (const MoveStep &s : MoveSteps) {
            if (!(bits & (1u << (s.goTo - 1))))
                continue;
            const int next = at + s.dy * n + s.dx;
            if (from[std::size_t(next)] != 0)
                continue;
            from[std::size_t(next)] = std::uint8_t(s.goTo);
            queue.push_back(next);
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

std::string RouteLengthText(int moves)
{
    const int tens = moves % 100;
    const int ones = moves % 10;
    const char *word = "шагов";
    if (tens < 11 || tens > 14) {
        if (ones == 1)
            word = "шаг";
        else if (ones >= 2 && ones <= 4)
            word = "шага";
    }
    return "Путь: " + std::to_string(moves) + " " + word;
}

RouteKeeper::Outcome RouteKeeper::Request(const MapModel &model, const RouteTarget &target, bool doorsAllowed)
{
    if (model.CurLevel != model.PlayerLevel)
        return Outcome::Nothing;
    m_target = target;
    return Search(model, doorsAllowed);
}

RouteKeeper::Outcome RouteKeeper::PlayerMoved(const MapModel &model, bool doorsAllowed)
{
    if (!m_route)
        return Outcome::Nothing;
    const MapPlace player = PlayerPlaceOf(model);
    if (player.labyrinth != m_route->labyrinth || player.level != m_route->level)
        return Remove();
    if (MapCoord{player.x, player.y} == m_route->end()) {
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
    if (m_route->moves.empty()) {
        // Already there: nothing to show or to walk.
        m_route.reset();
        m_target.reset();
    }
    return Outcome::Shown;
}
