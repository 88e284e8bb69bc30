// The program's own work per step over a long walk, without the browser
// engine: 2000 steps back and forth between two known cells of labyrinth 14,
// each a scan of the game page through the map document, with the recovery
// store writing every change at once and the map grid (242 x 600 at cell size
// 15, offscreen) repainting what the step changed. Prints the process's CPU
// time per step (every thread) over steps 101..200 and 1901..2000 and their
// ratio (goal: within 10%), medians of each, and whether every step was a move the document
// reported.

#include "labyrinthpage.h"

#include "model/mapdocument.h"
#include "model/viewstate.h"
#include "scan/recordingsound.h"
#include "scan/scanner.h"
#include "storage/mapfolder.h"
#include "storage/recoverystore.h"
#include "view/imagelist.h"
#include "view/mapgrid.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

double ProcessSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("tropinets-bench-walk-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    constexpr int Steps = 2000;
    std::vector<double> perStep(Steps);
    struct Moves : MapObserver {
        int count = 0;
        void MapChanged(const MapChange &) override {}
        void PositionChanged(const PositionChange &) override { ++count; }
    } reported;
    int moves = 0;
    {
        MapDocument doc(std::make_unique<MapFolder>(dir));
        ViewState view(doc);
        if (const MapResult loaded = doc.Load(); !loaded.ok()) {
            std::fprintf(stderr, "%s\n", loaded.message().c_str());
            return 1;
        }
        doc.SelectLabyrinth(13); // labyrinth 14, the largest grid
        RecoveryOptions options;
        options.delay = std::chrono::milliseconds(0);
        RecoveryStore store(doc.model(), dir, options);
        doc.AddObserver(&store);
        doc.AddObserver(&reported);
        store.Begin(true);
        ImageList images;
        MapGrid grid(doc, view, images);
        grid.resize(242, 600);
        grid.show();
        app.processEvents();
        const std::string pages[2] = {LabyrinthPage(5), LabyrinthPage(6)};
        Scanner scanner;
        for (int i = 0; i < Steps; ++i) {
            const double start = ProcessSeconds();
            scanner.SetPage(pages[i % 2]);
            scanner.ScanPage(doc, true);
            app.processEvents();
            perStep[std::size_t(i)] = ProcessSeconds() - start;
        }
        moves = reported.count;
    }
    // Medians: the recovery's writer thread does its part whenever its turn comes.
    const auto mean = [&](int from, int to) {
        std::vector<double> part(perStep.begin() + from, perStep.begin() + to);
        std::nth_element(part.begin(), part.begin() + std::ptrdiff_t(part.size() / 2), part.end());
        return part[part.size() / 2];
    };
    const double early = mean(100, 200), late = mean(Steps - 100, Steps);
    std::printf("walk: %d moves reported of %d steps; CPU per step, steps 101..200 %.1f us, steps 1901..2000 "
                "%.1f us, ratio %.2f (goal <= 1.1)\n",
                moves, Steps, early * 1e6, late * 1e6, late / early);
    for (int block = 0; block < Steps; block += 500)
        std::printf("  steps %d..%d: %.1f us\n", block + 1, block + 500, mean(block, block + 500) * 1e6);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
