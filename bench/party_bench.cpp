// Publishing a fully explored 100 x 100 labyrinth (the publisher's whole
// write: image, digest, gzip, WriteFile) against WriteFile of the same image
// uncompressed; a poll of a party folder of 10 teammates in which nothing
// changed, which must read no file contents; and, with the view, a full
// repaint of that labyrinth on the map grid against the repaint the window
// does with the teammates' layer after one teammate's labyrinth changed.
// Ratios are printed at the end.

#include "model/mapmodel.h"
#include "storage/filewriter.h"
#include "storage/partyfolder.h"
#include "storage/partyformat.h"
#include "storage/partypublisher.h"

#ifdef TROP_PARTY_BENCH_VIEW
#include "view/gridpainter.h"
#include "view/imagelist.h"
#include "view/qpaintercanvas.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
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
            state.SkipWithError(r.ok() ? "the labyrinth was not written" : r.failures.front().text().c_str());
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
            state.SkipWithError(r.text().c_str());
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
    PartyFolder layer(QuietParty(), "ffffffff");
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

#ifdef TROP_PARTY_BENCH_VIEW
double repaintSeconds = 0, layerPaintSeconds = 0, layerWholeSeconds = 0, layerWarmSeconds = 0,
       layerGridSeconds = 0;

// The map grid over labyrinth 14 at cell size 10: 101 x 101 cells with the
// headers, all in view.
GridGeometry WholeGrid()
{
    GridGeometry g;
    g.colCount = g.rowCount = 101;
    g.cellSize = 10;
    g.width = g.height = 101 * g.Pitch();
    return g;
}

// Paints `region` of the grid (all of it by default), as the map grid's
// paint event does for the area it was asked to update.
void Paint(QImage &image, const MapModel &model, const MapOverlays &overlays, CellRect region = {})
{
    static const ImageList *images = new ImageList;
    const GridGeometry g = WholeGrid();
    if (region.Right <= region.Left)
        region = {0, 0, g.width, g.height};
    QPainter painter(&image);
    QPainterCanvas canvas(painter, *images);
    PaintGrid(canvas, model, ShownLevelOf(model, 0), g, {50, 50}, {}, region, overlays);
}

// Our map: the west half of labyrinth 14 explored, as the teammate's map has it.
MapModel &OursHalf()
{
    static const std::unique_ptr<MapModel> model = [] {
        auto m = std::make_unique<MapModel>();
        for (int x = 1; x <= 50; ++x)
            for (int y = 1; y <= 100; ++y)
                for (int level = 0; level < LevelCount; ++level)
                    *m->CellAt(x, y, level, 14) = *Explored().CellAt(x, y, level, 14);
        m->CurLabyrinth = 14;
        return m;
    }();
    return *model;
}

// A full repaint of labyrinth 14 explored everywhere, no layer.
void BM_FullRepaint(benchmark::State &state)
{
    MapModel &model = Explored();
    model.CurLabyrinth = 14;
    QImage image(WholeGrid().width, WholeGrid().height, QImage::Format_RGB32);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Paint(image, model, {});
        benchmark::DoNotOptimize(image.constBits());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    repaintSeconds = PerIteration(state, total);
}

