// The replay tool tropinets-scan, run as a program in a scratch directory:
// its JSON lines, the map files it writes and its exit codes.

#include "scan/replay/scantool.h"
#include "storage/backup.h"
#include "support/files.h"
#include "support/recoverysetup.h"
#include "support/smalldisk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const fs::path Data = TROP_SCAN_DATA;

std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Byte images the map files must have: zero except for what a test sets.
struct Cell {
    int x, y, level;
    unsigned char bytes[6]; // North, South, West, East, Explored, Mark
};
struct Slot {
    int level;
    int offset; // of the slot inside the level's record
    unsigned char length;
    const char *text; // the slot's text bytes, also those behind `length`
};

class Replay : public ::testing::Test
{
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tropinets-scan-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "pages");
        for (const auto &entry : fs::directory_iterator(Data))
            if (entry.path().extension() == ".html")
                fs::copy_file(entry.path(), dir / "pages" / entry.path().filename());
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome Tool(const std::vector<std::string> &args) const
    {
        std::string command = "cd " + Quote(dir.string()) + " && " + Quote(TROP_SCAN_TOOL);
        for (const std::string &arg : args)
            command += " " + Quote(arg);
        command += " >" + Quote((dir / "out.txt").string()) + " 2>" + Quote((dir / "err.txt").string());
        const int status = std::system(command.c_str());
        Outcome o;
        o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = ReadBytes(dir / "out.txt");
        o.err = ReadBytes(dir / "err.txt");
        fs::remove(dir / "out.txt");
        fs::remove(dir / "err.txt");
        return o;
    }

    std::vector<std::string> MapFilesPresent() const
    {
        std::vector<std::string> names;
        for (const char *name : {"map1.map", "map2.map", "map3.map", "map.crd"})
            if (fs::exists(dir / name))
                names.push_back(name);
        return names;
    }

    // Compares a map file with its expected image and names the first bad byte.
    static void ExpectFile(const fs::path &file, const std::string &expected)
    {
        const std::string got = ReadBytes(file);
        ASSERT_EQ(got.size(), expected.size()) << file;
        const auto [a, b] = std::mismatch(got.begin(), got.end(), expected.begin());
        EXPECT_TRUE(a == got.end()) << file << ": first difference at offset " << (a - got.begin());
    }

    // Cell (x, y, level) of a labyrinth in its class's file: x slowest, then y,
    // then the level, the labyrinth fastest; 6 bytes each.
    static std::string SmallMapImage(int labyrinth, const std::vector<Cell> &cells)
    {
        std::string image(550800, '\0');
        for (const Cell &c : cells) {
            const std::size_t offset =
                ((((c.x - 1) * 30 + (c.y - 1)) * 17 + c.level) * 6 + (labyrinth - 1)) * 6;
            image.replace(offset, 6, reinterpret_cast<const char *>(c.bytes), 6);
        }
        return image;
    }

    static std::string NotesImage(int labyrinth, const std::vector<Slot> &slots)
    {
        std::string image(1444660, '\0');
        for (const Slot &s : slots) {
            const std::size_t offset = ((labyrinth - 1) * 17 + s.level) * 4249 + s.offset;
            image[offset] = char(s.length);
            image.replace(offset + 1, std::string(s.text).size(), s.text);
        }
        return image;
    }
};

// Slot offsets inside a level's notes record.
constexpr int Transitions1 = 0, Traps1 = 768, Flags1 = 3328, Exits1 = 4096;

