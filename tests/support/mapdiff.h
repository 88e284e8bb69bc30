#pragma once
// Brute-force comparison of two models for tests: every cell and note slot
// whose bytes differ, sorted, to hold against what a change report names.

#include "model/mapedit.h"
#include "model/mapmodel.h"
#include "model/notes.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

inline auto CellKey(const MapPlace &p)
{
    return std::tuple(p.labyrinth, p.level, p.x, p.y);
}

inline auto SlotKey(const NoteSlotRef &s)
{
    return std::tuple(s.labyrinth, s.level, int(s.list), s.slot);
}

inline std::vector<MapPlace> Sorted(std::vector<MapPlace> v)
{
    std::sort(v.begin(), v.end(),
              [](const MapPlace &a, const MapPlace &b) { return CellKey(a) < CellKey(b); });
    return v;
}

inline std::vector<NoteSlotRef> Sorted(std::vector<NoteSlotRef> v)
{
    std::sort(v.begin(), v.end(),
              [](const NoteSlotRef &a, const NoteSlotRef &b) { return SlotKey(a) < SlotKey(b); });
    return v;
}

// Every cell of every labyrinth whose bytes differ, in key order.
inline std::vector<MapPlace> CellsThatDiffer(const MapModel &a, const MapModel &b)
{
    std::vector<MapPlace> differ;
    for (int lab = 1; lab <= LabyrinthCount; ++lab)
        for (int level = 0; level <= MaxLevel; ++level)
            for (int x = 1; x <= MapSize(lab); ++x)
                for (int y = 1; y <= MapSize(lab); ++y)
                    if (std::memcmp(a.CellAt(x, y, level, lab), b.CellAt(x, y, level, lab),
                                    sizeof(TMapCell)) != 0)
                        differ.push_back({lab, level, x, y});
    return differ;
}

// Every note slot whose bytes (length and text) differ, in key order.
inline std::vector<NoteSlotRef> SlotsThatDiffer(const MapModel &a, const MapModel &b)
{
    std::vector<NoteSlotRef> differ;
    for (int lab = 1; lab <= LabyrinthCount; ++lab)
        for (int level = 0; level <= MaxLevel; ++level)
            for (NoteList list : AllNoteLists) {
                const NoteSlots sa = SlotsOf(const_cast<TLevelNotes &>(*a.NotesAt(lab, level)), list);
                const NoteSlots sb = SlotsOf(const_cast<TLevelNotes &>(*b.NotesAt(lab, level)), list);
                for (int i = 0; i < sa.count; ++i)
                    if (std::memcmp(sa.slot(i), sb.slot(i), sa.slotBytes()) != 0)
                        differ.push_back({lab, level, list, i});
            }
    return Sorted(differ);
}

// True when a labyrinth's cells and notes hold the same bytes in both models.
inline bool SameLabyrinth(const MapModel &a, const MapModel &b, int labyrinth)
{
    const int n = MapSize(labyrinth);
    for (int level = 0; level <= MaxLevel; ++level)
        for (int y = 1; y <= n; ++y)
            for (int x = 1; x <= n; ++x)
                if (std::memcmp(a.CellAt(x, y, level, labyrinth), b.CellAt(x, y, level, labyrinth),
                                sizeof(TMapCell)) != 0)
                    return false;
    return std::memcmp(a.LevelNotes[labyrinth - 1], b.LevelNotes[labyrinth - 1], sizeof a.LevelNotes[0]) == 0;
}
