// The demo game's labyrinth files: the parser's errors, the sides and things
// it reads, and the bundled labyrinths.

#include "labyrinth.h"
#include "largelab.h"
#include "model/mapmodel.h"
#include "storage/mapfiles.h"
#include "support/mapresult.h"
#include "truthmap.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace demo;

namespace
{

const std::string kHeader = "number 1\nname Лаб\nstart 0 1 1\n";

std::string OneLevel(const std::string &grid)
{
    return kHeader + "level 0\n" + grid;
}

// Gives back the parser's message, or an empty string when the text parses. An accepted text
// therefore fails a search for a message part, while an exception of another type escapes and
// fails the calling test.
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
    // The assertion ends the test here on a wrong count, as the lines below index into `levels`.
    ASSERT_EQ(lab.levels.size(), 2u);
    const Level &l0 = lab.levels[0];
    EXPECT_EQ(l0.width, 3);
    EXPECT_EQ(l0.height, 2);
    EXPECT_EQ(l0.At(1, 1).north.kind, Side::Wall);
    EXPECT_EQ(l0.At(1, 1).east.kind, Side::Open);
    EXPECT_EQ(l0.At(2, 1).west.kind, Side::Open);
    EXPECT_EQ(l0.At(2, 1).east.kind, Side::Door);
    // The digit 0 stands for door 10. Both cells that share a side hold their own copy of it, so
    // the east side of (2,1) and the west side of (3,1) must agree.
    EXPECT_EQ(l0.At(2, 1).east.door, 10);
    EXPECT_EQ(l0.At(3, 1).west.door, 10);
    EXPECT_EQ(l0.At(1, 1).south.door, 5);
    EXPECT_EQ(l0.At(1, 2).north.door, 5);
    EXPECT_EQ(l0.At(2, 2).north.door, 7);
    EXPECT_EQ(l0.At(3, 1).south.kind, Side::Open);
    EXPECT_EQ(l0.At(1, 2).thing, Thing::Flag);
    EXPECT_EQ(l0.At(2, 1).thing, Thing::Trap);
    EXPECT_EQ(l0.At(2, 2).thing, Thing::Chest);
    // Inside a cell a digit is a chest and its number, not a door. 8 is valid here although the
    // parser refuses it as a side.
    EXPECT_EQ(l0.At(2, 2).chest, 8);
    // Stairs down need stairs up at the same x and y one level deeper, which is why level 1 has
    // its U at (3,1).
    EXPECT_EQ(l0.At(3, 1).thing, Thing::StairsDown);
    EXPECT_EQ(l0.At(3, 2).thing, Thing::Monster);
    EXPECT_EQ(lab.levels[1].At(2, 1).thing, Thing::Exit);
    EXPECT_EQ(lab.levels[1].At(3, 1).thing, Thing::StairsUp);
}

// A one-way side is open from the cell it leads out of and a wall from the
// cell it leads into; both halves know they belong to a one-way passage.
TEST(LabyrinthParser, ReadsOneWaySides)
{
    struct Case {
        char arrow;
        int fromX, fromY; // the cell the passage leads out of
        Direction out;    // and the way it leads
        int toX, toY;
        Direction back;
    };
    const Case cases[] = {
        {'>', 1, 1, Direction::East, 2, 1, Direction::West},
        {'<', 2, 1, Direction::West, 1, 1, Direction::East},
        {'v', 1, 1, Direction::South, 1, 2, Direction::North},
        {'^', 1, 2, Direction::North, 1, 1, Direction::South},
    };
    for (const Case &c : cases) {
        // An arrow to the east or west stands on a vertical side, between two cells of a row; the
        // other two stand on the horizontal side between two rows. For '>' the grid starts "|.>.|"
        // over "+-+-+", for 'v' it starts "|.|.|" over "+v+-+".
        const bool vertical = c.arrow == '>' || c.arrow == '<';
        const std::string grid = std::string("+-+-+\n|.") + (vertical ? c.arrow : '|') + ".|\n+" +
                                 (vertical ? '-' : c.arrow) + "+-+\n|. .|\n+-+-+\n";
        // The level is copied out because the parsed labyrinth is a temporary that is gone after
        // this statement; a reference into it would dangle.
        const Level level = ParseLabyrinth(OneLevel(grid)).levels[0];
        // `out` and `back` are the two halves of one side, seen from the cells on either side of
        // it.
        const Side &out = SideOf(level.At(c.fromX, c.fromY), c.out);
        const Side &back = SideOf(level.At(c.toX, c.toY), c.back);
        EXPECT_EQ(out.kind, Side::Open) << c.arrow;
        EXPECT_EQ(back.kind, Side::Wall) << c.arrow;
        EXPECT_TRUE(out.oneWay && back.oneWay) << c.arrow;
        // The other sides are as written: plain, not one-way.
        EXPECT_FALSE(level.At(2, 2).west.oneWay) << c.arrow;
        EXPECT_EQ(level.At(2, 2).west.kind, Side::Open) << c.arrow;
    }
}

