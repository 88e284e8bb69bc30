// tropinets-maps merge run in-process: what it writes into the folder, what it
// prints, and the cases in which it must leave both folders as they were.
#include "mapstool/mapstool.h"
#include "toolsupport.h"

#include "model/mapmodel.h"
#include "model/notes.h"
#include "storage/backup.h"
#include "storage/lock.h"
#include "storage/mapfiles.h"
#include "storage/recovery.h"
#include "support/mapresult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

using namespace toolsupport;

// The existence check comes first because a directory_iterator built on a missing folder throws; a
// folder never backed up therefore gives an empty list. Iteration order is unspecified, so sets[0]
// means something only once the size is known to be 1.
std::vector<fs::path> BackupSets(const fs::path &dir)
{
    if (!fs::exists(dir / "backups"))
        return {};
    return {fs::directory_iterator(dir / "backups"), fs::directory_iterator{}};
}

class MergeTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tropinets-merge-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        maps = root / "maps";
        other = root / "other";
        fs::create_directory(maps);
        fs::create_directory(other);
        // Ours: one cell explored on labyrinth 2; theirs: that cell, one more
        // explored there, two marks on cells nobody explored (taken, but no
        // explored cell, so not counted), one cell on labyrinth 14, and a trap entry.
        *ours->CellAt(1, 1, 0, 2) = {0, 1, 0, 1, 1, 'n'};
        *theirs->CellAt(1, 1, 0, 2) = {1, 1, 1, 1, 1, 'M'};
        *theirs->CellAt(2, 1, 0, 2) = {0, 1, 1, 0, 1, 'n'};
        *theirs->CellAt(3, 1, 0, 2) = {0, 0, 0, 0, 0, 'F'};
        *theirs->CellAt(3, 1, 4, 2) = {0, 0, 0, 0, 0, 'L'};
        *theirs->CellAt(100, 100, 16, 14) = {1, 1, 1, 1, 1, 'E'};
        SlotsOf(*theirs->NotesAt(2, 4), NoteList::Traps).assign(0, NoteEntry(4, 3, 1));
        EXPECT_TRUE(Succeeded(SaveMaps(*ours, MapFilesState{}, maps)));
        EXPECT_TRUE(Succeeded(SaveMaps(*theirs, MapFilesState{}, other)));
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    fs::path maps;
    fs::path other;
    std::unique_ptr<MapModel> ours = std::make_unique<MapModel>();
    std::unique_ptr<MapModel> theirs = std::make_unique<MapModel>();
};

TEST_F(MergeTool, WritesTheMergedMapsAfterABackupAndOnceOnly)
{
    const auto before = Snapshot(maps);
    const auto otherBefore = Snapshot(other);
    const Result r = RunTool({"merge", maps.string(), other.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "2\t1\n14\t1\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Snapshot(other), otherBefore);

    auto merged = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*merged, maps)));
    EXPECT_EQ(merged->CellAt(1, 1, 0, 2)->Mark, 'n'); // ours explored: kept
    EXPECT_EQ(merged->CellAt(2, 1, 0, 2)->Explored, 1);
    EXPECT_EQ(merged->CellAt(3, 1, 0, 2)->Mark, 'F');
    EXPECT_EQ(merged->CellAt(100, 100, 16, 14)->Mark, 'E');
    EXPECT_EQ(DisplayText(*merged, NoteList::Traps, 2), "L-4(3x1); ");
    const std::vector<fs::path> sets = BackupSets(maps);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(GunzipBytes(ReadBytes(sets[0] / "map1.map.gz")), before.at("map1.map"));

    // The same folder again changes nothing: nothing to do, no output, no write, no backup.
    const auto after = Snapshot(maps);
    const Result again = RunTool({"merge", maps.string(), other.string()});
    EXPECT_EQ(again.code, 1) << again.err;
    EXPECT_NE(again.err.find("ничего не изменено"), std::string::npos) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(Snapshot(maps), after);
}

TEST_F(MergeTool, NothingNewWritesNothing)
{
    // An empty folder of theirs, into an empty folder of ours: no file appears.
    fs::remove_all(maps);
    fs::create_directory(maps);
    fs::create_directory(root / "empty");
    const Result r = RunTool({"merge", maps.string(), (root / "empty").string()});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_empty(maps));
    EXPECT_TRUE(fs::is_empty(root / "empty"));
}

