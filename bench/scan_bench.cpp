// One tick's scan (line split and ScanPage) on a typical labyrinth page of
// about 10 KB and on a 1 MB page. Goals: a typical tick well under 1% of the
// 500 ms period, the 1 MB page's time per KB at most 1.5 times the typical
// page's (the cost grows linearly with the page), and a scan through the map
// document (which finds the bytes it changed) at most 1.5 times a scan of the
// bare model.

#include "labyrinthpage.h"

#include "scan/recordingsound.h"
#include "scan/scanner.h"
#include "storage/mapfolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace
{

struct Measured {
    double seconds = 0; // per tick
    double kb = 0;      // page size
};
Measured typical, large, typicalStill, largeStill, documentMove, documentStill;

// With `move`, alternates two neighbouring cells so that every tick is a move
// (the grid follows and the percentage of the 100 x 100 level is counted);
// without, the player stands still and only the page's own cost remains.
// With `document`, every scan is one change of a map document with an observer.
void Tick(benchmark::State &state, std::size_t bytes, bool move, Measured &out, bool document = false)
{
    struct Counter : MapObserver {
        int changes = 0;
        void MapChanged(const MapChange &) override { ++changes; }
        void PositionChanged(const PositionChange &) override {}
    } counter;
    auto doc = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    doc->AddObserver(&counter);
    doc->SelectLabyrinth(13); // labyrinth 14, the largest grid
    const std::string pages[2] = {LabyrinthPage(5, true, bytes), LabyrinthPage(move ? 6 : 5, true, bytes)};
    Scanner scanner;
    RecordingSound sound;
    double total = 0;
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scanner.SetPage(pages[i ^= 1]);
        ScanResult result;
        auto end = start;
        if (document) {
            result = scanner.ScanPage(*doc, true);
            end = std::chrono::steady_clock::now();
        } else {
            // The scan alone: the commit's report is not timed.
            doc->Edit(ChangeCause::ScanStill, [&](MapEdit &edit) {
                result = scanner.ScanPage(edit, true);
                end = std::chrono::steady_clock::now();
            });
        }
        benchmark::DoNotOptimize(result);
        total += std::chrono::duration<double>(end - start).count();
        if (result.ended)
            state.SkipWithError("the page did not scan to its end");
    }
    out.seconds = state.iterations() ? total / double(state.iterations()) : 0;
    out.kb = double(pages[0].size()) / 1024;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(pages[0].size()));
    state.counters["KB"] = out.kb;
}

void BM_TickTypicalPage(benchmark::State &state)
{
    Tick(state, 10 * 1024, true, typical);
}
void BM_TickOneMegabytePage(benchmark::State &state)
{
    Tick(state, 1024 * 1024, true, large);
}
void BM_StillTypicalPage(benchmark::State &state)
{
    Tick(state, 10 * 1024, false, typicalStill);
}
void BM_StillOneMegabytePage(benchmark::State &state)
{
    Tick(state, 1024 * 1024, false, largeStill);
}

void BM_DocumentTickTypicalPage(benchmark::State &state)
{
    Tick(state, 10 * 1024, true, documentMove, true);
}
void BM_DocumentStillTypicalPage(benchmark::State &state)
{
    Tick(state, 10 * 1024, false, documentStill, true);
}

BENCHMARK(BM_TickTypicalPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentTickTypicalPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentStillTypicalPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickOneMegabytePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillTypicalPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StillOneMegabytePage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const struct {
        const char *name;
        const Measured &m;
    } rows[] = {{"typical, move", typical},
                {"1 MB, move", large},
                {"typical, still", typicalStill},
                {"1 MB, still", largeStill}};
    for (const auto &row : rows)
        if (row.m.kb > 0)
            std::printf("%-15s %7.1f KB: %9.1f us per page, %6.2f us per KB\n", row.name, row.m.kb,
                        row.m.seconds * 1e6, row.m.seconds * 1e6 / row.m.kb);
    const auto perKbRatio = [](const Measured &big, const Measured &small) {
        return (big.seconds / big.kb) / (small.seconds / small.kb);
    };
    if (typical.kb > 0)
        std::printf("typical tick with a move / 500 ms period = %.3f%% (goal well under 1%%)\n",
                    typical.seconds / 0.5 * 100);
    if (typical.kb > 0 && large.kb > 0)
        std::printf("per KB, 1 MB page / typical page, with a move = %.2f (goal <= 1.5)\n",
                    perKbRatio(large, typical));
    if (typicalStill.kb > 0 && largeStill.kb > 0)
        std::printf("per KB, 1 MB page / typical page, standing still = %.2f (goal <= 1.5)\n",
                    perKbRatio(largeStill, typicalStill));
    if (typical.kb > 0 && documentMove.kb > 0)
        std::printf("through the document / bare model, with a move = %.2f (goal <= 1.5)\n",
                    documentMove.seconds / typical.seconds);
    if (typicalStill.kb > 0 && documentStill.kb > 0)
        std::printf("through the document / bare model, standing still = %.2f (goal <= 1.5)\n",
                    documentStill.seconds / typicalStill.seconds);
}
