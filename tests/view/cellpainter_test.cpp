#include "view/cellpainter.h"

#include "view/imagecanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using Picture = ImageCanvas::Picture;
using Pictures = std::vector<Picture>;

constexpr Rgb Untouched{1, 2, 3}; // the canvas before painting
constexpr Rgb Black{0, 0, 0};
constexpr Rgb Wall = SideColors[sideWall];

// Grid cell (4, 3) of labyrinth 1, level 2, drawn into {20, 40, 35, 55}: the
// cell's square is [20, 35) x [40, 55); its sides lie on x = 20 and 35, y = 40
// and 55. Each side is probed at its middle, on its own line; an open side
// there shows what lies under it (the square for north and west, nothing for
// south and east, whose lines lie just past the square).
constexpr CellRect Rect{20, 40, 35, 55};

struct Probes {
    Rgb centre, north, south, west, east;
};

Probes ProbesOf(const ImageCanvas &canvas)
{
    const int midX = (Rect.Left + Rect.Right) / 2;
    const int midY = (Rect.Top + Rect.Bottom) / 2;
    return {canvas.At(midX, midY), canvas.At(midX, Rect.Top), canvas.At(midX, Rect.Bottom),
            canvas.At(Rect.Left, midY), canvas.At(Rect.Right, midY)};
}

bool operator==(const Probes &a, const Probes &b)
{
    return a.centre == b.centre && a.north == b.north && a.south == b.south && a.west == b.west &&
           a.east == b.east;
}