TEST_F(MergeTool, NotesAloneAreWrittenToo)
{
    // Ours already holds every cell of theirs; only the entry is new.
    EXPECT_TRUE(Succeeded(SaveMaps(*theirs, MapFilesState{}, maps)));
    std::memset(theirs->LevelNotes, 0, sizeof theirs->LevelNotes);
    SlotsOf(*theirs->NotesAt(2, 4), NoteList::Traps).assign(0, NoteEntry(4, 3, 1));
    SlotsOf(*theirs->NotesAt(2, 0), NoteList::Flags).assign(0, NoteEntry(0, 3, 1));
    EXPECT_TRUE(Succeeded(SaveMaps(*theirs, MapFilesState{}, other)));
    const Result r = RunTool({"merge", maps.string(), other.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    auto merged = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*merged, maps)));
    EXPECT_EQ(DisplayText(*merged, NoteList::Flags, 2), "L-0(3x1); ");
    EXPECT_EQ(BackupSets(maps).size(), 1u);
}

TEST_F(MergeTool, CellsNoMapCanHoldAreSkippedAndCounted)
{
    *theirs->CellAt(5, 5, 0, 2) = {9, 1, 1, 1, 1, 'M'};  // a side code above 8
    *theirs->CellAt(6, 5, 0, 2) = {1, 1, 1, 1, 7, 'n'};  // Explored neither 0 nor 1
    *theirs->CellAt(7, 5, 3, 14) = {0, 0, 0, 0, 0, 'x'}; // a mark of no kind
    EXPECT_TRUE(Succeeded(SaveMaps(*theirs, MapFilesState{}, other)));
    const Result r = RunTool({"merge", maps.string(), other.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "2\t1\n14\t1\nПропущено неверных клеток: 3\n");
    auto merged = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*merged, maps)));
    EXPECT_EQ(merged->CellAt(5, 5, 0, 2)->Explored, 0);
    EXPECT_EQ(merged->CellAt(6, 5, 0, 2)->Explored, 0);
    EXPECT_EQ(merged->CellAt(7, 5, 3, 14)->Mark, 0);

    // Nothing valid left to take: the folder is not written, the count still shown.
    const auto after = Snapshot(maps);
    const Result again = RunTool({"merge", maps.string(), other.string()});
    EXPECT_EQ(again.code, 1) << again.err;
    EXPECT_EQ(again.out, "Пропущено неверных клеток: 3\n");
    EXPECT_EQ(Snapshot(maps), after);
}

TEST_F(MergeTool, RefusalsLeaveBothFoldersAsTheyWere)
{
    std::ofstream(root / "plain") << "x";
    const fs::path unreadable = root / "unreadable";
    fs::create_directories(unreadable / "map3.map"); // a folder where a file belongs
    struct Case {
        std::vector<std::string> args; // "DIR", "OTHER", "ROOT/..." stand for the folders
        bool locked;                   // this process holds the folder's lock
        int code;
        std::string errPart;
    };
    // The tool runs inside the test process, so the lock holder it must name is this very pid.
    const std::string self = std::to_string(::getpid());
    const bool no = false;
    const Case cases[] = {
        {{"merge", "DIR"}, no, 2, "не указан аргумент ДРУГАЯ"},
        {{"merge", "DIR", "OTHER", "OTHER"}, no, 2, "лишний аргумент"},
        {{"merge", "DIR", "ROOT/missing"}, no, 3, "не существует"},
        {{"merge", "DIR", "ROOT/plain"}, no, 3, "не папка"},
        {{"merge", "DIR", "ROOT/unreadable"}, no, 3, "map3.map"},
        {{"merge", "ROOT/unreadable", "OTHER"}, no, 3, "map3.map"},
        {{"merge", "ROOT/missing", "OTHER"}, no, 3, "не существует"},
        {{"merge", "DIR", "OTHER"}, true, 3, "процесс " + self},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args;
        std::string shown;
        for (const std::string &a : c.args) {
            args.push_back(a == "DIR"               ? maps.string()
                           : a == "OTHER"           ? other.string()
                           : a.starts_with("ROOT/") ? (root / a.substr(5)).string()
                                                    : a);
            shown += " " + a;
        }
        // Declared outside the if so that the lock is still held while the tool runs.
        FolderLock::Result lock;
        if (c.locked)
            lock = FolderLock::Acquire(maps);
        // Taken after the lock, whose own file would otherwise look like a change. Snapshotting
        // root covers both folders and the odd ones beside them.
        const auto before = Snapshot(root);
        const Result r = RunTool(args);
        SCOPED_TRACE("tropinets-maps" + shown + "\nstderr: " + r.err);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.errPart), std::string::npos);
        EXPECT_EQ(Snapshot(root), before);
        lock.lock.Release();
        // Clears what taking the lock left in the folder, so that the next case starts from the
        // same state; without a lock there is nothing to remove.
        fs::remove_all(maps / "recovery");
    }
}

TEST_F(MergeTool, ALockOfAProcessThatIsGoneDoesNotHold)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    fs::create_directories(maps / "recovery");
    std::ofstream(maps / "recovery" / "lock") << child << "\n";
    const Result r = RunTool({"merge", maps.string(), other.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "2\t1\n14\t1\n");
}

} // namespace