TEST_F(Replay, WalkThroughPagesAndReloadTheMaps)
{
    const std::vector<std::string> walk = {
        "--sounds",
        "pages/step_west_open.html",      // level 2, (13, 5), west open
        "pages/doors_all_sides.html",     // level 0, doors on every side
        "pages/trap_and_flag.html",       // level 1: trap.wav
        "pages/exit_and_loot.html",       // level 0: res.wav
        "pages/monster_and_descent.html", // level 3: down.wav
        "pages/ascent.html",              // same cell: the notes are renewed
        "pages/no_title.html",            // exhaustion only
        "pages/level_17.html",            // a move, but no level 17
        "pages/chests_5_and_2.html",      // level 2: chest.wav, red chest
        "pages/outside_map.html",         // x 31: nothing written
        "pages/monster.html",             // mob.wav
    };
    const Outcome first = Tool(walk);
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, ReadBytes(Data / "replay" / "walk.jsonl"));
    EXPECT_FALSE(fs::exists(dir / "backups")) << "the files it started from were empty";
    const std::string firstNotes = ReadBytes(dir / "map.crd");

    // A second run starts from the saved maps: the lists are still there.
    const Outcome second = Tool({"--labyrinth", "1", "pages/chest_8_only.html"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, ReadBytes(Data / "replay" / "walk-again.jsonl"));
    // It backed up what the first run saved before writing over it.
    std::vector<fs::path> sets;
    for (const auto &entry : fs::directory_iterator(dir / "backups"))
        sets.push_back(entry.path());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(GunzipBytes(ReadBytes(sets[0] / "map.crd.gz")), firstNotes);

    const std::vector<Cell> cells = {
        {13, 5, 2, {0, 0, 1, 0, 1, 'n'}},  {12, 5, 2, {0, 0, 0, 1, 0, 0}}, // west open, handed on
        {5, 5, 0, {6, 2, 3, 8, 1, 'n'}},   {5, 4, 0, {0, 6, 0, 0, 0, 0}},
        {5, 6, 0, {2, 0, 0, 0, 0, 0}},     {4, 5, 0, {0, 0, 0, 3, 0, 0}},
        {6, 5, 0, {0, 0, 8, 0, 0, 0}},     {4, 6, 1, {0, 0, 0, 0, 1, 'F'}},
        {7, 3, 0, {0, 0, 0, 0, 1, 'r'}},   {8, 9, 3, {0, 0, 0, 0, 1, 'u'}},
        {8, 9, 4, {0, 0, 0, 0, 0, 'u'}},   {8, 9, 2, {0, 0, 0, 0, 0, 'd'}},
        {10, 11, 2, {0, 0, 0, 0, 1, '1'}}, {10, 10, 2, {0, 0, 0, 0, 1, 'M'}},
        {10, 12, 2, {0, 0, 0, 0, 1, 'n'}},
    };
    ExpectFile(dir / "map1.map", SmallMapImage(1, cells));
    ExpectFile(dir / "map2.map", std::string(1142400, '\0'));
    ExpectFile(dir / "map3.map", std::string(7140000, '\0'));
    const std::vector<Slot> slots = {
        {1, Traps1, 10, "L-1(4x6); "},      {1, Flags1, 10, "L-1(4x6); "},
        {0, Exits1, 10, "L-0(7x3); "},      {2, Transitions1, 10, "L-2(8x9); "},
        {3, Transitions1, 0, "L-3(8x9); "}, // removed by the renewal: only the length byte is reset
    };
    ExpectFile(dir / "map.crd", NotesImage(1, slots));
}

