#include "model/selection.h"

#include <cstring>

namespace
{

// Sets `count` cells from `first` on to the cleared cell, at memset speed:
// one cell is written, then the filled part is copied onto the rest, doubling.
void FillCleared(TMapCell *first, std::size_t count)
{
    if (count == 0)
        return;
    first[0] = ClearedCell;
    std::size_t done = 1;
    while (done < count) {
        const std::size_t n = done < count - done ? done : count - done;
        std::memcpy(first + done, first, n * sizeof(TMapCell));
        done += n;
    }
}

// Empties every slot of every list of one labyrinth's levels; the text bytes stay.
void EmptyNotes(TLevelNotes (&labyrinth)[LevelCount])
{
    for (TLevelNotes &notes : labyrinth) {
        for (auto &slot : notes.Transitions)
            slot.clear();
        for (auto &slot : notes.Traps)
            slot.clear();
        for (auto &slot : notes.Flags)
            slot.clear();
        for (auto &slot : notes.Exits)
            slot.clear();
    }
}

void EmptyAllNotes(MapModel &model)
{
    for (auto &labyrinth : model.LevelNotes)
        EmptyNotes(labyrinth);
}

// Every cell of one labyrinth on all levels, by direct indexing into its array.
template <int Side, int Count> void ClearLabyrinth(TMapCell (&maps)[Side][Side][LevelCount][Count], int index)
{
    for (int x = 0; x < Side; ++x)
        for (int y = 0; y < Side; ++y)
            for (int level = 0; level < LevelCount; ++level)
                maps[x][y][level][index] = ClearedCell;
}

} // namespace

int SelectLabyrinth(MapModel &model, int itemIndex)
{
    if (itemIndex < 0 || itemIndex >= LabyrinthCount)
        itemIndex = 0;
    model.CurLabyrinth = itemIndex + 1;
    return model.CurLabyrinth;
}

bool LabyrinthCleared(const MapModel &model, int labyrinth)
{
    const int n = MapSize(labyrinth);
    for (int x = 1; x <= n; ++x)
        for (int y = 1; y <= n; ++y)
            for (int level = 0; level <= MaxLevel; ++level)
                if (std::memcmp(model.CellAt(x, y, level, labyrinth), &ClearedCell, sizeof ClearedCell) != 0)
                    return false;
    return true;
}

void ClearMaps(MapModel &model, int lab)
{
    if (lab >= 1 && lab <= 6)
        ClearLabyrinth(model.SmallMaps, lab - 1);
    else if (lab >= 7 && lab <= 13)
        ClearLabyrinth(model.MediumMaps, lab - 7);
    else if (lab >= 14 && lab <= 20)
        ClearLabyrinth(model.LargeMaps, lab - 14);
    if (lab >= 1 && lab <= LabyrinthCount)
        EmptyNotes(model.LevelNotes[lab - 1]);
}

void ClearMaps(MapModel &model)
{
    ClearMaps(model, model.CurLabyrinth);
}

void ClearAllMaps(MapModel &model)
{
    // Clearing labyrinths 1..20 one after another wipes every cell of all
    // three arrays; doing it in one sequential fill gives the same bytes.
    FillCleared(&model.SmallMaps[0][0][0][0], sizeof model.SmallMaps / sizeof(TMapCell));
    FillCleared(&model.MediumMaps[0][0][0][0], sizeof model.MediumMaps / sizeof(TMapCell));
    FillCleared(&model.LargeMaps[0][0][0][0], sizeof model.LargeMaps / sizeof(TMapCell));
    EmptyAllNotes(model);
}