std::ostream &operator<<(std::ostream &out, Rgb c)
{
    return out << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

std::ostream &operator<<(std::ostream &out, const Probes &p)
{
    return out << "centre " << p.centre << " north " << p.north << " south " << p.south << " west " << p.west
               << " east " << p.east;
}

constexpr Probes Nothing{Untouched, Untouched, Untouched, Untouched, Untouched};
constexpr Probes OpenSquare{Black, Black, Untouched, Black, Untouched};

struct Case {
    const char *name;
    TMapCell cell;
    int curX = 0;
    int curY = 0;
    int labyrinth = 1;
    bool fixed = false;
    Probes expected;
    Pictures pictures; // in drawing order, the last on top
};

const Case Cases[] = {
    {"unexplored and empty", {0, 0, 0, 0, 0, 'n'}, 0, 0, 1, false, Nothing, {}},
    {"unexplored with byte 0 mark", {0, 0, 0, 0, 0, 0}, 0, 0, 1, false, Nothing, {}},
    {"unexplored trap", {0, 0, 0, 0, 0, 'L'}, 0, 0, 1, false, Nothing, {{4, 20, 40}}},
    {"all walls", {0, 0, 0, 0, 1, 'n'}, 0, 0, 1, false, {Black, Wall, Wall, Wall, Wall}, {}},
    {"all open", {1, 1, 1, 1, 1, 'n'}, 0, 0, 1, false, OpenSquare, {}},
    {"red door east, others open",
     {1, 1, 1, sideDoor2, 1, 'n'},
     0,
     0,
     1,
     false,
     {Black, Black, Untouched, Black, {255, 0, 0}},
     {}},
    {"white doors 10 and 5",
     {sideDoor10, sideDoor5, 1, 1, 1, 0},
     0,
     0,
     1,
     false,
     {Black, {255, 255, 255}, {255, 255, 255}, Black, Untouched},
     {}},
    {"doors 4, 3, 6, 7",
     {sideDoor4, sideDoor3, sideDoor6, sideDoor7, 1, 'n'},
     0,
     0,
     1,
     false,
     {Black, {157, 206, 255}, {0, 255, 0}, {236, 118, 0}, {255, 255, 128}},
     {}},
    {"unknown side byte reads as the last door",
     {200, 1, 1, 1, 1, 'n'},
     0,
     0,
     1,
     false,
     {Black, {255, 255, 128}, Untouched, Black, Untouched},
     {}},
    {"explored exit over its lines",
     {1, 0, 1, 1, 1, 'E'},
     0,
     0,
     1,
     false,
     {Black, Black, Wall, Black, Untouched},
     {{0, 20, 40}}},
    {"explored with unknown mark", {1, 1, 1, 1, 1, 'Z'}, 0, 0, 1, false, OpenSquare, {}},
    {"player over an explored chest",
     {1, 1, 1, 1, 1, '6'},
     4,
     3,
     1,
     false,
     OpenSquare,
     {{13, 20, 40}, {7, 20, 40}}},
    {"player on an unexplored cell", {0, 0, 0, 0, 0, 'n'}, 4, 3, 1, false, Nothing, {{7, 20, 40}}},
    {"player elsewhere", {0, 0, 0, 0, 0, 'n'}, 4, 4, 1, false, Nothing, {}},
    {"labyrinth outside 1..20 paints only the player",
     {1, 1, 1, 1, 1, 'E'},
     4,
     3,
     21,
     false,
     Nothing,
     {{7, 20, 40}}},
    {"labyrinth outside 1..20 without the player", {1, 1, 1, 1, 1, 'E'}, 0, 0, 0, false, Nothing, {}},
    {"header cell", {1, 1, 1, 1, 1, 'E'}, 0, 0, 1, true, Nothing, {}},
};

class CellPainter : public ::testing::Test
{
protected:
    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();
    int shownLevel = 0; // the view's level
};

TEST_F(CellPainter, CasesTable)
{
    for (const Case &c : Cases) {
        MapModel &m = *model;
        shownLevel = 2;
        m.PlayerLevel = 2;
        m.CurLabyrinth = 1;
        *m.CellAt(4, 3, 2, 1) = c.cell;
        m.CurLabyrinth = c.labyrinth;
        m.CurX = c.curX;
        m.CurY = c.curY;
        ImageCanvas canvas(60, 80, Untouched);
        sgDrawCell(canvas, m, ShownLevelOf(m, shownLevel), 4, 3, Rect, c.fixed);
        EXPECT_EQ(ProbesOf(canvas), c.expected) << c.name;
        EXPECT_EQ(canvas.pictures, c.pictures) << c.name;
    }
}

// A wall is 2 px wide (its line and the pixel before it), a door 3 px (one
// pixel either side); both reach past the cell's corners by as much, so that
// the corners close. Rows across the north side at the middle column, and
// columns along it.
TEST_F(CellPainter, SideBands)
{
    const struct {
        std::uint8_t code;
        int first, last; // the rows (and the reach past the corners) of the band
    } cases[] = {{sideWall, 39, 40}, {sideDoor2, 39, 41}};
    for (const auto &c : cases) {
        model->CurLabyrinth = 1;
        shownLevel = 2;
        *model->CellAt(4, 3, 2, 1) = {c.code, 1, 1, 1, 1, 'n'};
        ImageCanvas canvas(60, 80, Untouched);
        sgDrawCell(canvas, *model, ShownLevelOf(*model, shownLevel), 4, 3, Rect, false);
        const Rgb color = SideColors[c.code];
        for (int y = 36; y <= 44; ++y) {
            const bool band = y >= c.first && y <= c.last;
            const Rgb under = y >= Rect.Top ? Black : Untouched;
            EXPECT_EQ(canvas.At(27, y), band ? color : under) << int(c.code) << " row " << y;
        }
        const int reach = Rect.Top - c.first; // pixels past each corner
        EXPECT_EQ(canvas.At(Rect.Left - reach, 40), color) << int(c.code);
        EXPECT_EQ(canvas.At(Rect.Left - reach - 1, 40), Untouched) << int(c.code);
        EXPECT_EQ(canvas.At(Rect.Right + (c.last - 40), 40), color) << int(c.code);
        EXPECT_EQ(canvas.At(Rect.Right + (c.last - 40) + 1, 40), Untouched) << int(c.code);
    }
}

// A side drawn on its own: a band of its width in its colour, as the cell
// draws it (the band rules themselves are the canvas's).
TEST_F(CellPainter, DrawSidePaintsItsColourAndWidth)
{
    const struct {
        Rgb color;
        int width;
        int first, last; // the rows of the band
    } cases[] = {
        {Wall, WallPenWidth, 39, 40},
        {{255, 0, 0}, DoorPenWidth, 39, 41},
    };
    for (const auto &c : cases) {
        ImageCanvas canvas(60, 80, Untouched);
        DrawSide(canvas, 20, 40, 35, 40, c.color, c.width);
        for (int y = 36; y <= 44; ++y)
            EXPECT_EQ(canvas.At(27, y), y >= c.first && y <= c.last ? c.color : Untouched)
                << c.width << " row " << y;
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
            ImageCanvas canvas(30, 30, Untouched);
            sgDrawCell(canvas, *model, ShownLevelOf(*model, shownLevel), 1, 1, {7, 9, 17, 19}, false);
            EXPECT_EQ(canvas.pictures, (Pictures{{c.picture, 7, 9}})) << c.mark;
        }
    }
}

