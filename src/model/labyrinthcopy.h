#pragma once
// A labyrinth's bytes at one moment: its cells of levels 0..16 and the notes
// of those levels, each part taken on its own. What an edit keeps before it
// writes, what the undo of a clear holds, what the recovery's writer gets of
// a labyrinth that changed whole, and a teammate's labyrinth as the party
// folder gave it.
//
// The cells are in the order of the files (and of MapModel's arrays): x =
// 1..side, then y, then level 0..16, the level varying fastest. Only the cells
// that say something (any byte not 0) are held, 6 bytes each, with a bit for
// each place of the grid: a copy of an unexplored labyrinth costs a few KB, a
// fully explored one about what the map files hold of it. A cell not held
// reads as all zeros.

#include "model/mapmodel.h"
#include "model/notes.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// The cells of one labyrinth in a model's arrays, in the files' order: the
// labyrinth varies fastest there, so cell i lies i strides after the first.
// Every conversion between the model's arrays and that order goes through it.
template <class Cell> class LabyrinthCells
{
public:
    LabyrinthCells(Cell *first, std::ptrdiff_t stride, std::size_t count)
        : m_first(first), m_stride(stride), m_count(count)
    {
    }
    // Cells of levels 0..16; 0 outside 1..20.
    std::size_t size() const { return m_count; }
    Cell &operator[](std::size_t i) const { return m_first[std::ptrdiff_t(i) * m_stride]; }

private:
    Cell *m_first;
    std::ptrdiff_t m_stride;
    std::size_t m_count;
};
LabyrinthCells<TMapCell> CellsOf(MapModel &model, int labyrinth);
LabyrinthCells<const TMapCell> CellsOf(const MapModel &model, int labyrinth);

// Copies the cells [begin, end) of that order to `to`, 6 bytes each, as the
// files hold them.
void CopyCellsOut(LabyrinthCells<const TMapCell> cells, std::size_t begin, std::size_t end, char *to);

// A cell's index in the files' order, and the place of an index (of a
// labyrinth of that side).
constexpr std::size_t CellIndex(int side, int x, int y, int level)
{
    return (std::size_t(x - 1) * std::size_t(side) + std::size_t(y - 1)) * LevelCount + std::size_t(level);
}
MapPlace PlaceOfIndex(int labyrinth, std::size_t index);

// A cell's index with the cell, for the calls that take several at once.
struct IndexedCell {
    std::size_t index;
    TMapCell cell;
};

class LabyrinthCopy
{
public:
    enum class Part { Cells, Notes };

    // Nothing taken yet; a labyrinth outside 1..20 never takes anything.
    explicit LabyrinthCopy(int labyrinth = 0) : m_labyrinth(labyrinth) {}
    LabyrinthCopy(const MapModel &model, int labyrinth, Part part) : m_labyrinth(labyrinth)
    {
        Take(model, part);
    }

    // Takes a part from the model unless it is held already; Drop lets it go.
    void Take(const MapModel &model, Part part);
    void Drop(Part part);
    // Holds a part with every cell, or every note slot, all zeros (unless it
    // is held already), to be filled by Hold (room made for `cells` of them)
    // or NotesAt.
    void HoldEmpty(Part part, std::size_t cells = 0);
    // Appends the cell at `index` (CellIndex order, after every cell held so
    // far) to the cells held; an all-zero cell is not held.
    void Hold(std::size_t index, const TMapCell &cell);
    // Gives the cells at these indexes these bytes, the rest staying as they
    // are; a later entry for the same index wins. Ignored without cells.
    void Replace(std::vector<IndexedCell> cells);

    int labyrinth() const { return m_labyrinth; }
    int side() const { return MapSize(m_labyrinth); }
    bool hasCells() const { return !m_present.empty(); }
    bool hasNotes() const { return !m_notes.empty(); }

    // The cell at (x, y, level): nullptr outside the grid or before the cells
    // are taken, an all-zero cell where nothing is held.
    const TMapCell *CellAt(int x, int y, int level) const;
    // The notes of a level, nullptr outside 0..16 or before the notes are taken.
    const TLevelNotes *NotesAt(int level) const;
    TLevelNotes *NotesAt(int level);

    // Calls f(place, kept, now) for each cell whose bytes differ in `now`, in
    // the files' order (x, then y, then level).
    template <class F> void ForEachChangedCell(const MapModel &now, F &&f) const;
    // Calls f(slot, kept, now) for each note slot whose bytes differ in `now`,
    // both as the slot's bytes, length byte first.
    template <class F> void ForEachChangedSlot(const MapModel &now, F &&f) const;
    // Calls f(index, cell) for each cell held, in index order.
    template <class F> void ForEachHeld(F &&f) const;

    int ExploredCells() const;
    std::size_t HeldCells() const { return m_cells.size(); }
    // The bytes it takes, about.
    std::size_t Bytes() const;
    // The same parts held with the same bytes.
    bool operator==(const LabyrinthCopy &other) const;

private:
    static bool IsZero(const TMapCell &cell)
    {
        static constexpr TMapCell zero{};
        return std::memcmp(&cell, &zero, sizeof cell) == 0;
    }

    int m_labyrinth;
    std::vector<std::uint64_t> m_present; // bit i: the cell of index i is held; empty: no cells taken
    std::vector<std::uint32_t> m_before;  // cells held before each word of m_present
    std::vector<TMapCell> m_cells;        // the cells held, in index order
    std::size_t m_ranked = 0;             // the words of m_before set so far
    std::vector<TLevelNotes> m_notes;     // [level]; empty: no notes taken
};

// Copies the parts a copy holds into a model (a teammate's labyrinth for the
// merge); the model's other labyrinths stay as they are.
void PutLabyrinth(MapModel &model, const LabyrinthCopy &copy);

template <class F> void LabyrinthCopy::ForEachHeld(F &&f) const
{
    const TMapCell *held = m_cells.data();
    for (std::size_t w = 0; w < m_present.size(); ++w)
        for (std::uint64_t bits = m_present[w]; bits != 0; bits &= bits - 1)
            f(w * 64 + std::size_t(std::countr_zero(bits)), *held++);
}

template <class F> void LabyrinthCopy::ForEachChangedCell(const MapModel &now, F &&f) const
{
    if (!hasCells())
        return;
    static constexpr TMapCell zero{};
    const LabyrinthCells<const TMapCell> cells = CellsOf(now, m_labyrinth);
    const TMapCell *held = m_cells.data();
    for (std::size_t w = 0; w < m_present.size(); ++w) {
        const std::uint64_t bits = m_present[w];
        const std::size_t end = std::min(cells.size(), (w + 1) * 64);
        for (std::size_t i = w * 64; i < end; ++i) {
            const TMapCell &kept = bits >> (i % 64) & 1 ? *held++ : zero;
            const TMapCell &cell = cells[i];
            if (std::memcmp(&kept, &cell, sizeof cell) != 0)
                f(PlaceOfIndex(m_labyrinth, i), kept, cell);
        }
    }
}

template <class F> void LabyrinthCopy::ForEachChangedSlot(const MapModel &now, F &&f) const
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
