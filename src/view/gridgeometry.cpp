#include "view/gridgeometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// Position of a scrolled line index on screen: header first, then first..count-1.
int Offset(int index, int first, int pitch)
{
    // With pitch 16 and first 5, index 7 starts at 16 * (1 + 7 - 5) = 48.
    return index == 0 ? 0 : pitch * (1 + index - first);
}

bool Shown(int index, int first, int count, int pitch, int extent)
{
    if (index < 0 || index >= count)
        return false;
    if (index == 0)
        return true;
    return index >= first && Offset(index, first, pitch) < extent;
}

int At(int pixel, int first, int count, int pitch, int extent)
{
    if (pixel < 0 || pixel >= extent)
        return -1;
    const int slot = pixel / pitch;
    // Inverse of Offset: pixel 50 at pitch 16 is slot 3, so with first 5 it is index 7.
    const int index = slot == 0 ? 0 : first + slot - 1;
    return index < count ? index : -1;
}

int Full(int extent, int cellSize, int pitch)
{
    // A cell counts as wholly visible when its pixels fit; its line may not.
    const int avail = extent - pitch;
    // Extent 100 with 15-pixel cells leaves 84 after the header, giving (84 - 15) / 16 + 1 = 5.
    const int n = avail >= cellSize ? (avail - cellSize) / pitch + 1 : 0;
    return std::max(1, n);
}
} // namespace

bool GridGeometry::ColumnShown(int col) const
{
    return Shown(col, leftCol, colCount, Pitch(), width);
}
bool GridGeometry::RowShown(int row) const
{
    return Shown(row, topRow, rowCount, Pitch(), height);
}

CellRect GridGeometry::CellRectOf(int col, int row) const
{
    const int x = Offset(col, leftCol, Pitch());
    const int y = Offset(row, topRow, Pitch());
    return {x, y, x + cellSize, y + cellSize};
}

CellRect GridGeometry::BlockAround(int col, int row) const
{
    const CellRect first = CellRectOf(std::max(col - 1, 0), std::max(row - 1, 0));
    const CellRect last = CellRectOf(col + 1, row + 1);
    return {first.Left, first.Top, last.Right + 1, last.Bottom + 1};
}

int GridGeometry::ColumnAt(int x) const
{
    return At(x, leftCol, colCount, Pitch(), width);
}
int GridGeometry::RowAt(int y) const
{
    return At(y, topRow, rowCount, Pitch(), height);
}

int GridGeometry::FullColumns() const
{
    return Full(width, cellSize, Pitch());
}
int GridGeometry::FullRows() const
{
    return Full(height, cellSize, Pitch());
}
int GridGeometry::MaxLeftCol() const
{
    // The floor of 1 keeps the clamp's range valid when all columns fit.
    return std::max(1, colCount - FullColumns());
}
int GridGeometry::MaxTopRow() const
{
    return std::max(1, rowCount - FullRows());
}

void GridGeometry::Clamp()
{
    leftCol = std::clamp(leftCol, 1, MaxLeftCol());
    topRow = std::clamp(topRow, 1, MaxTopRow());
}

bool GridGeometry::ScrollIntoView(int col, int row)
{
    const int oldLeft = leftCol;
    const int oldTop = topRow;
    if (col >= 1 && col < colCount) {
        if (col < leftCol)
            leftCol = col;
        else if (col > leftCol + FullColumns() - 1)
            leftCol = col - FullColumns() + 1;
    }
    if (row >= 1 && row < rowCount) {
        if (row < topRow)
            topRow = row;
        else if (row > topRow + FullRows() - 1)
            topRow = row - FullRows() + 1;
    }
    // Runs for header indexes too, so a scroll position out of range is pulled back and reported
    // as a move.
    Clamp();
    return leftCol != oldLeft || topRow != oldTop;
}

namespace
{
// The sizes a Ctrl+wheel step goes through.
constexpr int ZoomSteps[] = {2, 3, 4, 5, 6, 8, 10, 12, 15, 18, 21, 25};
} // namespace

int GridZoom::ShownCell() const
{
    if (scale >= 1.0)
        return paintCell;
    return std::max(1, int(std::lround((paintCell + GridGeometry::LineWidth) * scale)) -
                           GridGeometry::LineWidth);
}

GridZoom ZoomForCell(int shownCell)
{
    shownCell = std::clamp(shownCell, GridZoom::MinShownCell, GridZoom::MaxShownCell);
    if (shownCell >= GridGeometry::MinCellSize)
        return {shownCell, 1.0};
    const int pitch = GridGeometry::MinCellSize + GridGeometry::LineWidth;
    return {GridGeometry::MinCellSize, double(shownCell + GridGeometry::LineWidth) / pitch};
}

GridZoom ZoomToFit(int cells, int width, int height)
{
    const int slots = std::max(1, cells + 1);
    const int room = std::max(1, std::min(width, height));
    const int pitch = room / slots;
    if (pitch >= GridGeometry::MinCellSize + GridGeometry::LineWidth)
        return {std::min(pitch - GridGeometry::LineWidth, GridZoom::MaxShownCell), 1.0};
    const int paintPitch = GridGeometry::MinCellSize + GridGeometry::LineWidth;
    // Never so small that nothing is left to see.
    return {GridGeometry::MinCellSize, std::max(0.05, double(room) / (double(slots) * paintPitch))};
}

int NextZoomStep(int shownCell, int direction)
{
    if (direction > 0) {
        for (int step : ZoomSteps)
            if (step > shownCell)
                return step;
        return GridZoom::MaxShownCell;
    }
    if (direction < 0) {
        for (auto it = std::rbegin(ZoomSteps); it != std::rend(ZoomSteps); ++it)
            if (*it < shownCell)
                return *it;
        return GridZoom::MinShownCell;
    }
    return shownCell;
}
