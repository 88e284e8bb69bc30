#pragma once
// Painting of one map cell over the grid's default painting: black square (or
// the frontier's tint), coloured sides, the mark's picture, the route's ring
// and line, and the player's figure, in that order.

#include "model/mapmodel.h"
#include "model/route.h"
#include "platform/canvas.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class PartyLayer;

// Pen colour of a side, indexed by its side code (0 wall .. 8 the last door).
inline constexpr std::array<Rgb, 9> SideColors = {{
    {206, 206, 0},   // sideWall
    {0, 0, 0},       // sideOpen (never drawn)
    {255, 255, 255}, // sideDoor10
    {255, 255, 255}, // sideDoor5
    {255, 0, 0},     // sideDoor2
    {157, 206, 255}, // sideDoor4
    {0, 255, 0},     // sideDoor3
    {236, 118, 0},   // sideDoor6
    {255, 255, 128}, // sideDoor7
}};

inline constexpr int WallPenWidth = 2;
inline constexpr int DoorPenWidth = 3;

// The image list: 14 pictures of PictureSize x PictureSize pixels.
inline constexpr int PictureCount = 14;
inline constexpr int PictureSize = 15;
inline constexpr int PositionImage = 7; // the player's figure

// The picture drawn for a mark, or -1 for "n", byte 0 and any unknown byte.
int MarkImage(char mark);

// Sets the pen colour, then the pen width, and draws (x1, y1)-(x2, y2).
void DrawSide(Canvas &canvas, int x1, int y1, int x2, int y2, Rgb color, int width);

// The route's line: 2 px through the cell centres.
inline constexpr Rgb RouteColor{255, 0, 255};
inline constexpr int RoutePenWidth = 2;
// An unexplored cell where the map can still grow, instead of the grey.
inline constexpr Rgb FrontierColor{90, 90, 150};

// A route as the painter draws it: per cell of each level the directions in
// which the line leaves the cell's centre, bit goTo - 1 for goTo(1) .. goTo(4),
// and RouteRingBit on a stairs cell the route takes or arrives by.
inline constexpr std::uint8_t RouteRingBit = 0x10;
struct RouteOverlay {
    int labyrinth = 0;
    int size = 0;                    // MapSize of the labyrinth
    std::vector<std::uint8_t> links; // index (level * size + y - 1) * size + (x - 1)

    std::uint8_t LinksAt(int level, int x, int y) const;
};
RouteOverlay RouteOverlayOf(const MapRoute &route);

// A teammate's cell, drawn where we have not explored: the black square and
// the sides in lighter tints, so that our own cells stand out.
inline constexpr Rgb TeammateCellColor{72, 72, 72};
Rgb TeammateTint(Rgb color);

// A teammate standing on a cell of the level shown: a square dot in the
// teammate's colour (grey once the position is old) with the name's first
// letter.
inline constexpr Rgb StaleTeammateColor{160, 160, 160};
struct TeammateMark {
    int x = 0;
    int y = 0;
    Rgb color;
    std::string letter; // UTF-8, one character
    bool stale = false;
    std::string name;      // for the hint, plain text
    std::int64_t time = 0; // Unix seconds of the position
};

// What is drawn over the recorded map. Passed in by the caller, never looked
// up: a picture of a level passes none of it.
struct MapOverlays {
    const RouteOverlay *route = nullptr; // its part on the level shown
    bool frontier = false;
    bool frontierDoors = false; // whether doors lead into the frontier
    // The teammates' maps under ours, and our map with their cells filled in
    // where ours are unexplored (painted from, and the frontier found on, when
    // set: it must agree with the layer); none: ours alone.
    const PartyLayer *party = nullptr;
    const MapModel *combined = nullptr;
    const std::vector<TeammateMark> *teammates = nullptr; // on the level shown
};

// What the grid shows: one level of one labyrinth, and the cell the player's
// figure is drawn on (0, 0 for none).
struct ShownLevel {
    int labyrinth = 0;
    int level = 0;
    int playerX = 0;
    int playerY = 0;
};

// Level `level` (the view's) of CurLabyrinth, with the player at (CurX, CurY)
// when the player stands on that level.
ShownLevel ShownLevelOf(const MapModel &model, int level);

// The cell painted for map (x, y) of the shown level: ours, or where ours is
// unexplored the layer's (`tinted` then set).
const TMapCell *ShownCell(const MapModel &model, const ShownLevel &shown, int x, int y,
                          const MapOverlays &overlays, bool *tinted = nullptr);

// Paints grid cell (aCol, aRow) = map (x, y) of the shown level into rect.
// Header cells (fixedCell) get only the player's figure step, which never
// matches them since the player's coordinates start at 1.
void sgDrawCell(Canvas &canvas, const MapModel &model, const ShownLevel &shown, int aCol, int aRow,
                const CellRect &rect, bool fixedCell, const MapOverlays &overlays = {});
