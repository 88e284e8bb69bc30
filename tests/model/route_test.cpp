// Routes: the searches of the case folders under tests/data/model/route, and
// the rules that keep a route shown while the player walks.
#include "model/route.h"

#include "support/leveltext.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace
{

namespace fs = std::filesystem;

// Writes a search result in the notation of case.txt, with single spaces between the steps: the
// moves 2, StairsDownStep, 4 become "2 d 4". No route gives "none" and a route without moves gives
// an empty string, so a case can tell the two apart.
std::string Moves(const std::optional<MapRoute> &route)
{
    if (!route)
        return "none";
    std::string text;
    for (int m : route->moves)
        text += (text.empty() ? "" : " ") + (m == StairsDownStep ? std::string("d")
                                             : m == StairsUpStep ? std::string("u")
                                                                 : std::to_string(m));
    return text;
}

// "exit", "stairs", "unexplored", "X,Y" (on the start's level) or "X,Y,LEVEL".
RouteTarget TargetOf(const std::string &word, int startLevel)
{
    if (word == "exit")
        return {RouteTargetKind::Exit};
    if (word == "stairs")
        return {RouteTargetKind::Stairs};
    if (word == "unexplored")
        return {RouteTargetKind::Unexplored};
    // The level starts as the start's level, so a word with two numbers keeps it and a third
    // number replaces it.
    RouteTarget cell{RouteTargetKind::Cell, 0, 0, startLevel};
    char comma = 0;
    std::istringstream in(word);
    if (!(in >> cell.x >> comma >> cell.y) || comma != ',')
        throw std::runtime_error("no such target: " + word);
    // A failed read here means the word ended after the second number, which is fine. If something
    // does follow, it must be a comma and a level: "3,4,1" gives level 1, while "3,4x" throws.
    if (in >> comma && (comma != ',' || !(in >> cell.level)))
        throw std::runtime_error("no such target: " + word);
    return cell;
}

// Each folder holds a map in level.txt and its searches in case.txt. The lines are taken in order:
// "start" sets the place for the "find" lines after it, up to the next "start". A line such as
// "find exit --doors -> 2 d 4" runs one search and compares its moves with the words after the
// arrow.
TEST(Route, CaseFolders)
{
    const auto cases = leveltext::CaseFolders(fs::path(TROP_MODEL_DATA) / "route");
    // Without a lower bound an empty folder list would skip the loop and the test would pass with
    // nothing searched.
    ASSERT_GE(cases.size(), 6u);
    for (const fs::path &dir : cases) {
        SCOPED_TRACE(dir.filename().string());
        // A new model for each folder, so that no cell of an earlier map can open a way in this
        // one.
        auto model = std::make_unique<MapModel>();
        leveltext::Read(leveltext::ReadFile(dir / "level.txt"), *model);
        std::istringstream lines(leveltext::ReadFile(dir / "case.txt"));
        std::string line;
        MapPlace start;
        int searches = 0;
        while (std::getline(lines, line)) {
            std::istringstream in(line);
            std::string word;
            // Blank lines and lines starting with # are skipped. Looking at word[0] is fine here,
            // because a successful read leaves at least one character.
            if (!(in >> word) || word[0] == '#')
                continue;
            if (word == "start") {
                ASSERT_TRUE(in >> start.labyrinth >> start.level >> start.x >> start.y) << line;
                continue;
            }
            ASSERT_EQ(word, "find") << line;
            const std::size_t arrow = line.find("->");
            ASSERT_NE(arrow, std::string::npos) << line;
            std::istringstream query(line.substr(0, arrow));
            std::string target;
            // The query is read from the start of the line again, so the first word is "find" once
            // more and is overwritten later; only the second one is the target.
            query >> word >> target;
            bool doors = false;
            while (query >> word)
                doors = doors || word == "--doors";
            // The + 2 steps over the two characters of the arrow. The words are then joined again
            // with single spaces, as Moves does, so spacing in the case file does not matter.
            std::istringstream expected(line.substr(arrow + 2));
            std::string want;
            while (expected >> word)
                want += (want.empty() ? "" : " ") + word;
            EXPECT_EQ(Moves(FindRoute(*model, start, TargetOf(target, start.level), doors)), want) << line;
            ++searches;
        }
        // A case.txt without a single "find" line fails instead of passing unnoticed.
        EXPECT_GT(searches, 0);
    }
}

// The four numbers after a cell are its north, south, west and east sides. The only way goes south
// from (1,1) to (1,2), then east to (2,2), so two moves give three cells, the start included.
TEST(Route, CellsFollowTheMoves)
{
    auto model = std::make_unique<MapModel>();
    leveltext::Read("labyrinth 1\n1,1  0 1 0 0  1 n\n1,2  1 0 0 1  1 n\n2,2  0 0 1 0  1 E\n", *model);
    const auto route = FindRoute(*model, {1, 0, 1, 1}, {RouteTargetKind::Exit}, false);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->labyrinth, 1);
    EXPECT_EQ(route->cells, (std::vector<MapCoord>{{1, 1}, {1, 2}, {2, 2}}));
    EXPECT_EQ(route->end(), (MapCoord{2, 2}));
    EXPECT_EQ(route->StairsSteps(), 0);
}

