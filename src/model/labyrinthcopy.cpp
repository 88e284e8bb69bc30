#include "model/labyrinthcopy.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace
{
const TMapCell NoCell{};

template <class T> bool SameBytes(const std::vector<T> &a, const std::vector<T> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}
} // namespace

LabyrinthCells<TMapCell> CellsOf(MapModel &model, int labyrinth)
{
    const int n = MapSize(labyrinth);
    if (n == 0)
        return {nullptr, 0, 0};
    TMapCell *first = model.CellAt(1, 1, 0, labyrinth);
    return {first, model.CellAt(1, 1, 1, labyrinth) - first, std::size_t(n) * std::size_t(n) * LevelCount};
}

LabyrinthCells<const TMapCell> CellsOf(const MapModel &model, int labyrinth)
{
    const LabyrinthCells<TMapCell> cells = CellsOf(const_cast<MapModel &>(model), labyrinth);
    return {cells.size() == 0 ? nullptr : &cells[0], cells.size() == 0 ? 0 : &cells[1] - &cells[0],
            cells.size()};
}

void CopyCellsOut(LabyrinthCells<const TMapCell> cells, std::size_t begin, std::size_t end, char *to)
{
    for (std::size_t i = begin; i < end; ++i, to += sizeof(TMapCell))
        std::memcpy(to, &cells[i], sizeof(TMapCell));
}

MapPlace PlaceOfIndex(int labyrinth, std::size_t index)
{
    const std::size_t side = std::size_t(MapSize(labyrinth));
    const std::size_t column = index / LevelCount;
    return {labyrinth, int(index % LevelCount), int(column / side) + 1, int(column % side) + 1};
}

void LabyrinthCopy::Take(const MapModel &model, Part part)
{
    if (side() == 0)
        return;
    if (part == Part::Notes) {
        if (!hasNotes())
            m_notes.assign(std::begin(model.LevelNotes[m_labyrinth - 1]),
                           std::end(model.LevelNotes[m_labyrinth - 1]));
        return;
    }
    if (hasCells())
        return;
    const LabyrinthCells<const TMapCell> cells = CellsOf(model, m_labyrinth);
    const std::size_t words = (cells.size() + 63) / 64;
    m_present.assign(words, 0);
    m_before.assign(words, 0);
    m_cells.reserve(cells.size());
    m_ranked = 0;
    for (std::size_t w = 0; w < words; ++w) {
        m_before[w] = std::uint32_t(m_cells.size());
        std::uint64_t bits = 0;
        const std::size_t end = std::min(cells.size(), (w + 1) * 64);
        for (std::size_t i = w * 64; i < end; ++i)
            if (const TMapCell &cell = cells[i]; !IsZero(cell)) {
                bits |= std::uint64_t(1) << (i % 64);
                m_cells.push_back(cell);
            }
        m_present[w] = bits;
        if (bits != 0)
            m_ranked = w + 1;
    }
    if (m_cells.size() < m_cells.capacity() / 4 * 3)
        m_cells.shrink_to_fit();
}

void LabyrinthCopy::Drop(Part part)
{
    if (part == Part::Cells) {
        std::vector<std::uint64_t>().swap(m_present);
        std::vector<std::uint32_t>().swap(m_before);
        std::vector<TMapCell>().swap(m_cells);
        m_ranked = 0;
    } else {
        std::vector<TLevelNotes>().swap(m_notes);
    }
}

void LabyrinthCopy::HoldEmpty(Part part, std::size_t cells)
{
    const std::size_t places = std::size_t(side()) * std::size_t(side()) * LevelCount;
    if (places == 0)
        return;
    if (part == Part::Notes) {
        if (!hasNotes())
            m_notes.assign(LevelCount, TLevelNotes{});
    } else if (!hasCells()) {
        m_present.assign((places + 63) / 64, 0);
        m_before.assign(m_present.size(), 0);
        m_cells.reserve(std::min(cells, places));
    }
}

