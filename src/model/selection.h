#pragma once
// Choosing the labyrinth and level on display, and wiping maps. These change
// the model only; the window does the rest around them:
// - labyrinth selector: sets the level selector to item "0", sizes the grid
//   to GridCountFor(CurLabyrinth) rows and columns, writes the header numbers
//   1..MapSize, refills the four note boxes and redraws the map;
// - level selector: sizes the grid (when MapSize is not 0) and redraws;
// - "Очистить карту": ClearMaps, then empties the four note boxes and redraws;
// - "Очистить все карты": shows the caption "Производится очистка карт" while
//   ClearAllMaps runs, then "Очистить все карты" again; the selectors and the
//   grid size stay as they are.

#include "model/mapmodel.h"

// Grid rows and columns (header included) for a labyrinth: MapSize + 1, or 0
// for a number outside 1..20.
constexpr int GridCountFor(int labyrinth)
{
    return MapSize(labyrinth) == 0 ? 0 : MapSize(labyrinth) + 1;
}

// The labyrinth selector's pick: item index 0..19 selects labyrinth index + 1
// (the view then shows its level 0). An index outside 0..19 selects the first
// labyrinth. Returns the labyrinth selected. CurX and CurY stay as they are.
int SelectLabyrinth(MapModel &model, int itemIndex);

// Wipes every level of the labyrinth (sides 0, not explored, mark 'n') and
// empties its notes (length bytes only). Other labyrinths' grids and notes,
// CurX and CurY are left alone; a number outside 1..20 changes nothing.
void ClearMaps(MapModel &model, int labyrinth);
// The same for CurLabyrinth.
void ClearMaps(MapModel &model);

// The state every cell has after a clear.
inline constexpr TMapCell ClearedCell{sideWall, sideWall, sideWall, sideWall, 0, mark::Nothing};

// True when every cell of every level of the labyrinth is a cleared cell.
bool LabyrinthCleared(const MapModel &model, int labyrinth);

// ClearMaps for each labyrinth 1..20 in turn: every grid and every note goes;
// CurLabyrinth is restored.
void ClearAllMaps(MapModel &model);