// One teammate has changed labyrinth 14 (a mark, written outside the timed
// part); then, timed apart, what the window does: the poll that reads the new
// file, our map with the layer filled in where the poll says the view may
// differ (what routes and the frontier read), and the repaint of the cells
// around those (MapGrid::repaintAround's blocks). Besides, untimed in the
// goal: the whole grid repainted right after, to show what the caches cost.
void BM_LayerRedrawAfterTeammateChange(benchmark::State &state)
{
    const fs::path dir = BenchDir() / "CHANGING";
    fs::create_directories(dir);
    MapModel &theirs = Explored();
    PartyPublisher mate(dir, {"0000beef", "mate", 0});
    mate.Start(theirs, PartyClock::now());
    MapModel &ours = OursHalf();
    PartyFolder layer(dir, "ffffffff");
    layer.Poll(ours);
    auto combined = std::make_unique<MapModel>(ours);
    layer.OverlayInto(*combined);
    const MapOverlays overlays{nullptr, false, false, &layer, combined.get(), nullptr};
    const GridGeometry g = WholeGrid();
    QImage image(g.width, g.height, QImage::Format_RGB32);
    double paint = 0, whole = 0, poll = 0, wholeGrid = 0;
    std::int64_t cells = 0;
    for (auto _ : state) {
        char &mark = theirs.CellAt(70, 70, 0, 14)->Mark;
        mark = mark == 'n' ? 'F' : 'n';
        mate.LabyrinthChanged(14);
        mate.Flush(theirs, PartyClock::now());
        const auto start = std::chrono::steady_clock::now();
        const PartyPollResult r = layer.Poll(ours);
        const auto polled = std::chrono::steady_clock::now();
        for (const int labyrinth : r.wholeLabyrinths)
            layer.OverlayLabyrinthInto(*combined, ours, labyrinth);
        for (const MapPlace &p : r.cells)
            *combined->CellAt(p) = *layer.CellAt(ours, p).cell;
        const auto painting = std::chrono::steady_clock::now();
        if (std::find(r.wholeLabyrinths.begin(), r.wholeLabyrinths.end(), 14) != r.wholeLabyrinths.end()) {
            Paint(image, ours, overlays, {0, 0, g.width, g.height});
        } else {
            for (const MapPlace &p : r.cells)
                if (p.labyrinth == 14 && p.level == 0) // the level painted
                    Paint(image, ours, overlays, g.BlockAround(p.x, p.y));
        }
        benchmark::DoNotOptimize(image.constBits());
        const auto end = std::chrono::steady_clock::now();
        Paint(image, ours, overlays, {0, 0, g.width, g.height});
        benchmark::DoNotOptimize(image.constBits());
        const auto wholeEnd = std::chrono::steady_clock::now();
        paint += std::chrono::duration<double>(end - painting).count();
        whole += std::chrono::duration<double>(end - start).count();
        poll += std::chrono::duration<double>(polled - start).count();
        wholeGrid += std::chrono::duration<double>(wholeEnd - end).count();
        cells += std::int64_t(r.cells.size());
        if (!r.layerChanged)
            state.SkipWithError("the changed labyrinth was not read");
    }
    layerPaintSeconds = PerIteration(state, paint);
    layerWholeSeconds = PerIteration(state, whole);
    layerGridSeconds = PerIteration(state, wholeGrid);
    state.counters["paint_ms"] = layerPaintSeconds * 1e3;
    state.counters["poll_ms"] = PerIteration(state, poll) * 1e3;
    state.counters["grid_ms"] = layerGridSeconds * 1e3;
    state.counters["cells"] = state.iterations() ? double(cells) / double(state.iterations()) : 0;
}
// The same repaint with the layer, nothing changed in between: the painting's
// own cost, with warm caches as the full repaint has them.
void BM_LayerRepaint(benchmark::State &state)
{
    const fs::path dir = BenchDir() / "STILL";
    fs::create_directories(dir);
    PartyPublisher mate(dir, {"0000beef", "mate", 0});
    mate.Start(Explored(), PartyClock::now());
    MapModel &ours = OursHalf();
    PartyFolder layer(dir, "ffffffff");
    layer.Poll(ours);
    auto combined = std::make_unique<MapModel>(ours);
    layer.OverlayInto(*combined);
    QImage image(WholeGrid().width, WholeGrid().height, QImage::Format_RGB32);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Paint(image, ours, {nullptr, false, false, &layer, combined.get(), nullptr});
        benchmark::DoNotOptimize(image.constBits());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    layerWarmSeconds = PerIteration(state, total);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LayerRepaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LayerRedrawAfterTeammateChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

BENCHMARK(BM_PublishLabyrinth)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteFileSameImage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PollUnchangedParty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullPollUnchangedParty)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
#ifdef TROP_PARTY_BENCH_VIEW
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (writeSeconds > 0)
        std::printf("publish: one labyrinth 14 / WriteFile of its image = %.2f (%.2f ms against %.2f ms; "
                    "goal <= 2)\n",
                    publishSeconds / writeSeconds, publishSeconds * 1e3, writeSeconds * 1e3);
    std::printf("poll of 10 unchanged teammates: %.1f us (every %dth poll stats every file: %.1f us)\n",
                pollSeconds * 1e6, PartyFullPollEvery, fullPollSeconds * 1e6);
#ifdef TROP_PARTY_BENCH_VIEW
    if (repaintSeconds > 0) {
        std::printf("full repaint of labyrinth 14 (101 x 101 cells of 10 px): %.2f ms\n",
                    repaintSeconds * 1e3);
        std::printf("repaint with the layer after a teammate's change / full repaint = %.3f (goal <= 2); "
                    "with the poll and the filling-in: %.2f (%.2f ms)\n",
                    layerPaintSeconds / repaintSeconds, layerWholeSeconds / repaintSeconds,
                    layerWholeSeconds * 1e3);
        std::printf("the whole grid repainted with the layer right after / full repaint = %.2f\n",
                    layerGridSeconds / repaintSeconds);
        std::printf("repaint with the layer, nothing changed / full repaint = %.2f\n",
                    layerWarmSeconds / repaintSeconds);
        std::printf(
            "poll of 10 unchanged teammates / full repaint = %.2f%% (goal < 1%%); every %dth: %.1f%%\n",
            100 * pollSeconds / repaintSeconds, PartyFullPollEvery, 100 * fullPollSeconds / repaintSeconds);
    }
#endif
    std::error_code ec;
    fs::remove_all(BenchDir(), ec);
}