void LabyrinthCopy::Hold(std::size_t index, const TMapCell &cell)
{
    if (IsZero(cell) || index / 64 >= m_present.size())
        return;
    const std::size_t w = index / 64;
    assert(m_ranked <= w + 1 && "cells are held in index order");
    // Every cell held so far comes before the words from the last one on.
    for (; m_ranked <= w; ++m_ranked)
        m_before[m_ranked] = std::uint32_t(m_cells.size());
    m_present[w] |= std::uint64_t(1) << (index % 64);
    m_cells.push_back(cell);
}

void LabyrinthCopy::Replace(std::vector<IndexedCell> cells)
{
    if (cells.empty() || !hasCells())
        return;
    std::stable_sort(cells.begin(), cells.end(),
                     [](const IndexedCell &a, const IndexedCell &b) { return a.index < b.index; });
    LabyrinthCopy out(m_labyrinth);
    out.HoldEmpty(Part::Cells, m_cells.size() + cells.size());
    auto next = cells.begin();
    // The entries before `index`, and whether the last of them is at `index`.
    const auto holdUpTo = [&](std::size_t index) {
        bool at = false;
        for (; next != cells.end() && next->index <= index; ++next) {
            const bool last = next + 1 == cells.end() || next[1].index != next->index;
            if (next->index == index)
                at = true;
            if (last)
                out.Hold(next->index, next->cell);
        }
        return at;
    };
    ForEachHeld([&](std::size_t index, const TMapCell &cell) {
        if (!holdUpTo(index))
            out.Hold(index, cell);
    });
    holdUpTo(std::size_t(-1));
    m_present.swap(out.m_present);
    m_before.swap(out.m_before);
    m_cells.swap(out.m_cells);
    m_ranked = out.m_ranked;
}

const TMapCell *LabyrinthCopy::CellAt(int x, int y, int level) const
{
    if (!hasCells() || !InGrid(m_labyrinth, x, y, level))
        return nullptr;
    const std::size_t i = CellIndex(side(), x, y, level);
    const std::uint64_t word = m_present[i / 64];
    const std::uint64_t bit = std::uint64_t(1) << (i % 64);
    if (!(word & bit))
        return &NoCell;
    return &m_cells[m_before[i / 64] + std::size_t(std::popcount(word & (bit - 1)))];
}

const TLevelNotes *LabyrinthCopy::NotesAt(int level) const
{
    if (!hasNotes() || level < 0 || level > MaxLevel)
        return nullptr;
    return &m_notes[std::size_t(level)];
}

TLevelNotes *LabyrinthCopy::NotesAt(int level)
{
    return const_cast<TLevelNotes *>(std::as_const(*this).NotesAt(level));
}

int LabyrinthCopy::ExploredCells() const
{
    int n = 0;
    for (const TMapCell &cell : m_cells)
        n += cell.Explored == 1;
    return n;
}

std::size_t LabyrinthCopy::Bytes() const
{
    return sizeof *this + m_present.capacity() * sizeof(std::uint64_t) +
           m_before.capacity() * sizeof(std::uint32_t) + m_cells.capacity() * sizeof(TMapCell) +
           m_notes.capacity() * sizeof(TLevelNotes);
}

bool LabyrinthCopy::operator==(const LabyrinthCopy &other) const
{
    return m_labyrinth == other.m_labyrinth && m_present == other.m_present &&
           SameBytes(m_cells, other.m_cells) && SameBytes(m_notes, other.m_notes);
}

void PutLabyrinth(MapModel &model, const LabyrinthCopy &copy)
{
    const int labyrinth = copy.labyrinth();
    if (copy.hasCells()) {
        const LabyrinthCells<TMapCell> cells = CellsOf(model, labyrinth);
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = NoCell;
        copy.ForEachHeld([&](std::size_t i, const TMapCell &cell) { cells[i] = cell; });
    }
    for (int level = 0; level <= MaxLevel; ++level)
        if (const TLevelNotes *notes = copy.NotesAt(level))
            *model.NotesAt(labyrinth, level) = *notes;
}