// A stairs step is a move like the others, but it keeps x and y and changes the level: (2,1,3) is
// followed by (2,1,4). Move 2 goes east and move 4 south, so four moves, two of them stairs, give
// five cells.
TEST(Route, CellsFollowTheStairs)
{
    auto model = std::make_unique<MapModel>();
    leveltext::Read("labyrinth 1\nlevel 3\n1,1  0 0 0 1  1 n\n2,1  0 0 1 0  1 d\n"
                    "level 4\n2,1  0 1 0 0  1 u\n2,2  1 0 0 0  1 d\nlevel 5\n2,2  0 0 0 0  1 E\n",
                    *model);
    const auto route = FindRoute(*model, {1, 3, 1, 1}, {RouteTargetKind::Exit}, false);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->moves, (std::vector<int>{2, StairsDownStep, 4, StairsDownStep}));
    EXPECT_EQ(route->cells, (std::vector<MapCoord>{{1, 1, 3}, {2, 1, 3}, {2, 1, 4}, {2, 2, 4}, {2, 2, 5}}));
    EXPECT_EQ(route->StairsSteps(), 2);
}

// The doors flag matters only for codes that are neither wall nor open. Such a code counts as a
// door even without a name here, as 200 shows: closed with doors off, open with doors on.
TEST(Route, SideRule)
{
    const struct {
        std::uint8_t code;
        bool doors;
        Passage expected;
    } cases[] = {
        {sideWall, false, Passage::Wall},         {sideWall, true, Passage::Wall},
        {sideOpen, false, Passage::Open},         {sideOpen, true, Passage::Open},
        {sideDoor10, false, Passage::ClosedDoor}, {sideDoor7, true, Passage::Open},
        {200, false, Passage::ClosedDoor},        {200, true, Passage::Open},
    };
    // The code is printed as an int, since a std::uint8_t would go to the stream as a character.
    for (const auto &c : cases)
        EXPECT_EQ(PassageThrough(c.code, c.doors), c.expected) << int(c.code) << " doors " << c.doors;
}

// An unexplored cell is on the frontier when an explored neighbour has a passage towards it. The
// neighbour's side decides: (2,1) has an open south side, but the north side of (2,2) is a wall,
// so it does not count.
TEST(Route, Frontier)
{
    auto model = std::make_unique<MapModel>();
    // (2,2) explored: open west, a door east, a wall north, open south that
    // leads out of nothing (the cell below it is explored itself).
    leveltext::Read("labyrinth 1\n"
                    "2,2  0 1 1 4  1 n\n"
                    "2,3  1 0 0 0  1 n\n"
                    "2,1  0 1 0 0  0 E\n",
                    *model);
    const struct {
        int x, y;
        bool doors;
        bool expected;
    } cases[] = {
        {1, 2, false, true},  // west of an open side
        {3, 2, false, false}, // behind a door, doors off
        {3, 2, true, true},   // behind a door, doors on
        {2, 1, true, false},  // behind a wall; its own open south side does not count
        {2, 3, true, false},  // explored
        {5, 5, true, false},  // far away
        {31, 1, true, false}, // outside the grid
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsFrontier(*model, 1, 0, c.x, c.y, c.doors), c.expected) << c.x << "," << c.y;
}