TEST(LabyrinthParser, AcceptsCrLfBomAndComments)
{
    // The byte order mark stands before a comment, so it has to be skipped for the '#' to count as
    // the start of the line. A carriage return left in place would make the three-character grid
    // lines four long, and a blank line before the level must do no harm.
    const Labyrinth lab = ParseLabyrinth("\xEF\xBB\xBF# comment\r\nnumber 7\r\nname Лаб\r\nstart 0 1 "
                                         "1\r\n\r\nlevel 0\r\n+-+\r\n|R|\r\n+-+\r\n");
    EXPECT_EQ(lab.number, 7);
    EXPECT_EQ(lab.levels[0].At(1, 1).thing, Thing::Loot);
}

// One faulty text. `what` labels the case in a failure message; `error` is searched for as a
// substring, so a case may pin the line number or leave it out.
struct BadCase {
    const char *what;
    std::string text;
    const char *error; // a part of the message
};

TEST(LabyrinthParser, RejectsBadFiles)
{
    // A valid level of one cell, so that the fault a case is about is the one the parser meets.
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
        {"one-way east on a horizontal side", OneLevel("+-+\n|.|\n+>+\n|.|\n+-+\n"),
         "line 7: '>' marks a one-way vertical side; a horizontal side takes 'v' or '^'"},
        {"one-way south on a vertical side", OneLevel("+-+-+\n|.v.|\n+-+-+\n"),
         "'v' marks a one-way horizontal side; a vertical side takes '>' or '<'"},
        {"one-way out of the border", OneLevel("+-+\n|.>\n+-+\n"), "outer border must be wall at column 3"},
        {"one-way into the border", OneLevel("+^+\n|.|\n+-+\n"), "outer border must be wall"},
        {"two one-way sides in a row", OneLevel("+-+-+-+\n|.>.>.|\n+-+-+-+\n"),
         "line 6: cell (2,1) has a second one-way side"},
        {"two one-way sides round a corner", OneLevel("+-+-+\n|.<.|\n+-+v+\n|. .|\n+-+-+\n"),
         "line 7: cell (2,1) has a second one-way side"},
        {"stairs misplaced", kHeader + "level 0\n+-+-+\n|D .|\n+-+-+\nlevel 1\n+-+-+\n|. U|\n+-+-+\n",
         "have no stairs up below them"},
    };
    for (const BadCase &c : cases) {
        // Failures here don't stop the loop, so one run shows every case whose message has
        // changed.
        const std::string error = ErrorOf(c.text);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": got \"" << error << "\"";
    }
}

TEST(LabyrinthParser, RejectsLevelsLargerThanTheSizeClass)
{
    // Builds a level 31 cells wide and one high, a single cell over the small limit. Both strings
    // must end up 2 * 31 + 1 = 63 characters long, or the parser would complain about the line
    // length instead.
    std::string row = "+", cells = "|";
    for (int i = 0; i < 31; ++i) {
        row += "-+";
        // The last cell is closed by the border wall, the others are followed by an open side.
        cells += i == 30 ? ".|" : ". ";
    }
    EXPECT_NE(ErrorOf(OneLevel(row + "\n" + cells + "\n" + row + "\n")).find("larger than 30 x 30"),
              std::string::npos);
    // The same level fits a medium labyrinth.
    EXPECT_NO_THROW(
        ParseLabyrinth("number 7\nname A\nstart 0 1 1\nlevel 0\n" + row + "\n" + cells + "\n" + row + "\n"));
}

