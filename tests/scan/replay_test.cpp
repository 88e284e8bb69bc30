// The replay tool tropinets-scan, run as a program in a scratch directory:
// its JSON lines, the map files it writes and its exit codes.

#include "model/backup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const fs::path Data = TROP_SCAN_DATA;

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
        o.out = ReadFile(dir / "out.txt");
        o.err = ReadFile(dir / "err.txt");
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
        const std::string got = ReadFile(file);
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
    EXPECT_EQ(first.out, ReadFile(Data / "replay" / "walk.jsonl"));
    EXPECT_FALSE(fs::exists(dir / "backups")) << "the files it started from were empty";
    const std::string firstNotes = ReadFile(dir / "map.crd");

    // A second run starts from the saved maps: the lists are still there.
    const Outcome second = Tool({"--labyrinth", "1", "pages/chest_8_only.html"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, ReadFile(Data / "replay" / "walk-again.jsonl"));
    // It backed up what the first run saved before writing over it.
    std::vector<fs::path> sets;
    for (const auto &entry : fs::directory_iterator(dir / "backups"))
        sets.push_back(entry.path());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(GunzipBytes(ReadFile(sets[0] / "map.crd.gz")), firstNotes);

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
    const std::string medium = ReadFile(dir / "map2.map");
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
    const std::string small = ReadFile(dir / "map1.map"), notes = ReadFile(dir / "map.crd");
    fs::create_directories(dir / "folder.html");
    for (const std::string bad : {"pages/missing.html", "folder.html"}) {
        const Outcome o = Tool({"pages/monster.html", bad, "pages/ascent.html"});
        EXPECT_EQ(o.code, 1) << bad;
        EXPECT_NE(o.err.find(bad), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "") << bad;
        EXPECT_EQ(ReadFile(dir / "map1.map"), small) << bad;
        EXPECT_EQ(ReadFile(dir / "map.crd"), notes) << bad;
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

} // namespace