// Only the level shown is drawn: a mark on another level is not.
TEST_F(CellPainter, DrawsTheCurrentLevelOnly)
{
    model->CellAt(5, 5, 3, 14)->Mark = 'F';
    model->CurLabyrinth = 14;
    ImageCanvas canvas(20, 20, Untouched);
    shownLevel = 2;
    sgDrawCell(canvas, *model, ShownLevelOf(*model, shownLevel), 5, 5, {0, 0, 10, 10}, false);
    EXPECT_TRUE(canvas.Untouched());
    shownLevel = 3;
    sgDrawCell(canvas, *model, ShownLevelOf(*model, shownLevel), 5, 5, {0, 0, 10, 10}, false);
    EXPECT_EQ(canvas.pictures, (Pictures{{6, 0, 0}}));
}

// The player's figure shows on the player's level only, whichever is shown.
TEST_F(CellPainter, PlayerOnThePlayersLevelOnly)
{
    model->CurLabyrinth = 14;
    model->CurX = 5;
    model->CurY = 5;
    model->PlayerLevel = 3;
    for (int shown : {2, 3, 4}) {
        shownLevel = shown;
        ImageCanvas canvas(20, 20, Untouched);
        sgDrawCell(canvas, *model, ShownLevelOf(*model, shownLevel), 5, 5, {0, 0, 10, 10}, false);
        EXPECT_EQ(canvas.pictures, (shown == 3 ? Pictures{{7, 0, 0}} : Pictures{})) << shown;
    }
}

// Columns and rows past the map (a grid not yet resized) draw nothing.
TEST_F(CellPainter, OutsideTheMapDrawsNothing)
{
    model->CurLabyrinth = 1; // 30 x 30
    ImageCanvas canvas(20, 20, Untouched);
    sgDrawCell(canvas, *model, ShownLevelOf(*model, shownLevel), 31, 5, {0, 0, 10, 10}, false);
    sgDrawCell(canvas, *model, ShownLevelOf(*model, shownLevel), 5, 31, {0, 0, 10, 10}, false);
    EXPECT_TRUE(canvas.Untouched());
}

