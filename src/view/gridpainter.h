#pragma once
// Paints the part of the map grid inside a region: the grey background, the
// grid lines, and for each shown cell the default painting (background, text,
// selection highlight) followed by sgDrawCell.

#include "model/mapmodel.h"
#include "platform/canvas.h"
#include "view/cellpainter.h"
#include "view/gridgeometry.h"

#include <functional>
#include <string_view>

namespace gridcolors
{
inline constexpr Rgb Background{128, 128, 128}; // mid grey: cells never painted
inline constexpr Rgb Fixed{180, 180, 180};      // light grey: the header cells
inline constexpr Rgb Line{192, 192, 192};       // lines between map cells
inline constexpr Rgb FixedLine{0, 0, 0};        // lines around header cells
inline constexpr Rgb Highlight{0, 120, 215};    // the current cell
inline constexpr Rgb Text{0, 0, 0};
inline constexpr Rgb HighlightText{255, 255, 255};
} // namespace gridcolors

// The text of a grid cell (UTF-8); the map grid holds only the header numbers.
using CellTextFn = std::function<std::string_view(int col, int row)>;

struct GridPaintState {
    int currentCol = 1; // the grid's current cell, drawn highlighted
    int currentRow = 1;
    // What is drawn besides the map; a picture of a level leaves both out.
    bool highlight = true; // the current cell's highlight
    bool player = true;    // the player's figure, where ShownLevel puts it
};

void PaintGrid(Canvas &canvas, const MapModel &model, const ShownLevel &shown, const GridGeometry &geometry,
               const GridPaintState &state, const CellTextFn &textOf, const CellRect &region,
               const MapOverlays &overlays = {});