// Gives each test a folder of its own for files, made before the test and removed after it.
class LabyrinthFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test's name is part of the path, so tests of this fixture that run at the same time
        // don't share a folder.
        dir = fs::temp_directory_path() /
              ("demo-labs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left; removing a folder that isn't there is no
        // error.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Runs even when an assertion ended the test early.
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string &name, const std::string &text)
    {
        // Binary mode keeps the line ends as given. The stream is a temporary, so the file is
        // closed and complete at the end of the statement, before a test loads it. Writing a name
        // again replaces the file.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    fs::path dir;
};

TEST_F(LabyrinthFolder, LoadsInNumberOrderAndIgnoresOtherFiles)
{
    // The file names sort the opposite way to the numbers, so loading in name order would give 9
    // before 2. The third file would not parse, so it must be passed over rather than reported.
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
        // Both files are valid on their own; the clash is charged to b.txt, the later name, with
        // the first holder of the number after it.
        EXPECT_NE(std::string(e.what()).find("b.txt: number 2 is taken by"), std::string::npos) << e.what();
    }
    // Replaces the second file with one that can't be parsed. One bad file fails the whole load,
    // although a.txt is still good.
    Write("b.txt", "number x\n");
    EXPECT_THROW(LoadLabyrinths(dir), LabyrinthError);
}

TEST_F(LabyrinthFolder, RejectsAnEmptyOrMissingFolder)
{
    // The folder exists here but holds nothing; below it doesn't exist at all. Both must end in a
    // LabyrinthError, since an exception of another type fails the check.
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
        // Collected afresh for each labyrinth, so every bundled file has to hold the full set by
        // itself.
        std::set<int> doors, chests;
        std::set<Thing> things;
        for (const Level &level : lab.levels) {
            for (int y = 1; y <= level.height; ++y)
                for (int x = 1; x <= level.width; ++x) {
                    // A door between two cells is met twice, once from each; the set keeps its
                    // number once.
                    const Cell &c = level.At(x, y);
                    for (const Side *s : {&c.north, &c.south, &c.west, &c.east})
                        if (s->kind == Side::Door)
                            doors.insert(s->door);
                    things.insert(c.thing);
                    if (c.thing == Thing::Chest)
                        chests.insert(c.chest);
                }
        }
        // These are the door numbers the grid can express, with 0 read as 10. Chests have 8 in
        // addition.
        EXPECT_EQ(doors, (std::set<int>{2, 3, 4, 5, 6, 7, 10})) << lab.name;
        EXPECT_EQ(chests, (std::set<int>{2, 3, 4, 5, 6, 7, 8, 10})) << lab.name;
        // The count includes the value of a plain cell as well as the things with a letter or
        // digit.
        EXPECT_EQ(things.size(), 9u) << lab.name;
        // The greatest width and height allowed for this number. A labyrinth counts below only if
        // its first level uses the full width, and the `or` keeps a match found earlier in the
        // loop.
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
    const std::string good = kHeader + "level 0\n+-+-+-+\n|. T0D|\n+5+7+v+\n|F 8 M|\n+-+-+-+\n"
                                       "level 1\n+-+-+-+\n|. E U|\n+-+-+-+\n";
    // Mostly characters that mean something to the parser, so that many changes get past the first
    // checks. Q is no valid cell, and the last byte is the first half of a two-byte UTF-8
    // character, which leaves broken text.
    const std::string alphabet = "+-| .\n#0123456789<>v^DUETFMRQlevlnumbrstart\r\xD0";
    // A fixed seed and plain remainders give the same 3000 texts on every run, so the round number
    // in a failure is enough to find it again.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string text = good;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // The position may equal the length, one past the last character. That is valid for
            // inserting at the end, while overwriting and erasing skip it.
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
            // A text that still parses is fine too, but it must have at least one level, as "no
            // levels" is an error.
            const Labyrinth lab = ParseLabyrinth(text);
            EXPECT_FALSE(lab.levels.empty());
        } catch (const LabyrinthError &) {
        } catch (const std::exception &e) {
            ADD_FAILURE() << "round " << round << ": " << e.what() << "\n" << text;
        }
    }
}

} // namespace

