// The recovery's journal writer called directly, without its thread: what a
// write puts on disk, a write the disk cuts off half-way, and the snapshot
// that follows it; and the store's bounded stop over a stuck disk.

#include "storage/recoveryjournal.h"

#include "storage/recovery.h"
#include "storage/recoverystore.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TMapCell Trap()
{
    TMapCell cell{};
    cell.Explored = 1;
    cell.Mark = mark::Trap;
    return cell;
}

std::vector<RecoveryChange> OneCell(const MapPlace &place, std::int64_t time)
{
    std::vector<RecoveryChange> changes(1);
    changes[0].time = time;
    changes[0].cells.push_back({place, Trap()});
    return changes;
}

class RecoveryJournalTest : public ::testing::Test
{
protected:
    TempDir dir{"journal"};
    std::int64_t clock = 1700000000;
    RecoveryJournal journal{dir.path, [this] {
                                RecoveryOptions o;
                                o.now = [this] { return std::time_t(clock); };
                                return o;
                            }()};

    fs::path Rec(const char *name) const { return dir.path / RecoveryFolderName / name; }
    std::string Write(const MapPlace &place)
    {
        auto changes = OneCell(place, clock);
        return journal.Write(changes).text();
    }
    // The recovery as the reader finds it; every cell given must be a trap there.
    void ExpectRecovered(const std::vector<MapPlace> &places, bool tornTail)
    {
        const RecoveryRead read = ReadRecovery(dir.path);
        ASSERT_EQ(read.status, RecoveryRead::Status::Found) << read.error.text();
        EXPECT_EQ(read.data.tornTail, tornTail) << read.data.dropped.line();
        for (const MapPlace &p : places)
            EXPECT_EQ(read.data.state->CellAt(p)->Mark, mark::Trap) << p.x << "," << p.y;
        EXPECT_EQ(read.data.cells.size(), places.size());
    }
};

TEST_F(RecoveryJournalTest, TheFirstWriteIsASnapshotAndLaterOnesAreAppended)
{
    EXPECT_EQ(Write({1, 0, 1, 1}), ""); // not begun: nothing is written
    EXPECT_FALSE(fs::exists(Rec("snapshot")));
    ASSERT_EQ(journal.Begin(std::make_unique<MapModel>(), true).text(), "");
    ASSERT_EQ(Write({1, 0, 1, 1}), "");
    const auto snapshot = ReadBytes(Rec("snapshot"));
    const auto journalSize = fs::file_size(Rec("journal"));
    ASSERT_EQ(Write({1, 0, 2, 2}), "");
    EXPECT_EQ(ReadBytes(Rec("snapshot")), snapshot);
    EXPECT_GT(fs::file_size(Rec("journal")), journalSize);
    ExpectRecovered({{1, 0, 1, 1}, {1, 0, 2, 2}}, false);
    EXPECT_EQ(journal.Discard().text(), "");
    EXPECT_FALSE(fs::exists(Rec("snapshot")));
    EXPECT_FALSE(fs::exists(Rec("journal")));
}

// The disk full half-way through an append: the reader drops the torn
// record, and the next write is a snapshot that holds it and the new change.
TEST_F(RecoveryJournalTest, AnAppendCutOffHalfWayIsFollowedByASnapshot)
{
    ASSERT_EQ(journal.Begin(std::make_unique<MapModel>(), true).text(), "");
    ASSERT_EQ(Write({2, 1, 1, 1}), "");
    ASSERT_EQ(Write({2, 1, 2, 2}), "");
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit small{rlim_t(fs::file_size(Rec("journal")) + 10), before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = Write({2, 1, 3, 3});
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error.find("journal"), std::string::npos) << error;
    ExpectRecovered({{2, 1, 1, 1}, {2, 1, 2, 2}}, true);

    const auto snapshot = ReadBytes(Rec("snapshot"));
    ASSERT_EQ(Write({2, 1, 4, 4}), "");
    EXPECT_NE(ReadBytes(Rec("snapshot")), snapshot);
    ExpectRecovered({{2, 1, 1, 1}, {2, 1, 2, 2}, {2, 1, 3, 3}, {2, 1, 4, 4}}, false);
    ASSERT_EQ(Write({2, 1, 5, 5}), ""); // appended again after it
    ExpectRecovered({{2, 1, 1, 1}, {2, 1, 2, 2}, {2, 1, 3, 3}, {2, 1, 4, 4}, {2, 1, 5, 5}}, false);
}

// A disk that does not come back from an append: the store's destructor
// gives up on it after stopWithin and returns while the append still hangs.
TEST(RecoveryStoreStop, TheDestructorDoesNotWaitForAStuckAppend)
{
    TempDir dir{"stuck"};
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    auto gate = std::make_shared<Gate>();
    bool releasedByTest = false;
    {
        auto model = std::make_unique<MapModel>(); // too large for the stack
        RecoveryOptions options;
        options.delay = 0ms;
        options.stopWithin = 100ms;
        options.beforeAppend = [gate] {
            std::unique_lock lock(gate->mutex);
            gate->entered = true;
            gate->changed.notify_all();
            // Long enough that a destructor waiting for it would be seen.
            gate->changed.wait_for(lock, 60s, [&] { return gate->released; });
        };
        RecoveryStore store(*model, dir.path, options);
        store.Begin(true);
        MapChange change;
        model->CellAt(1, 1, 0, 1)->Explored = 1;
        change.cells = {{1, 0, 1, 1}};
        store.MapChanged(change);
        ASSERT_TRUE(store.Flush(5s)); // the snapshot
        model->CellAt(2, 2, 0, 1)->Explored = 1;
        change.cells = {{1, 0, 2, 2}};
        store.MapChanged(change);
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, 30s, [&] { return gate->entered; }));
    }
    {
        std::lock_guard lock(gate->mutex);
        releasedByTest = !gate->released;
        gate->released = true;
    }
    gate->changed.notify_all();
    EXPECT_TRUE(releasedByTest);
}

} // namespace
