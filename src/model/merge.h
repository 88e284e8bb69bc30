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
    std::array<int, LabyrinthCount + 1> cells{}; // changed cells per labyrinth 1..20; [0] unused
    int notes = 0;                               // note entries added
    int skipped = 0;                             // their cells that no map can hold (see ValidCell), left out

    bool any() const;
};

// True for "n", byte 0 and every byte that is not one of the 13 marks.
bool EmptyMark(char mark);

// True when a cell holds only what a map can: sides 0..8, Explored 0 or 1,
// and a mark of the known set ("n" and the 13 marks) or byte 0.
bool ValidCell(const TMapCell &cell);

// Merges `theirs` into `ours`, every labyrinth and level. A cell counts as
// changed when any of its bytes differs afterwards. A cell of theirs that is
// not valid is skipped whole and counted.
MergeCounts MergeMaps(MapModel &ours, const MapModel &theirs);

// The same for one labyrinth of theirs (its cells and its note entries); the
// rest of both maps is not looked at.
MergeCounts MergeLabyrinth(MapModel &ours, const MapModel &theirs, int labyrinth);

// What the window says after a merge (UTF-8): the changed cells of each
// labyrinth by name, or that nothing changed, and the skipped cells.
std::string MergeSummary(const MergeCounts &counts);
// "Пропущено неверных клеток: N".
std::string SkippedCellsText(int skipped);
