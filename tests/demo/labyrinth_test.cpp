// The demo game's labyrinth files: the parser's errors, the sides and things
// it reads, and the bundled labyrinths.

#include "labyrinth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace fs = std::filesystem;
using namespace demo;

namespace
{

const std::string kHeader = "number 1\nname Лаб\nstart 0 1 1\n";

std::string OneLevel(const std::string &grid)
{
    return kHeader + "level 0\n" + grid;
}

std::string ErrorOf(const std::string &text)
{
    try {
        ParseLabyrinth(text);
    } catch (const LabyrinthError &e) {
        return e.what();
    }
    return "";
}

TEST(LabyrinthParser, ReadsSidesAndThings)
{
    const Labyrinth lab = ParseLabyrinth(kHeader + "level 0\n"
                                                   "+-+-+-+\n"
                                                   "|. T0D|\n"
                                                   "+5+7+ +\n"
                                                   "|F 8 M|\n"
                                                   "+-+-+-+\n"
                                                   "level 1\n"
                                                   "+-+-+-+\n"
                                                   "|. E U|\n"
                                                   "+-+-+-+\n");
    ASSERT_EQ(lab.levels.size(), 2u);
    const Level &l0 = lab.levels[0];
    EXPECT_EQ(l0.width, 3);
    EXPECT_EQ(l0.height, 2);
    EXPECT_EQ(l0.At(1, 1).north.kind, Side::Wall);
    EXPECT_EQ(l0.At(1, 1).east.kind, Side::Open);
    EXPECT_EQ(l0.At(2, 1).west.kind, Side::Open);
    EXPECT_EQ(l0.At(2, 1).east.kind, Side::Door);
    EXPECT_EQ(l0.At(2, 1).east.door, 10);
    EXPECT_EQ(l0.At(3, 1).west.door, 10);
    EXPECT_EQ(l0.At(1, 1).south.door, 5);
    EXPECT_EQ(l0.At(1, 2).north.door, 5);
    EXPECT_EQ(l0.At(2, 2).north.door, 7);
    EXPECT_EQ(l0.At(3, 1).south.kind, Side::Open);
    EXPECT_EQ(l0.At(1, 2).thing, Thing::Flag);
    EXPECT_EQ(l0.At(2, 1).thing, Thing::Trap);
    EXPECT_EQ(l0.At(2, 2).thing, Thing::Chest);
    EXPECT_EQ(l0.At(2, 2).chest, 8);
    EXPECT_EQ(l0.At(3, 1).thing, Thing::StairsDown);
    EXPECT_EQ(l0.At(3, 2).thing, Thing::Monster);
    EXPECT_EQ(lab.levels[1].At(2, 1).thing, Thing::Exit);
    EXPECT_EQ(lab.levels[1].At(3, 1).thing, Thing::StairsUp);
}

TEST(LabyrinthParser, AcceptsCrLfBomAndComments)
{
    const Labyrinth lab = ParseLabyrinth("\xEF\xBB\xBF# comment\r\nnumber 7\r\nname Лаб\r\nstart 0 1 "
                                         "1\r\n\r\nlevel 0\r\n+-+\r\n|R|\r\n+-+\r\n");
    EXPECT_EQ(lab.number, 7);
    EXPECT_EQ(lab.levels[0].At(1, 1).thing, Thing::Loot);
}

struct BadCase {
    const char *what;
    std::string text;
    const char *error; // a part of the message
};

TEST(LabyrinthParser, RejectsBadFiles)
{
    const std::string cell = "+-+\n|.|\n+-+\n";
    const BadCase cases[] = {
        {"empty", "", "missing 'number'"},
        {"no name", "number 1\nstart 0 1 1\nlevel 0\n" + cell, "missing 'name'"},
        {"no start", "number 1\nname A\nlevel 0\n" + cell, "missing 'start'"},
        {"no levels", kHeader, "no levels"},
        {"number 0", "number 0\n", "line 1: number must be 1..20"},
        {"number 21", "number 21\n", "number must be 1..20"},
        {"number text", "number x\n", "number must be 1..20"},
        {"unknown keyword", "colour red\n", "line 1: unknown keyword 'colour'"},
        {"start short", "start 0 1\n", "start needs: level x y"},
        {"start long", "start 0 1 1 1\n", "start needs: level x y"},
        {"start outside", "number 1\nname A\nstart 0 2 1\nlevel 0\n" + cell, "line 3: start lies outside"},
        {"start on missing level", "number 1\nname A\nstart 1 1 1\nlevel 0\n" + cell, "start lies outside"},
        {"level out of order", kHeader + "level 1\n" + cell, "expected level 0"},
        {"level without grid", kHeader + "level 0\nlevel 1\n", "level 0 has no grid"},
        {"grid outside level", kHeader + cell, "line 4: grid line outside a level"},
        {"text in grid", kHeader + "level 0\n+-+\nname B\n", "unexpected text inside a level grid"},
        {"even grid lines", OneLevel("+-+\n|.|\n"), "odd number of grid lines"},
        {"ragged grid", OneLevel("+-+-+\n|. .|\n+-+\n"), "line 7: grid line of length 3, expected 5"},
        {"missing corner", OneLevel("+-+-+\n|. .|\n+--++\n"), "expected '+' at column 3"},
        {"bad side", OneLevel("+-+-+\n|.x.|\n+-+-+\n"), "bad side character 'x'"},
        {"door 1", OneLevel("+-+-+\n|.1.|\n+-+-+\n"), "bad side character '1'"},
        {"door 8", OneLevel("+-+-+\n|.8.|\n+-+-+\n"), "bad side character '8'"},
        {"bad thing", OneLevel("+-+\n|Q|\n+-+\n"), "bad cell character 'Q'"},
        {"chest 1", OneLevel("+-+\n|1|\n+-+\n"), "bad cell character '1'"},
        {"open border", OneLevel("+ +\n|.|\n+-+\n"), "outer border must be wall"},
        {"door in border", OneLevel("+-+\n|.5\n+-+\n"), "outer border must be wall"},
        {"even line length", OneLevel("+-+-\n|. .\n+-+-\n"), "odd length"},
        {"stairs down alone", OneLevel("+-+\n|D|\n+-+\n"), "stairs down at level 0 (1,1) have no stairs up"},
        {"stairs up on level 0", OneLevel("+-+\n|U|\n+-+\n"),
         "stairs up at level 0 (1,1) have no stairs down"},
        {"stairs misplaced", kHeader + "level 0\n+-+-+\n|D .|\n+-+-+\nlevel 1\n+-+-+\n|. U|\n+-+-+\n",
         "have no stairs up below them"},
    };
    for (const BadCase &c : cases) {
        const std::string error = ErrorOf(c.text);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": got \"" << error << "\"";
    }
}

TEST(LabyrinthParser, RejectsLevelsLargerThanTheSizeClass)
{
    std::string row = "+", cells = "|";
    for (int i = 0; i < 31; ++i) {
        row += "-+";
        cells += i == 30 ? ".|" : ". ";
    }
    EXPECT_NE(ErrorOf(OneLevel(row + "\n" + cells + "\n" + row + "\n")).find("larger than 30 x 30"),
              std::string::npos);
    // The same level fits a medium labyrinth.
    EXPECT_NO_THROW(
        ParseLabyrinth("number 7\nname A\nstart 0 1 1\nlevel 0\n" + row + "\n" + cells + "\n" + row + "\n"));
}

class LabyrinthFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("demo-labs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string &name, const std::string &text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    fs::path dir;
};

TEST_F(LabyrinthFolder, LoadsInNumberOrderAndIgnoresOtherFiles)
{
    Write("b.txt", "number 2\nname B\nstart 0 1 1\nlevel 0\n+-+\n|.|\n+-+\n");
    Write("a.txt", "number 9\nname A\nstart 0 1 1\nlevel 0\n+-+\n|.|\n+-+\n");
    Write("notes.md", "not a labyrinth");
    const auto labs = LoadLabyrinths(dir);
    ASSERT_EQ(labs.size(), 2u);
    EXPECT_EQ(labs[0].number, 2);
    EXPECT_EQ(labs[1].number, 9);
}

TEST_F(LabyrinthFolder, NamesTheFileOfAnError)
{
    Write("a.txt", "number 2\nname B\nstart 0 1 1\nlevel 0\n+-+\n|.|\n+-+\n");
    Write("b.txt", "number 2\nname C\nstart 0 1 1\nlevel 0\n+-+\n|.|\n+-+\n");
    try {
        LoadLabyrinths(dir);
        FAIL() << "a repeated number was taken";
    } catch (const LabyrinthError &e) {
        EXPECT_NE(std::string(e.what()).find("b.txt: number 2 is taken by"), std::string::npos) << e.what();
    }
    Write("b.txt", "number x\n");
    EXPECT_THROW(LoadLabyrinths(dir), LabyrinthError);
}

TEST_F(LabyrinthFolder, RejectsAnEmptyOrMissingFolder)
{
    EXPECT_THROW(LoadLabyrinths(dir), LabyrinthError);
    EXPECT_THROW(LoadLabyrinths(dir / "missing"), LabyrinthError);
}

// The bundled labyrinths: a small one of three levels and a medium one, each
// with every kind of side and every thing.
TEST(BundledLabyrinths, HoldEveryKindOfSideAndThing)
{
    const auto labs = LoadLabyrinths(fs::path(TROP_DEMO_DIR) / "labyrinths");
    std::set<int> sides;
    bool small = false, medium = false;
    for (const Labyrinth &lab : labs) {
        std::set<int> doors, chests;
        std::set<Thing> things;
        for (const Level &level : lab.levels) {
            for (int y = 1; y <= level.height; ++y)
                for (int x = 1; x <= level.width; ++x) {
                    const Cell &c = level.At(x, y);
                    for (const Side *s : {&c.north, &c.south, &c.west, &c.east})
                        if (s->kind == Side::Door)
                            doors.insert(s->door);
                    things.insert(c.thing);
                    if (c.thing == Thing::Chest)
                        chests.insert(c.chest);
                }
        }
        EXPECT_EQ(doors, (std::set<int>{2, 3, 4, 5, 6, 7, 10})) << lab.name;
        EXPECT_EQ(chests, (std::set<int>{2, 3, 4, 5, 6, 7, 8, 10})) << lab.name;
        EXPECT_EQ(things.size(), 9u) << lab.name;
        const int side = GridSideFor(lab.number);
        small = small || (side == 30 && lab.levels.size() >= 3 && lab.levels[0].width == 30);
        medium = medium || (side == 40 && lab.levels[0].width == 40);
    }
    EXPECT_TRUE(small);
    EXPECT_TRUE(medium);
}

} // namespace

namespace
{

// Damaged files: random changes to a valid file either parse or raise
// LabyrinthError, never anything else.
TEST(LabyrinthParser, DamagedFilesGiveErrorsOnly)
{
    const std::string good = kHeader + "level 0\n+-+-+-+\n|. T0D|\n+5+7+ +\n|F 8 M|\n+-+-+-+\n"
                                       "level 1\n+-+-+-+\n|. E U|\n+-+-+-+\n";
    const std::string alphabet = "+-| .\n#0123456789DUETFMRQlevlnumbrstart\r\xD0";
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string text = good;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = random() % (text.size() + 1);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0:
                if (at < text.size())
                    text[at] = c;
                break;
            case 1:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            default:
                if (at < text.size())
                    text.erase(at, 1);
                break;
            }
        }
        try {
            const Labyrinth lab = ParseLabyrinth(text);
            EXPECT_FALSE(lab.levels.empty());
        } catch (const LabyrinthError &) {
        } catch (const std::exception &e) {
            ADD_FAILURE() << "round " << round << ": " << e.what() << "\n" << text;
        }
    }
}

} // namespace
