#pragma once
// A labyrinth's bytes at one moment: every cell of its levels 0..16 and the
// notes of those levels, each part taken on its own. Up to 1.02 MB of cells
// (100 x 100 x 17) and 72 KB of notes. What an edit keeps before it writes,
// what the undo of a clear holds, and what the recovery's writer gets of a
// labyrinth that changed whole.

#include "model/mapmodel.h"
#include "model/notes.h"

#include <cstring>
#include <string_view>
#include <vector>

class LabyrinthSnapshot
{
public:
    enum class Part { Cells, Notes };

    // Nothing taken yet; a labyrinth outside 1..20 never takes anything.
    explicit LabyrinthSnapshot(int labyrinth) : m_labyrinth(labyrinth) {}
    LabyrinthSnapshot(const MapModel &model, int labyrinth, Part part) : m_labyrinth(labyrinth)
    {
        Take(model, part);
    }

    // Takes a part from the model unless it is held already; Drop lets it go.
    void Take(const MapModel &model, Part part);
    void Drop(Part part);

    int labyrinth() const { return m_labyrinth; }
    int side() const { return MapSize(m_labyrinth); }
    bool hasCells() const { return !m_cells.empty(); }
    bool hasNotes() const { return !m_notes.empty(); }

    // The cell at (x, y, level), or nullptr outside the grid or before the cells are taken.
    TMapCell *Cell(int x, int y, int level);
    const TMapCell *Cell(int x, int y, int level) const;

    // Calls f(place, kept, now) for each cell whose bytes differ in `now`,
    // level by level, then row by row (y), then x.
    template <class F> void ForEachChangedCell(const MapModel &now, F &&f) const;
    // Calls f(slot, kept, now) for each note slot whose bytes differ in `now`,
    // both as the slot's bytes, length byte first.
    template <class F> void ForEachChangedSlot(const MapModel &now, F &&f) const;

private:
    std::size_t Index(int x, int y, int level) const
    {
        const std::size_t n = std::size_t(side());
        return (std::size_t(level) * n + std::size_t(y - 1)) * n + std::size_t(x - 1);
    }

    int m_labyrinth;
    std::vector<TMapCell> m_cells;    // [level][y-1][x-1]
    std::vector<TLevelNotes> m_notes; // [level]
};

template <class F> void LabyrinthSnapshot::ForEachChangedCell(const MapModel &now, F &&f) const
{
    if (!hasCells())
        return;
    const int n = side();
    const TMapCell *kept = m_cells.data();
    for (int level = 0; level <= MaxLevel; ++level)
        for (int y = 1; y <= n; ++y)
            for (int x = 1; x <= n; ++x, ++kept) {
                const TMapCell &cell = *now.CellAt(x, y, level, m_labyrinth);
                if (std::memcmp(kept, &cell, sizeof cell) != 0)
                    f(MapPlace{m_labyrinth, level, x, y}, *kept, cell);
            }
}

template <class F> void LabyrinthSnapshot::ForEachChangedSlot(const MapModel &now, F &&f) const
{
    if (!hasNotes())
        return;
    const auto &levels = now.LevelNotes[m_labyrinth - 1];
    if (std::memcmp(m_notes.data(), levels, sizeof levels) == 0)
        return; // the common case: a scan that noted nothing new
    for (int level = 0; level <= MaxLevel; ++level)
        for (NoteList list : AllNoteLists) {
            const NoteSlots a = SlotsOf(const_cast<TLevelNotes &>(m_notes[std::size_t(level)]), list);
            const NoteSlots b = SlotsOf(const_cast<TLevelNotes &>(levels[level]), list);
            for (int i = 0; i < a.count; ++i)
                if (std::memcmp(a.slot(i), b.slot(i), a.slotBytes()) != 0)
                    f(NoteSlotRef{m_labyrinth, level, list, i},
                      std::string_view(reinterpret_cast<const char *>(a.slot(i)), a.slotBytes()),
                      std::string_view(reinterpret_cast<const char *>(b.slot(i)), b.slotBytes()));
        }
}
