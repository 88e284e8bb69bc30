#pragma once
// Merging another player's maps into ours. What we saw ourselves always wins:
// a cell we explored stays as it is; a cell only they explored is taken from
// them; on a cell neither explored, a side we know nothing about (0) takes
// theirs unless our explored neighbour saw it as a wall, and an empty mark
// takes theirs. Their note entries are added as a hand-placed entry would be.

#include "model/mapmodel.h"

#include <array>
#include <filesystem>
#include <string>

struct MergeCounts {
    // Cells taken per labyrinth 1..20 ([0] unused): explored cells whose bytes
    // changed (CountedCellChange), which are the cells MergeAddsCell names.
    std::array<int, LabyrinthCount + 1> cells{};
    int notes = 0;        // note entries added
    int skipped = 0;      // their cells that no map can hold (see ValidCell), left out
    bool changed = false; // any byte of ours differs afterwards, sides of unexplored cells included

    // A cell or a note entry was added.
    bool any() const;
};

// True for "n", byte 0 and every byte that is not one of the 13 marks.
bool EmptyMark(char mark);

// True when a cell holds only what a map can: sides 0..8, Explored 0 or 1,
// and a mark of the known set ("n" and the 13 marks) or byte 0.
bool ValidCell(const TMapCell &cell);

// True when a merge takes their cell onto ours: theirs is valid and
// explored, ours is not. The one count of what a merge adds, for MergeMaps and
// for whatever says beforehand what it will add (the party table).
bool MergeAddsCell(const TMapCell &our, const TMapCell &their);

// Merges `theirs` into `ours`, every labyrinth and level. The cells counted
// are those MergeAddsCell names; sides and marks written onto cells that stay
// unexplored change bytes (`changed`) but are no cell. A cell of theirs that
// is not valid is skipped whole and counted.
MergeCounts MergeMaps(MapModel &ours, const MapModel &theirs);

// The same for one labyrinth of theirs (its cells and its note entries); the
// rest of both maps is not looked at.
MergeCounts MergeLabyrinth(MapModel &ours, const MapModel &theirs, int labyrinth);

// What the window says after a merge (UTF-8): the changed cells of each
// labyrinth by name, or that nothing changed, and the skipped cells.
std::string MergeSummary(const MergeCounts &counts);
// "Пропущено неверных клеток: N".
std::string SkippedCellsText(int skipped);