namespace
{

// A place of the demo game: level, x, y.
struct At {
    // Levels count from 0, x and y from 1, as in the labyrinth files.
    int level, x, y;
};

constexpr Direction kDirections[] = {Direction::West, Direction::East, Direction::North, Direction::South};

// Each comparison counts as 0 or 1, so one coordinate changes by one; y grows to the south. From
// (3,2) north gives (3,1). The result may lie outside the level, so callers check it before use.
At Step(At a, Direction d)
{
    return {a.level, a.x + (d == Direction::East) - (d == Direction::West),
            a.y + (d == Direction::South) - (d == Direction::North)};
}

// South leaves the switch and takes the return at the end, so every path returns a value.
Direction Opposite(Direction d)
{
    switch (d) {
    case Direction::West:
        return Direction::East;
    case Direction::East:
        return Direction::West;
    case Direction::North:
        return Direction::South;
    case Direction::South:
        break;
    }
    return Direction::North;
}

// Judges one half of a side, the one facing the walker. A one-way side needs no case of its own:
// its half is open at the way out and a wall at the other end. With `doors` set any door can be
// passed, whatever its number.
bool Passes(const Side &side, bool doors)
{
    return side.kind == Side::Open || (doors && side.kind == Side::Door);
}

// Steps of the demo game between `from` and every place: forward (from there)
// or backward (to there), by the sides and the stairs the game lets one take.
class Steps
{
public:
    // A breadth-first search: places are taken from the queue in order of distance, so the first
    // number a place gets is its least number of steps. A place still at -1 can't be reached.
    Steps(const Labyrinth &lab, At from, bool forward, bool doors) : m_lab(lab)
    {
        for (const Level &l : lab.levels)
            m_steps.emplace_back(l.cells.size(), -1);
        std::deque<At> queue{from};
        Set(from, 0);
        while (!queue.empty()) {
            const At a = queue.front();
            queue.pop_front();
            const int next = Get(a) + 1;
            const Level &level = lab.levels[a.level];
            for (Direction d : kDirections) {
                const At b = Step(a, d);
                // The bounds come first, because looking up a place outside the level would index
                // wrongly. A place that has its number already is left alone.
                if (!level.Contains(b.x, b.y) || Get(b) >= 0)
                    continue;
                // Backward, the walker would move from b to a, so b's half of the side decides.
                // With "|.>.|", searching backward from (2,1) tests the east half of (1,1), which
                // is open, and gives it 1 step; searching forward from (2,1) meets a wall.
                const Side &side =
                    forward ? SideOf(level.At(a.x, a.y), d) : SideOf(level.At(b.x, b.y), Opposite(d));
                if (Passes(side, doors)) {
                    // The number is set on queueing, not on leaving the queue, so no place is
                    // queued twice.
                    Set(b, next);
                    queue.push_back(b);
                }
            }
            // Stairs join equal x and y on neighbouring levels and cost one step like a side.
            for (int dl : {1, -1}) {
                const At b{a.level + dl, a.x, a.y};
                if (b.level < 0 || b.level >= static_cast<int>(lab.levels.size()) || Get(b) >= 0)
                    continue;
                // Forward: this cell's stairs lead there; backward: that cell's stairs lead here.
                const Thing t = forward ? level.At(a.x, a.y).thing : lab.levels[b.level].At(b.x, b.y).thing;
                // Level numbers grow downward. Forward, reaching the deeper level needs stairs
                // down in this cell. Backward, a walker on the deeper level comes up to here, so
                // that cell needs stairs up; from the level above, stairs down.
                const Thing wanted = (dl == 1) == forward ? Thing::StairsDown : Thing::StairsUp;
                if (t == wanted) {
                    Set(b, next);
                    queue.push_back(b);
                }
            }
        }
    }
    // The number of steps, or -1 if there is no way. The place must lie inside the labyrinth.
    int Get(At a) const { return m_steps[a.level][Index(a)]; }

private:
    std::size_t Index(At a) const
    {
        // Cells are stored row by row while x and y start at 1: at width 100, (1,1) is 0 and (1,2)
        // is 100.
        return static_cast<std::size_t>((a.y - 1) * m_lab.levels[a.level].width + (a.x - 1));
    }
    void Set(At a, int n) { m_steps[a.level][Index(a)] = n; }
    // A reference, so the labyrinth must outlive this object.
    const Labyrinth &m_lab;
    std::vector<std::vector<int>> m_steps;
};

// Reads the bytes unchanged, so that texts can be compared exactly. A file that can't be opened
// gives an empty string, which the parser then rejects.
std::string ReadText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const fs::path kLargeFile = fs::path(TROP_DEMO_DIR) / "labyrinths" / "large.txt";

// What the large labyrinth promises, for the bundled file and for any seed.
void ExpectLargeLabyrinth(const Labyrinth &lab, const std::string &what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(lab.number, 14);
    EXPECT_EQ(lab.name, "Лагденойский Лес");
    EXPECT_EQ(GridSideFor(lab.number), 100);
    // An assertion in a helper leaves only the helper, not the test that called it. The search
    // from the exits below relies on this count, as it looks two levels above the deepest.
    ASSERT_GE(lab.levels.size(), 4u);
    const int deepest = static_cast<int>(lab.levels.size()) - 1;
    const At start{lab.startLevel, lab.startX, lab.startY};
    // Both searches pass doors, so a cell behind a door counts as reached. The second runs
    // backward and tells whether the start can be reached from a cell; one-way sides can make the
    // two answers differ.
    const Steps fromStart(lab, start, true, true);
    const Steps toStart(lab, start, false, true);
    std::vector<At> exits;
    for (int l = 0; l <= deepest; ++l) {
        const Level &level = lab.levels[l];
        // The loops below use 100 as a fixed bound, so a smaller level must stop the check here.
        ASSERT_EQ(level.width, 100) << "level " << l;
        ASSERT_EQ(level.height, 100) << "level " << l;
        int oneWays = 0, deadEnds = 0, passages = 0, unreachable = 0, stuck = 0;
        int longestRun = 0;
        for (int y = 1; y <= 100; ++y) {
            int run = 0;
            for (int x = 1; x <= 100; ++x) {
                const Cell &c = level.At(x, y);
                int ways = 0;
                for (Direction d : kDirections)
                    ways += SideOf(c, d).kind != Side::Wall;
                // One way out makes a dead end, unless the cell has stairs, which lead on to
                // another level.
                deadEnds += ways == 1 && c.thing != Thing::StairsDown && c.thing != Thing::StairsUp;
                // Counted at the open half alone, so each one-way passage adds one, whichever way
                // it points.
                oneWays += c.east.oneWay && c.east.kind == Side::Open;
                oneWays += c.south.oneWay && c.south.kind == Side::Open;
                oneWays += c.west.oneWay && c.west.kind == Side::Open;
                oneWays += c.north.oneWay && c.north.kind == Side::Open;
                // Looks east and south only, so a side shared by two cells is counted once. A
                // passage open just to the west or north shows a wall here and is left out, so the
                // number can be too low but not too high.
                passages += (x < 100 && c.east.kind != Side::Wall) + (y < 100 && c.south.kind != Side::Wall);
                // Length of the row of cells joined by open sides that ends here. A wall or a door
                // to the west starts again at 1; three cells in a line with nothing between them
                // give 3.
                run = c.west.kind == Side::Open ? run + 1 : 1;
                longestRun = std::max(longestRun, run);
                unreachable += fromStart.Get({l, x, y}) < 0;
                stuck += toStart.Get({l, x, y}) < 0;
                if (c.thing == Thing::Exit)
                    exits.push_back({l, x, y});
            }
        }
        EXPECT_GE(oneWays, 10) << "level " << l;
        EXPECT_GE(deadEnds, 100) << "level " << l;
        EXPECT_GE(longestRun, 15) << "level " << l << ": no long east-west corridor";
        // A level without loops is a tree: 9999 passages for 10000 cells.
        EXPECT_GE(passages, 10000 + 100) << "level " << l << ": too few loops";
        // Every cell is reached from the start, over the stairs, and leads back.
        EXPECT_EQ(unreachable, 0) << "level " << l;
        EXPECT_EQ(stuck, 0) << "level " << l;
    }
    ASSERT_FALSE(exits.empty());
    for (const At &e : exits)
        EXPECT_EQ(e.level, deepest) << "an exit at level " << e.level << " (" << e.x << "," << e.y << ")";
    // Some place two levels above the exit's is at most 40 steps from an exit
    // without doors: a route across three levels can be walked in one go.
    int nearest = -1;
    for (const At &e : exits) {
        // One backward search from an exit gives the steps to it from everywhere, in place of a
        // search from each of the 10000 cells. Doors are closed this time.
        const Steps toExit(lab, e, false, false);
        for (int y = 1; y <= 100; ++y)
            for (int x = 1; x <= 100; ++x) {
                const int n = toExit.Get({deepest - 2, x, y});
                // Places without a way have -1 and must not win as the smallest number.
                if (n >= 0 && (nearest < 0 || n < nearest))
                    nearest = n;
            }
    }
    // Needed beside the upper limit: if no place had a way, -1 would pass that one.
    EXPECT_GE(nearest, 0);
    EXPECT_LE(nearest, 40);
}

TEST(LargeLabyrinth, TheBundledFileKeepsItsPromises)
{
    const Labyrinth lab = ParseLabyrinth(ReadText(kLargeFile));
    ExpectLargeLabyrinth(lab, kLargeFile.string());
    // The entry hall that the walk through the demo game takes.
    const Level &l0 = lab.levels[0];
    EXPECT_EQ(l0.At(3, 1).thing, Thing::Trap);
    EXPECT_EQ(l0.At(4, 1).thing, Thing::Flag);
    // Open from (6,1) but a wall from (7,1): a one-way passage east, which the written maps are
    // checked for again further down.
    EXPECT_EQ(l0.At(6, 1).east.kind, Side::Open);
    EXPECT_EQ(l0.At(7, 1).west.kind, Side::Wall);
    EXPECT_EQ(l0.At(9, 1).east.door, 2);
    // It is one of the bundled labyrinths the demo game loads.
    const auto labs = LoadLabyrinths(kLargeFile.parent_path());
    EXPECT_TRUE(std::any_of(labs.begin(), labs.end(), [](const Labyrinth &l) { return l.number == 14; }));
}

TEST(LargeLabyrinth, TheGeneratorRepeatsItselfForASeed)
{
    // The bundled file must match the generator byte for byte, so a change to the generator means
    // writing the file again. Comparing inside EXPECT_TRUE keeps both long texts out of the
    // failure output.
    EXPECT_TRUE(MakeLargeLabyrinth(kLargeLabyrinthSeed) == ReadText(kLargeFile))
        << "demo/labyrinths/large.txt is not what tropinets-demo-makelarge writes";
    const std::string other = MakeLargeLabyrinth(2024);
    // A second call with the same seed must not depend on anything left from earlier calls.
    EXPECT_EQ(other, MakeLargeLabyrinth(2024));
    EXPECT_NE(other, MakeLargeLabyrinth(kLargeLabyrinthSeed));
    ExpectLargeLabyrinth(ParseLabyrinth(other), "seed 2024");
}

// The truth map: what the scanner would have recorded with every cell seen.
TEST(TruthMap, HoldsTheSidesAndThingsAsTheCellsShowThem)
{
    // The grid has '>' from (1,1) to (2,1) and '^' from (3,2) to (3,1), doors 3 and 10, and chests
    // 4 and 8. The second level is smaller than the first.
    const Labyrinth lab = ParseLabyrinth("number 14\nname Лаб\nstart 0 1 1\n"
                                         "level 0\n+-+-+-+\n|T>D 4|\n+3+-+^+\n|M08 R|\n+-+-+-+\n"
                                         "level 1\n+-+-+\n|E U|\n+-+-+\n");
    auto model = std::make_unique<MapModel>();
    // Level 0 is 3 x 2 here, so this mark lies outside it and shows whether filling the map
    // touches more than the labyrinth's own cells.
    model->CellAt(5, 5, 0, 14)->Mark = mark::Flag; // outside the levels: kept
    FillTruthMap(lab, *model);
    struct Expected {
        int level, x, y;
        int north, south, west, east;
        char mark;
    };
    // One-way sides appear as their two halves: (1,1) is open to the east while (2,1) has a wall
    // to the west. Likewise (3,2) is open to the north and (3,1) walled to the south.
    const Expected cells[] = {
        {0, 1, 1, sideWall, sideDoor3, sideWall, sideOpen, mark::Trap},
        {0, 2, 1, sideWall, sideWall, sideWall, sideOpen, mark::Down},
        {0, 3, 1, sideWall, sideWall, sideOpen, sideWall, mark::ChestBlue},
        {0, 3, 2, sideOpen, sideWall, sideOpen, sideWall, mark::Loot},
        {0, 2, 2, sideWall, sideWall, sideDoor10, sideOpen, mark::Nothing}, // a chest with lock 8
        {0, 1, 2, sideDoor3, sideWall, sideWall, sideDoor10, mark::Monster},
        {1, 1, 1, sideWall, sideWall, sideWall, sideOpen, mark::Exit},
        {1, 2, 1, sideWall, sideWall, sideOpen, sideWall, mark::Up},
    };
    for (const Expected &e : cells) {
        // The map takes x and y before the level, and the labyrinth number last, unlike the order
        // in the table.
        const TMapCell *c = model->CellAt(e.x, e.y, e.level, 14);
        const std::string where =
            "L" + std::to_string(e.level) + " (" + std::to_string(e.x) + "," + std::to_string(e.y) + ")";
        EXPECT_EQ(c->North, e.north) << where;
        EXPECT_EQ(c->South, e.south) << where;
        EXPECT_EQ(c->West, e.west) << where;
        EXPECT_EQ(c->East, e.east) << where;
        EXPECT_EQ(c->Explored, 1) << where;
        EXPECT_EQ(c->Mark, e.mark) << where;
    }
    EXPECT_EQ(model->CellAt(5, 5, 0, 14)->Mark, mark::Flag);
    // The labyrinth has no level 2, so its cells on the map must stay unexplored.
    EXPECT_EQ(model->CellAt(1, 1, 2, 14)->Explored, 0);
}

TEST_F(LabyrinthFolder, TruthMapsAreWrittenIntoAFolderWithoutMaps)
{
    const Labyrinth lab = ParseLabyrinth(ReadText(kLargeFile));
    const fs::path maps = dir / "maps";
    WriteTruthMaps(lab, maps);
    auto read = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*read, maps)));
    auto expected = std::make_unique<MapModel>();
    FillTruthMap(lab, *expected);
    EXPECT_TRUE(MapFileImage(*read, MapFile::Large) == MapFileImage(*expected, MapFile::Large));
    EXPECT_EQ(read->CellAt(6, 1, 0, 14)->East, sideOpen);
    EXPECT_EQ(read->CellAt(7, 1, 0, 14)->West, sideWall);
    for (MapFile file : AllMapFiles)
        EXPECT_EQ(fs::file_size(maps / MapFileName(file)), MapFileRecordSize(file)) << MapFileName(file);

    // A second time the folder holds maps: nothing is overwritten.
    const std::string before = ReadText(maps / "map3.map");
    try {
        WriteTruthMaps(ParseLabyrinth(kHeader + "level 0\n+-+\n|.|\n+-+\n"), maps);
        ADD_FAILURE() << "maps were written over";
    } catch (const LabyrinthError &e) {
        EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(ReadText(maps / "map3.map") == before);
}

} // namespace
