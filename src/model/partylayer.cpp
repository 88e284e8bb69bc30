#include "model/partylayer.h"

#include "model/merge.h"

const TMapCell *PartyTeammate::ExploredCell(const MapPlace &place) const
{
    if (place.labyrinth < 1 || place.labyrinth > LabyrinthCount)
        return nullptr;
    const LabyrinthCopy *lab = labyrinths[std::size_t(place.labyrinth)].get();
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
    // The cell is null for a place off the grid; a null teammate means the cell comes from `ours`.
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
    std::vector<const LabyrinthCopy *> labs;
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
                for (const LabyrinthCopy *lab : labs)
                    if (const TMapCell *theirs = lab->CellAt(x, y, level); theirs->Explored == 1) {
                        *cell = *theirs;
                        break;
                    }
            }
}
} // namespace

// Works in place: cells filled by one call have Explored 1 and count as the model's own in the
// next, so showing a changed layer this way takes a model without the old overlay.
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
        const LabyrinthCopy *lab = t->labyrinths[std::size_t(labyrinth)].get();
        if (!lab)
            continue;
        for (int x = 1; x <= lab->side(); ++x)
            for (int y = 1; y <= lab->side(); ++y)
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
            if (const LabyrinthCopy *lab = t.labyrinths[std::size_t(labyrinth)].get())
                PutLabyrinth(*model, *lab);
        each(t, *model);
    }
}
