// What the party costs whatever the teammates publish (run by hand, see
// README.md here):
// - the window's layer: a party folder of 70 teammates, each with full maps
//   (every cell of every labyrinth explored), polled once and filled into the
//   window's filled-in map; the peak memory above the same process before;
// - `tropinets-maps party` run on 10,000 teammates with one small labyrinth
//   each, and on 200 teammates with 20 labyrinths each: its time and its peak
//   memory (the child's maximum resident size).
// Usage: bench_partybound [DIR [layer|tool]] (DIR a scratch folder, /tmp by
// default; the second argument runs one half only).

#include "model/mapmodel.h"
#include "model/partylayer.h"
#include "storage/mapfiles.h"
#include "storage/partyfolder.h"
#include "storage/partyformat.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using Clock = std::chrono::steady_clock;

// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const std::string &key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void WriteBytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Id(int n)
{
    return PartyIdFrom(std::uint32_t(0x10000000u + unsigned(n)));
}

// A map explored everywhere, every side known, a mark here and there.
std::unique_ptr<MapModel> FullMap()
{
    auto model = std::make_unique<MapModel>();
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const int side = MapSize(labyrinth);
        for (int x = 1; x <= side; ++x)
            for (int y = 1; y <= side; ++y)
                for (int level = 0; level < LevelCount; ++level)
                    *model->CellAt(x, y, level, labyrinth) = {
                        std::uint8_t(1 + (x + y) % 2),    std::uint8_t(1 + (x * y) % 2), 1, 2, 1,
                        (x * 7 + y) % 20 == 0 ? 'M' : 'n'};
    }
    return model;
}

void Publish(const fs::path &party, const std::string &id, const std::vector<std::string> &files)
{
    fs::create_directories(party / id);
    WriteBytes(party / id / "player.ini", FormatPlayerFile({id, "Игрок " + id, PartyFormatVersion}));
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        if (!files[std::size_t(labyrinth)].empty())
            WriteBytes(party / id / LabyrinthFileName(labyrinth), files[std::size_t(labyrinth)]);
}

void LayerBound(const fs::path &root)
{
    const fs::path party = root / "layer-party";
    fs::remove_all(party);
    std::vector<std::string> files(LabyrinthCount + 1);
    {
        const std::unique_ptr<MapModel> full = FullMap();
        for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
            files[std::size_t(labyrinth)] = PackLabyrinth(*full, labyrinth);
    }
    const int teammates = 70;
    for (int n = 0; n < teammates; ++n)
        Publish(party, Id(n), files);
    files.clear();
    files.shrink_to_fit();

    auto ours = std::make_unique<MapModel>(); // the window's map, without a party
    const long before = StatusKb("VmRSS");
    ResetPeak();
    const auto start = Clock::now();
    {
        PartyFolder layer(party, "ffffffff");
        layer.Poll(*ours);
        auto combined = std::make_unique<MapModel>(*ours); // the window's filled-in map
        layer.OverlayInto(*combined);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        int shown = 0;
        for (const auto &[id, t] : layer.teammates())
            shown += t.notShown.empty();
        std::printf("layer: %d teammates with full maps, %d shown, %zu cells held; poll and fill-in %.1f s\n",
                    teammates, shown, layer.heldCells(), seconds);
        std::printf("layer: resident %+ld MB, peak %+ld MB above the window without a party\n",
                    (StatusKb("VmRSS") - before) / 1024, (StatusKb("VmHWM") - before) / 1024);
    }
    fs::remove_all(party);
}

// Runs the tool; its wall time and peak resident size.
void RunTool(const std::string &what, const fs::path &maps, const fs::path &party)
{
    const auto start = Clock::now();
    // Spawned, not forked: a forked child's peak would count this process's pages.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string mapsArg = maps.string(), partyArg = party.string();
    char *args[] = {const_cast<char *>(TROP_MAPS_TOOL), const_cast<char *>("party"),
                    const_cast<char *>(mapsArg.c_str()), const_cast<char *>(partyArg.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, TROP_MAPS_TOOL, &actions, nullptr, args, environ) != 0) {
        std::printf("tool: %s: not started\n", what.c_str());
        return;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("tool: %s: exit %d, %.2f s, peak %ld MB (this process: %ld MB)\n", what.c_str(),
                WEXITSTATUS(status), seconds, usage.ru_maxrss / 1024, StatusKb("VmRSS") / 1024);
}

// An empty map in `maps`; the bench cannot go on without it.
void SaveEmptyMaps(const fs::path &maps)
{
    if (const MapSaveOutcome saved = SaveMaps(*std::make_unique<MapModel>(), MapFilesState{}, maps);
        !saved.ok()) {
        std::fprintf(stderr, "%s\n", saved.result.message().c_str());
        std::exit(1);
    }
}

void ToolBound(const fs::path &root)
{
    const fs::path maps = root / "tool-maps";
    const fs::path party = root / "tool-party";
    fs::remove_all(maps);
    fs::remove_all(party);
    fs::create_directories(maps);
    SaveEmptyMaps(maps);

    // One teammate first: what reading the maps and the save take alone.
    // Then 10,000 teammates, each a few cells of labyrinth 1 of its own.
    for (int n = 0; n < 10000; ++n) {
        if (n == 1)
            RunTool("1 teammate x 1 small labyrinth", maps, party);
        auto theirs = std::make_unique<MapModel>();
        for (int k = 0; k < 5; ++k)
            *theirs->CellAt(1 + (n + k) % 30, 1 + n / 30 % 30, n % LevelCount, 1) = {1, 2, 1, 2, 1, 'n'};
        std::vector<std::string> files(LabyrinthCount + 1);
        files[1] = PackLabyrinth(*theirs, 1);
        Publish(party, Id(n), files);
    }
    SaveEmptyMaps(maps);
    RunTool("10000 teammates x 1 small labyrinth", maps, party);
    fs::remove_all(party);

    // 200 teammates, 20 labyrinths each, a few cells in each.
    SaveEmptyMaps(maps);
    for (int n = 0; n < 200; ++n) {
        auto theirs = std::make_unique<MapModel>();
        std::vector<std::string> files(LabyrinthCount + 1);
        for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
            for (int k = 0; k < 20; ++k)
                *theirs->CellAt(1 + (n + k) % 30, 1 + k, n % LevelCount, labyrinth) = {1, 2, 1, 2, 1, 'n'};
            files[std::size_t(labyrinth)] = PackLabyrinth(*theirs, labyrinth);
        }
        Publish(party, Id(n), files);
    }
    RunTool("200 teammates x 20 labyrinths", maps, party);
    fs::remove_all(maps);
    fs::remove_all(party);
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path root =
        fs::path(argc > 1 ? argv[1] : "/tmp") / ("tropinets-partybound-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const std::string only = argc > 2 ? argv[2] : "";
    // The tool first: a child's peak counts the pages of the process that
    // started it (until its exec), and this process is small yet.
    if (only != "layer")
        ToolBound(root);
    if (only != "tool")
        LayerBound(root);
    fs::remove_all(root);
    return 0;
}
