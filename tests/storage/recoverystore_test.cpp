// The recovery's writer: what reaches recovery/ and when, held changes, a
// discard, and writes that fail part-way or whole.

#include "storage/mapfolder.h"
#include "storage/recoverystore.h"
#include "support/mapresult.h"

#include "model/mapdocument.h"
#include "storage/recovery.h"
#include "support/files.h"
#include "support/mapdiff.h"
#include "support/recoverysetup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecoveryStoreTest : public RecoveryFolder
{
};

TEST_F(RecoveryStoreTest, NothingIsWrittenUntilTheMapChanges)
{
    doc->SetPlayer(0, 5, 5);
    doc->Edit(ChangeCause::ScanStill, [](MapEdit &edit) { edit.SetPageLevel(3); }); // a move only
    ASSERT_TRUE(store->Flush(2s));
    EXPECT_FALSE(fs::exists(Rec("snapshot")));
    EXPECT_FALSE(fs::exists(Rec("journal")));
    EXPECT_EQ(store->bytesWritten(), 0u);
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::None);
}

TEST_F(RecoveryStoreTest, EveryChangeReachesTheJournalAndReadsBack)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    const std::uint64_t afterFirst = store->bytesWritten();
    EXPECT_TRUE(fs::exists(Rec("snapshot")));
    EXPECT_TRUE(fs::exists(Rec("base")));
    Mark(2, 1, mark::Flag);
    Mark(100, 100, mark::Exit, 20, 16);
    ASSERT_TRUE(doc->model().NotesAt(5, 2));
    {
        MapEdit edit = doc->BeginEdit();
        edit.KeepNotes(5);
        SlotsOf(*edit.Notes(5, 2), NoteList::Traps).assign(4, "L-2(3x4); ");
        doc->Commit(edit, ChangeCause::HandEdit);
    }
    ASSERT_TRUE(store->Flush(2s));
    // Later changes are journal records, a few dozen bytes each.
    EXPECT_LT(store->bytesWritten() - afterFirst, 1000u);

    RecoveryData data;
    const std::unique_ptr<MapModel> recovered = Recovered(&data);
    EXPECT_TRUE(CellsThatDiffer(*recovered, doc->model()).empty());
    EXPECT_TRUE(SlotsThatDiffer(*recovered, doc->model()).empty());
    EXPECT_EQ(data.cells.size(), 3u);
    EXPECT_EQ(data.noteSlots.size(), 1u);
    EXPECT_FALSE(data.tornTail);
    EXPECT_EQ(data.lastWrite, clock);
    // The base names the four files as they were: all missing when the folder was new.
    EXPECT_EQ(ReadBytes(Rec("base")).substr(0, 11), "map1.map 0 ");
}

