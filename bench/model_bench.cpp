// Saving and loading the whole model against the same durable steps with
// plain calls on the same bytes, "Сохранить карту" as pressed (backup and
// save) against the plain steps' write half, on maps filled as a player's
// are, and clearing every labyrinth against filling the same cells. Each pair
// is run in the same process and printed as a ratio at the end (goals: files
// at most 1.3, the save as pressed at most 2.5, clearing at most 2). And a
// clear through the map document followed by its undo, with the heap the undo
// holds in between.

#include "model/mapdocument.h"
#include "model/selection.h"
#include "storage/backup.h"
#include "storage/mapfiles.h"
#include "storage/mapfolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Made on the first call and shared by all the file benchmarks. The process id in the name keeps
// parallel runs apart, and main deletes the directory at the end.
fs::path BenchDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tropinets-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Maps as a player's are: half the cells of every level explored, with sides
// and marks of every kind in no order, and notes on every level.
MapModel &Model()
{
    static const std::unique_ptr<MapModel> model = [] {
        auto m = std::make_unique<MapModel>();
        std::mt19937 random(35);
        const char marks[] = {mark::Nothing, mark::Exit,    mark::Down, mark::Up,       mark::Trap,
                              mark::Flag,    mark::Monster, mark::Loot, mark::ChestRed, mark::ChestGold};
        for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
            const int n = MapSize(labyrinth);
            for (int level = 0; level <= MaxLevel; ++level) {
                for (int y = 1; y <= n; ++y)
                    for (int x = 1; x <= n; ++x) {
                        if (random() % 2 != 0)
                            continue;
                        TMapCell &c = *m->CellAt(x, y, level, labyrinth);
                        const auto side = [&] { return std::uint8_t(random() % 9); };
                        c = TMapCell{side(), side(), side(), side(), 1, marks[random() % std::size(marks)]};
                    }
                TLevelNotes &notes = *m->NotesAt(labyrinth, level);
                for (int i = 0; i < 3; ++i)
                    notes.Transitions[i].assign("(" + std::to_string(random() % n + 1) + "," +
                                                std::to_string(random() % n + 1) + ") вниз на " +
                                                std::to_string(level + 1));
                for (int i = 0; i < 10; ++i)
                    notes.Traps[i].assign("ловушка у (" + std::to_string(random() % n + 1) + "," +
                                          std::to_string(random() % n + 1) + ")");
            }
        }
        return m;
    }();
    return *model;
}

void Check(bool ok, const char *what)
{
    if (!ok)
        std::perror(what);
}

void PlainWrite(const fs::path &path, const void *bytes, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    Check(::write(fd, bytes, size) == ssize_t(size) && ::fsync(fd) == 0, "write");
    ::close(fd);
}

void PlainRead(const fs::path &path, void *bytes, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    Check(::read(fd, bytes, size) >= 0, "read");
    ::close(fd);
}

void PlainSyncFolder(const fs::path &dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    Check(::fsync(fd) == 0, "fsync folder");
    ::close(fd);
}

struct Ratio {
    double ours = 0, plain = 0;
};
Ratio files, clearing;
double plainWriteHalf = 0, saveAsPressed = 0;

