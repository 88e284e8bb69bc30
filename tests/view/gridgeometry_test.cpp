#include "view/gridgeometry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
GridGeometry Grid(int count, int cellSize, int width, int height, int leftCol = 1, int topRow = 1)
{
    // The count includes the header: 31 means header 0 and cells 1 to 30.
    GridGeometry g;
    g.colCount = g.rowCount = count;
    g.cellSize = cellSize;
    g.width = width;
    g.height = height;
    g.leftCol = leftCol;
    g.topRow = topRow;
    return g;
}

// A scrolled cell starts at (index - first + 1) * (cellSize + 1): row 9 with topRow 7 and 15 px
// cells starts at 3 * 16 = 48. Right and Bottom are one past the cell's last pixel.
TEST(GridGeometry, CellRects)
{
    const struct {
        int cellSize, leftCol, topRow, col, row;
        CellRect rect;
    } cases[] = {
        {15, 1, 1, 0, 0, {0, 0, 15, 15}},   {15, 1, 1, 1, 1, {16, 16, 31, 31}},
        {15, 1, 1, 3, 2, {48, 32, 63, 47}}, {15, 5, 7, 5, 7, {16, 16, 31, 31}},
        {15, 5, 7, 0, 9, {0, 48, 15, 63}},  {10, 1, 1, 2, 0, {22, 0, 32, 10}},
        {25, 1, 1, 1, 2, {26, 52, 51, 77}},
    };
    for (const auto &c : cases) {
        GridGeometry g = Grid(101, c.cellSize, 500, 500, c.leftCol, c.topRow);
        EXPECT_EQ(g.CellRectOf(c.col, c.row), c.rect) << c.col << "," << c.row;
    }
}

TEST(GridGeometry, CellUnderAPixel)
{
    // 31 cells of 15 px in a 242 x 200 area scrolled to column 20.
    GridGeometry g = Grid(31, 15, 242, 200, 20, 1);
    // The line after a cell belongs to that cell, so x 15 is still the header and x 31 still
    // column 20. Column 30 ends at x 191.
    const struct {
        int x, col;
    } cases[] = {{-1, -1}, {0, 0},    {14, 0},   {15, 0},   {16, 20}, {31, 20},
                 {32, 21}, {191, 30}, {192, -1}, {241, -1}, {242, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(g.ColumnAt(c.x), c.col) << "x " << c.x;
    EXPECT_EQ(g.RowAt(199), 12);
    EXPECT_EQ(g.RowAt(200), -1);
    EXPECT_EQ(g.RowAt(16), 1);
}

TEST(GridGeometry, ShownAndScrollRanges)
{
    GridGeometry g = Grid(101, 15, 242, 200);
    EXPECT_EQ(g.FullColumns(), 14); // 16 + 13 * 16 + 15 = 239 <= 242
    EXPECT_EQ(g.FullRows(), 11);
    // The last 14 full columns of 101 begin at 101 - 14 + 1 - 1 = 87, counting the header as
    // column 0.
    EXPECT_EQ(g.MaxLeftCol(), 87);
    EXPECT_EQ(g.MaxTopRow(), 90);
    EXPECT_TRUE(g.ColumnShown(0));
    EXPECT_TRUE(g.ColumnShown(15)); // in part
    EXPECT_FALSE(g.ColumnShown(16));
    EXPECT_FALSE(g.ColumnShown(101));
    g.leftCol = 50;
    EXPECT_FALSE(g.ColumnShown(49));
    EXPECT_TRUE(g.ColumnShown(50));

    // A grid smaller than its area does not scroll; a tiny area still shows one cell.
    GridGeometry small = Grid(31, 10, 1000, 1000);
    EXPECT_EQ(small.MaxLeftCol(), 1);
    GridGeometry tiny = Grid(31, 25, 10, 10);
    EXPECT_EQ(tiny.FullColumns(), 1);
    EXPECT_EQ(tiny.MaxLeftCol(), 30);
}

// The grid moves no further than needed: column 15 with 14 full columns gives leftCol 15 - 13 = 2.
// The header and cells outside the grid move nothing.
TEST(GridGeometry, ScrollIntoView)
{
    const struct {
        int leftCol, col;
        int expectedLeft;
        bool moved;
    } cases[] = {
        {1, 1, 1, false},     {1, 14, 1, false},   {1, 15, 2, true},   {1, 100, 87, true},
        {50, 49, 49, true},   {50, 63, 50, false}, {50, 64, 51, true}, {50, 0, 50, false},
        {50, 101, 50, false}, {50, -1, 50, false},
    };
    for (const auto &c : cases) {
        GridGeometry g = Grid(101, 15, 242, 242, c.leftCol, 1);
        EXPECT_EQ(g.ScrollIntoView(c.col, 0), c.moved) << c.leftCol << " -> " << c.col;
        EXPECT_EQ(g.leftCol, c.expectedLeft) << c.leftCol << " -> " << c.col;
        EXPECT_EQ(g.topRow, 1);
    }
    GridGeometry g = Grid(101, 15, 242, 242);
    EXPECT_TRUE(g.ScrollIntoView(30, 40));
    EXPECT_EQ(g.leftCol, 17);
    EXPECT_EQ(g.topRow, 27);
}

// 80 is past the smaller grid's last column, so both come back to 31 - 14 = 17.
TEST(GridGeometry, ClampAfterTheGridShrinks)
{
    GridGeometry g = Grid(101, 15, 242, 242, 80, 80);
    g.colCount = g.rowCount = 31;
    g.Clamp();
    EXPECT_EQ(g.leftCol, 17);
    EXPECT_EQ(g.topRow, 17);
}
} // namespace

// The pane's fit: a cell size the painter draws when the level fits at 10 px
// or more (25 at most), else painted at 10 px and scaled down just enough.
TEST(GridZoom, FitsTheWholeLevelInThePane)
{
    struct Case {
        int cells, width, height;
        int paintCell;
        bool scaled;
        bool fits = true;
    };
    const Case cases[] = {
        {30, 496, 700, 15, false},    // 31 slots of 16 px
        {30, 2000, 2000, 25, false},  // never larger than 25
        {100, 640, 900, 10, true},    // 101 x 11 px scaled into 640
        {100, 1, 1, 10, true, false}, // a pane with no room still shows something
        {40, 451, 451, 10, false},    // 41 slots of 11 px
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cells * 10000 + c.width);
        const GridZoom z = ZoomToFit(c.cells, c.width, c.height);
        EXPECT_EQ(z.paintCell, c.paintCell);
        EXPECT_EQ(z.scale < 1.0, c.scaled);
        // Everything fits, headers included.
        if (c.fits) {
            EXPECT_LE(WholeGridExtent(c.cells, z.paintCell) * std::min(z.scale, 1.0),
                      std::min(c.width, c.height));
        }
        EXPECT_GT(z.scale, 0.0);
    }
    // A shown size below the painter's is painted at 10 px and scaled.
    EXPECT_EQ(ZoomForCell(2).ShownCell(), 2);
    EXPECT_EQ(ZoomForCell(6).ShownCell(), 6);
    EXPECT_EQ(ZoomForCell(12), (GridZoom{12, 1.0}));
    EXPECT_EQ(ZoomForCell(40), (GridZoom{25, 1.0}));
}
