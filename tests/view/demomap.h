#pragma once
// The small map the view's tests and snapshot draw.

#include "model/mapmodel.h"

#include <cstdint>

// A small map on labyrinth 1, level 0: a walled room, doors of every colour,
// every picture, a marked unexplored cell and the player.
inline void DrawDemoMap(MapModel &m)
{
    m.CurLabyrinth = 1;
    auto cell = [&](int x, int y) -> TMapCell & { return *m.CellAt(x, y, 0, 1); };
    for (int x = 1; x <= 7; ++x)
        for (int y = 1; y <= 3; ++y) {
            TMapCell &c = cell(x, y);
            c = {sideOpen, sideOpen, sideOpen, sideOpen, 1, 'n'};
            if (y == 1)
                c.North = sideWall;
            if (y == 3)
                c.South = sideWall;
            if (x == 1)
                c.West = sideWall;
            if (x == 7)
                c.East = sideWall;
        }
    // Doors on the south sides of row 3, one code per column.
    const std::uint8_t doors[] = {sideDoor10, sideDoor5, sideDoor2, sideDoor4,
                                  sideDoor3,  sideDoor6, sideDoor7};
    for (int x = 1; x <= 7; ++x)
        cell(x, 3).South = doors[x - 1];
    const char marks[] = {'E', 'r', 'u', 'd', 'L', 'M', 'F'};
    for (int x = 1; x <= 7; ++x)
        cell(x, 1).Mark = marks[x - 1];
    const char chests[] = {'1', '2', '3', '4', '5', '6'};
    for (int x = 1; x <= 6; ++x)
        cell(x, 2).Mark = chests[x - 1];
    cell(2, 5).Mark = 'd'; // the far end of stairs: a picture on grey
    cell(7, 2).Mark = 'n';
    m.CurX = 7;
    m.CurY = 2;
}
