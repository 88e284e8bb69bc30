// The recovery's reader: torn and damaged journals, huge files, an old
// journal beside a newer snapshot, files changed since, a damaged snapshot.

#include "storage/recovery.h"

#include "model/mapdocument.h"
#include "storage/mapfiles.h"
#include "support/files.h"
#include "support/mapdiff.h"
#include "support/mapresult.h"
#include "support/recoverysetup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Adds nothing of its own: the store, doc, clock and dir used by the tests come from the base
// fixture, and this type gives the suite its name.
class RecoveryReadTest : public RecoveryFolder
{
};

TEST_F(RecoveryReadTest, ATornOrDamagedTailIsDroppedCountedAndNeverRead)
{
    Mark(1, 1, mark::Trap); // the first write: a snapshot holding it
    ASSERT_TRUE(store->Flush(2s));
    const std::unique_ptr<MapModel> afterOne = std::make_unique<MapModel>(doc->model());
    Mark(2, 2, mark::Flag); // record 1
    ASSERT_TRUE(store->Flush(2s));
    const std::unique_ptr<MapModel> afterTwo = std::make_unique<MapModel>(doc->model());
    Mark(3, 3, mark::Exit); // record 2
    ASSERT_TRUE(store->Flush(2s));
    store.reset();
    const std::string journal = ReadBytes(Rec("journal"));
    const std::size_t record = 4 + 4 + 8 + 4 + 10 + 4; // length, CRC, time, one cell, no slot
    ASSERT_EQ(journal.size(), 20 + 2 * record);
    const std::size_t markByte = 8 + 8 + 4 + 4 + 5; // in a record, behind the cell's place

    const auto changed = [&](std::size_t at, int bits) {
        std::string bytes = journal;
        bytes[at] = char(bytes[at] ^ bits);
        return bytes;
    };
    std::string badLength = journal;
    badLength[20 + record] = char(0xff);
    struct Case {
        const char *what;
        std::string bytes;
        const MapModel &expected;
        int dropped;
        const char *reason;
    };
    const Case cases[] = {
        {"one byte short", journal.substr(0, journal.size() - 1), *afterTwo, 1, "запись 2: запись обрезана"},
        {"cut inside the record's header", journal.substr(0, 20 + record + 3), *afterTwo, 1, "обрезана"},
        {"a flipped count byte", changed(journal.size() - 3, 0x40), *afterTwo, 1, "контрольная сумма"},
        // The mark still parses: only the CRC tells.
        {"a flipped mark byte", changed(20 + record + markByte, 0x01), *afterTwo, 1,
         "запись 2: не сходится контрольная сумма"},
        {"a length past the end", badLength, *afterTwo, 1, "обрезана"},
        {"a flipped bit in the first record", changed(20 + markByte, 0x01), *afterOne, 2,
         "запись 1: не сходится контрольная сумма"},
        {"a flipped bit in the header", changed(10, 0x04), *afterOne, 2, "заголовок журнала повреждён"},
        {"a tail of zeros", journal + std::string(4096, '\0'), doc->model(), 1, "неверная длина записи"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Rec("journal"), c.bytes);
        RecoveryData data;
        const std::unique_ptr<MapModel> recovered = Recovered(&data);
        EXPECT_TRUE(data.tornTail);
        EXPECT_EQ(data.droppedRecords, c.dropped);
        EXPECT_NE(data.dropped.line().find(c.reason), std::string::npos) << data.dropped.line();
        EXPECT_TRUE(CellsThatDiffer(*recovered, c.expected).empty());
    }
    // Whole again, all three.
    WriteBytes(Rec("journal"), journal);
    RecoveryData data;
    Recovered(&data);
    EXPECT_FALSE(data.tornTail);
    EXPECT_EQ(data.droppedRecords, 0);
    EXPECT_TRUE(data.dropped.ok()) << data.dropped.line();
    EXPECT_EQ(data.cells.size(), 3u);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A gigabyte of tail behind the records, or a snapshot larger than any map,
// read under a memory limit far below either.
TEST_F(RecoveryReadTest, HugeFilesAreReadWithinABoundedBuffer)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    Mark(2, 2, mark::Flag);
    ASSERT_TRUE(store->Flush(2s));
    store.reset();
    const std::uintmax_t giga = std::uintmax_t(1) << 30;
    struct Case {
        const char *what;
        const char *file;
        RecoveryRead::Status status;
        int records;
    };
    const Case cases[] = {
        {"a sparse gigabyte behind the journal", "journal", RecoveryRead::Status::Found, 1},
        {"a snapshot grown by a gigabyte", "snapshot", RecoveryRead::Status::Damaged, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = ReadBytes(Rec(c.file));
        fs::resize_file(Rec(c.file), bytes.size() + giga);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::ifstream statm("/proc/self/statm");
            std::uint64_t pages = 0;
            statm >> pages;
            const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
            const rlimit as{limit, limit};
            ::setrlimit(RLIMIT_AS, &as);
            const RecoveryRead read = ReadRecovery(dir.path);
            ::_exit(read.status == c.status && read.data.records == c.records ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        WriteBytes(Rec(c.file), bytes);
    }
}
#endif

TEST_F(RecoveryReadTest, AnOldJournalBesideANewerSnapshotIsIgnored)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    Mark(2, 2, mark::Flag);
    ASSERT_TRUE(store->Flush(2s));
    const std::string oldJournal = ReadBytes(Rec("journal"));
    ASSERT_GT(oldJournal.size(), 20u); // a record that would turn (2, 2) back into a flag
    // The rest of the test relies on the flush after this jump writing a newer snapshot instead of
    // adding a record to the journal.
    clock += 600;
    Mark(2, 2, mark::Monster);
    ASSERT_TRUE(store->Flush(2s));
    store.reset();
    // As a kill between the snapshot's rename and the journal's would leave it.
    WriteBytes(Rec("journal"), oldJournal);
    EXPECT_TRUE(CellsThatDiffer(*Recovered(), doc->model()).empty());
}

TEST_F(RecoveryReadTest, OverFilesChangedSinceOnlyTheChangedCellsAreApplied)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    store.reset();
    // Another program saved the maps meanwhile, with a cell of its own.
    auto other = std::make_unique<MapModel>();
    other->CellAt(50, 50, 0, 14)->Mark = mark::Loot;
    other->CellAt(1, 1, 3, 14)->Mark = mark::Loot; // and the recovered cell, differently
    EXPECT_TRUE(Succeeded(SaveMaps(*other, MapFilesState{}, dir.path)));

    RecoveryRead read = ReadRecovery(dir.path);
    ASSERT_EQ(read.status, RecoveryRead::Status::Found);
    OpResult error;
    EXPECT_NE(*DigestMapFiles(dir.path, error), read.data.snapshot.base);
    const RecoveredChanges changes = ChangesOver(read.data, *other);
    ASSERT_EQ(changes.cells.size(), 1u);
    EXPECT_EQ(changes.cells[0].bytes.Mark, mark::Trap);
    EXPECT_EQ(changes.fileCells[0].bytes.Mark, mark::Loot);
    ApplyChanges(*other, changes);
    EXPECT_EQ(other->CellAt(50, 50, 0, 14)->Mark, mark::Loot);
    EXPECT_EQ(other->CellAt(1, 1, 3, 14)->Mark, mark::Trap);
}

TEST_F(RecoveryReadTest, ADamagedSnapshotIsSaidAndSetAside)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    store.reset();
    std::string snapshot = ReadBytes(Rec("snapshot"));
    // Half a file keeps its beginning intact, so the damage shows only further in.
    snapshot.resize(snapshot.size() / 2);
    WriteBytes(Rec("snapshot"), snapshot);
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::Damaged);
    const std::vector<std::string> aside = SetDamagedRecoveryAside(dir.path, std::time_t(clock));
    // The names are relative to the recovery folder, and the snapshot's comes first, which the
    // last check depends on.
    EXPECT_EQ(aside.size(), 3u);
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::None);
    // The damaged bytes are kept unchanged under the new name, not deleted.
    EXPECT_EQ(ReadBytes(dir.path / RecoveryFolderName / aside[0]), snapshot);
}

} // namespace