// The word follows the last digit, except that 11 to 14 take the form of 5, and that is judged by
// the last two digits: 111 gives "шагов", 101 gives "шаг".
TEST(Route, LengthTextTakesTheRussianPlural)
{
    const struct {
        int moves;
        const char *text;
    } cases[] = {
        {0, "Путь: 0 шагов"}, {1, "Путь: 1 шаг"},     {2, "Путь: 2 шага"},      {4, "Путь: 4 шага"},
        {5, "Путь: 5 шагов"}, {11, "Путь: 11 шагов"}, {12, "Путь: 12 шагов"},   {14, "Путь: 14 шагов"},
        {21, "Путь: 21 шаг"}, {22, "Путь: 22 шага"},  {111, "Путь: 111 шагов"}, {101, "Путь: 101 шаг"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RouteLengthText(c.moves), c.text);
    // The stairs part is added only when there are stairs; a count of 0 leaves the plain text.
    EXPECT_EQ(RouteLengthText(22, 1), "Путь: 22 шага, лестниц: 1");
    EXPECT_EQ(RouteLengthText(5, 0), "Путь: 5 шагов");
}

// The number passed in is the level the player is on, and the text names the next one: from 4,
// down leads to 5 and up to 3.
TEST(Route, StairsStepText)
{
    EXPECT_EQ(StairsStepText(StairsDownStep, 4), "Лестница вниз: перейдите на уровень 5");
    EXPECT_EQ(StairsStepText(StairsUpStep, 4), "Лестница вверх: перейдите на уровень 3");
}

// A corridor along row 1 of labyrinth 1 from (1,1) to (5,1), the exit at
// (5,1); the player at (1,1) of level 0, which is shown.
class RouteKeeperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        leveltext::Read("labyrinth 1\nlevel 0\n"
                        "1,1  0 0 0 1  1 n\n2,1  0 0 1 1  1 n\n3,1  0 0 1 1  1 n\n"
                        "4,1  0 0 1 4  1 n\n5,1  0 0 4 0  1 E\n",
                        *model);
        model->CurLabyrinth = 1;
        Place(0, 1, 1);
    }
    void Place(int level, int x, int y)
    {
        model->PlayerLevel = level;
        model->CurX = x;
        model->CurY = y;
    }

    // GoogleTest builds a new fixture for each test, so each starts with its own map and a keeper
    // that holds no route.
    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();
    RouteKeeper keeper;
};

TEST_F(RouteKeeperTest, FollowsThePlayerUntilTheEnd)
{
    using O = RouteKeeper::Outcome;
    EXPECT_EQ(keeper.Request(*model, {RouteTargetKind::Exit}, true), O::Shown);
    EXPECT_EQ(keeper.lastMoves(), 4);
    EXPECT_EQ(keeper.NextMove(), 2);
    Place(0, 2, 1);
    EXPECT_EQ(keeper.PlayerMoved(*model, true), O::Shown);
    EXPECT_EQ(keeper.lastMoves(), 3);
    // An ASSERT, because the next line reads through the route and must not run without one.
    ASSERT_TRUE(keeper.route());
    EXPECT_EQ(keeper.route()->cells.front(), (MapCoord{2, 1}));
    // Off the way and back: searched again from wherever the player is.
    Place(0, 1, 1);
    EXPECT_EQ(keeper.PlayerMoved(*model, true), O::Shown);
    EXPECT_EQ(keeper.lastMoves(), 4);
    Place(0, 5, 1);
    EXPECT_EQ(keeper.PlayerMoved(*model, true), O::Reached);
    EXPECT_FALSE(keeper.route());
    EXPECT_FALSE(keeper.NextMove());
    // Nothing is kept, so a later move says nothing.
    Place(0, 4, 1);
    EXPECT_EQ(keeper.PlayerMoved(*model, true), O::Nothing);
}

TEST_F(RouteKeeperTest, ANearestKindIsLookedForAgainAndAChosenCellKept)
{
    using O = RouteKeeper::Outcome;
    // A second exit at (2,1) becomes known: the nearest is now that one.
    ASSERT_EQ(keeper.Request(*model, {RouteTargetKind::Exit}, true), O::Shown);
    // Marks (3,1) on level 0 as an exit. From (2,1) it is one move away, against three to (5,1),
    // so the next search by kind must end there.
    model->CellAt(3, 1, 0, 1)->Mark = mark::Exit;
    Place(0, 2, 1);
    EXPECT_EQ(keeper.PlayerMoved(*model, true), O::Shown);
    EXPECT_EQ(keeper.route()->end(), (MapCoord{3, 1}));
    // A chosen cell stays the target.
    ASSERT_EQ(keeper.Request(*model, {RouteTargetKind::Cell, 5, 1}, true), O::Shown);
    // The player now stands on the nearer exit itself, yet the route goes on to (5,1), because the
    // target is a cell and not a kind.
    Place(0, 3, 1);
    EXPECT_EQ(keeper.PlayerMoved(*model, true), O::Shown);
    EXPECT_EQ(keeper.route()->end(), (MapCoord{5, 1}));
}

