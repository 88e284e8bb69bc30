#pragma once
// The invariant checks of the fuzz targets: a broken one names itself and
// stops the run, so that libFuzzer keeps the input.

#include "model/mapmodel.h"

#include <cstdio>

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #condition);         \
            __builtin_trap();                                                                                \
        }                                                                                                    \
    } while (0)

namespace fuzzcheck
{

// Field by field: memcmp would go through the sanitizers' interceptor for
// every cell. Left uninstrumented: it runs for every cell of whole maps and
// is only ever given cells of a map.
__attribute__((no_sanitize("address", "undefined"))) inline bool SameCell(const TMapCell &a,
                                                                          const TMapCell &b)
{
    return a.North == b.North && a.South == b.South && a.West == b.West && a.East == b.East &&
           a.Explored == b.Explored && a.Mark == b.Mark;
}

inline constexpr TMapCell NoCell{};

// What a map can hold, written out here rather than taken from the merge:
// sides 0..8, Explored 0 or 1, no mark, "n" or one of the 13 marks.
__attribute__((no_sanitize("address", "undefined"))) inline bool CellIsValid(const TMapCell &cell)
{
    if (cell.North > sideDoor7 || cell.South > sideDoor7 || cell.West > sideDoor7 || cell.East > sideDoor7 ||
        cell.Explored > 1)
        return false;
    switch (cell.Mark) {
    case 0:
    case mark::Nothing:
    case mark::Exit:
    case mark::Down:
    case mark::Up:
    case mark::Trap:
    case mark::Flag:
    case mark::Monster:
    case mark::Loot:
    case mark::ChestRed:
    case mark::ChestGreen:
    case mark::ChestBlue:
    case mark::ChestWhite:
    case mark::ChestIron:
    case mark::ChestGold:
        return true;
    default:
        return false;
    }
}

// Calls each(place, cell of a, cell of b) for every stored place.
template <class Each> void ForEachCellPair(const MapModel &a, const MapModel &b, Each each)
{
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const int n = MapSize(labyrinth);
        for (int level = 0; level <= MaxLevel; ++level)
            for (int y = 1; y <= n; ++y)
                for (int x = 1; x <= n; ++x)
                    each(MapPlace{labyrinth, level, x, y}, *a.CellAt(x, y, level, labyrinth),
                         *b.CellAt(x, y, level, labyrinth));
    }
}

} // namespace fuzzcheck