// Before the first scan the labels show what start-up left on them.
TEST_F(Replay, StartStateBeforeAnyPosition)
{
    const Outcome o = Tool({"pages/no_title.html"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(
        o.out,
        "{\"page\":\"pages/no_title.html\",\"exhaustion\":40,\"level\":0,\"x\":0,\"y\":0,\"coords\":\"\","
        "\"percent\":\"Процент открытия уровня: \",\"sound\":null,\"exits\":\"\",\"transitions\":\"\","
        "\"traps\":\"\",\"flags\":\"\"}\n");
    EXPECT_EQ(MapFilesPresent().size(), 4u);
}

// The chosen labyrinth decides the grid size and the file written.
TEST_F(Replay, LabyrinthOptionSelectsTheMap)
{
    const Outcome o = Tool({"pages/outside_map.html", "--labyrinth", "7"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("\"level\":2,\"x\":31,\"y\":5,\"coords\":\"31x5\""), std::string::npos) << o.out;
    ExpectFile(dir / "map1.map", std::string(550800, '\0'));
    const std::string medium = ReadBytes(dir / "map2.map");
    ASSERT_EQ(medium.size(), 1142400u);
    const std::size_t cell = ((((31 - 1) * 40 + (5 - 1)) * 17 + 2) * 7 + (7 - 7)) * 6;
    EXPECT_EQ(medium.substr(cell, 6), std::string("\0\0\1\0\1n", 6));
    const std::size_t west = ((((30 - 1) * 40 + (5 - 1)) * 17 + 2) * 7 + (7 - 7)) * 6;
    EXPECT_EQ(medium.substr(west, 6), std::string("\0\0\0\1\0\0", 6));
}

TEST_F(Replay, BadArgumentsWriteNothing)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--labyrinth", "0", "pages/monster.html"},
        {"--labyrinth", "21", "pages/monster.html"},
        {"--labyrinth", "-1", "pages/monster.html"},
        {"--labyrinth", "abc", "pages/monster.html"},
        {"--labyrinth", "+5", "pages/monster.html"},
        {"--labyrinth", "5x", "pages/monster.html"},
        {"--labyrinth", "", "pages/monster.html"},
        {"pages/monster.html", "--labyrinth"},
        {"--frobnicate", "pages/monster.html"},
        {"-s", "pages/monster.html"},
        {"--sound", "pages/monster.html"},
        {},
        {"--sounds"},
    };
    for (const auto &args : cases) {
        const Outcome o = Tool(args);
        EXPECT_EQ(o.code, 2) << testing::PrintToString(args);
        EXPECT_NE(o.err, "") << testing::PrintToString(args);
        EXPECT_EQ(o.out, "") << testing::PrintToString(args);
        EXPECT_TRUE(MapFilesPresent().empty()) << testing::PrintToString(args);
    }
}

// An unreadable page stops the run before the maps are touched.
TEST_F(Replay, UnreadablePageLeavesTheMapsAlone)
{
    ASSERT_EQ(Tool({"pages/trap_and_flag.html"}).code, 0);
    const std::string small = ReadBytes(dir / "map1.map"), notes = ReadBytes(dir / "map.crd");
    fs::create_directories(dir / "folder.html");
    for (const std::string bad : {"pages/missing.html", "folder.html"}) {
        const Outcome o = Tool({"pages/monster.html", bad, "pages/ascent.html"});
        EXPECT_EQ(o.code, 1) << bad;
        EXPECT_NE(o.err.find(bad), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "") << bad;
        EXPECT_EQ(ReadBytes(dir / "map1.map"), small) << bad;
        EXPECT_EQ(ReadBytes(dir / "map.crd"), notes) << bad;
    }

    fs::remove(dir / "map1.map");
    fs::remove(dir / "map2.map");
    fs::remove(dir / "map3.map");
    fs::remove(dir / "map.crd");
    EXPECT_EQ(Tool({"pages/missing.html"}).code, 1);
    EXPECT_TRUE(MapFilesPresent().empty());
}

// A map file that cannot be loaded stops the run: nothing is saved over it.
TEST_F(Replay, UnloadableMapFileStopsTheRun)
{
    fs::create_directories(dir / "map2.map");
    const Outcome o = Tool({"pages/monster.html"});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("map2.map"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(fs::is_directory(dir / "map2.map"));
    EXPECT_EQ(fs::file_size(dir / "map1.map"), 0u); // created empty by the load, never saved
}

// Everything after "--" is a page; the path is printed as given.
TEST_F(Replay, PagePathsAreQuotedInTheOutput)
{
    fs::copy_file(dir / "pages" / "monster.html", dir / "--sounds");
    fs::copy_file(dir / "pages" / "monster.html", dir / "we\"ird\\.html");
    const Outcome o = Tool({"--", "--sounds", "we\"ird\\.html"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out.find("{\"page\":\"--sounds\",\"exhaustion\":12,"), 0u) << o.out;
    EXPECT_NE(o.out.find("\n{\"page\":\"we\\\"ird\\\\.html\","), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"sound\":null"), std::string::npos); // "--sounds" was a page, not the option
}

// ---- exit codes against faults, the tool driven in-process

// The run's output and messages, captured from in-process runs.
struct Captured {
    int code = -1;
    std::string out, err;
};

std::string ReadStream(std::FILE *f)
{
    std::rewind(f);
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

Captured RunInProcess(const fs::path &dir, const std::vector<std::string> &args,
                      const WriteStepHook &hook = {})
{
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    Captured c;
    c.code = RunScanTool(args, dir, out, err, hook);
    c.out = ReadStream(out);
    c.err = ReadStream(err);
    return c;
}

constexpr const char *MapNames[] = {"map1.map", "map2.map", "map3.map", "map.crd"};

// Each map file's inode: a file replaced by a rename gets a new one, also when
// its bytes are the same as before.
std::vector<ino_t> Inodes(const fs::path &dir)
{
    std::vector<ino_t> inodes;
    for (const char *name : MapNames) {
        struct stat st {
        };
        inodes.push_back(::stat((dir / name).c_str(), &st) == 0 ? st.st_ino : 0);
    }
    return inodes;
}

std::vector<std::string> Images(const fs::path &dir)
{
    std::vector<std::string> images;
    for (const char *name : MapNames)
        images.push_back(fs::is_regular_file(dir / name) ? ReadBytes(dir / name) : std::string());
    return images;
}

void RemoveTemporaries(const fs::path &dir)
{
    std::vector<fs::path> stale;
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            stale.push_back(entry.path());
    for (const fs::path &p : stale)
        fs::remove(p);
}

// A save stopped before any step of its backup and of its four files: the
// set is old and the run says 1 until the first file is replaced, mixed (3,
// the new and the old files named) while the renames run, new (0) after the
// last rename.
TEST_F(Replay, StoppedAtEveryStepOfTheSaveTellsWhatIsOnDisk)
{
    ASSERT_EQ(Tool({"pages/trap_and_flag.html"}).code, 0);
    const std::vector<std::string> args = {(dir / "pages/monster_and_descent.html").string()};

    // A reference run on a copy gives the new set and the steps of a whole run.
    const fs::path ref = dir / "ref";
    fs::create_directories(ref);
    for (const char *name : MapNames)
        fs::copy_file(dir / name, ref / name);
    std::vector<std::pair<WriteStep, fs::path>> steps;
    ASSERT_EQ(RunInProcess(ref, args,
                           [&](WriteStep step, const fs::path &target) {
                               steps.emplace_back(step, target);
                               return true;
                           })
                  .code,
              0);
    const std::vector<std::string> newImages = Images(ref);
    const std::vector<std::string> oldImages = Images(dir);
    ASSERT_NE(newImages, oldImages);
    // The map files' renames come last; the backup's steps before them.
    std::size_t firstMapRename = steps.size();
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].first == WriteStep::Rename && steps[i].second.parent_path() == ref) {
            firstMapRename = i;
            break;
        }
    ASSERT_EQ(steps.size() - firstMapRename, 4u);

    for (std::size_t k = 0; k <= steps.size(); ++k) {
        SCOPED_TRACE("stopped before step " + std::to_string(k) + " of " + std::to_string(steps.size()));
        for (std::size_t i = 0; i < 4; ++i) {
            fs::remove(dir / MapNames[i]);
            std::ofstream(dir / MapNames[i], std::ios::binary) << oldImages[i];
        }
        const std::vector<ino_t> before = Inodes(dir);
        std::size_t done = 0;
        const Captured c = RunInProcess(dir, args, [&](WriteStep, const fs::path &) { return done++ < k; });
        RemoveTemporaries(dir);
        const std::vector<ino_t> after = Inodes(dir);
        const std::vector<std::string> images = Images(dir);

        std::size_t replaced = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const bool isNew = after[i] != before[i];
            replaced += isNew;
            EXPECT_EQ(images[i], isNew ? newImages[i] : oldImages[i]) << MapNames[i];
            // A mixed set names each file on standard error.
            if (c.code == 3) {
                EXPECT_NE(c.err.find((dir / MapNames[i]).string()), std::string::npos) << c.err;
            }
        }
        const int expected = k <= firstMapRename ? 1 : k < steps.size() ? 3 : 0;
        EXPECT_EQ(c.code, expected) << c.err;
        EXPECT_EQ(replaced, expected == 0 ? 4u : expected == 1 ? 0u : k - firstMapRename);
    }
}

