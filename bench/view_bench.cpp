// A full repaint of a 101 x 101 map grid at cell size 10, every cell explored
// and marked, into a QImage, against filling the same cells with plain
// rectangles; printed as a ratio at the end (goal: at most 3). Also the time
// from an arrow key to the move decision, and the repaint of a window-sized
// view that follows it.

#include "view/cellpainter.h"
#include "view/gridpainter.h"
#include "view/imagelist.h"
#include "view/keymove.h"
#include "view/mapgrid.h"
#include "view/qpaintercanvas.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Model() picks one by k % 13, so that modulus has to follow the number of entries here.
const char Marks[] = {'E', 'r', 'u', 'd', 'L', 'M', 'F', '1', '2', '3', '4', '5', '6'};

MapModel &Model()
{
    static const std::unique_ptr<MapModel> model = [] {
        auto m = std::make_unique<MapModel>();
        m->CurLabyrinth = 15;
        for (int x = 1; x <= 100; ++x)
            for (int y = 1; y <= 100; ++y) {
                TMapCell &c = *m->CellAt(x, y, 0, 15);
                const int k = x * 7 + y * 3;
                c = {std::uint8_t(k % 9),
                     std::uint8_t((k / 9) % 9),
                     std::uint8_t((k / 3) % 9),
                     std::uint8_t((k / 5) % 9),
                     1,
                     Marks[k % 13]};
            }
        m->CurX = 50;
        m->CurY = 50;
        *m->CellAt(50, 50, 0, 15) = {1, 1, 1, sideDoor2, 1, 'n'};
        return m;
    }();
    return *model;
}

// Made at the first repaint, when main already has its QApplication, and not deleted, so no
// destructor runs after the application is gone.
const ImageList &Images()
{
    static const ImageList *images = new ImageList;
    return *images;
}

// Header numbers as the grid holds them.
const std::vector<std::string> &Texts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t(101 * 101);
        // Row by row, 101 to a row: for n = 5, entry 5 is column 5 of the top row and entry 505 is
        // row 5 of the left column. The rest stay empty.
        for (int n = 1; n < 101; ++n)
            t[std::size_t(n * 101)] = t[std::size_t(n)] = std::to_string(n);
        return t;
    }();
    return texts;
}

GridGeometry FullGrid()
{
    GridGeometry g;
    g.colCount = g.rowCount = 101;
    g.cellSize = 10;
    // The image is exactly 101 pitches each way, so that no cell is cut off.
    g.width = g.height = 101 * g.Pitch();
    return g;
}

// Seconds a repaint and the pixels it covers: the whole image, or the cells
// the plain rectangles fill.
struct Ratio {
    double ours = 0, plain = 0;
    long oursPixels = 0, plainPixels = 0;
};
// Written by BM_MapRepaint and BM_PlainRectangles and read by main after the run. The library may
// call a benchmark several times while it settles the iteration count; each call overwrites the
// last one's numbers.
Ratio repaint;

// The mean per iteration, or 0 when none ran, which avoids a division by zero.
double Seconds(benchmark::State &state, double total)
{
    return state.iterations() ? total / double(state.iterations()) : 0;
}

void Repaint(QImage &image, const GridGeometry &g, const CellRect &region)
{
    QPainter painter(&image);
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(11);
    painter.setFont(font);
    QPainterCanvas canvas(painter, Images());
    PaintGrid(
        canvas, Model(), ShownLevelOf(Model(), 0), g, {50, 50},
        [](int c, int r) -> std::string_view { return Texts()[std::size_t(r * 101 + c)]; }, region);
}

void Repaint(QImage &image, const GridGeometry &g)
{
    Repaint(image, g, {0, 0, g.width, g.height});
}

