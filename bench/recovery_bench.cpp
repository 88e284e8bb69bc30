// The recovery's cost on the disk: bytes written to recovery/ per scan tick
// of a walk (the snapshots at its start and every 10 minutes counted) and of
// standing still, on an empty map and on one explored everywhere. The clock is
// simulated at the window's 500 ms tick; every tick is flushed on its own, the
// worst case (the window lets ticks join one write).

#include "model/cp1251.h"
#include "model/mapdocument.h"
#include "scan/recordingsound.h"
#include "scan/scanner.h"
#include "storage/mapfiles.h"
#include "storage/mapfolder.h"
#include "storage/recoverystore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

constexpr int Ticks = 2400; // 20 minutes of 500 ms ticks

std::string Page(int x, int y)
{
    return Utf8ToCp1251("<HTML>\r\n<BODY>\r\n<DIV id=hru name=\"hru\">измотанность: 50%</DIV>\r\n"
                        "<DIV id=title name=\"title\"><B>L-1 (" +
                        std::to_string(x) + "," + std::to_string(y) + ")</B></DIV>\r\n</BODY>\r\n");
}

// Sides and explored flags in every cell of every level, as years of play leave them.
void ExploreEverything(MapModel &model)
{
    std::mt19937 random(7);
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        for (int level = 0; level <= MaxLevel; ++level)
            for (int x = 1; x <= MapSize(labyrinth); ++x)
                for (int y = 1; y <= MapSize(labyrinth); ++y) {
                    TMapCell &c = *model.CellAt(x, y, level, labyrinth);
                    const unsigned bits = random();
                    c = {std::uint8_t(bits & 1),
                         std::uint8_t(bits >> 1 & 1),
                         std::uint8_t(bits >> 2 & 1),
                         std::uint8_t(bits >> 3 & 1),
                         1,
                         (bits >> 4 & 15) == 0 ? mark::Trap : mark::Nothing};
                }
}

void Run(benchmark::State &state, bool walking, bool explored)
{
    const fs::path dir =
        fs::temp_directory_path() / ("tropinets-bench-recovery-" + std::to_string(::getpid()));
    for (auto _ : state) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (explored) { // the map files written before the load
            auto map = std::make_unique<MapModel>();
            ExploreEverything(*map);
            if (!SaveMaps(*map, MapFilesState{}, dir).ok()) {
                state.SkipWithError("the map files could not be written");
                return;
            }
        }
        MapDocument doc(std::make_unique<MapFolder>(dir));
        if (!doc.Load().ok()) {
            state.SkipWithError("the map files could not be read");
            return;
        }
        doc.SelectLabyrinth(13); // labyrinth 14, 100 x 100
        std::time_t clock = 1700000000;
        std::int64_t halfSeconds = 0;
        RecoveryOptions options;
        options.delay = std::chrono::milliseconds(0);
        options.now = [&] { return std::time_t(clock + halfSeconds / 2); };
        RecoveryStore store(doc.model(), dir, options);
        doc.AddObserver(&store);
        store.Begin(true);
        Scanner scanner;
        RecordingSound sound;
        // A first step, so that standing still starts from a recovery that is there.
        scanner.SetPage(Page(1, 1));
        scanner.ScanPage(doc, false);
        store.Flush(std::chrono::seconds(10));
        const std::uint64_t start = store.bytesWritten();
        for (int tick = 1; tick <= Ticks; ++tick, ++halfSeconds) {
            // A snake through the level: a new cell every tick.
            const int x = walking ? 1 + (tick / 100) % 100 : 1;
            const int y = walking ? 1 + ((tick / 100) % 2 == 0 ? tick % 100 : 99 - tick % 100) : 1;
            scanner.SetPage(Page(x, y));
            scanner.ScanPage(doc, false);
            store.Flush(std::chrono::seconds(10));
        }
        const double bytes = double(store.bytesWritten() - start);
        state.counters["bytes_per_tick"] = bytes / Ticks;
        state.counters["bytes_total"] = bytes;
        doc.RemoveObserver(&store);
    }
    fs::remove_all(dir);
}

void BM_RecoveryWalkingEmptyMap(benchmark::State &state)
{
    Run(state, true, false);
}
void BM_RecoveryWalkingExploredMap(benchmark::State &state)
{
    Run(state, true, true);
}
void BM_RecoveryStandingStill(benchmark::State &state)
{
    Run(state, false, true);
}

} // namespace

BENCHMARK(BM_RecoveryWalkingEmptyMap)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecoveryWalkingExploredMap)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecoveryStandingStill)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
