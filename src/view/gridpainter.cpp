#include "view/gridpainter.h"

#include "view/cellpainter.h"

#include <algorithm>

namespace
{
// Visible index range [first, last] of one direction; first > last when none.
struct Span {
    int first;
    int last;
};

Span Visible(int scrolled, int count, int pitch, int extent)
{
    if (count <= 1)
        return {1, 0};
    const int slots = extent <= pitch ? 0 : (extent - pitch + pitch - 1) / pitch;
    return {scrolled, std::min(count - 1, scrolled + slots - 1)};
}

// Only what lies in the region is filled: a repaint of a few cells does
// not draw the whole grid's lines again.
void FillInRegion(Canvas &canvas, CellRect r, Rgb color, const CellRect &region)
{
    r.Left = std::max(r.Left, region.Left);
    r.Top = std::max(r.Top, region.Top);
    r.Right = std::min(r.Right, region.Right);
    r.Bottom = std::min(r.Bottom, region.Bottom);
    if (r.Left < r.Right && r.Top < r.Bottom)
        canvas.FillRect(r, color);
}

// The right and bottom edges of the last shown column and row, their grid line included.
int RightEdge(const GridGeometry &g, const Span &cols)
{
    return cols.first <= cols.last ? g.CellRectOf(cols.last, 0).Right + 1 : g.Pitch();
}
int BottomEdge(const GridGeometry &g, const Span &rows)
{
    return rows.first <= rows.last ? g.CellRectOf(0, rows.last).Bottom + 1 : g.Pitch();
}

// Grid lines: one pixel after every cell, darker around the headers.
void PaintGridLines(Canvas &canvas, const GridGeometry &g, const Span &cols, const Span &rows,
                    const CellRect &region)
{
    const int right = RightEdge(g, cols);
    const int bottom = BottomEdge(g, rows);
    FillInRegion(canvas, {g.cellSize, 0, g.Pitch(), bottom}, gridcolors::FixedLine, region);
    FillInRegion(canvas, {0, g.cellSize, right, g.Pitch()}, gridcolors::FixedLine, region);
    for (int c = cols.first; c <= cols.last; ++c) {
        const int x = g.CellRectOf(c, 0).Right;
        FillInRegion(canvas, {x, 0, x + 1, g.cellSize}, gridcolors::FixedLine, region);
        FillInRegion(canvas, {x, g.Pitch(), x + 1, bottom}, gridcolors::Line, region);
    }
    for (int r = rows.first; r <= rows.last; ++r) {
        const int y = g.CellRectOf(0, r).Bottom;
        FillInRegion(canvas, {0, y, g.cellSize, y + 1}, gridcolors::FixedLine, region);
        FillInRegion(canvas, {g.Pitch(), y, right, y + 1}, gridcolors::Line, region);
    }
}
} // namespace

void PaintGrid(Canvas &canvas, const MapModel &model, const ShownLevel &shownLevel, const GridGeometry &g,
               const GridPaintState &state, const CellTextFn &textOf, const CellRect &region,
               const MapOverlays &overlays)
{
    ShownLevel shown = shownLevel;
    if (!state.player)
        shown.playerX = shown.playerY = 0;
    canvas.FillRect(region, gridcolors::Background);
    if (g.colCount < 1 || g.rowCount < 1)
        return;

    const Span cols = Visible(g.leftCol, g.colCount, g.Pitch(), g.width);
    const Span rows = Visible(g.topRow, g.rowCount, g.Pitch(), g.height);
    const int right = RightEdge(g, cols);
    const int bottom = BottomEdge(g, rows);

    const auto fillInRegion = [&](CellRect r, Rgb color) { FillInRegion(canvas, r, color, region); };
    PaintGridLines(canvas, g, cols, rows, region);

    // Cells row by row, left to right; a picture that reaches into the next
    // cells is covered by their painting (a cell paints over its neighbours'
    // spill from the left and above, never the other way round).
    auto paintCell = [&](int c, int r) {
        const CellRect rect = g.CellRectOf(c, r);
        // A cell counts when its sides' lines (drawn on its edges, as wide as
        // a door's) or its picture reach into the region, so that a part of
        // the grid paints exactly as the same part of a whole grid.
        CellRect reach{rect.Left - DoorPenWidth, rect.Top - DoorPenWidth,
                       std::max(rect.Right, rect.Left + PictureSize) + DoorPenWidth,
                       std::max(rect.Bottom, rect.Top + PictureSize) + DoorPenWidth};
        if (!reach.Intersects(region))
            return;
        const bool fixed = c == 0 || r == 0;
        const bool current = state.highlight && !fixed && c == state.currentCol && r == state.currentRow;
        const std::string_view text = textOf ? textOf(c, r) : std::string_view();
        // The background of an explored map cell without text is left out:
        // sgDrawCell covers all of it with the black square.
        const TMapCell *cell = fixed ? nullptr : ShownCell(model, shown, c, r, overlays);
        if (cell == nullptr || cell->Explored == 0 || !text.empty())
            canvas.FillRect(rect, fixed     ? gridcolors::Fixed
                                  : current ? gridcolors::Highlight
                                            : gridcolors::Background);
        if (!text.empty())
            canvas.DrawText(rect, rect.Left + 2, rect.Top + 2, text,
                            current ? gridcolors::HighlightText : gridcolors::Text);
        sgDrawCell(canvas, model, shown, c, r, rect, fixed, overlays);
    };
    auto paintRow = [&](int r) {
        paintCell(0, r);
        for (int c = cols.first; c <= cols.last; ++c)
            paintCell(c, r);
    };
    paintRow(0);
    for (int r = rows.first; r <= rows.last; ++r)
        paintRow(r);

    // Last, the area past the last shown cell and its grid line takes the
    // background again, as the grid fills it after the cells: a picture of the
    // last column or row ends at the grid's edge instead of reaching past it.
    fillInRegion({right, 0, g.width, bottom}, gridcolors::Background);
    fillInRegion({0, bottom, g.width, g.height}, gridcolors::Background);
}
