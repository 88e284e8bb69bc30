#include "model/partylayer.h"

#include "model/merge.h"

#include <bit>
#include <cstring>

namespace
{
const TMapCell NoCell{};

bool IsZero(const TMapCell &cell)
{
    return cell.North == 0 && cell.South == 0 && cell.West == 0 && cell.East == 0 && cell.Explored == 0 &&
           cell.Mark == 0;
}
} // namespace

PartyLabyrinth::PartyLabyrinth(int number, int sideCells) : labyrinth(number), side(sideCells)
{
    const std::size_t places = std::size_t(side) * std::size_t(side) * LevelCount;
    m_present.assign((places + 63) / 64, 0);
    m_before.assign(m_present.size(), 0);
}

const TMapCell *PartyLabyrinth::CellAt(int x, int y, int level) const
{
    if (x < 1 || x > side || y < 1 || y > side || level < 0 || level > MaxLevel)
        return nullptr;
    const std::size_t i = CellIndex(x, y, level);
    const std::uint64_t word = m_present[i / 64];
    const std::uint64_t bit = std::uint64_t(1) << (i % 64);
    if (!(word & bit))
        return &NoCell;
    return &m_cells[m_before[i / 64] + std::size_t(std::popcount(word & (bit - 1)))];
}

void PartyLabyrinth::Hold(std::size_t index, const TMapCell &cell)
{
    if (IsZero(cell) || index / 64 >= m_present.size())
        return;
    const std::size_t w = index / 64;
    // Every cell held so far comes before the words from the last one on.
    for (; m_ranked <= w; ++m_ranked)
        m_before[m_ranked] = std::uint32_t(m_cells.size());
    m_present[w] |= std::uint64_t(1) << (index % 64);
    m_cells.push_back(cell);
}

int PartyLabyrinth::ExploredCells() const
{
    int n = 0;
    for (const TMapCell &cell : m_cells)
        n += cell.Explored == 1;
    return n;
}

std::size_t PartyLabyrinth::Bytes() const
{
    return sizeof *this + m_present.capacity() * sizeof(std::uint64_t) +
           m_before.capacity() * sizeof(std::uint32_t) + m_cells.capacity() * sizeof(TMapCell);
}

bool PartyLabyrinth::operator==(const PartyLabyrinth &other) const
{
    return labyrinth == other.labyrinth && side == other.side && m_present == other.m_present &&
           m_cells.size() == other.m_cells.size() &&
           std::memcmp(m_cells.data(), other.m_cells.data(), m_cells.size() * sizeof(TMapCell)) == 0 &&
           std::memcmp(notes.data(), other.notes.data(), sizeof(TLevelNotes) * LevelCount) == 0;
}

void PutLabyrinth(MapModel &model, const PartyLabyrinth &labyrinth)
{
    if (MapSize(labyrinth.labyrinth) != labyrinth.side || labyrinth.side == 0)
        return;
    for (int x = 1; x <= labyrinth.side; ++x)
        for (int y = 1; y <= labyrinth.side; ++y)
            for (int level = 0; level < LevelCount; ++level)
                *model.CellAt(x, y, level, labyrinth.labyrinth) = *labyrinth.CellAt(x, y, level);
    for (int level = 0; level < LevelCount; ++level)
        *model.NotesAt(labyrinth.labyrinth, level) = labyrinth.notes[std::size_t(level)];
}

const TMapCell *PartyTeammate::ExploredCell(const MapPlace &place) const
{
    if (place.labyrinth < 1 || place.labyrinth > LabyrinthCount)
        return nullptr;
    const PartyLabyrinth *lab = labyrinths[std::size_t(place.labyrinth)].get();
    if (!lab)
        return nullptr;
    const TMapCell *cell = lab->CellAt(place.x, place.y, place.level);
    return cell && cell->Explored == 1 ? cell : nullptr;
}

const PartyTeammate *PartyLayer::Teammate(const std::string &id) const
{
    const auto it = m_teammates.find(id);
    return it == m_teammates.end() ? nullptr : &it->second;
}