TEST_F(RouteKeeperTest, DoorsOffLeaveNoWayAndTheRouteGoes)
{
    using O = RouteKeeper::Outcome;
    ASSERT_EQ(keeper.Request(*model, {RouteTargetKind::Exit}, true), O::Shown);
    // The corridor's only way to the exit passes the door, so the search that follows the new
    // setting fails.
    EXPECT_EQ(keeper.DoorsChanged(*model, false), O::NotFound);
    EXPECT_FALSE(keeper.route());
    // Nothing is asked for any more: doors back on bring nothing back.
    EXPECT_EQ(keeper.DoorsChanged(*model, true), O::Nothing);
    EXPECT_EQ(keeper.Request(*model, {RouteTargetKind::Exit}, false), O::NotFound);
}

TEST_F(RouteKeeperTest, AnotherLabyrinthRemovesIt)
{
    using O = RouteKeeper::Outcome;
    ASSERT_EQ(keeper.Request(*model, {RouteTargetKind::Exit}, true), O::Shown);
    model->CurLabyrinth = 2;
    EXPECT_EQ(keeper.PlayerMoved(*model, true), O::Removed);
    EXPECT_FALSE(keeper.route());

    model->CurLabyrinth = 1;
    ASSERT_EQ(keeper.Request(*model, {RouteTargetKind::Exit}, true), O::Shown);
    EXPECT_EQ(keeper.Remove(), O::Removed);
    // The first call dropped the route, so the second has nothing to remove and says so.
    EXPECT_EQ(keeper.Remove(), O::Nothing);
}

// Stairs down at (1,1) of level 0 lead to an exit one move south on level 1,
// nearer than the corridor's. The player takes the stairs by the game's link.
// The level shown is the view's: the route, on the map alone, never sees it.
TEST_F(RouteKeeperTest, GoesOnOverTheStairsWhateverLevelIsShown)
{
    using O = RouteKeeper::Outcome;
    leveltext::Read("labyrinth 1\nlevel 0\n1,1  0 0 0 1  1 d\nlevel 1\n"
                    "1,1  0 1 0 0  1 u\n1,2  1 0 0 0  1 E\n",
                    *model);
    ASSERT_EQ(keeper.Request(*model, {RouteTargetKind::Exit}, true), O::Shown);
    EXPECT_EQ(keeper.lastMoves(), 2);
    EXPECT_EQ(keeper.lastStairs(), 1);
    EXPECT_EQ(keeper.NextMove(), StairsDownStep);
    EXPECT_EQ(keeper.route()->end(), (MapCoord{1, 2, 1}));

    Place(1, 1, 1);
    EXPECT_EQ(keeper.PlayerMoved(*model, true), O::Shown);
    EXPECT_EQ(keeper.lastMoves(), 1);
    EXPECT_EQ(keeper.lastStairs(), 0);
    EXPECT_EQ(keeper.NextMove(), 4);
    Place(1, 1, 2);
    EXPECT_EQ(keeper.PlayerMoved(*model, true), O::Reached);

    // A chosen cell of the level shown, which is not the player's.
    Place(1, 1, 1);
    ASSERT_EQ(keeper.Request(*model, {RouteTargetKind::Cell, 3, 1, 0}, true), O::Shown);
    EXPECT_EQ(keeper.lastMoves(), 3);
    EXPECT_EQ(keeper.lastStairs(), 1);
    EXPECT_EQ(keeper.route()->moves, (std::vector<int>{StairsUpStep, 2, 2}));
}

// Shown does not promise a route: with the player already on the target it comes with 0 moves and
// no route kept, so a caller must check route() before using it.
TEST_F(RouteKeeperTest, StandingOnTheTargetShowsNoRoute)
{
    Place(0, 5, 1);
    EXPECT_EQ(keeper.Request(*model, {RouteTargetKind::Exit}, true), RouteKeeper::Outcome::Shown);
    EXPECT_EQ(keeper.lastMoves(), 0);
    EXPECT_FALSE(keeper.route());
}

} // namespace
