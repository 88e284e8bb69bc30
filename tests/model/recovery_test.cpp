// The recovery: its writer (what reaches recovery/ and when), its reader
// (torn and damaged journals, old journals, files changed since), the lock,
// and SHA-256.

#include "model/recovery.h"
#include "model/recoverystore.h"

#include "model/mapdocument.h"
#include "model/mapfiles.h"
#include "model/sha256.h"
#include "support/mapdiff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() / ("tropinets-recovery-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A document on a fresh folder with a store listening to it.
class Recovery : public ::testing::Test
{
protected:
    TempDir dir;
    std::unique_ptr<MapDocument> doc;
    std::unique_ptr<RecoveryStore> store;
    std::int64_t clock = 1700000000;

    void SetUp() override { Open(); }

    void Open(RecoveryOptions options = {})
    {
        store.reset();
        doc = std::make_unique<MapDocument>(dir.path);
        doc->Load();
        options.delay = 0ms;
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

    fs::path Rec(const char *name) const { return dir.path / RecoveryFolderName / name; }

    // The files of the folder with the recovery over them.
    std::unique_ptr<MapModel> Recovered(RecoveryData *out = nullptr) const
    {
        RecoveryRead read = ReadRecovery(dir.path);
        EXPECT_EQ(read.status, RecoveryRead::Status::Found) << read.error;
        auto files = std::make_unique<MapModel>();
        ReadMaps(*files, dir.path);
        ApplyChanges(*files, ChangesOver(read.data, *files));
        if (out)
            *out = std::move(read.data);
        return files;
    }
};

TEST(Sha256, KnownDigests)
{
    struct Case {
        std::string input;
        const char *hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        Sha256 sha;
        // In two uneven parts, so that the buffering is crossed.
        sha.Add(std::string_view(c.input).substr(0, c.input.size() / 3));
        sha.Add(std::string_view(c.input).substr(c.input.size() / 3));
        EXPECT_EQ(HexOf(sha.Finish()), c.hex) << c.input.substr(0, 10);
    }
}

TEST_F(Recovery, NothingIsWrittenUntilTheMapChanges)
{
    doc->SetPlayer(0, 5, 5);
    doc->SetHover(3, 3);
    ASSERT_TRUE(store->Flush(2s));
    EXPECT_FALSE(fs::exists(Rec("snapshot")));
    EXPECT_FALSE(fs::exists(Rec("journal")));
    EXPECT_EQ(store->bytesWritten(), 0u);
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::None);
}

TEST_F(Recovery, EveryChangeReachesTheJournalAndReadsBack)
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
        SlotsOf(*doc->model().NotesAt(5, 2), NoteList::Traps).assign(4, "L-2(3x4); ");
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

TEST_F(Recovery, ATornOrDamagedTailIsDroppedCountedAndNeverRead)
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
        EXPECT_NE(data.dropReason.find(c.reason), std::string::npos) << data.dropReason;
        EXPECT_TRUE(CellsThatDiffer(*recovered, c.expected).empty());
    }
    // Whole again, all three.
    WriteBytes(Rec("journal"), journal);
    RecoveryData data;
    Recovered(&data);
    EXPECT_FALSE(data.tornTail);
    EXPECT_EQ(data.droppedRecords, 0);
    EXPECT_EQ(data.dropReason, "");
    EXPECT_EQ(data.cells.size(), 3u);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A gigabyte of tail behind the records, or a snapshot larger than any map,
// read under a memory limit far below either.
TEST_F(Recovery, HugeFilesAreReadWithinABoundedBuffer)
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

// An append cut off half-way (the disk full) leaves a torn tail: the records
// after it go behind a new snapshot, never behind the torn bytes.
TEST_F(Recovery, RecordsAfterAHalfFailedAppendStillReachTheReader)
{
    RecoveryOptions options;
    options.retryAfter = std::chrono::hours(1); // no retry of its own in between
    Open(options);
    std::atomic<int> failures{0};
    store->setFailureHandler([&](const std::string &error) { failures += error.empty() ? 0 : 1; });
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
    EXPECT_FALSE(data.tornTail) << data.dropReason;
}

TEST_F(Recovery, ANewSnapshotEveryTenMinutesOrForAClear)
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
    doc->model().CurLabyrinth = 14;
    doc->ClearAllMaps();
    ASSERT_TRUE(store->Flush(5s));
    EXPECT_EQ(fs::file_size(Rec("journal")), 20u);
    EXPECT_TRUE(CellsThatDiffer(*Recovered(), doc->model()).empty());
}

TEST_F(Recovery, AnOldJournalBesideANewerSnapshotIsIgnored)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    Mark(2, 2, mark::Flag);
    ASSERT_TRUE(store->Flush(2s));
    const std::string oldJournal = ReadBytes(Rec("journal"));
    ASSERT_GT(oldJournal.size(), 20u); // a record that would turn (2, 2) back into a flag
    clock += 600;
    Mark(2, 2, mark::Monster);
    ASSERT_TRUE(store->Flush(2s));
    store.reset();
    // As a kill between the snapshot's rename and the journal's would leave it.
    WriteBytes(Rec("journal"), oldJournal);
    EXPECT_TRUE(CellsThatDiffer(*Recovered(), doc->model()).empty());
}

