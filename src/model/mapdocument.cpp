#include "model/mapdocument.h"

#include "model/editing.h"
#include "model/selection.h"

#include <algorithm>

namespace
{
// The labyrinth and level every changed cell and slot shares, or 0 and -1.
void SetScope(MapChange &change)
{
    std::optional<int> labyrinth, level;
    bool severalLabyrinths = false, severalLevels = false;
    auto see = [&](int lab, int lev) {
        if (labyrinth && *labyrinth != lab)
            severalLabyrinths = true;
        if (level && *level != lev)
            severalLevels = true;
        labyrinth = lab;
        level = lev;
    };
    for (const MapPlace &p : change.cells)
        see(p.labyrinth, p.level);
    for (const NoteSlotRef &s : change.noteSlots)
        see(s.labyrinth, s.level);
    change.labyrinth = severalLabyrinths || !labyrinth ? 0 : *labyrinth;
    change.level = severalLevels || !level ? -1 : *level;
}
} // namespace

MapDocument::MapDocument(std::filesystem::path dataDir)
    : m_dir(std::move(dataDir)), m_model(std::make_unique<MapModel>())
{
}

void MapDocument::AddObserver(MapObserver *observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void MapDocument::RemoveObserver(MapObserver *observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void MapDocument::Load()
{
    m_modified = false;
    LoadMaps(*m_model, m_files, m_dir);
}

void MapDocument::Save()
{
    SaveMaps(*m_model, m_files, m_dir);
    m_modified = false;
}

void MapDocument::Report(MapChange change)
{
    if (change.cells.empty() && change.noteSlots.empty() && change.wholeLabyrinths.empty())
        return;
    m_modified = true;
    // A copy: an observer may add or remove observers while it is told.
    const std::vector<MapObserver *> observers = m_observers;
    for (MapObserver *o : observers)
        o->MapChanged(change);
}

void MapDocument::ReportPosition(PositionKind kind, MapPlace previous)
{
    const MapModel &m = *m_model;
    PositionChange change{kind, {m.CurLabyrinth, m.CurLevel, 0, 0}, previous};
    if (kind == PositionKind::Player) {
        change.place.level = m.PlayerLevel;
        change.place.x = m.CurX;
        change.place.y = m.CurY;
    } else if (kind == PositionKind::Hover) {
        change.place.x = m.HoverX;
        change.place.y = m.HoverY;
    }
    const std::vector<MapObserver *> observers = m_observers;
    for (MapObserver *o : observers)
        o->PositionChanged(change);
}

void MapDocument::Commit(MapEdit &edit, ChangeCause cause)
{
    MapChange change;
    change.cause = cause;
    change.cells = edit.ChangedCells();
    change.noteSlots = edit.ChangedSlots();
    SetScope(change);
    Report(std::move(change));

    const MapPlace &before = edit.PlayerBefore();
    const MapModel &m = *m_model;
    if (m.PlayerLevel != before.level || m.CurX != before.x || m.CurY != before.y)
        ReportPosition(PositionKind::Player, before);
    if (m.CurLevel != edit.ShownLevelBefore())
        ReportPosition(PositionKind::ShownLevel);
}

void MapDocument::ApplyMenuItem(MenuItem item)
{
    const MapModel &m = *m_model;
    const MapPlace target{m.CurLabyrinth, m.CurLevel, m.HoverX, m.HoverY};
    MapEdit edit = BeginEdit();
    // An item writes the target cell and its stairs partners above or below.
    for (int level = 0; level <= MaxLevel; ++level)
        edit.Cell(target.x, target.y, level, target.labyrinth);
    edit.KeepNotes(target.labyrinth);
    ::ApplyMenuItem(*m_model, item, target);
    Commit(edit, ChangeCause::HandEdit);
}

void MapDocument::ClearNotes(NoteList list)
{
    const int labyrinth = m_model->CurLabyrinth;
    MapEdit edit = BeginEdit();
    edit.KeepLabyrinth(labyrinth);
    edit.KeepNotes(labyrinth);
    ::ClearNotes(*m_model, labyrinth, list);
    MapChange change;
    change.cause = ChangeCause::ListClear;
    change.list = list;
    change.cells = edit.ChangedCells();
    change.noteSlots = edit.ChangedSlots();
    SetScope(change);
    change.labyrinth = labyrinth;
    Report(std::move(change));
}

std::vector<NoteSlotRef> MapDocument::FilledSlots() const
{
    std::vector<NoteSlotRef> filled;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        for (int level = 0; level <= MaxLevel; ++level)
            for (NoteList list : AllNoteLists) {
                const NoteSlots slots = SlotsOf(m_model->LevelNotes[labyrinth - 1][level], list);
                for (int i = 0; i < slots.count; ++i)
                    if (!slots.empty(i))
                        filled.push_back({labyrinth, level, list, i});
            }
    return filled;
}

// A clear writes cleared cells and empty length bytes: a cell changes unless
// it was cleared already, a slot unless it was empty already.
void MapDocument::ClearMaps()
{
    const int labyrinth = m_model->CurLabyrinth;
    MapChange change;
    change.cause = ChangeCause::Clear;
    change.labyrinth = labyrinth;
    if (MapSize(labyrinth) != 0 && !LabyrinthCleared(*m_model, labyrinth))
        change.wholeLabyrinths.push_back(labyrinth);
    change.noteSlots = FilledSlots();
    ::ClearMaps(*m_model, labyrinth);
    Report(std::move(change));
}

void MapDocument::ClearAllMaps()
{
    MapChange change;
    change.cause = ChangeCause::ClearAll;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        if (!LabyrinthCleared(*m_model, labyrinth))
            change.wholeLabyrinths.push_back(labyrinth);
    if (change.wholeLabyrinths.size() == 1)
        change.labyrinth = change.wholeLabyrinths.front();
    change.noteSlots = FilledSlots();
    ::ClearAllMaps(*m_model);
    Report(std::move(change));
}

void MapDocument::SelectLabyrinth(int itemIndex)
{
    ::SelectLabyrinth(*m_model, itemIndex);
    ReportPosition(PositionKind::Labyrinth);
}

void MapDocument::SelectLevel(int itemIndex)
{
    ::SelectLevel(*m_model, itemIndex);
    ReportPosition(PositionKind::ShownLevel);
}

void MapDocument::SetHover(int x, int y)
{
    if (m_model->HoverX == x && m_model->HoverY == y)
        return;
    m_model->HoverX = x;
    m_model->HoverY = y;
    ReportPosition(PositionKind::Hover);
}

void MapDocument::SetPlayer(int level, int x, int y)
{
    MapModel &m = *m_model;
    if (m.PlayerLevel == level && m.CurX == x && m.CurY == y)
        return;
    const MapPlace before{m.CurLabyrinth, m.PlayerLevel, m.CurX, m.CurY};
    m.PlayerLevel = level;
    m.CurX = x;
    m.CurY = y;
    ReportPosition(PositionKind::Player, before);
}
