/*
 * Copies one labyrinth's cells and note lists out of the model on request, each part into its own
 * vector, where an empty vector means not taken.
 */
#include "model/labyrinthsnapshot.h"

void LabyrinthSnapshot::Take(const MapModel &model, Part part)
{
    const int n = side();
    if (n == 0)
        return;
    if (part == Part::Cells && !hasCells()) {
        // The fill order, x fastest, then y, then level, is the order Index computes, so the two
        // must change together.
        m_cells.resize(std::size_t(LevelCount) * std::size_t(n) * std::size_t(n));
        TMapCell *out = m_cells.data();
        for (int level = 0; level <= MaxLevel; ++level)
            for (int y = 1; y <= n; ++y)
                for (int x = 1; x <= n; ++x)
                    *out++ = *model.CellAt(x, y, level, m_labyrinth);
    } else if (part == Part::Notes && !hasNotes()) {
        const auto &levels = model.LevelNotes[m_labyrinth - 1];
        m_notes.assign(std::begin(levels), std::end(levels));
    }
}

void LabyrinthSnapshot::Drop(Part part)
{
    // Swapping with an empty temporary frees the memory at once; clear() would keep the capacity.
    if (part == Part::Cells)
        std::vector<TMapCell>().swap(m_cells);
    else
        std::vector<TLevelNotes>().swap(m_notes);
}

TMapCell *LabyrinthSnapshot::Cell(int x, int y, int level)
{
    if (!hasCells() || !InGrid(m_labyrinth, x, y, level))
        return nullptr;
    return &m_cells[Index(x, y, level)];
}

const TMapCell *LabyrinthSnapshot::Cell(int x, int y, int level) const
{
    return const_cast<LabyrinthSnapshot *>(this)->Cell(x, y, level);
}