TEST_F(Recovery, OverFilesChangedSinceOnlyTheChangedCellsAreApplied)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    store.reset();
    // Another program saved the maps meanwhile, with a cell of its own.
    auto other = std::make_unique<MapModel>();
    other->CellAt(50, 50, 0, 14)->Mark = mark::Loot;
    other->CellAt(1, 1, 3, 14)->Mark = mark::Loot; // and the recovered cell, differently
    SaveMaps(*other, MapFilesState{}, dir.path);

    RecoveryRead read = ReadRecovery(dir.path);
    ASSERT_EQ(read.status, RecoveryRead::Status::Found);
    std::string error;
    EXPECT_NE(*DigestMapFiles(dir.path, error), read.data.snapshot.base);
    const RecoveredChanges changes = ChangesOver(read.data, *other);
    ASSERT_EQ(changes.cells.size(), 1u);
    EXPECT_EQ(changes.cells[0].bytes.Mark, mark::Trap);
    EXPECT_EQ(changes.fileCells[0].bytes.Mark, mark::Loot);
    ApplyChanges(*other, changes);
    EXPECT_EQ(other->CellAt(50, 50, 0, 14)->Mark, mark::Loot);
    EXPECT_EQ(other->CellAt(1, 1, 3, 14)->Mark, mark::Trap);
}

TEST_F(Recovery, HeldChangesLeaveTheOldRecoveryAlone)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    const std::string snapshot = ReadBytes(Rec("snapshot"));
    const std::string journal = ReadBytes(Rec("journal"));

    // The next start: the store waits while the user is asked.
    doc->RemoveObserver(store.get());
    store.reset();
    doc = std::make_unique<MapDocument>(dir.path);
    doc->Load();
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
    doc->ApplyRecovered(ChangesOver(read.data, doc->model()));
    store->Hold(false);
    ASSERT_TRUE(store->Flush(2s));
    RecoveryData data;
    EXPECT_TRUE(CellsThatDiffer(*Recovered(&data), doc->model()).empty());
    EXPECT_EQ(data.cells.size(), 2u);
    EXPECT_TRUE(doc->isModified());
}

TEST_F(Recovery, DiscardRemovesItAndASaveStartsAnew)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    doc->Save();
    store->Begin(true); // what the window does after a successful save
    ASSERT_TRUE(store->Flush(2s));
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::None);
    Mark(2, 2, mark::Flag);
    ASSERT_TRUE(store->Flush(2s));
    RecoveryData data;
    Recovered(&data);
    EXPECT_EQ(data.cells.size(), 1u); // only what changed since the save
    std::string error;
    EXPECT_EQ(*DigestMapFiles(dir.path, error), data.snapshot.base);
    EXPECT_EQ(ReadBytes(Rec("base")), BaseText(*DigestMapFiles(dir.path, error)));

    store->Discard();
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::None);
    Mark(3, 3, mark::Exit);
    ASSERT_TRUE(store->Flush(2s));
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::None);
}

