#include "view/gridpainter.h"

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
using namespace gridcolors;

constexpr Rgb Untouched{1, 2, 3}; // the canvas before painting
constexpr Rgb Black{0, 0, 0};

std::string HeaderText(int col, int row)
{
    return col == 0 && row > 0 ? std::to_string(row) : row == 0 && col > 0 ? std::to_string(col) : "";
}

// Column 0 and row 0 are the 10-px headers; grid cell (c, r) covers
// [11c, 11c + 10) x [11r, 11r + 10), the line after it at 11c + 10.
class GridPainter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model->CurLabyrinth = 1;
        g.colCount = g.rowCount = 31;
        g.cellSize = 10;
        g.width = g.height = 44; // header + 3 cells of 11 px
    }

    // The grid painted into a canvas wider and taller than it, pictures
    // standing as squares of `stamp` pixels.
    ImageCanvas Paint(const CellRect &region, GridPaintState state = {}, int stamp = 4)
    {
        ImageCanvas canvas(60, 60, Untouched);
        canvas.pictureStamp = stamp;
        texts.clear();
        PaintGrid(
            canvas, *model, ShownLevelOf(*model, 0), g, state,
            [this](int c, int r) -> std::string_view { return texts.emplace_back(HeaderText(c, r)); },
            region);
        return canvas;
    }

    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();
    GridGeometry g;
    std::vector<std::string> texts;
};

struct Probe {
    int x, y;
    Rgb expected;
    const char *what;
};

void ExpectPixels(const ImageCanvas &canvas, std::initializer_list<Probe> probes)
{
    for (const Probe &p : probes) {
        const Rgb got = canvas.At(p.x, p.y);
        EXPECT_EQ(got, p.expected) << p.what << " at " << p.x << "," << p.y << ": " << int(got.r) << ","
                                   << int(got.g) << "," << int(got.b);
    }
}

bool HasText(const ImageCanvas &canvas, const ImageCanvas::Text &text)
{
    return std::find(canvas.texts.begin(), canvas.texts.end(), text) != canvas.texts.end();
}

TEST_F(GridPainter, DefaultPaintingThenTheCell)
{
    *model->CellAt(2, 1, 0, 1) = {1, 1, 1, 1, 1, 'M'};
    model->CellAt(1, 1, 0, 1)->Mark = 'r';
    const ImageCanvas canvas = Paint({0, 0, 44, 44}, {3, 3});
    ExpectPixels(canvas, {
                             {27, 5, Fixed, "header of column 2"},
                             {5, 5, Fixed, "the corner"},
                             {15, 26, Background, "an unexplored empty cell"},
                             {30, 19, Black, "the explored cell's square"},
                             {23, 12, ImageCanvas::StampColor(5), "its picture over the square"},
                             {12, 12, ImageCanvas::StampColor(1), "an unexplored cell's picture"},
                             {19, 19, Background, "under it, the grey background"},
                             {38, 38, Highlight, "the current cell"},
                             {50, 15, Untouched, "past column 3"},
                             {15, 50, Untouched, "past row 3"},
                         });
    // Header numbers in the text colour, 2 px in; the corner has none.
    EXPECT_TRUE(HasText(canvas, {24, 2, "2", Text}));
    EXPECT_TRUE(HasText(canvas, {2, 35, "3", Text}));
    EXPECT_FALSE(std::any_of(canvas.texts.begin(), canvas.texts.end(),
                             [](const ImageCanvas::Text &t) { return t.x < 10 && t.y < 10; }));
}

// Row by row, left to right: a picture reaching into the next cells (15 px
// over cells of 10) is covered by their background.
TEST_F(GridPainter, PaintsRowByRow)
{
    model->CellAt(1, 1, 0, 1)->Mark = 'F';
    model->CellAt(3, 1, 0, 1)->Mark = 'F';
    const ImageCanvas canvas = Paint({0, 0, 44, 44}, {}, 15);
    const Rgb flag = ImageCanvas::StampColor(6);
    ExpectPixels(canvas, {
                             {12, 12, flag, "the flag in its own cell"},
                             {23, 12, Background, "the next cell on the row"},
                             {12, 23, Background, "the cell below"},
                             {34, 23, Background, "the next row, under the row's last cell"},
                             {45, 12, flag, "past the grid, nothing covers it"},
                         });
}

TEST_F(GridPainter, OnlyCellsReachingIntoTheRegionAndOnScreen)
{
    g.leftCol = 10;
    g.topRow = 20;
    model->CellAt(10, 20, 0, 1)->Mark = 'E';
    model->CellAt(9, 20, 0, 1)->Mark = 'E';  // scrolled away
    model->CellAt(11, 21, 0, 1)->Mark = 'E'; // next to it: its sides' lines reach in
    model->CellAt(12, 22, 0, 1)->Mark = 'E'; // beyond reach of the region
    const ImageCanvas canvas = Paint({11, 11, 22, 22});
    EXPECT_EQ(canvas.pictures, (Pictures{{0, 11, 11}, {0, 22, 22}}));
    // A few cells repainted draw only their part of the grid lines.
    ExpectPixels(canvas, {{38, 38, Untouched, "a cell outside the region"},
                          {32, 40, Untouched, "a grid line outside the region"},
                          {21, 17, gridcolors::Line, "a grid line in the region"}});
}

TEST_F(GridPainter, PlayerOnAnOutOfRangeLabyrinth)
{
    model->CurLabyrinth = 0;
    model->CurX = 2;
    model->CurY = 2;
    *model->CellAt(2, 1, 0, 1) = {1, 1, 1, 1, 1, 'n'}; // what labyrinth 1 would show
    const ImageCanvas canvas = Paint({0, 0, 44, 44});
    EXPECT_EQ(canvas.pictures, (Pictures{{7, 22, 22}}));
    ExpectPixels(canvas,
                 {{26, 15, Background, "no cell's square"}, {30, 30, Background, "the player's cell"}});
}

// Without the highlight and the player the current cell and the player's
// cell are painted as any other.
TEST_F(GridPainter, HighlightAndPlayerCanBeLeftOut)
{
    model->CurX = 2;
    model->CurY = 2;
    const ImageCanvas with = Paint({0, 0, 44, 44}, {2, 2});
    ExpectPixels(with,
                 {{30, 30, Highlight, "highlighted"}, {23, 23, ImageCanvas::StampColor(7), "the player"}});

    GridPaintState state{2, 2};
    state.highlight = false;
    state.player = false;
    const ImageCanvas without = Paint({0, 0, 44, 44}, state);
    ExpectPixels(without, {{30, 30, Background, "not highlighted"}, {23, 23, Background, "no player"}});
    EXPECT_TRUE(without.pictures.empty());
}
} // namespace