// Faults before the save: nothing is written and the old set stays whole (1);
// a lock left by a program that is gone does not count.
TEST_F(Replay, FaultsBeforeTheSaveLeaveTheOldSet)
{
    struct Case {
        const char *name;
        std::function<void(const fs::path &dir)> fault;
        int code;
        const char *message; // a part of what standard error says
    };
    const std::vector<Case> cases = {
        {"unreadable page", [](const fs::path &d) { fs::remove(d / "pages/monster.html"); }, 1,
         "monster.html"},
        {"map file is a folder",
         [](const fs::path &d) {
             fs::remove(d / "map2.map");
             fs::create_directories(d / "map2.map");
         },
         1, "map2.map"},
        {"backup folder cannot be made", [](const fs::path &d) { std::ofstream(d / "backups") << "a file"; },
         1, "backups"},
        {"folder in use by a running window",
         [](const fs::path &d) {
             fs::create_directories(d / "recovery");
             WriteBytes(d / "recovery/lock", LockOf(::getpid())); // this process
         },
         1, "занята"},
        {"lock of a program that is gone",
         [](const fs::path &d) {
             fs::create_directories(d / "recovery");
             // A child that has been reaped: its pid names no process.
             const pid_t child = ::fork();
             if (child == 0)
                 ::_exit(0);
             ::waitpid(child, nullptr, 0);
             std::ofstream(d / "recovery/lock") << child << "\n";
         },
         0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir / "case";
        fs::remove_all(d);
        fs::create_directories(d / "pages");
        fs::copy(dir / "pages", d / "pages");
        ASSERT_EQ(RunInProcess(d, {(d / "pages/trap_and_flag.html").string()}).code, 0);
        fs::remove_all(d / "backups");
        const std::vector<std::string> oldImages = Images(d);
        const std::vector<ino_t> before = Inodes(d);
        c.fault(d);
        const Captured r = RunInProcess(d, {(d / "pages/monster.html").string()});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.code == 1) {
            const std::vector<ino_t> after = Inodes(d);
            const std::vector<std::string> images = Images(d);
            for (std::size_t i = 0; i < 4; ++i) {
                if (fs::is_directory(d / MapNames[i]))
                    continue;
                EXPECT_EQ(after[i], before[i]) << MapNames[i];
                EXPECT_EQ(images[i], oldImages[i]) << MapNames[i];
            }
        }
    }
}

// A disk that fills up while the temporaries are written: nothing is
// replaced and the run says so (it once said "not saved" with three of the
// four files already new).
TEST_F(Replay, FullDiskBeforeTheRenamesSaysNotSaved)
{
    SmallDisk disk(16 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small disk: " << disk.why();
    const fs::path d = disk.path();
    ASSERT_EQ(RunInProcess(d, {(dir / "pages/trap_and_flag.html").string()}).code, 0);
    // Full-size files on the small disk, so that the temporaries do not fit beside them.
    for (std::size_t i = 0; i < 4; ++i) {
        std::string bytes = ReadBytes(d / MapNames[i]);
        bytes.resize(i == 0 ? 550800 : i == 1 ? 1142400 : i == 2 ? 7140000 : 1444660, '\0');
        fs::remove(d / MapNames[i]);
        std::ofstream(d / MapNames[i], std::ios::binary) << bytes;
    }
    const std::vector<std::string> oldImages = Images(d);
    const std::vector<ino_t> before = Inodes(d);
    const Captured r = RunInProcess(d, {(dir / "pages/monster_and_descent.html").string()});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(Inodes(d), before);
    EXPECT_EQ(Images(d), oldImages);
}

} // namespace