TEST_F(Recovery, AFailedWriteIsToldAndTheNextOneCatchesUp)
{
    std::vector<std::string> told;
    std::mutex mutex;
    store->setFailureHandler([&](const std::string &error) {
        std::lock_guard lock(mutex);
        told.push_back(error);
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
TEST_F(Recovery, ASnapshotThatFailedComesBeforeAnyMoreRecords)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit small{8192, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    doc->model().CurLabyrinth = 14;
    doc->ClearMaps(); // a whole labyrinth: a snapshot, larger than the limit
    EXPECT_FALSE(store->Flush(300ms));
    Mark(2, 2, mark::Flag); // a small record would fit
    EXPECT_FALSE(store->Flush(1s)) << "a record written after the lost snapshot";
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(store->Flush(10s));
    EXPECT_TRUE(CellsThatDiffer(*Recovered(), doc->model()).empty());
}

TEST_F(Recovery, ADamagedSnapshotIsSaidAndSetAside)
{
    Mark(1, 1, mark::Trap);
    ASSERT_TRUE(store->Flush(2s));
    store.reset();
    std::string snapshot = ReadBytes(Rec("snapshot"));
    snapshot.resize(snapshot.size() / 2);
    WriteBytes(Rec("snapshot"), snapshot);
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::Damaged);
    const std::vector<std::string> aside = SetDamagedRecoveryAside(dir.path, std::time_t(clock));
    EXPECT_EQ(aside.size(), 3u);
    EXPECT_EQ(ReadRecovery(dir.path).status, RecoveryRead::Status::None);
    EXPECT_EQ(ReadBytes(dir.path / RecoveryFolderName / aside[0]), snapshot);
}

TEST(FolderLockTest, OneHolderAtATimeAndAGoneHolderIsReplaced)
{
    TempDir dir;
    FolderLock::Result first = FolderLock::Acquire(dir.path);
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_EQ(LiveLockOwner(dir.path), ::getpid());
    // Another window of this same process.
    FolderLock::Result second = FolderLock::Acquire(dir.path);
    EXPECT_FALSE(second.ok());
    EXPECT_EQ(second.owner, ::getpid());
    first.lock.Release();
    EXPECT_FALSE(LiveLockOwner(dir.path));

    // A lock left by a process that has ended.
    const pid_t child = ::fork();
    if (child == 0) {
        FolderLock::Result r = FolderLock::Acquire(dir.path);
        (void)r.lock.held();
        new FolderLock(std::move(r.lock)); // never released: as a kill leaves it
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(fs::exists(dir.path / RecoveryFolderName / "lock"));
    EXPECT_FALSE(LiveLockOwner(dir.path));
    FolderLock::Result third = FolderLock::Acquire(dir.path);
    EXPECT_TRUE(third.ok()) << third.error;

    // A pid that runs but was given to another process since: its start time differs.
    third.lock.Release();
    WriteBytes(dir.path / RecoveryFolderName / "lock", std::to_string(::getpid()) + " 1\n");
    EXPECT_FALSE(LiveLockOwner(dir.path));
    EXPECT_TRUE(FolderLock::Acquire(dir.path).ok());
}

// "<pid> <start time>" as /proc tells them for a process.
std::string LockOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return std::to_string(pid) + " " + field + "\n";
}

TEST(FolderLockTest, OnlyALiveProgramOfOursHolds)
{
    TempDir dir;
    fs::create_directories(dir.path / RecoveryFolderName);
    // A child that ends and is not reaped yet: a zombie, as right after a SIGKILL.
    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0)
        ::_exit(0);
    // A child running this same program, and one running another program.
    const pid_t twin = ::fork();
    ASSERT_GE(twin, 0);
    if (twin == 0) {
        ::pause();
        ::_exit(0);
    }
    const pid_t stranger = ::fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(200ms); // the zombie has ended, the stranger runs sleep
    struct Case {
        const char *what;
        std::string lock;
        bool live;
    };
    const Case cases[] = {
        {"a bare pid", "1\n", false},
        {"a pid with start time 0", "1 0\n", false},
        {"a running process that is none of ours", LockOf(1), false},
        {"a zombie", LockOf(zombie), false},
        {"another program", LockOf(stranger), false},
        {"a running copy of this program", LockOf(twin), true},
        {"this process", LockOf(::getpid()), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.lock);
        WriteBytes(dir.path / RecoveryFolderName / "lock", c.lock);
        EXPECT_EQ(LiveLockOwner(dir.path).has_value(), c.live);
        FolderLock::Result taken = FolderLock::Acquire(dir.path);
        EXPECT_EQ(taken.ok(), !c.live) << taken.error;
        taken.lock.Release();
    }
    for (pid_t child : {twin, stranger})
        ::kill(child, SIGKILL);
    for (pid_t child : {zombie, twin, stranger})
        ::waitpid(child, nullptr, 0);
}

// Programs started together after a crash all find the dead program's lock:
// one of them takes it over, never two. A winner holds it until every one has
// tried.
TEST(FolderLockTest, AGoneHoldersLockIsTakenOverByOneOfManyAtOnce)
{
    TempDir dir;
    constexpr int Programs = 8;
    int rounds = 0, shared = 0;
    for (; rounds < 100; ++rounds) {
        fs::remove_all(dir.path / RecoveryFolderName);
        fs::create_directories(dir.path / RecoveryFolderName);
        WriteBytes(dir.path / RecoveryFolderName / "lock", "999999 1\n"); // no such process
        int go[2], told[2], end[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(told), 0);
        ASSERT_EQ(::pipe(end), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < Programs; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                ::close(told[0]);
                ::close(end[1]);
                char c;
                (void)::read(go[0], &c, 1); // all start at once
                FolderLock::Result r = FolderLock::Acquire(dir.path);
                const char won = r.ok() ? 'w' : 'l';
                (void)::write(told[1], &won, 1);
                (void)::read(end[0], &c, 1); // held until the parent ends the round
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(told[1]);
        ::close(end[0]);
        const char start[Programs] = {};
        (void)::write(go[1], start, Programs);
        int holders = 0;
        for (int i = 0; i < Programs; ++i) {
            char won = 0;
            if (::read(told[0], &won, 1) == 1)
                holders += won == 'w';
        }
        ::close(end[1]); // every child's wait ends
        ::close(go[1]);
        ::close(told[0]);
        for (pid_t child : children)
            ::waitpid(child, nullptr, 0);
        shared += holders > 1;
    }
    EXPECT_EQ(shared, 0) << "rounds with more than one holder, of " << rounds;
}

} // namespace