void BM_MapRepaint(benchmark::State &state)
{
    const GridGeometry g = FullGrid();
    QImage image(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    double total = 0;
    for (auto _ : state) {
        // Timed by hand beside the library's own clock, because main needs the mean to form the
        // ratio.
        const auto start = std::chrono::steady_clock::now();
        Repaint(image, g);
        benchmark::DoNotOptimize(image.constBits());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    repaint.ours = Seconds(state, total);
    repaint.oursPixels = long(g.width) * g.height;
    state.counters["cells"] = 101 * 101;
    state.counters["pixels"] = double(repaint.oursPixels);
}

// What the map grid repaints after a step from (50, 50) to (51, 50): the
// blocks of 3 x 3 cells around the cell left and the cell reached, painted
// into the back buffer as one region, as its paint event does.
double stepRepaint = 0;
void BM_StepRepaint(benchmark::State &state)
{
    const GridGeometry g = FullGrid();
    QImage image(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    const CellRect from = g.BlockAround(50, 50), to = g.BlockAround(51, 50);
    const CellRect region{std::min(from.Left, to.Left), std::min(from.Top, to.Top),
                          std::max(from.Right, to.Right), std::max(from.Bottom, to.Bottom)};
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Repaint(image, g, region);
        benchmark::DoNotOptimize(image.constBits());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    stepRepaint = Seconds(state, total);
}

void BM_PlainRectangles(benchmark::State &state)
{
    const GridGeometry g = FullGrid();
    QImage image(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            // The inner block ends the painter before the clock is read, just as Repaint ends its
            // own on return.
            QPainter painter(&image);
            for (int r = 0; r < 101; ++r)
                for (int c = 0; c < 101; ++c)
                    painter.fillRect(c * g.Pitch(), r * g.Pitch(), g.cellSize, g.cellSize,
                                     (r + c) % 2 ? Qt::black : Qt::gray);
        }
        benchmark::DoNotOptimize(image.constBits());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    repaint.plain = Seconds(state, total);
    // Without the gaps between the cells: 10201 cells of 10 x 10 make 1020100 pixels.
    repaint.plainPixels = 101L * 101 * g.cellSize * g.cellSize;
    state.counters["pixels"] = double(repaint.plainPixels);
}

// The decision alone, with nothing painted; the model is fetched before the loop to keep its
// building out of the time.
void BM_KeyToDecision(benchmark::State &state)
{
    const MapModel &model = Model();
    for (auto _ : state) {
        KeyMove move = CheckKeyMove(VirtualKeyOf(Qt::Key_Right), model, PlayerPlaceOf(model), 10, true);
        benchmark::DoNotOptimize(move);
    }
}

// The key decision and then a repaint of the view a 242 x 600 grid shows at
// cell size 15, as after the next scan.
void BM_KeyToPaintedView(benchmark::State &state)
{
    GridGeometry g;
    g.colCount = g.rowCount = 101;
    g.cellSize = 15;
    g.width = 242;
    g.height = 600;
    // Scrolled so that the player's cell (50,50) lies inside the view.
    g.leftCol = 40;
    g.topRow = 35;
    QImage image(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        KeyMove script = CheckKeyMove(VirtualKeyOf(Qt::Key_Right), Model(), PlayerPlaceOf(Model()), 10, true);
        benchmark::DoNotOptimize(script);
        Repaint(image, g);
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_MapRepaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StepRepaint)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_PlainRectangles)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_KeyToDecision)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_KeyToPaintedView)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (repaint.plain > 0)
        std::printf("repaint: full 101 x 101 map %.3f ms, %ld px / plain rectangles %.3f ms, %ld px = %.2f "
                    "(goal <= 2)\n",
                    repaint.ours * 1e3, repaint.oursPixels, repaint.plain * 1e3, repaint.plainPixels,
                    repaint.ours / repaint.plain);
    if (repaint.ours > 0 && stepRepaint > 0)
        std::printf("repaint after a step: %.3f ms / full repaint = %.3f\n", stepRepaint * 1e3,
                    stepRepaint / repaint.ours);
}