double Seconds(benchmark::State &state, double total)
{
    return state.iterations() ? total / double(state.iterations()) : 0;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The durable steps of a save with plain calls: four temporaries written and
// flushed, a small manifest written and flushed, the renames, the folder
// flushed, the manifest removed; then the four files read. Returns the
// seconds of the write half and adds them to `writing`.
double PlainWriteAndRead(MapModel &model, const fs::path &dir, double &writing)
{
    struct Piece {
        void *bytes;
        std::size_t size;
        const char *name;
    } pieces[] = {{model.SmallMaps, sizeof model.SmallMaps, "plain1"},
                  {model.MediumMaps, sizeof model.MediumMaps, "plain2"},
                  {model.LargeMaps, sizeof model.LargeMaps, "plain3"},
                  {model.LevelNotes, sizeof model.LevelNotes, "plain4"}};
    static const std::string manifest(400, 'm');
    const auto start = Clock::now();
    for (const Piece &p : pieces)
        PlainWrite(dir / (std::string(p.name) + ".tmp"), p.bytes, p.size);
    PlainWrite(dir / "plain.commit", manifest.data(), manifest.size());
    for (const Piece &p : pieces)
        Check(::rename((dir / (std::string(p.name) + ".tmp")).c_str(), (dir / p.name).c_str()) == 0,
              "rename");
    PlainSyncFolder(dir);
    Check(::unlink((dir / "plain.commit").c_str()) == 0, "unlink");
    writing += Since(start);
    for (const Piece &p : pieces)
        PlainRead(dir / p.name, p.bytes, p.size);
    return Since(start);
}

// Side by side in every iteration, so that the machine's load falls alike on
// all three: the plain steps, SaveMaps + LoadMaps of the same model, and
// "Сохранить карту" as pressed (the backup of the files on disk, then the
// save) with one cell changed before it, as a step changes one.
void BM_SavesSideBySide(benchmark::State &state)
{
    MapModel &model = Model();
    const fs::path plainDir = BenchDir() / "plain", ourDir = BenchDir() / "ours",
                   pressedDir = BenchDir() / "pressed";
    for (const fs::path &d : {plainDir, ourDir, pressedDir})
        fs::create_directories(d);
    MapFilesState ours, pressed;
    if (!SaveMaps(model, pressed, pressedDir).ok()) {
        state.SkipWithError("the map files could not be written");
        return;
    }
    BackupOptions options;
    std::time_t clock = 1700000000;
    options.now = [&] { return clock++; }; // a new set's name for every press
    double plain = 0, writing = 0, saveLoad = 0, press = 0;
    for (auto _ : state) {
        plain += PlainWriteAndRead(model, plainDir, writing);
        auto start = Clock::now();
        const bool ok = SaveMaps(model, ours, ourDir).ok() && LoadMaps(model, ours, ourDir).ok();
        saveLoad += Since(start);
        TMapCell &cell = *model.CellAt(1, 1, 0, 1);
        cell.Mark = cell.Mark == mark::Flag ? mark::Trap : mark::Flag;
        start = Clock::now();
        const bool pressOk = SaveMapsAfterBackup(model, pressed, pressedDir, options).ok();
        press += Since(start);
        if (!ok || !pressOk) {
            state.SkipWithError("the map files could not be written");
            return;
        }
    }
    files.plain = Seconds(state, plain);
    files.ours = Seconds(state, saveLoad);
    plainWriteHalf = Seconds(state, writing);
    saveAsPressed = Seconds(state, press);
    state.counters["plain_ms"] = files.plain * 1e3;
    state.counters["save_load_ms"] = files.ours * 1e3;
    state.counters["pressed_ms"] = saveAsPressed * 1e3;
}

void BM_ClearAllMaps(benchmark::State &state)
{
    MapModel &model = Model();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ClearAllMaps(model);
        // Makes the compiler treat the cleared memory as observed, so it cannot drop the stores
        // being timed.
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
        // The address of the first cell lets each four-dimensional array be walked as one flat
        // run.
        TMapCell *arrays[] = {&model.SmallMaps[0][0][0][0], &model.MediumMaps[0][0][0][0],
                              &model.LargeMaps[0][0][0][0]};
        // 6 is the size of a TMapCell in bytes: four sides, the explored flag and the mark. If the
        // cell grew, this divisor would have to follow, or the counts would be too high and the
        // loop would write past the arrays.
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

// Adds the bytes in ordinary heap blocks to those in blocks mapped directly from the system. Large
// allocations usually take the second way and would be missed by uordblks alone.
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
                    // Ranges over 1 to 5 and so is never 0: x 3, y 4, level 2 gives 1 + 9 % 5 = 5.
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
    bool first = true;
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
        // Later clears end the redo of the one before, whose bytes they free.
        if (first)
            held = HeapInUse() - before;
        first = false;
        state.ResumeTiming();
        doc.Undo();
    }
    state.counters["undo_heap_bytes"] = double(held);
}

BENCHMARK(BM_SavesSideBySide)->Unit(benchmark::kMillisecond)->MinTime(4.0);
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
    if (plainWriteHalf > 0)
        std::printf("save as pressed: backup + SaveMaps / plain write half = %.2f (goal <= 2.5; %.1f ms "
                    "against %.1f ms)\n",
                    saveAsPressed / plainWriteHalf, saveAsPressed * 1e3, plainWriteHalf * 1e3);
    if (clearing.plain > 0)
        std::printf("clearing: ClearAllMaps / plain fill = %.2f (goal <= 2)\n",
                    clearing.ours / clearing.plain);
    std::error_code ec;
    fs::remove_all(BenchDir(), ec);
}
