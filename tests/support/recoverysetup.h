#pragma once
// Recoveries for tests: a document on a fresh folder with a store listening
// to it, a recovery that a program left behind (with its save cut off, too),
// and the lock a live process of ours writes.

#include "model/mapdocument.h"
#include "storage/lock.h"
#include "storage/mapfiles.h"
#include "storage/mapfolder.h"
#include "storage/recovery.h"
#include "storage/recoveryjournal.h"
#include "storage/recoverystore.h"
#include "support/files.h"
#include "support/mapresult.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// "<pid> <start time>" as /proc tells them for a process.
inline std::string LockOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return std::to_string(pid) + " " + field + "\n";
}

// What a program leaves in `dir` when it explored `cells` (each marked a trap)
// after the folder's files were saved, and then ended without saving.
inline void LeaveRecovery(const std::filesystem::path &dir, const std::vector<MapPlace> &cells)
{
    MapDocument doc(std::make_unique<MapFolder>(dir));
    EXPECT_TRUE(Succeeded(doc.Load()));
    RecoveryOptions options;
    options.delay = std::chrono::milliseconds(0);
    RecoveryStore store(doc.model(), dir, options);
    doc.AddObserver(&store);
    store.Begin(true);
    for (const MapPlace &p : cells) {
        MapEdit edit = doc.BeginEdit();
        edit.Cell(p)->Explored = 1;
        edit.Cell(p)->Mark = mark::Trap;
        doc.Commit(edit, ChangeCause::ScanMove);
    }
    ASSERT_TRUE(store.Flush(std::chrono::seconds(2)));
    doc.RemoveObserver(&store);
}

// Runs `work` in a child process that then ends as a kill ends a program:
// nothing is cleaned up, its lock stays and its temporaries carry a pid that
// is gone. A failure in the child fails the test.
inline void InProcessThatIsGone(const std::function<void()> &work)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the child's own failures count: the parent's came with the fork.
        const ::testing::TestResult &result =
            *::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result.total_part_count();
        work();
        bool failed = false;
        for (int i = before; i < result.total_part_count(); ++i)
            failed = failed || result.GetTestPartResult(i).failed();
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
}

// What a window leaves in `dir` when it took the folder's lock, explored
// `cells` (each marked a trap: the first in the snapshot, each other in a
// journal record) and was killed between the renames of a save of them and
// of `unflushed` (a change its journal had not got yet). With `ownSave`
// false, the save that was cut off is another program's.
inline void LeaveRecoveryAndCutSave(const std::filesystem::path &dir, const std::vector<MapPlace> &cells,
                                    const MapPlace &unflushed, bool ownSave)
{
    auto saved = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*saved, dir)));
    const auto cutSave = [&] {
        for (const MapPlace &p : cells)
            saved->CellAt(p)->Mark = mark::Trap;
        saved->CellAt(unflushed)->Explored = 1;
        int renames = 0;
        // Stopped before its second rename, as a kill would stop it.
        (void)SaveMaps(*saved, MapFilesState{}, dir, [&](WriteStep step, const std::filesystem::path &) {
            return step != WriteStep::Rename || ++renames < 2;
        });
    };
    InProcessThatIsGone([&] {
        // Never released: the child ends without destructors, as a kill would end it.
        auto *lock = new FolderLock::Result(FolderLock::Acquire(dir));
        ASSERT_TRUE(lock->ok());
        RecoveryJournal journal(dir, RecoveryOptions{});
        ASSERT_TRUE(journal.Begin(std::make_unique<MapModel>(*saved), true).ok());
        for (const MapPlace &p : cells) {
            TMapCell cell = *saved->CellAt(p);
            cell.Mark = mark::Trap;
            std::vector<RecoveryChange> change{{std::int64_t(std::time(nullptr)), {{p, cell}}, {}, {}}};
            ASSERT_TRUE(journal.Write(change).ok());
        }
        if (ownSave)
            cutSave();
    });
    if (!ownSave)
        InProcessThatIsGone(cutSave);
}

// A document on a fresh folder with a store listening to it, on a clock of
// the test's own.
class RecoveryFolder : public ::testing::Test
{
protected:
    TempDir dir{"recovery"};
    std::unique_ptr<MapDocument> doc;
    std::unique_ptr<RecoveryStore> store;
    std::int64_t clock = 1700000000;

    void SetUp() override { Open(); }

    void Open(RecoveryOptions options = {})
    {
        store.reset();
        doc = std::make_unique<MapDocument>(std::make_unique<MapFolder>(dir.path));
        EXPECT_TRUE(Succeeded(doc->Load()));
        options.delay = std::chrono::milliseconds(0);
        options.now = [this] { return std::time_t(clock); };
        store = std::make_unique<RecoveryStore>(doc->model(), dir.path, options);
        doc->AddObserver(store.get());
        store->Begin(true);
    }

    // Changes one cell's mark (and so its bytes) as a hand edit would.
    void Mark(int x, int y, char mark, int labyrinth = 14, int level = 3)
    {
        MapEdit edit = doc->BeginEdit();
        TMapCell *cell = edit.Cell(x, y, level, labyrinth);
        cell->Mark = mark;
        cell->Explored = 1;
        doc->Commit(edit, ChangeCause::HandEdit);
    }

    std::filesystem::path Rec(const char *name) const { return dir.path / RecoveryFolderName / name; }

    // The files of the folder with the recovery over them.
    std::unique_ptr<MapModel> Recovered(RecoveryData *out = nullptr) const
    {
        RecoveryRead read = ReadRecovery(dir.path);
        EXPECT_EQ(read.status, RecoveryRead::Status::Found) << read.error.text();
        auto files = std::make_unique<MapModel>();
        EXPECT_TRUE(Succeeded(ReadMaps(*files, dir.path)));
        ApplyChanges(*files, ChangesOver(read.data, *files));
        if (out)
            *out = std::move(read.data);
        return files;
    }
};
