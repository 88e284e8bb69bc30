// The route search on a 100 x 100 level of labyrinth 14, every cell
// explored: the worst cases visit every one of the 10000 cells. Goal: well
// under 1 ms a search.

#include "model/route.h"

#include <benchmark/benchmark.h>

#include <memory>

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

void BM_OpenLevelToTheFarCorner(benchmark::State &state)
{
    const MapModel &m = OpenLevel();
    std::size_t moves = 0;
    for (auto _ : state) {
        auto route = FindRoute(m, {Lab, 0, 1, 1}, {RouteTargetKind::Cell, N, N}, false);
        moves = route->moves.size();
        benchmark::DoNotOptimize(route);
    }
    state.counters["moves"] = double(moves);
}

void BM_SerpentineToTheExit(benchmark::State &state)
{
    const MapModel &m = Serpentine();
    std::size_t moves = 0;
    for (auto _ : state) {
        auto route = FindRoute(m, {Lab, 0, 1, 1}, {RouteTargetKind::Exit}, false);
        moves = route->moves.size();
        benchmark::DoNotOptimize(route);
    }
    state.counters["moves"] = double(moves);
}

void BM_NoUnexploredCellLeft(benchmark::State &state)
{
    const MapModel &m = OpenLevel();
    for (auto _ : state) {
        auto route = FindRoute(m, {Lab, 0, 50, 50}, {RouteTargetKind::Unexplored}, true);
        benchmark::DoNotOptimize(route);
    }
}

BENCHMARK(BM_OpenLevelToTheFarCorner)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerpentineToTheExit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoUnexploredCellLeft)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
