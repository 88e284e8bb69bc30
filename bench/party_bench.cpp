// Publishing a fully explored 100 x 100 labyrinth (the publisher's whole
// write: image, digest, gzip, WriteFile) against WriteFile of the same image
// uncompressed; and a poll of a party folder of 10 teammates in which nothing
// changed, which must read no file contents. Ratios are printed at the end.

#include "model/mapmodel.h"
#include "storage/filewriter.h"
#include "storage/partyformat.h"
#include "storage/partylayer.h"
#include "storage/partypublisher.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

fs::path BenchDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tropinets-bench-party-" + std::to_string(::getpid()));
        fs::create_directories(d / "PARTY");
        return d;
    }();
    return dir;
}

std::uint32_t Hash(std::uint32_t n)
{
    n *= 2654435761u;
    n ^= n >> 13;
    n *= 0x5bd1e995u;
    return n ^ (n >> 15);
}

// Labyrinth 14 explored everywhere, as a walk would leave it: each wall
// seen alike from both sides, about one side in three a wall, one in fifty a
// door of any kind, one cell in twenty with a mark.
MapModel &Explored()
{
    static const std::unique_ptr<MapModel> model = [] {
        auto m = std::make_unique<MapModel>();
        static constexpr char marks[] = "EduLFMr123456";
        // The side between a cell and its east (or south) neighbour.
        const auto side = [](int x, int y, int level, int dir) {
            const std::uint32_t h = Hash(std::uint32_t(((level * 101 + x) * 101 + y) * 2 + dir));
            if (h % 50 == 0)
                return std::uint8_t(sideDoor10 + h / 50 % 7);
            return std::uint8_t(h % 3 == 0 ? sideWall : sideOpen);
        };
        for (int x = 1; x <= 100; ++x)
            for (int y = 1; y <= 100; ++y)
                for (int level = 0; level < LevelCount; ++level) {
                    TMapCell &c = *m->CellAt(x, y, level, 14);
                    c.West = x > 1 ? side(x - 1, y, level, 0) : std::uint8_t(sideWall);
                    c.East = x < 100 ? side(x, y, level, 0) : std::uint8_t(sideWall);
                    c.North = y > 1 ? side(x, y - 1, level, 1) : std::uint8_t(sideWall);
                    c.South = y < 100 ? side(x, y, level, 1) : std::uint8_t(sideWall);
                    c.Explored = 1;
                    const std::uint32_t h = Hash(std::uint32_t((level * 101 + x) * 101 + y) ^ 0xa5a5a5a5u);
                    c.Mark = h % 20 == 0 ? marks[h / 20 % 13] : mark::Nothing;
                }
        return m;
    }();
    return *model;
}

double publishSeconds = 0, writeSeconds = 0, pollSeconds = 0, fullPollSeconds = 0;

double PerIteration(const benchmark::State &state, double total)
{
    return state.iterations() ? total / double(state.iterations()) : 0;
}

void BM_PublishLabyrinth(benchmark::State &state)
{
    MapModel &model = Explored();
    PartyPublisher publisher(BenchDir() / "PARTY", {"0a1b2c3d", "bench", 0});
    publisher.Start(model, PartyClock::now());
    double total = 0;
    for (auto _ : state) {
        // A scan's change: one mark, so that the file must be written again.
        char &mark = model.CellAt(1, 1, 0, 14)->Mark;
        mark = mark == 'n' ? 'F' : 'n';
        const auto start = std::chrono::steady_clock::now();
        publisher.LabyrinthChanged(14);
        const PartyPublishResult r = publisher.Flush(model, PartyClock::now());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r.written.size() != 1)
            state.SkipWithError(r.errors.empty() ? "the labyrinth was not written"
                                                 : r.errors.front().c_str());
    }
    publishSeconds = PerIteration(state, total);
}

void BM_WriteFileSameImage(benchmark::State &state)
{
    const std::string image = LabyrinthImage(Explored(), 14);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const WriteResult r = WriteFile(BenchDir() / "plain", image);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok())
            state.SkipWithError(r.error.c_str());
    }
    writeSeconds = PerIteration(state, total);
    state.SetBytesProcessed(state.iterations() * std::int64_t(image.size()));
}

// Ten teammates of three labyrinths, a position and player.ini each, all
// written an hour ago: a folder nobody touches.
fs::path QuietParty()
{
    static const fs::path party = [] {
        const fs::path dir = BenchDir() / "QUIET";
        fs::create_directories(dir);
        auto model = std::make_unique<MapModel>();
        for (int labyrinth : {3, 9, 14})
            *model->CellAt(1, 1, 0, labyrinth) = {1, 1, 1, 1, 1, 'n'};
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (unsigned i = 0; i < 10; ++i) {
            const std::string id = PartyIdFrom(0x10000000u + i);
            PartyPublisher p(dir, {id, "mate" + std::to_string(i), 0});
            p.Start(*model, PartyClock::now());
            p.Moved({{14, 0, 1, 1}, 1767225600});
            p.Flush(*model, PartyClock::now());
            for (const fs::directory_entry &e : fs::directory_iterator(dir / id))
                fs::last_write_time(e.path(), old);
            fs::last_write_time(dir / id, old);
        }
        fs::last_write_time(dir, old);
        return dir;
    }();
    return party;
}

// Polls in rounds of PartyFullPollEvery, after the first (full) poll: the
// five that only stat the folders, then the full one; `full` picks which are
// timed.
void PollQuiet(benchmark::State &state, bool full, double &seconds)
{
    const std::unique_ptr<MapModel> ours = std::make_unique<MapModel>();
    PartyLayer layer(QuietParty(), "ffffffff");
    layer.Poll(*ours);
    if (layer.teammates().size() != 10)
        state.SkipWithError("the teammates were not all read");
    double total = 0;
    std::int64_t timed = 0, bytes = 0;
    for (auto _ : state) {
        for (int i = 1; i <= PartyFullPollEvery; ++i) {
            const bool timeIt = (i == PartyFullPollEvery) == full;
            const auto start = std::chrono::steady_clock::now();
            const PartyPollResult r = layer.Poll(*ours);
            if (timeIt) {
                total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++timed;
            }
            bytes += std::int64_t(r.bytesRead) + r.filesRead;
        }
    }
    seconds = timed ? total / double(timed) : 0;
    state.counters["bytes_read"] = double(bytes);
    state.counters["us_per_poll"] = seconds * 1e6;
    if (bytes != 0)
        state.SkipWithError("an unchanged folder's files were read");
}

void BM_PollUnchangedParty(benchmark::State &state)
{
    PollQuiet(state, false, pollSeconds);
}

void BM_FullPollUnchangedParty(benchmark::State &state)
{
    PollQuiet(state, true, fullPollSeconds);
}

BENCHMARK(BM_PublishLabyrinth)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteFileSameImage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PollUnchangedParty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullPollUnchangedParty)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (writeSeconds > 0)
        std::printf("publish: one labyrinth 14 / WriteFile of its image = %.2f (%.2f ms against %.2f ms; "
                    "goal <= 3)\n",
                    publishSeconds / writeSeconds, publishSeconds * 1e3, writeSeconds * 1e3);
    std::printf("poll of 10 unchanged teammates: %.1f us (every %dth poll stats every file: %.1f us)\n",
                pollSeconds * 1e6, PartyFullPollEvery, fullPollSeconds * 1e6);
    std::error_code ec;
    fs::remove_all(BenchDir(), ec);
}