// The route's line: half lines from the centre (27, 47) of {20, 40, 35, 55} to
// the edges it crosses, over the mark's picture and under the player's; on a
// stairs cell the route takes, a ring in the route's colour on both levels.
TEST_F(CellPainter, RouteLineAndStairsRing)
{
    MapModel &m = *model;
    m.CurLabyrinth = 1;
    shownLevel = m.PlayerLevel = 2;
    m.CurX = 4;
    m.CurY = 3;
    *m.CellAt(4, 3, 2, 1) = {1, 1, 1, 1, 1, 'F'};
    *m.CellAt(4, 2, 2, 1) = {1, 1, 1, 1, 1, 'd'};
    *m.CellAt(4, 2, 3, 1) = {1, 1, 1, 1, 1, 'u'};
    // (3,3) -> (4,3) -> (4,2) on level 2, down the stairs, then east on level 3.
    const MapRoute route{
        1, {2, 3, StairsDownStep, 2}, {{3, 3, 2}, {4, 3, 2}, {4, 2, 2}, {4, 2, 3}, {5, 2, 3}}};
    const RouteOverlay overlay = RouteOverlayOf(route);
    const struct {
        int level, x, y;
        std::uint8_t links;
    } links[] = {
        {2, 3, 3, 0b0010},
        {2, 4, 3, 0b0101},
        {2, 4, 2, 0b1000 | RouteRingBit}, // into it from the south, then the stairs
        {3, 4, 2, 0b0010 | RouteRingBit}, // arrived by the stairs, out to the east
        {3, 5, 2, 0b0001},
        {2, 5, 2, 0},
        {3, 3, 3, 0},
        {2, 5, 3, 0},
    };
    for (const auto &l : links)
        EXPECT_EQ(overlay.LinksAt(l.level, l.x, l.y), l.links) << l.level << ":" << l.x << "," << l.y;
    const MapOverlays overlays{&overlay};
    // Pictures stand as 8-px squares from the cell's corner, so that the
    // route's pixels there tell what lies on top.
    const auto paint = [&](int x, int y) {
        ImageCanvas canvas(60, 80, Untouched);
        canvas.pictureStamp = 8;
        sgDrawCell(canvas, m, ShownLevelOf(m, shownLevel), x, y, Rect, false, overlays);
        return canvas;
    };
    const Rgb Flag = ImageCanvas::StampColor(6), Player = ImageCanvas::StampColor(7);
    const Rgb Down = ImageCanvas::StampColor(3), Up = ImageCanvas::StampColor(2);
    struct Probe {
        int x, y;
        Rgb expected;
    };
    const auto expectPixels = [](const ImageCanvas &canvas, const char *what,
                                 std::initializer_list<Probe> probes) {
        for (const Probe &p : probes)
            EXPECT_EQ(canvas.At(p.x, p.y), p.expected) << what << " at " << p.x << "," << p.y;
    };

    // Half lines 2 px wide from the centre west (its band reaching one pixel
    // past the edge) and north, none east or south; under the player's figure.
    ImageCanvas canvas = paint(4, 3);
    EXPECT_EQ(canvas.pictures, (Pictures{{6, 20, 40}, {7, 20, 40}}));
    expectPixels(canvas, "with the player",
                 {{24, 47, Player},
                  {30, 47, Black},
                  {27, 52, Black},
                  {18, 46, RouteColor},
                  {18, 48, Untouched},
                  {26, 38, RouteColor},
                  {28, 38, Untouched},
                  {17, 47, Untouched},
                  {30, 50, Black}});
    // Without the player the line shows over the mark's picture.
    m.CurX = 0;
    canvas = paint(4, 3);
    EXPECT_EQ(canvas.pictures, (Pictures{{6, 20, 40}}));
    expectPixels(canvas, "without the player", {{24, 47, RouteColor}, {26, 42, RouteColor}, {22, 42, Flag}});
    m.CurX = 4;

    // The stairs cell: a ring just inside the cell, over the stairs' picture,
    // and the line to where the route goes on that level.
    shownLevel = 2;
    canvas = paint(4, 2);
    expectPixels(canvas, "stairs down",
                 {{21, 41, RouteColor},
                  {20, 40, RouteColor},
                  {27, 40, RouteColor},
                  {33, 47, RouteColor},
                  {32, 53, RouteColor},
                  {20, 52, RouteColor},
                  {23, 44, Down},
                  {30, 50, Black},
                  {19, 41, Untouched},
                  {27, 54, RouteColor},
                  {34, 47, Black},
                  {35, 47, Untouched}});
    shownLevel = 3;
    canvas = paint(4, 2);
    expectPixels(canvas, "stairs up",
                 {{21, 41, RouteColor},
                  {33, 53, RouteColor},
                  {23, 44, Up},
                  {34, 47, RouteColor},
                  {35, 47, RouteColor},
                  {27, 51, Black}});

    // A level the route does not touch: no line, whatever lies there.
    *m.CellAt(4, 3, 1, 1) = {1, 1, 1, 1, 1, 'n'};
    shownLevel = 1;
    canvas = paint(4, 3);
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            ASSERT_NE(canvas.At(x, y), RouteColor) << x << "," << y;
    expectPixels(canvas, "another level", {{24, 47, Black}, {30, 50, Black}});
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
        bool frontier, doors, tinted;
        Pictures pictures;
    } cases[] = {
        {2, true, false, true, {{4, 20, 40}}},
        {2, false, false, false, {{4, 20, 40}}},
        {4, true, false, false, {}},
        {4, true, true, true, {}},
        {5, true, true, false, {}},
    };
    for (const auto &c : cases) {
        ImageCanvas canvas(60, 80, Untouched);
        sgDrawCell(canvas, m, ShownLevelOf(m, shownLevel), c.x, 3, Rect, false,
                   {nullptr, c.frontier, c.doors});
        const Rgb fill = c.tinted ? FrontierColor : Untouched;
        EXPECT_EQ(canvas.At(Rect.Left, Rect.Top), fill) << c.x << " " << c.frontier << " " << c.doors;
        EXPECT_EQ(canvas.At(Rect.Right - 1, Rect.Bottom - 1), fill);
        EXPECT_EQ(canvas.At(Rect.Right, Rect.Bottom), Untouched);
        EXPECT_EQ(canvas.pictures, c.pictures);
    }
}