// An append cut off half-way (the disk full) leaves a torn tail: the records
// after it go behind a new snapshot, never behind the torn bytes.
TEST_F(RecoveryStoreTest, RecordsAfterAHalfFailedAppendStillReachTheReader)
{
    RecoveryOptions options;
    options.retryAfter = std::chrono::hours(1); // no retry of its own in between
    Open(options);
    std::atomic<int> failures{0};
    store->setFailureHandler([&](const OpResult &written) { failures += written.ok() ? 0 : 1; });
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    Mark(2, 2, mark::Flag);
    ASSERT_TRUE(store->Flush(2s));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit small{rlim_t(fs::file_size(Rec("journal")) + 10), before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Mark(3, 3, mark::Exit);
    for (int i = 0; i < 200 && failures == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_EQ(failures, 1);
    std::signal(SIGXFSZ, oldHandler);
    Mark(4, 4, mark::Monster);
    EXPECT_TRUE(store->Flush(2s));
    RecoveryData data;
    EXPECT_TRUE(CellsThatDiffer(*Recovered(&data), doc->model()).empty());
    EXPECT_FALSE(data.tornTail) << data.dropped.line();
}

TEST_F(RecoveryStoreTest, ANewSnapshotEveryTenMinutesOrForAClear)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    const std::string firstSnapshot = ReadBytes(Rec("snapshot"));
    clock += 599;
    Mark(2, 2, mark::Flag);
    ASSERT_TRUE(store->Flush(2s));
    EXPECT_EQ(ReadBytes(Rec("snapshot")), firstSnapshot);
    clock += 1;
    Mark(3, 3, mark::Exit);
    ASSERT_TRUE(store->Flush(2s));
    EXPECT_NE(ReadBytes(Rec("snapshot")), firstSnapshot);
    // The journal started anew with the snapshot: its header only.
    EXPECT_EQ(fs::file_size(Rec("journal")), 20u);
    RecoveryData data;
    EXPECT_TRUE(CellsThatDiffer(*Recovered(&data), doc->model()).empty());
    EXPECT_EQ(data.cells.size(), 3u); // the snapshot lists what differs from the base

    // A clear of everything is no journal record but a snapshot.
    doc->SelectLabyrinth(13);
    doc->ClearAllMaps();
    ASSERT_TRUE(store->Flush(5s));
    EXPECT_EQ(fs::file_size(Rec("journal")), 20u);
    EXPECT_TRUE(CellsThatDiffer(*Recovered(), doc->model()).empty());
}

TEST_F(RecoveryStoreTest, HeldChangesLeaveTheOldRecoveryAlone)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    const std::string snapshot = ReadBytes(Rec("snapshot"));
    const std::string journal = ReadBytes(Rec("journal"));

    // The next start: the store waits while the user is asked.
    doc->RemoveObserver(store.get());
    store.reset();
    doc = std::make_unique<MapDocument>(std::make_unique<MapFolder>(dir.path));
    EXPECT_TRUE(Succeeded(doc->Load()));
    store = std::make_unique<RecoveryStore>(doc->model(), dir.path, [] {
        RecoveryOptions o;
        o.delay = std::chrono::milliseconds(0);
        return o;
    }());
    doc->AddObserver(store.get());
    store->Begin(false);
    store->Hold(true);
    Mark(9, 9, mark::Flag);
    EXPECT_TRUE(store->Flush(2s)); // nothing it may write
    EXPECT_EQ(ReadBytes(Rec("snapshot")), snapshot);
    EXPECT_EQ(ReadBytes(Rec("journal")), journal);

    // "Да": the recovered cells join the held change, then all is written.
    RecoveryRead read = ReadRecovery(dir.path);
    doc->ApplyRecovered(BytesOver(ChangesOver(read.data, doc->model())));
    store->Hold(false);
    ASSERT_TRUE(store->Flush(2s));
    RecoveryData data;
    EXPECT_TRUE(CellsThatDiffer(*Recovered(&data), doc->model()).empty());
    EXPECT_EQ(data.cells.size(), 2u);
    EXPECT_TRUE(doc->isModified());
}

TEST_F(RecoveryStoreTest, DiscardRemovesItAndASaveStartsAnew)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    EXPECT_TRUE(Succeeded(doc->Save()));
    store->Begin(true); // what the window does after a successful save
    ASSERT_TRUE(store->Flush(2s));
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::None);
    Mark(2, 2, mark::Flag);
    ASSERT_TRUE(store->Flush(2s));
    RecoveryData data;
    Recovered(&data);
    EXPECT_EQ(data.cells.size(), 1u); // only what changed since the save
    OpResult error;
    EXPECT_EQ(*DigestMapFiles(dir.path, error), data.snapshot.base);
    EXPECT_EQ(ReadBytes(Rec("base")), BaseText(*DigestMapFiles(dir.path, error)));

    store->Discard();
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::None);
    Mark(3, 3, mark::Exit);
    ASSERT_TRUE(store->Flush(2s));
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::None);
}

TEST_F(RecoveryStoreTest, AFailedWriteIsToldAndTheNextOneCatchesUp)
{
    std::vector<std::string> told;
    std::mutex mutex;
    store->setFailureHandler([&](const OpResult &written) {
        std::lock_guard lock(mutex);
        told.push_back(written.text());
    });
    // A file where the folder should be.
    fs::remove_all(dir.path / RecoveryFolderName);
    WriteBytes(dir.path / RecoveryFolderName, "x");
    Mark(1, 1, mark::Trap);
    EXPECT_FALSE(store->Flush(300ms));
    fs::remove(dir.path / RecoveryFolderName);
    Mark(2, 2, mark::Flag);
    EXPECT_TRUE(store->Flush(2s));
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(told.size(), 2u);
        EXPECT_FALSE(told.front().empty());
        EXPECT_TRUE(told.back().empty());
    }
    RecoveryData data;
    EXPECT_TRUE(CellsThatDiffer(*Recovered(&data), doc->model()).empty());
    EXPECT_EQ(data.cells.size(), 2u);
}

// A disk that takes small appends but not a whole snapshot: the clear that
// needed one must not be passed over by the records after it.
TEST_F(RecoveryStoreTest, ASnapshotThatFailedComesBeforeAnyMoreRecords)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit small{8192, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    doc->SelectLabyrinth(13);
    doc->ClearMaps(); // a whole labyrinth: a snapshot, larger than the limit
    EXPECT_FALSE(store->Flush(300ms));
    Mark(2, 2, mark::Flag); // a small record would fit
    EXPECT_FALSE(store->Flush(1s)) << "a record written after the lost snapshot";
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(store->Flush(10s));
    EXPECT_TRUE(CellsThatDiffer(*Recovered(), doc->model()).empty());
}

} // namespace
