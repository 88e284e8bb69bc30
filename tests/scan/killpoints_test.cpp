// The recovery against kills: a walk's recorded pages are scanned by a child
// process with the recovery store running, the child is killed with SIGKILL
// at a chosen point, and what the recovery then holds must be the replay of
// some first pages, never anything else.

#include "model/mapdocument.h"
#include "model/selection.h"
#include "scan/recordingsound.h"
#include "scan/scanner.h"
#include "storage/mapfiles.h"
#include "storage/mapfolder.h"
#include "storage/recovery.h"
#include "storage/recoverystore.h"
#include "support/files.h"
#include "support/mapresult.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path Data = TROP_SCAN_DATA;

// A scripted walk through labyrinth 1: the pages the replay tool's own test walks.
const char *const Walk[] = {
    "step_west_open.html",      "doors_all_sides.html", "trap_and_flag.html", "exit_and_loot.html",
    "monster_and_descent.html", "ascent.html",          "no_title.html",      "level_17.html",
    "chests_5_and_2.html",      "outside_map.html",     "monster.html",
};
constexpr int WalkLength = int(std::size(Walk));

bool SameMaps(const MapModel &a, const MapModel &b)
{
    for (MapFile file : AllMapFiles)
        if (MapFileImage(a, file) != MapFileImage(b, file))
            return false;
    return true;
}

// The map after the first `count` pages, scanned as the window scans them.
std::unique_ptr<MapModel> Replay(const std::vector<std::string> &pages, int count)
{
    MapDocument document(std::make_unique<MapFolder>(fs::path(".")));
    document.SelectLabyrinth(0);
    Scanner scanner;
    RecordingSound sound;
    for (int i = 0; i < count; ++i) {
        scanner.SetPage(pages[std::size_t(i)]);
        scanner.ScanPage(document, false);
    }
    return std::make_unique<MapModel>(document.model());
}

// The map files of dir with its recovery over them.
std::unique_ptr<MapModel> Recovered(const fs::path &dir)
{
    auto files = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*files, dir)));
    const RecoveryRead read = ReadRecovery(dir);
    EXPECT_NE(read.status, RecoveryRead::Status::Damaged) << read.error.text();
    if (read.status == RecoveryRead::Status::Found)
        ApplyChanges(*files, ChangesOver(read.data, *files));
    return files;
}

// The j ≤ upTo whose replay equals the model, if any.
std::optional<int> MatchingReplay(const std::vector<std::unique_ptr<MapModel>> &replays,
                                  const MapModel &model, int upTo)
{
    for (int j = upTo; j >= 0; --j)
        if (SameMaps(*replays[std::size_t(j)], model))
            return j;
    return std::nullopt;
}

class KillPoints : public ::testing::Test
{
protected:
    fs::path dir;
    std::vector<std::string> pages;
    std::vector<std::unique_ptr<MapModel>> replays; // [j]: after the first j pages

    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tropinets-killpoints-" + std::to_string(::getpid()));
        for (const char *page : Walk)
            pages.push_back(ReadBytes(Data / page));
        for (int j = 0; j <= WalkLength; ++j)
            replays.push_back(Replay(pages, j));
    }
    void TearDown() override { fs::remove_all(dir); }

    // Scans the first k pages in a child that is killed right after the
    // k-th scan, or `wait` after it.
    void WalkAndKill(int k, std::chrono::milliseconds wait)
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            MapDocument doc(std::make_unique<MapFolder>(dir));
            EXPECT_TRUE(Succeeded(doc.Load()));
            doc.SelectLabyrinth(0);
            RecoveryStore store(doc.model(), dir); // the window's timing
            doc.AddObserver(&store);
            store.Begin(true);
            Scanner scanner;
            RecordingSound sound;
            for (int i = 0; i < k; ++i) {
                scanner.SetPage(pages[std::size_t(i)]);
                scanner.ScanPage(doc, false);
            }
            const char done = 'k';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &done, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char done = 0;
        ASSERT_EQ(::read(ready[0], &done, 1), 1);
        ::close(ready[0]);
        if (wait.count() > 0)
            std::this_thread::sleep_for(wait);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
};

TEST_F(KillPoints, AKillKeepsAPrefixOfTheWalkAndTwoSecondsKeepAllOfIt)
{
    // Some pages change nothing (no title, a level out of range): the
    // replays of several prefixes may then be equal.
    for (int k : {1, 3, 5, 8, WalkLength}) {
        WalkAndKill(k, 0ms);
        const std::unique_ptr<MapModel> atOnce = Recovered(dir);
        EXPECT_TRUE(MatchingReplay(replays, *atOnce, k)) << "killed right after page " << k;

        WalkAndKill(k, 2000ms);
        const std::unique_ptr<MapModel> later = Recovered(dir);
        EXPECT_TRUE(SameMaps(*later, *replays[std::size_t(k)])) << "killed 2 s after page " << k;

        // The last record torn, as a kill in the middle of its write leaves it.
        const fs::path journal = dir / RecoveryFolderName / "journal";
        if (fs::exists(journal) && fs::file_size(journal) > 20) {
            fs::resize_file(journal, fs::file_size(journal) - 1);
            const std::unique_ptr<MapModel> torn = Recovered(dir);
            const std::optional<int> j = MatchingReplay(replays, *torn, k);
            EXPECT_TRUE(j) << "a torn journal after page " << k;
            EXPECT_TRUE(ReadRecovery(dir).data.tornTail);
        }
    }
}

} // namespace
