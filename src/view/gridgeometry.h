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
