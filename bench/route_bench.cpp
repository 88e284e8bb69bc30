// The route search on labyrinth 14, 100 x 100, every cell explored: on one
// level the worst cases visit every one of its 10000 cells; over all 17
// levels, tied by stairs, every one of 170000. Goals: a search on one level
// well under 1 ms; over the levels at most 1.3 times the one-level time per
// cell visited, with no page faulted in by a search, and at most 1.5 times a
// plain breadth-first search over the same cells (the anchor).

#include "model/route.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <utility>
#include <vector>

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

// Minor page faults so far: a search that reuses its memory adds none.
long Faults()
{
    struct rusage usage {
    };
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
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
// Seconds per search of the three the ratios compare, measured in this run.
double oneLevel = 0, allLevels = 0, plainAllLevels = 0;

double PerIteration(benchmark::State &state, std::chrono::steady_clock::time_point since)
{
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    return state.iterations() ? total / double(state.iterations()) : 0;
}

void Search(benchmark::State &state, const MapModel &m, const MapPlace &start, const RouteTarget &target,
            bool doors, double cells, double *seconds = nullptr)
{
    std::size_t moves = 0;
    FindRoute(m, start, target, doors); // the first search on this thread sizes its memory
    const long faults = Faults();
    const auto since = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto route = FindRoute(m, start, target, doors);
        moves = route ? route->moves.size() : 0;
        benchmark::DoNotOptimize(route);
    }
    if (seconds)
        *seconds = PerIteration(state, since);
    state.counters["faults_per_search"] = double(Faults() - faults) / double(state.iterations());
    if (moves)
        state.counters["moves"] = double(moves);
    CountCells(state, cells);
}

// The anchor: a plain breadth-first search over the same cells, read from
// the model as they lie, until the exit; its two buffers kept between calls.
// It finds the distance only, not the way.
int PlainSearch(const MapModel &m, const MapPlace &start, std::vector<std::uint8_t> &seen,
                std::vector<int> &queue)
{
    std::fill(seen.begin(), seen.end(), 0);
    queue.clear();
    const auto index = [](int level, int x, int y) { return (level * N + (y - 1)) * N + (x - 1); };
    queue.push_back(index(start.level, start.x, start.y));
    seen[std::size_t(queue[0])] = 1;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int i = queue[head], level = i / (N * N), x = i % N + 1, y = i / N % N + 1;
        const TMapCell &c = *m.CellAt(x, y, level, Lab);
        if (c.Mark == mark::Exit)
            return int(head);
        const int next[6] = {c.West == sideOpen && x > 1 ? i - 1 : -1,
                             c.East == sideOpen && x < N ? i + 1 : -1,
                             c.North == sideOpen && y > 1 ? i - N : -1,
                             c.South == sideOpen && y < N ? i + N : -1,
                             c.Mark == mark::Down && level < MaxLevel ? i + N * N : -1,
                             c.Mark == mark::Up && level > 0 ? i - N * N : -1};
        for (const int j : next)
            if (j >= 0 && !seen[std::size_t(j)]) {
                seen[std::size_t(j)] = 1;
                queue.push_back(j);
            }
    }
    return -1;
}

void BM_OpenLevelToTheFarCorner(benchmark::State &state)
{
    Search(state, OpenLevel(), {Lab, 0, 1, 1}, {RouteTargetKind::Cell, N, N}, false, N * N);
}

void BM_SerpentineToTheExit(benchmark::State &state)
{
    Search(state, Serpentine(), {Lab, 0, 1, 1}, {RouteTargetKind::Exit}, false, N * N, &oneLevel);
}

void BM_SerpentineOverAllLevelsToTheExit(benchmark::State &state)
{
    Search(state, SerpentineLevels(), {Lab, 0, 1, 1}, {RouteTargetKind::Exit}, false, N * N * LevelCount,
           &allLevels);
}

void BM_PlainSearchOverAllLevelsToTheExit(benchmark::State &state)
{
    std::vector<std::uint8_t> seen(std::size_t(N * N * LevelCount));
    std::vector<int> queue;
    queue.reserve(seen.size());
    int visited = 0;
    const auto since = std::chrono::steady_clock::now();
    for (auto _ : state) {
        visited = PlainSearch(SerpentineLevels(), {Lab, 0, 1, 1}, seen, queue);
        benchmark::DoNotOptimize(visited);
    }
    plainAllLevels = PerIteration(state, since);
    state.counters["visited"] = visited;
    CountCells(state, N * N * LevelCount);
}

void BM_PlainSearchOnOneLevelToTheExit(benchmark::State &state)
{
    std::vector<std::uint8_t> seen(std::size_t(N * N * LevelCount));
    std::vector<int> queue;
    queue.reserve(seen.size());
    int visited = 0;
    for (auto _ : state) {
        visited = PlainSearch(Serpentine(), {Lab, 0, 1, 1}, seen, queue);
        benchmark::DoNotOptimize(visited);
    }
    state.counters["visited"] = visited;
    CountCells(state, N * N);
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
BENCHMARK(BM_PlainSearchOnOneLevelToTheExit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSearchOverAllLevelsToTheExit)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (oneLevel > 0 && allLevels > 0)
        std::printf("per cell, 17 levels / one level = %.2f (goal <= 1.3)\n",
                    allLevels / LevelCount / oneLevel);
    if (plainAllLevels > 0 && allLevels > 0)
        std::printf("17 levels: FindRoute / plain search = %.2f (goal <= 1.5; %.2f ms against %.2f ms)\n",
                    allLevels / plainAllLevels, allLevels * 1e3, plainAllLevels * 1e3);
}
