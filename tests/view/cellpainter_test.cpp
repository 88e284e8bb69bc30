#include "view/cellpainter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Ops = std::vector<std::string>;

// The black square of an explored cell at rect {20, 40, 35, 55}.
const Ops Square = {"width 1", "brush 0,0,0", "pen 0,0,0", "rect 20,40,35,55"};

Ops Concat(std::initializer_list<Ops> parts)
{
    Ops all;
    for (const Ops &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Ops Line(const char *color, int width, const char *from, const char *to)
{
    return {std::string("pen ") + color, "width " + std::to_string(width), std::string("move ") + from,
            std::string("line ") + to};
}

const Ops NorthWall = Line("206,206,0", 2, "20,40", "35,40");
const Ops SouthWall = Line("206,206,0", 2, "20,55", "35,55");
const Ops WestWall = Line("206,206,0", 2, "20,40", "20,55");
const Ops EastWall = Line("206,206,0", 2, "35,40", "35,55");

struct Case {
    const char *name;
    TMapCell cell;
    int curX = 0;
    int curY = 0;
    int labyrinth = 1;
    bool fixed = false;
    Ops expected;
};

// Grid cell (4, 3) of labyrinth 1, level 2, drawn into {20, 40, 35, 55}.
const Case Cases[] = {
    {"unexplored and empty", {0, 0, 0, 0, 0, 'n'}, 0, 0, 1, false, {}},
    {"unexplored with byte 0 mark", {0, 0, 0, 0, 0, 0}, 0, 0, 1, false, {}},
    {"unexplored trap", {0, 0, 0, 0, 0, 'L'}, 0, 0, 1, false, {"picture 4 20,40"}},
    {"all walls",
     {0, 0, 0, 0, 1, 'n'},
     0,
     0,
     1,
     false,
     Concat({Square, NorthWall, SouthWall, WestWall, EastWall})},
    {"all open", {1, 1, 1, 1, 1, 'n'}, 0, 0, 1, false, Square},
    {"red door east, others open",
     {1, 1, 1, sideDoor2, 1, 'n'},
     0,
     0,
     1,
     false,
     Concat({Square, Line("255,0,0", 3, "35,40", "35,55")})},
    {"white doors 10 and 5",
     {sideDoor10, sideDoor5, 1, 1, 1, 0},
     0,
     0,
     1,
     false,
     Concat({Square, Line("255,255,255", 3, "20,40", "35,40"), Line("255,255,255", 3, "20,55", "35,55")})},
    {"doors 4, 3, 6, 7 in side order",
     {sideDoor4, sideDoor3, sideDoor6, sideDoor7, 1, 'n'},
     0,
     0,
     1,
     false,
     Concat({Square, Line("157,206,255", 3, "20,40", "35,40"), Line("0,255,0", 3, "20,55", "35,55"),
             Line("236,118,0", 3, "20,40", "20,55"), Line("255,255,128", 3, "35,40", "35,55")})},
    {"unknown side byte reads as a door",
     {200, 1, 1, 1, 1, 'n'},
     0,
     0,
     1,
     false,
     Concat({Square, Line("255,255,128", 3, "20,40", "35,40")})},
    {"explored exit over its lines",
     {1, 0, 1, 1, 1, 'E'},
     0,
     0,
     1,
     false,
     Concat({Square, SouthWall, {"picture 0 20,40"}})},
    {"explored with unknown mark", {1, 1, 1, 1, 1, 'Z'}, 0, 0, 1, false, Square},
    {"player on an explored chest",
     {1, 1, 1, 1, 1, '6'},
     4,
     3,
     1,
     false,
     Concat({Square, {"picture 13 20,40", "picture 7 20,40"}})},
    {"player on an unexplored cell", {0, 0, 0, 0, 0, 'n'}, 4, 3, 1, false, {"picture 7 20,40"}},
    {"player elsewhere", {0, 0, 0, 0, 0, 'n'}, 4, 4, 1, false, {}},
    {"labyrinth outside 1..20 paints only the player",
     {1, 1, 1, 1, 1, 'E'},
     4,
     3,
     21,
     false,
     {"picture 7 20,40"}},
    {"labyrinth outside 1..20 without the player", {1, 1, 1, 1, 1, 'E'}, 0, 0, 0, false, {}},
    {"header cell", {1, 1, 1, 1, 1, 'E'}, 0, 0, 1, true, {}},
};

class CellPainter : public ::testing::Test
{
protected:
    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();
};

TEST_F(CellPainter, CasesTable)
{
    for (const Case &c : Cases) {
        MapModel &m = *model;
        m.CurLevel = 2;
        m.PlayerLevel = 2;
        m.CurLabyrinth = 1;
        *m.CellAt(4, 3, 2, 1) = c.cell;
        m.CurLabyrinth = c.labyrinth;
        m.CurX = c.curX;
        m.CurY = c.curY;
        RecordingCanvas canvas;
        sgDrawCell(canvas, m, ShownLevelOf(m), 4, 3, {20, 40, 35, 55}, c.fixed);
        EXPECT_EQ(canvas.ops, c.expected) << c.name;
    }
}

TEST_F(CellPainter, MarkPictures)
{
    const struct {
        char mark;
        int picture;
    } cases[] = {{'E', 0}, {'r', 1},  {'u', 2},  {'d', 3},  {'L', 4},  {'M', 5},        {'F', 6},
                 {'1', 8}, {'2', 9},  {'3', 10}, {'4', 11}, {'5', 12}, {'6', 13},       {'n', -1},
                 {0, -1},  {'e', -1}, {'7', -1}, {'0', -1}, {'l', -1}, {char(0xC0), -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(MarkImage(c.mark), c.picture) << int(c.mark);
        // Every picture is drawn unscaled at the cell's top-left corner.
        if (c.picture >= 0) {
            model->CellAt(1, 1, 0, 1)->Mark = c.mark;
            RecordingCanvas canvas;
            sgDrawCell(canvas, *model, ShownLevelOf(*model), 1, 1, {7, 9, 17, 19}, false);
            EXPECT_EQ(canvas.ops, Ops{"picture " + std::to_string(c.picture) + " 7,9"});
        }
    }
}

// The level shown is CurLevel: a mark on another level is not drawn.
TEST_F(CellPainter, DrawsTheCurrentLevelOnly)
{
    model->CellAt(5, 5, 3, 14)->Mark = 'F';
    model->CurLabyrinth = 14;
    RecordingCanvas canvas;
    model->CurLevel = 2;
    sgDrawCell(canvas, *model, ShownLevelOf(*model), 5, 5, {0, 0, 10, 10}, false);
    EXPECT_TRUE(canvas.ops.empty());
    model->CurLevel = 3;
    sgDrawCell(canvas, *model, ShownLevelOf(*model), 5, 5, {0, 0, 10, 10}, false);
    EXPECT_EQ(canvas.ops, Ops{"picture 6 0,0"});
}

// The player's figure shows on the player's level only, whichever is shown.
TEST_F(CellPainter, PlayerOnThePlayersLevelOnly)
{
    model->CurLabyrinth = 14;
    model->CurX = 5;
    model->CurY = 5;
    model->PlayerLevel = 3;
    for (int shown : {2, 3, 4}) {
        model->CurLevel = shown;
        RecordingCanvas canvas;
        sgDrawCell(canvas, *model, ShownLevelOf(*model), 5, 5, {0, 0, 10, 10}, false);
        EXPECT_EQ(canvas.ops, shown == 3 ? Ops{"picture 7 0,0"} : Ops{}) << shown;
    }
}

// Columns and rows past the map (a grid not yet resized) draw nothing.
TEST_F(CellPainter, OutsideTheMapDrawsNothing)
{
    model->CurLabyrinth = 1; // 30 x 30
    RecordingCanvas canvas;
    sgDrawCell(canvas, *model, ShownLevelOf(*model), 31, 5, {0, 0, 10, 10}, false);
    sgDrawCell(canvas, *model, ShownLevelOf(*model), 5, 31, {0, 0, 10, 10}, false);
    EXPECT_TRUE(canvas.ops.empty());
}

// The route's line: half lines from the centre (27, 47) of {20, 40, 35, 55} to
// the edges it crosses, over the mark's picture and under the player's.
TEST_F(CellPainter, RouteLineBetweenThePictures)
{
    MapModel &m = *model;
    m.CurLabyrinth = 1;
    m.CurLevel = m.PlayerLevel = 2;
    m.CurX = 4;
    m.CurY = 3;
    *m.CellAt(4, 3, 2, 1) = {1, 0, 1, 1, 1, 'F'};
    // (3,3) -> (4,3) -> (4,2): into the cell from the west, out to the north.
    const MapRoute route{1, 2, {2, 3}, {{3, 3}, {4, 3}, {4, 2}}};
    const RouteOverlay overlay = RouteOverlayOf(route);
    EXPECT_EQ(overlay.LinksAt(3, 3), 0b0010);
    EXPECT_EQ(overlay.LinksAt(4, 3), 0b0101);
    EXPECT_EQ(overlay.LinksAt(4, 2), 0b1000);
    EXPECT_EQ(overlay.LinksAt(5, 3), 0);
    const MapOverlays overlays{&overlay};
    RecordingCanvas canvas;
    sgDrawCell(canvas, m, ShownLevelOf(m), 4, 3, {20, 40, 35, 55}, false, overlays);
    EXPECT_EQ(canvas.ops, Concat({Square,
                                  SouthWall,
                                  {"picture 6 20,40"},
                                  Line("255,0,255", 2, "27,47", "19,47"),
                                  Line("255,0,255", 2, "27,47", "27,39"),
                                  {"picture 7 20,40"}}));

    // Another level shown: no line, whatever lies there.
    *m.CellAt(4, 3, 1, 1) = {1, 1, 1, 1, 1, 'n'};
    m.CurLevel = 1;
    canvas.Clear();
    sgDrawCell(canvas, m, ShownLevelOf(m), 4, 3, {20, 40, 35, 55}, false, overlays);
    EXPECT_EQ(canvas.ops, Square);
}

// The frontier: an unexplored cell that an allowed move from an explored one
// leads into is tinted instead of left grey; its picture stays on top.
TEST_F(CellPainter, FrontierTint)
{
    MapModel &m = *model;
    m.CurLabyrinth = 1;
    *m.CellAt(3, 3, 0, 1) = {1, 1, 1, sideDoor2, 1, 'n'}; // open west, a door east
    m.CellAt(2, 3, 0, 1)->Mark = 'L';
    const struct {
        int x;
        bool frontier, doors;
        Ops expected;
    } cases[] = {
        {2, true, false, {"fill 20,40,35,55 90,90,150", "picture 4 20,40"}},
        {2, false, false, {"picture 4 20,40"}},
        {4, true, false, {}},
        {4, true, true, {"fill 20,40,35,55 90,90,150"}},
        {5, true, true, {}},
    };
    for (const auto &c : cases) {
        RecordingCanvas canvas;
        sgDrawCell(canvas, m, ShownLevelOf(m), c.x, 3, {20, 40, 35, 55}, false,
                   {nullptr, c.frontier, c.doors});
        EXPECT_EQ(canvas.ops, c.expected) << c.x << " " << c.frontier << " " << c.doors;
    }
}
} // namespace
