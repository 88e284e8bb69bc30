#pragma once
// The program's map of a demo labyrinth as if every cell had been seen: the
// "truth" that end-to-end tests compare a walk with and start routes from.

#include "labyrinth.h"

#include <filesystem>

struct MapModel;

namespace demo
{

// The side code the scanner gives a side the page shows from that cell: a
// one-way passage is open from the cell it leads out of, a wall from the other.
int SideCode(const Side &side);

// The mark the scanner leaves for what lies in a cell (a chest with lock 8 leaves none).
char MarkOf(const Cell &cell);

// Writes every level of the labyrinth into its number's slot of the model:
// the four sides, Explored = 1 and the mark of each cell. Cells outside the
// levels' grids and the level notes are left as they are.
void FillTruthMap(const Labyrinth &lab, MapModel &model);

// Writes map1.map, map2.map, map3.map and map.crd into `dir` (created when
// missing) holding only that labyrinth's truth map. Refuses, with
// LabyrinthError, a folder that already holds any of the four files.
void WriteTruthMaps(const Labyrinth &lab, const std::filesystem::path &dir);

} // namespace demo
