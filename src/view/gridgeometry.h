#pragma once
// Cell-to-pixel arithmetic of the map grid: one fixed header row and column,
// square cells of cellSize pixels with a 1-px grid line after each, and the
// first scrolled column and row (leftCol, topRow) shown after the headers.

#include "platform/canvas.h"

struct GridGeometry {
    static constexpr int LineWidth = 1;
    static constexpr int MinCellSize = 10;
    static constexpr int MaxCellSize = 25;

    int colCount = 101; // header column included
    int rowCount = 101; // header row included
    int cellSize = 15;
    int leftCol = 1; // first non-header column shown
    int topRow = 1;  // first non-header row shown
    int width = 0;   // client area in pixels
    int height = 0;

    int Pitch() const { return cellSize + LineWidth; }

    // Whether a column or row is on screen at least in part.
    bool ColumnShown(int col) const;
    bool RowShown(int row) const;
    // The rectangle of a cell; only meaningful for shown cells.
    CellRect CellRectOf(int col, int row) const;
    // The 3 x 3 block of cells around (col, row) with the grid lines between
    // and after them: what to repaint when that cell changed, since a
    // picture reaches into the next cells at small cell sizes.
    CellRect BlockAround(int col, int row) const;
    // The column or row under a pixel, -1 where there is none. A grid line
    // belongs to the cell before it.
    int ColumnAt(int x) const;
    int RowAt(int y) const;

    // Non-header columns or rows that fit wholly in the client area (at least 1).
    int FullColumns() const;
    int FullRows() const;
    int MaxLeftCol() const;
    int MaxTopRow() const;
    // Clamps leftCol and topRow to their ranges.
    void Clamp();
    // Scrolls just enough for the cell to be wholly visible; header indexes
    // leave that direction alone. Returns true when anything moved.
    bool ScrollIntoView(int col, int row);
};

// How the grid is shown at a cell size the painter does not draw itself:
// sizes of 10..25 pixels are painted as they are; smaller ones, and a grid
// scaled to fit its pane, are painted at `paintCell` and the picture scaled
// by `scale` (viewport pixels per painted pixel).
struct GridZoom {
    static constexpr int MinShownCell = 2;
    static constexpr int MaxShownCell = 25;
    int paintCell = 15;
    double scale = 1.0;

    // The size of a cell as it shows, in viewport pixels (its line left out).
    int ShownCell() const;
    bool operator==(const GridZoom &) const = default;
};

// The zoom that shows cells of `shownCell` pixels (2..25).
GridZoom ZoomForCell(int shownCell);
// The zoom that shows `cells` columns and rows and the headers whole in
// width x height viewport pixels, at most MaxShownCell a cell.
GridZoom ZoomToFit(int cells, int width, int height);
// The next size of the Ctrl+wheel steps from `shownCell`, bigger for a
// positive `direction`, smaller for a negative one; the same at either end.
int NextZoomStep(int shownCell, int direction);
// The pixels `cells` cells and the header take at `cellSize`, lines included.
constexpr int WholeGridExtent(int cells, int cellSize)
{
    return (cells + 1) * (cellSize + GridGeometry::LineWidth);
}
