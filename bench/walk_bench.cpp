// What the walk costs a scan: the running states of every labyrinth updated
// from one scan's reading (Walk::Add, about 20 cell comparisons and the
// scan's earlier bytes kept), set against the scan itself (line split,
// ScanPage on a typical 10 KB page, the bytes it changed turned round).
// Worst case: every one of the 20 labyrinths holds explored cells that agree
// with the page, so none is ever ruled out and each scan compares all of
// them, on a walk of fresh cells. Goal: the walk at most 5% of the scan.

#include "model/cp1251.h"
#include "model/mapdocument.h"
#include "model/walk.h"
#include "scan/scanner.h"
#include "support/seededstore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A labyrinth frame at (x, y) of a level, open on all four sides, with a
// monster, filled up to about 10 KB like the real frame.
std::string MakePage(int level, int x, int y)
{
    const std::string img = "<IMG style=\"CURSOR: pointer\" src=\"http://img.example/labirint/";
    std::string page = "<TABLE cellSpacing=0 cellPadding=0 width=\"100%\" border=0>\r\n<TBODY>\r\n";
    page += "<TR><TD vAlign=top align=middle>\r\n";
    page += Utf8ToCp1251("<DIV id=title name=\"title\"><B>L-" + std::to_string(level) + " (" +
                         std::to_string(x) + "," + std::to_string(y) + ")</B> Лагденойский Лес</DIV>\r\n");
    page += Utf8ToCp1251("<DIV id=hru name=\"hru\">измотанность: 12%</DIV>\r\n");
    page += "<DIV id=d1 name=\"d1\">" + img + "go_n_s.gif\"></DIV>\r\n";
    page += "<DIV id=d3 name=\"d3\">" + img + "go_w_s.gif\"></DIV>\r\n";
    page += "<DIV id=d5 name=\"d5\">" + img + "go_e_s.gif\"></DIV>\r\n";
    page += "<DIV id=d7 name=\"d7\">" + img + "go_s_s.gif\"></DIV>\r\n";
    page += img + "mob_17.gif\" onclick=\"javascript: oIm('5301')\">\r\n";
    const std::string filler =
        Utf8ToCp1251("<TR><TD class=stat title=\"Сила героя\">Сила</TD><TD class=val>123</TD>"
                     "<TD><A href=\"javascript: info(17)\">подробнее</A></TD></TR>\r\n");
    while (page.size() + filler.size() + 40 < 10 * 1024)
        page += filler;
    page += "</TD></TR></TBODY></TABLE>\r\n";
    return page;
}

double scanSeconds = 0, walkSeconds = 0;

void BM_ScanAndWalk(benchmark::State &state)
{
    // Scans go through a document's edit; the walk is the bench's own, timed apart.
    SeededStore *store = nullptr;
    const std::unique_ptr<MapDocument> loaded = SeededDocument(store);
    MapDocument &document = *loaded;
    const MapModel *const model = &document.model();
    // Every labyrinth open everywhere in its first 30 x 30 cells of each level.
    LoadSeeded(document, *store, [](MapModel &m) {
        for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
            for (int level = 0; level <= MaxLevel; ++level)
                for (int y = 1; y <= 30; ++y)
                    for (int x = 1; x <= 30; ++x)
                        *m.CellAt(x, y, level, labyrinth) = {1, 1, 1, 1, 1, mark::Nothing};
    });
    document.SelectLabyrinth(13);
    // A snake over 30 x 30 cells, level after level down the stairs' place.
    std::vector<std::string> pages;
    for (int level = 0; level <= 1; ++level)
        for (int y = 1; y <= 30; ++y)
            for (int i = 1; i <= 30; ++i)
                pages.push_back(MakePage(level, y % 2 ? i : 31 - i, y));
    Scanner scanner;
    Walk walk(model->CurLabyrinth);
    double scan = 0, update = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        if (i == pages.size()) {
            state.PauseTiming();
            i = 0;
            walk.Start(model->CurLabyrinth, false);
            document.Edit(ChangeCause::HandEdit, [](MapEdit &edit) {
                for (int level = 0; level <= 1; ++level)
                    for (int y = 1; y <= 30; ++y)
                        for (int x = 1; x <= 30; ++x)
                            edit.Cell(x, y, level, 14)->Mark = mark::Nothing;
            });
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        scanner.SetPage(pages[i++]);
        ScanResult result;
        BytesBack scanned;
        std::chrono::steady_clock::time_point scannedAt;
        // The commit (its report) is neither the scan's cost nor the walk's.
        document.Edit(ChangeCause::ScanStill, [&](MapEdit &edit) {
            result = scanner.ScanPage(edit, false);
            scanned = edit.Reversed();
            scannedAt = std::chrono::steady_clock::now();
        });
        const auto walkFrom = std::chrono::steady_clock::now();
        walk.Add(*model, result.reading ? &*result.reading : nullptr, scanned, result.moved);
        const auto walkedAt = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(walk);
        scan += std::chrono::duration<double>(scannedAt - start).count();
        update += std::chrono::duration<double>(walkedAt - walkFrom).count();
        if (result.ended)
            state.SkipWithError("the page did not scan to its end");
    }
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        if (walk.fit(labyrinth).ruledOut && MapSize(labyrinth) > 0)
            state.SkipWithError("a labyrinth was ruled out: not the worst case");
    const double n = double(state.iterations());
    scanSeconds = n > 0 ? scan / n : 0;
    walkSeconds = n > 0 ? update / n : 0;
    state.counters["scan_us"] = scanSeconds * 1e6;
    state.counters["walk_us"] = walkSeconds * 1e6;
}

BENCHMARK(BM_ScanAndWalk)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (scanSeconds > 0)
        std::printf("walk update / scan = %.2f%% (%.2f us against %.2f us; goal at most 5%%)\n",
                    walkSeconds / scanSeconds * 100, walkSeconds * 1e6, scanSeconds * 1e6);
}
