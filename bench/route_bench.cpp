// The route search on labyrinth 14, 100 x 100, every cell explored: on one
// level the worst cases visit every one of its 10000 cells; over all 17
// levels, tied by stairs, every one of 170000. Goals: a search on one level
// well under 1 ms; over the levels at most 3 times the one-level time per
// cell visited, and under one frame (16 ms).

#include "model/route.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

namespace
{

constexpr int Lab = 14;
constexpr int N = 100;

// Every side open: the far corner is 198 moves away and every cell is queued.
MapModel &OpenLevel()
{
    static const std::unique_ptr<MapModel> model = [] {
        auto m = std::make_unique<MapModel>();
        for (int x = 1; x <= N; ++x)
            for (int y = 1; y <= N; ++y)
                *m->CellAt(x, y, 0, Lab) = {sideOpen, sideOpen, sideOpen, sideOpen, 1, 'n'};
        return m;
    }();
    return *model;
}

// One corridor through all rows, east along odd rows and west along even
// ones: the far end is 9999 moves away, the longest way a level can hold.
MapModel &Serpentine()
{
    static const std::unique_ptr<MapModel> model = [] {
        auto m = std::make_unique<MapModel>();
        for (int y = 1; y <= N; ++y)
            for (int x = 1; x <= N; ++x) {
                TMapCell &c = *m->CellAt(x, y, 0, Lab);
                c = {sideWall, sideWall, x > 1 ? sideOpen : sideWall, x < N ? sideOpen : sideWall, 1, 'n'};
                const bool turnsDown = y < N && (y % 2 == 1 ? x == N : x == 1);
                const bool turnsUp = y > 1 && (y % 2 == 0 ? x == N : x == 1);
                if (turnsDown)
                    c.South = sideOpen;
                if (turnsUp)
                    c.North = sideOpen;
            }
        m->CellAt(1, N, 0, Lab)->Mark = mark::Exit; // the corridor's end (row 100 runs west)
        return m;
    }();
    return *model;
}

// The serpentine on every level, mirrored top to bottom on the odd ones, so
// that each level's corridor ends where the next one's begins: stairs down
// there, their other half at the start of the next level, and the exit at the
// end of level 16. The exit is 17 * 9999 + 16 steps from (1,1) of level 0.
MapModel &SerpentineLevels()
{
    static const std::unique_ptr<MapModel> model = [] {
        auto m = std::make_unique<MapModel>();
        const MapModel &one = Serpentine();
        for (int level = 0; level <= MaxLevel; ++level)
            for (int y = 1; y <= N; ++y)
                for (int x = 1; x <= N; ++x) {
                    TMapCell c = *one.CellAt(x, y, 0, Lab);
                    c.Mark = mark::Nothing;
                    if (level % 2 == 1) {
                        std::swap(c.North, c.South);
                        *m->CellAt(x, N + 1 - y, level, Lab) = c;
                    } else {
                        *m->CellAt(x, y, level, Lab) = c;
                    }
                }
        for (int level = 0; level <= MaxLevel; ++level) {
            const int endY = level % 2 == 0 ? N : 1;
            m->CellAt(1, endY, level, Lab)->Mark = level < MaxLevel ? mark::Down : mark::Exit;
            if (level > 0)
                m->CellAt(1, N + 1 - endY, level, Lab)->Mark = mark::Up;
        }
        return m;
    }();
    return *model;
}

// Every side of every level open, stairs down and up at alternate corners:
// breadth first fans out over all the levels at once.
MapModel &OpenLevels()
{
    static const std::unique_ptr<MapModel> model = [] {
        auto m = std::make_unique<MapModel>();
        for (int level = 0; level <= MaxLevel; ++level)
            for (int x = 1; x <= N; ++x)
                for (int y = 1; y <= N; ++y)
                    *m->CellAt(x, y, level, Lab) = {sideOpen, sideOpen, sideOpen, sideOpen, 1, 'n'};
        for (int level = 0; level < MaxLevel; ++level) {
            const int x = level % 2 == 0 ? N : 1;
            m->CellAt(x, x, level, Lab)->Mark = mark::Down;
            m->CellAt(x, x, level + 1, Lab)->Mark = mark::Up;
        }
        return m;
    }();
    return *model;
}

// Time per cell visited, besides the time per search.
void CountCells(benchmark::State &state, double cells)
{
    state.counters["cells"] = cells;
    state.counters["per_cell"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

// Searches the model from `start` for each iteration; `moves` reports the
// route's length when one is found.
void Search(benchmark::State &state, const MapModel &m, const MapPlace &start, const RouteTarget &target,
            bool doors, double cells)
{
    std::size_t moves = 0;
    for (auto _ : state) {
        auto route = FindRoute(m, start, target, doors);
        moves = route ? route->moves.size() : 0;
        benchmark::DoNotOptimize(route);
    }
    if (moves)
        state.counters["moves"] = double(moves);
    CountCells(state, cells);
}

void BM_OpenLevelToTheFarCorner(benchmark::State &state)
{
    Search(state, OpenLevel(), {Lab, 0, 1, 1}, {RouteTargetKind::Cell, N, N}, false, N * N);
}

void BM_SerpentineToTheExit(benchmark::State &state)
{
    Search(state, Serpentine(), {Lab, 0, 1, 1}, {RouteTargetKind::Exit}, false, N * N);
}

void BM_SerpentineOverAllLevelsToTheExit(benchmark::State &state)
{
    Search(state, SerpentineLevels(), {Lab, 0, 1, 1}, {RouteTargetKind::Exit}, false, N * N * LevelCount);
}

void BM_NoUnexploredCellLeft(benchmark::State &state)
{
    Search(state, OpenLevel(), {Lab, 0, 50, 50}, {RouteTargetKind::Unexplored}, true, N * N);
}

void BM_NoUnexploredCellLeftOnAnyLevel(benchmark::State &state)
{
    Search(state, OpenLevels(), {Lab, 0, 50, 50}, {RouteTargetKind::Unexplored}, true, N * N * LevelCount);
}

BENCHMARK(BM_OpenLevelToTheFarCorner)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerpentineToTheExit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoUnexploredCellLeft)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerpentineOverAllLevelsToTheExit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoUnexploredCellLeftOnAnyLevel)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
