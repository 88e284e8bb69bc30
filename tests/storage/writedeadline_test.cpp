// The stop deadline: once a stop signal armed it, no write starts whose
// flushes, as long as the slowest seen, cannot end before it. Each case runs
// in a child process of its own, as the deadline is the process's and is
// never disarmed. The checks are on what was written, and hold the more
// surely the slower the machine is.

#include "storage/filewriter.h"
#include "storage/writedeadline.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ends the child with what went wrong on standard error.
[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::fflush(stderr);
    ::_exit(1);
}

std::vector<std::string> Listing(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<FileContent> FourNew = {
    {"map1.map", "new 1"}, {"map2.map", "new 2"}, {"map3.map", "new 3"}, {"map.crd", "new notes"}};

void WriteOld(const fs::path &dir)
{
    for (const FileContent &f : FourNew)
        WriteBytes(dir / f.name, "old");
}

// A hook that counts the steps a write starts.
struct Steps {
    int started = 0;
    WriteStepHook hook()
    {
        return [this](WriteStep, const fs::path &) {
            ++started;
            return true;
        };
    }
};

// The write never started (not even its first temporary), the four files are
// still the old ones and nothing else is in the folder.
void ExpectUntouched(const fs::path &dir, const WriteResult &written, const Steps &steps, const char *what)
{
    if (steps.started != 0)
        Fail(std::string(what) + " was started: " + std::to_string(steps.started) + " steps");
    if (written.ok() || written.text().find("не хватило времени до выхода") == std::string::npos)
        Fail(std::string(what) + " was not refused for time: " + written.text());
    if (Listing(dir) != std::vector<std::string>{"map.crd", "map1.map", "map2.map", "map3.map"})
        Fail(std::string(what) + " left files behind");
    for (const FileContent &f : FourNew)
        if (ReadBytes(dir / f.name) != "old")
            Fail(std::string(what) + " replaced " + f.name);
}

// Flushes measured at 600 ms and one second left: not even one file fits
// (two flushes), let alone the set with its manifest.
TEST(StopDeadline, NoWriteStartsWhoseMeasuredFlushesCannotEndInTime)
{
    TempDir dir{"deadline"};
    EXPECT_EXIT(
        {
            SetFlushDelay(600ms);
            if (!WriteFile(dir.path / "measured", "x").ok())
                Fail("the measuring write failed");
            fs::remove(dir.path / "measured");
            WriteOld(dir.path);
            ArmWriteDeadline(1000ms);
            Steps set;
            Steps one;
            ExpectUntouched(dir.path, WriteFileSet(dir.path, FourNew, set.hook(), "maps.commit"), set,
                            "the set");
            ExpectUntouched(dir.path, WriteFile(dir.path / "map1.map", "new", one.hook()), one, "one file");
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Flushes of 270 ms and two seconds left: the four temporaries and the
// folder (1.35 s) would fit, but not with the manifest's three flushes.
TEST(StopDeadline, TheManifestsFlushesCount)
{
    TempDir dir{"deadline"};
    EXPECT_EXIT(
        {
            SetFlushDelay(270ms);
            if (!WriteFile(dir.path / "measured", "x").ok())
                Fail("the measuring write failed");
            fs::remove(dir.path / "measured");
            WriteOld(dir.path);
            ArmWriteDeadline(2000ms);
            Steps set;
            ExpectUntouched(dir.path, WriteFileSet(dir.path, FourNew, set.hook(), "maps.commit"), set,
                            "the set");
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A flush under way when the signal comes, before any flush was measured: it
// counts for as long as it has taken, and it does not move the deadline on.
TEST(StopDeadline, AFlushUnderWayCountsAndDoesNotMoveTheDeadline)
{
    TempDir dir{"deadline"}, other{"deadline"};
    EXPECT_EXIT(
        {
            SetFlushDelay(1500ms);
            const int fd = ::open((other.path / "slow").c_str(), O_WRONLY | O_CREAT, 0644);
            std::thread flushing([fd] { FlushToDisk(fd); });
            while (!FlushUnderWay())
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(600ms);
            ArmWriteDeadline(1000ms);
            WriteOld(dir.path);
            Steps one;
            ExpectUntouched(dir.path, WriteFile(dir.path / "map1.map", "new", one.hook()), one, "one file");
            flushing.join();
            // The flush ended 1.5 s after it began, the deadline was 1.6 s after.
            if (TimeLeftBeforeDeadline() > 500ms)
                Fail("the deadline moved: " + std::to_string(TimeLeftBeforeDeadline().count()) + " ms left");
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Well within the deadline, a set is written whole.
TEST(StopDeadline, AWriteThatFitsIsWritten)
{
    TempDir dir{"deadline"};
    EXPECT_EXIT(
        {
            SetFlushDelay(50ms);
            if (!WriteFile(dir.path / "measured", "x").ok())
                Fail("the measuring write failed");
            WriteOld(dir.path);
            ArmWriteDeadline(60000ms);
            const WriteResult written = WriteFileSet(dir.path, FourNew, {}, "maps.commit");
            if (!written.ok())
                Fail("the set failed: " + written.text());
            for (const FileContent &f : FourNew)
                if (ReadBytes(dir.path / f.name) != f.bytes)
                    Fail(f.name + " was not written");
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
