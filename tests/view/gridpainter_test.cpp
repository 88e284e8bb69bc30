#include "view/gridpainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Ops = std::vector<std::string>;

std::ptrdiff_t IndexOf(const Ops &ops, const std::string &op)
{
    auto it = std::find(ops.begin(), ops.end(), op);
    return it == ops.end() ? -1 : it - ops.begin();
}

std::string HeaderText(int col, int row)
{
    return col == 0 && row > 0 ? std::to_string(row) : row == 0 && col > 0 ? std::to_string(col) : "";
}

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

    Ops Paint(const CellRect &region, GridPaintState state = {})
    {
        RecordingCanvas canvas;
        texts.clear();
        PaintGrid(
            canvas, *model, ShownLevelOf(*model), g, state,
            [this](int c, int r) -> std::string_view { return texts.emplace_back(HeaderText(c, r)); },
            region);
        return canvas.ops;
    }

    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();
    GridGeometry g;
    std::vector<std::string> texts;
};

TEST_F(GridPainter, DefaultPaintingThenTheCell)
{
    *model->CellAt(2, 1, 0, 1) = {1, 1, 1, 1, 1, 'M'};
    model->CellAt(1, 1, 0, 1)->Mark = 'r';
    const Ops ops = Paint({0, 0, 44, 44}, {3, 3});
    EXPECT_EQ(ops.front(), "fill 0,0,44,44 128,128,128");
    // Headers: the fixed colour and the number 2 px in.
    const auto header = IndexOf(ops, "fill 22,0,32,10 180,180,180");
    ASSERT_GE(header, 0);
    EXPECT_EQ(ops[std::size_t(header + 1)], "text 24,2 \"2\" 0,0,0 in 22,0,32,10");
    EXPECT_GE(IndexOf(ops, "text 2,35 \"3\" 0,0,0 in 0,33,10,43"), 0);
    // An explored cell: the black square and its picture; the grey background
    // it would cover entirely is left out.
    const auto square = IndexOf(ops, "rect 22,11,32,21");
    const auto picture = IndexOf(ops, "picture 5 22,11");
    ASSERT_GE(square, 0);
    EXPECT_LT(square, picture);
    EXPECT_EQ(IndexOf(ops, "fill 22,11,32,21 128,128,128"), -1);
    // An unexplored marked cell: grey background first, then the picture.
    const auto background = IndexOf(ops, "fill 11,11,21,21 128,128,128");
    ASSERT_GE(background, 0);
    EXPECT_LT(background, IndexOf(ops, "picture 1 11,11"));
    // The current cell is highlighted.
    EXPECT_GE(IndexOf(ops, "fill 33,33,43,43 0,120,215"), 0);
    // The corner cell carries no text and nothing past column 3 is painted.
    EXPECT_GE(IndexOf(ops, "fill 0,0,10,10 180,180,180"), 0);
    EXPECT_EQ(IndexOf(ops, "fill 44,11,54,21 128,128,128"), -1);
}

// Row by row, left to right: a picture reaching into the next cells is
// covered by their background.
TEST_F(GridPainter, PaintsRowByRow)
{
    model->CellAt(1, 1, 0, 1)->Mark = 'F';
    const Ops ops = Paint({0, 0, 44, 44});
    const auto flag = IndexOf(ops, "picture 6 11,11");
    ASSERT_GE(flag, 0);
    EXPECT_LT(flag, IndexOf(ops, "fill 22,11,32,21 128,128,128"));
    EXPECT_LT(flag, IndexOf(ops, "fill 11,22,21,32 128,128,128"));
    EXPECT_LT(IndexOf(ops, "fill 33,11,43,21 128,128,128"), IndexOf(ops, "fill 0,22,10,32 180,180,180"));
}

TEST_F(GridPainter, OnlyCellsReachingIntoTheRegionAndOnScreen)
{
    g.leftCol = 10;
    g.topRow = 20;
    model->CellAt(10, 20, 0, 1)->Mark = 'E';
    model->CellAt(9, 20, 0, 1)->Mark = 'E';  // scrolled away
    model->CellAt(11, 21, 0, 1)->Mark = 'E'; // next to it: its sides' lines reach in
    model->CellAt(12, 22, 0, 1)->Mark = 'E'; // beyond reach of the region
    const Ops ops = Paint({11, 11, 22, 22});
    EXPECT_GE(IndexOf(ops, "picture 0 11,11"), 0);
    EXPECT_GE(IndexOf(ops, "picture 0 22,22"), 0);
    EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                            [](const std::string &s) { return s.rfind("picture", 0) == 0; }),
              2);
    EXPECT_EQ(IndexOf(ops, "fill 33,33,43,43 128,128,128"), -1);
}

TEST_F(GridPainter, PlayerOnAnOutOfRangeLabyrinth)
{
    model->CurLabyrinth = 0;
    model->CurX = 2;
    model->CurY = 2;
    const Ops ops = Paint({0, 0, 44, 44});
    EXPECT_GE(IndexOf(ops, "picture 7 22,22"), 0);
    EXPECT_EQ(
        std::count_if(ops.begin(), ops.end(), [](const std::string &s) { return s.rfind("rect", 0) == 0; }),
        0);
}
// Without the highlight and the player the current cell and the player's
// cell are painted as any other.
TEST_F(GridPainter, HighlightAndPlayerCanBeLeftOut)
{
    model->CurX = 2;
    model->CurY = 2;
    const Ops with = Paint({0, 0, 44, 44}, {2, 2});
    EXPECT_GE(IndexOf(with, "fill 22,22,32,32 0,120,215"), 0);
    EXPECT_GE(IndexOf(with, "picture 7 22,22"), 0);

    GridPaintState state{2, 2};
    state.highlight = false;
    state.player = false;
    const Ops without = Paint({0, 0, 44, 44}, state);
    EXPECT_GE(IndexOf(without, "fill 22,22,32,32 128,128,128"), 0);
    EXPECT_EQ(IndexOf(without, "fill 22,22,32,32 0,120,215"), -1);
    EXPECT_EQ(IndexOf(without, "picture 7 22,22"), -1);
}
} // namespace
