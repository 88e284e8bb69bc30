// The folder's lock: one holder at a time, only a live program of ours
// holds, and a dead holder's lock is taken over by exactly one.

#include "storage/lock.h"
#include "storage/recovery.h"

#include "support/files.h"
#include "support/recoverysetup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FolderLockTest, OneHolderAtATimeAndAGoneHolderIsReplaced)
{
    TempDir dir{"lock"};
    FolderLock::Result first = FolderLock::Acquire(dir.path);
    ASSERT_TRUE(first.ok()) << first.error.text();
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
    EXPECT_TRUE(third.ok()) << third.error.text();

    // A pid that runs but was given to another process since: its start time differs.
    third.lock.Release();
    WriteBytes(dir.path / RecoveryFolderName / "lock", std::to_string(::getpid()) + " 1\n");
    EXPECT_FALSE(LiveLockOwner(dir.path));
    EXPECT_TRUE(FolderLock::Acquire(dir.path).ok());
}

TEST(FolderLockTest, OnlyALiveProgramOfOursHolds)
{
    TempDir dir{"lock"};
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
        EXPECT_EQ(taken.ok(), !c.live) << taken.error.text();
        taken.lock.Release();
    }
    for (pid_t child : {twin, stranger})
        ::kill(child, SIGKILL);
    for (pid_t child : {zombie, twin, stranger})
        ::waitpid(child, nullptr, 0);
}

// A live program's folder copied elsewhere (a backup, a second computer):
// the lock came with it, but it names the folder it was made in, so the copy
// is free to open and recover. A lock of the older form without the folder
// holds wherever it is.
TEST(FolderLockTest, ALockCopiedWithTheFolderHoldsOnlyWhereItWasMade)
{
    TempDir root{"lock"};
    const fs::path original = root.path / "maps", copy = root.path / "copy";
    fs::create_directories(original);
    FolderLock::Result held = FolderLock::Acquire(original);
    ASSERT_TRUE(held.ok()) << held.error.text();
    fs::copy(original, copy, fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(copy / RecoveryFolderName / "lock"));

    EXPECT_EQ(LiveLockOwner(original), ::getpid());
    EXPECT_FALSE(LiveLockOwner(copy));
    FolderLock::Result onCopy = FolderLock::Acquire(copy);
    ASSERT_TRUE(onCopy.ok()) << onCopy.error.text();
    // The copied recovery is the original program's.
    EXPECT_EQ(onCopy.lock.replaced(), (ProcessStamp{::getpid(), *ProcessStartTime(::getpid())}));
    EXPECT_EQ(LiveLockOwner(copy), ::getpid());
    onCopy.lock.Release();
    EXPECT_EQ(LiveLockOwner(original), ::getpid()) << "the original's lock is its own";

    WriteBytes(copy / RecoveryFolderName / "lock", LockOf(::getpid()));
    EXPECT_EQ(LiveLockOwner(copy), ::getpid());
    EXPECT_FALSE(FolderLock::Acquire(copy).ok());
}

// Programs started together after a crash all find the dead program's lock:
// one of them takes it over, never two. A winner holds it until every one has
// tried.
TEST(FolderLockTest, AGoneHoldersLockIsTakenOverByOneOfManyAtOnce)
{
    TempDir dir{"lock"};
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