PartyCellView PartyLayer::CellAt(const MapModel &ours, const MapPlace &place) const
{
    const TMapCell *mine = ours.CellAt(place);
    if (!mine || mine->Explored == 1)
        return {mine, nullptr};
    for (const auto &[id, t] : m_teammates) {
        if (m_ignored.count(id))
            continue;
        if (const TMapCell *cell = t.ExploredCell(place))
            return {cell, &t};
    }
    return {mine, nullptr};
}

namespace
{
// Fills the cells of one labyrinth of `model` that are not explored with the
// first shown teammate's explored cell; `ours`, when given, is copied first.
void Overlay(const std::map<std::string, PartyTeammate> &teammates, const std::set<std::string> &ignored,
             MapModel &model, const MapModel *ours, int labyrinth)
{
    std::vector<const PartyLabyrinth *> labs;
    for (const auto &[id, t] : teammates)
        if (!ignored.count(id) && t.labyrinths[std::size_t(labyrinth)])
            labs.push_back(t.labyrinths[std::size_t(labyrinth)].get());
    if (labs.empty() && !ours)
        return;
    const int side = MapSize(labyrinth);
    for (int x = 1; x <= side; ++x)
        for (int y = 1; y <= side; ++y)
            for (int level = 0; level < LevelCount; ++level) {
                TMapCell *cell = model.CellAt(x, y, level, labyrinth);
                if (ours)
                    *cell = *ours->CellAt(x, y, level, labyrinth);
                if (cell->Explored == 1)
                    continue;
                for (const PartyLabyrinth *lab : labs)
                    if (const TMapCell *theirs = lab->CellAt(x, y, level); theirs->Explored == 1) {
                        *cell = *theirs;
                        break;
                    }
            }
}
} // namespace

void PartyLayer::OverlayInto(MapModel &model) const
{
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        Overlay(m_teammates, m_ignored, model, nullptr, labyrinth);
}

void PartyLayer::OverlayLabyrinthInto(MapModel &model, const MapModel &ours, int labyrinth) const
{
    if (MapSize(labyrinth) != 0)
        Overlay(m_teammates, m_ignored, model, &ours, labyrinth);
}

int PartyLayer::AddedCells(const MapModel &ours, const std::string &id) const
{
    const PartyTeammate *t = Teammate(id);
    if (!t)
        return 0;
    int n = 0;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const PartyLabyrinth *lab = t->labyrinths[std::size_t(labyrinth)].get();
        if (!lab)
            continue;
        for (int x = 1; x <= lab->side; ++x)
            for (int y = 1; y <= lab->side; ++y)
                for (int level = 0; level < LevelCount; ++level) {
                    // The cells "Добавить в мою карту" takes: the merge's own test, and
                    // none an earlier shown teammate's merge takes first.
                    const MapPlace place{labyrinth, level, x, y};
                    const TMapCell &our = *ours.CellAt(place);
                    if (!MergeAddsCell(our, *lab->CellAt(x, y, level)))
                        continue;
                    bool earlier = false;
                    for (const auto &[otherId, other] : m_teammates) {
                        if (otherId >= id)
                            break;
                        const TMapCell *theirs =
                            m_ignored.count(otherId) ? nullptr : other.ExploredCell(place);
                        if (theirs && MergeAddsCell(our, *theirs)) {
                            earlier = true;
                            break;
                        }
                    }
                    n += !earlier;
                }
    }
    return n;
}

void PartyLayer::ForEachShown(const std::function<void(const PartyTeammate &, const MapModel &)> &each) const
{
    for (const auto &[id, t] : m_teammates) {
        if (m_ignored.count(id))
            continue;
        auto model = std::make_unique<MapModel>();
        for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
            if (const PartyLabyrinth *lab = t.labyrinths[std::size_t(labyrinth)].get())
                PutLabyrinth(*model, *lab);
        each(t, *model);
    }
}
