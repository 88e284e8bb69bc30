// Saving and loading the whole model against a plain write and read of the
// same bytes with the same flush to disk, and clearing every labyrinth against
// filling the same cells. Each pair is run in the same process and printed as
// a ratio at the end (goals: files at most 1.3, clearing at most 2). And a
// clear through the map document followed by its undo, with the heap the undo
// holds in between.

#include "model/mapdocument.h"
#include "model/selection.h"
#include "storage/mapfiles.h"
#include "storage/mapfolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

fs::path BenchDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tropinets-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

MapModel &Model()
{
    static const std::unique_ptr<MapModel> model = [] {
        auto m = std::make_unique<MapModel>();
        unsigned char *small = reinterpret_cast<unsigned char *>(m->SmallMaps);
        for (std::size_t i = 0; i < sizeof m->SmallMaps; ++i)
            small[i] = static_cast<unsigned char>(i * 7);
        return m;
    }();
    return *model;
}

void PlainWrite(const fs::path &path, const void *bytes, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (::write(fd, bytes, size) != ssize_t(size) || ::fsync(fd) != 0)
        std::perror("write");
    ::close(fd);
}

void PlainRead(const fs::path &path, void *bytes, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (::read(fd, bytes, size) < 0)
        std::perror("read");
    ::close(fd);
}

struct Ratio {
    double ours = 0, plain = 0;
};
Ratio files, clearing;

double Seconds(benchmark::State &state, double total)
{
    return state.iterations() ? total / double(state.iterations()) : 0;
}

void BM_SaveAndLoadMaps(benchmark::State &state)
{
    MapModel &model = Model();
    MapFilesState fileState;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SaveMaps(model, fileState, BenchDir());
        LoadMaps(model, fileState, BenchDir());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    files.ours = Seconds(state, total);
    state.SetBytesProcessed(state.iterations() * 2 * 10302520);
}

void BM_PlainWriteAndRead(benchmark::State &state)
{
    MapModel &model = Model();
    struct Piece {
        void *bytes;
        std::size_t size;
        const char *name;
    } pieces[] = {{model.SmallMaps, sizeof model.SmallMaps, "plain1"},
                  {model.MediumMaps, sizeof model.MediumMaps, "plain2"},
                  {model.LargeMaps, sizeof model.LargeMaps, "plain3"},
                  {model.LevelNotes, sizeof model.LevelNotes, "plain4"}};
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const Piece &p : pieces)
            PlainWrite(BenchDir() / p.name, p.bytes, p.size);
        for (const Piece &p : pieces)
            PlainRead(BenchDir() / p.name, p.bytes, p.size);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    files.plain = Seconds(state, total);
}

void BM_ClearAllMaps(benchmark::State &state)
{
    MapModel &model = Model();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ClearAllMaps(model);
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    clearing.ours = Seconds(state, total);
}

void BM_FillSameCells(benchmark::State &state)
{
    MapModel &model = Model();
    const TMapCell cleared{sideWall, sideWall, sideWall, sideWall, 0, mark::Nothing};
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TMapCell *arrays[] = {&model.SmallMaps[0][0][0][0], &model.MediumMaps[0][0][0][0],
                              &model.LargeMaps[0][0][0][0]};
        const std::size_t counts[] = {sizeof model.SmallMaps / 6, sizeof model.MediumMaps / 6,
                                      sizeof model.LargeMaps / 6};
        for (int a = 0; a < 3; ++a)
            for (std::size_t i = 0; i < counts[a]; ++i)
                arrays[a][i] = cleared;
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    clearing.plain = Seconds(state, total);
}

std::size_t HeapInUse()
{
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Every cell of every labyrinth written, none of them as a clear leaves it.
void FillEveryCell(MapDocument &doc)
{
    MapEdit edit = doc.BeginEdit();
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        edit.KeepLabyrinth(labyrinth);
        const int n = MapSize(labyrinth);
        for (int level = 0; level <= MaxLevel; ++level)
            for (int y = 1; y <= n; ++y)
                for (int x = 1; x <= n; ++x) {
                    const auto b = std::uint8_t(1 + (x + y + level) % 5);
                    *edit.Cell(x, y, level, labyrinth) = TMapCell{b, b, b, b, 1, mark::Flag};
                }
    }
    doc.Commit(edit, ChangeCause::HandEdit);
}

// state.range(0): 0 "Очистить все карты", else the labyrinth "Очистить карту" clears.
void BM_ClearAndUndo(benchmark::State &state)
{
    const int labyrinth = int(state.range(0));
    MapDocument doc(std::make_unique<MapFolder>(BenchDir()));
    doc.SelectLabyrinth(labyrinth == 0 ? 0 : labyrinth - 1);
    std::size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillEveryCell(doc);
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        if (labyrinth == 0)
            doc.ClearAllMaps();
        else
            doc.ClearMaps();
        state.PauseTiming();
        held = HeapInUse() - before;
        state.ResumeTiming();
        doc.Undo();
    }
    state.counters["undo_heap_bytes"] = double(held);
}

BENCHMARK(BM_SaveAndLoadMaps)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainWriteAndRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ClearAllMaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillSameCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearAndUndo)->Arg(14)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (files.plain > 0)
        std::printf("files: SaveMaps+LoadMaps / plain write+read = %.2f (goal <= 1.3)\n",
                    files.ours / files.plain);
    if (clearing.plain > 0)
        std::printf("clearing: ClearAllMaps / plain fill = %.2f (goal <= 2)\n",
                    clearing.ours / clearing.plain);
    std::error_code ec;
    fs::remove_all(BenchDir(), ec);
}