// A teammate's cell stands in for one we have not explored, in the lighter
// tints; ours always wins. A teammate standing there gets a dot on top.
TEST_F(CellPainter, TeammatesCellAndDot)
{
    MapModel &m = *model;
    m.CurLabyrinth = 1;
    auto filled = std::make_unique<MapModel>();
    *filled->CellAt(2, 3, 0, 1) = {0, 0, 0, 0, 1, 'n'}; // the teammate's: walls all round
    *m.CellAt(4, 3, 0, 1) = *filled->CellAt(4, 3, 0, 1) = {0, 0, 0, 0, 1, 'n'}; // ours, explored
    const Rgb center = TeammateCellColor;
    const struct {
        const char *name;
        int x;
        bool layer;
        Rgb middle, westEdge;
    } cases[] = {
        {"teammate's cell", 2, true, center, TeammateTint(SideColors[sideWall])},
        {"no layer: unexplored", 2, false, Untouched, Untouched},
        {"ours explored", 4, true, {0, 0, 0}, SideColors[sideWall]},
        {"nobody's", 5, true, Untouched, Untouched},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImageCanvas canvas(60, 80, Untouched);
        MapOverlays overlays;
        overlays.combined = c.layer ? filled.get() : nullptr;
        sgDrawCell(canvas, m, ShownLevelOf(m, shownLevel), c.x, 3, Rect, false, overlays);
        EXPECT_EQ(canvas.At(Rect.Left + 7, Rect.Top + 7), c.middle);
        EXPECT_EQ(canvas.At(Rect.Left, Rect.Top + 7), c.westEdge);
    }

    for (const bool stale : {false, true}) {
        ImageCanvas canvas(60, 80, Untouched);
        const std::vector<TeammateMark> marks = {{5, 3, {200, 10, 10}, "", stale, "Петя", 0}};
        MapOverlays overlays;
        overlays.teammates = &marks;
        sgDrawCell(canvas, m, ShownLevelOf(m, shownLevel), 5, 3, Rect, false, overlays);
        EXPECT_EQ(canvas.At(Rect.Left + 7, Rect.Top + 7), (stale ? StaleTeammateColor : Rgb{200, 10, 10}));
        ImageCanvas elsewhere(60, 80, Untouched);
        sgDrawCell(elsewhere, m, ShownLevelOf(m, shownLevel), 6, 3, Rect, false, overlays);
        EXPECT_TRUE(elsewhere.Untouched());
    }
}
} // namespace
