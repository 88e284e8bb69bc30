#include "model/mapdocument.h"

#include "model/editing.h"
#include "model/selection.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// What the last clear changed, turned round (a cleared labyrinth as the copy
// its edit kept), and the list of a list's "X".
struct MapDocument::ClearUndo {
    BytesBack back;
    std::optional<NoteList> list;
};

MapDocument::MapDocument(std::unique_ptr<MapStore> store)
    : m_store(std::move(store)), m_model(std::make_unique<MapModel>())
{
}

MapDocument::~MapDocument() = default;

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
    m_disputed = false;
    m_walk.Start(m_model->CurLabyrinth, false);
    SetUndo(nullptr);
    try {
        m_store->Load(*m_model);
    } catch (const MapError &) {
        // What could be read is in the model all the same.
        ReportStored(StoreEvent::Loaded);
        throw;
    }
    ReportStored(StoreEvent::Loaded);
}

MapSaveOutcome MapDocument::Save()
{
    MapSaveOutcome outcome = m_store->Save(*m_model);
    m_modified = false;
    SetUndo(nullptr);
    ReportStored(StoreEvent::Saved);
    return outcome;
}

void MapDocument::ReportStored(StoreEvent event)
{
    const std::vector<MapObserver *> observers = m_observers;
    for (MapObserver *o : observers)
        o->MapStored(event);
}

void MapDocument::SetUndo(std::unique_ptr<ClearUndo> undo)
{
    const bool was = canUndoClear();
    m_undo = std::move(undo);
    if (!was && !canUndoClear())
        return;
    const std::vector<MapObserver *> observers = m_observers;
    for (MapObserver *o : observers)
        o->ClearUndoChanged(canUndoClear());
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
    // A clear that changes nothing leaves the last one undoable.
    if (change.cells.empty() && change.noteSlots.empty())
        return;
    auto undo = std::make_unique<ClearUndo>();
    undo->back = edit.Reversed();
    undo->list = list;
    SetUndo(std::move(undo));
    Report(std::move(change));
}

std::vector<NoteSlotRef> MapDocument::FilledSlots(int only) const
{
    std::vector<NoteSlotRef> filled;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        if (only != 0 && labyrinth != only)
            continue;
        for (int level = 0; level <= MaxLevel; ++level)
            for (NoteList list : AllNoteLists) {
                const NoteSlots slots = SlotsOf(m_model->LevelNotes[labyrinth - 1][level], list);
                for (int i = 0; i < slots.count; ++i)
                    if (!slots.empty(i))
                        filled.push_back({labyrinth, level, list, i});
            }
    }
    return filled;
}

// A clear writes cleared cells and empty length bytes: a cell changes unless
// it was cleared already, a slot unless it was empty already. Every cell of a
// cleared labyrinth is ClearedCell afterwards, so its undo needs only the
// cells from before.
void MapDocument::ClearMaps()
{
    const int labyrinth = m_model->CurLabyrinth;
    if (MapSize(labyrinth) == 0)
        return; // no grid and no notes: nothing to clear
    MapChange change;
    change.cause = ChangeCause::Clear;
    change.labyrinth = labyrinth;
    if (!LabyrinthCleared(*m_model, labyrinth))
        change.wholeLabyrinths.push_back(labyrinth);
    change.noteSlots = FilledSlots(labyrinth);
    // A clear that changes nothing leaves the last one undoable.
    if (change.wholeLabyrinths.empty() && change.noteSlots.empty())
        return;
    MapEdit edit = BeginEdit();
    edit.KeepLabyrinth(labyrinth);
    edit.KeepNotes(labyrinth);
    ::ClearMaps(*m_model, labyrinth);
    auto undo = std::make_unique<ClearUndo>();
    undo->back = std::move(edit).ReversedLeaving(ClearedCell);
    SetUndo(std::move(undo));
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
    if (change.wholeLabyrinths.empty() && change.noteSlots.empty())
        return;
    MapEdit edit = BeginEdit();
    for (int labyrinth : change.wholeLabyrinths)
        edit.KeepLabyrinth(labyrinth);
    for (const NoteSlotRef &slot : change.noteSlots)
        edit.KeepNotes(slot.labyrinth);
    ::ClearAllMaps(*m_model);
    auto undo = std::make_unique<ClearUndo>();
    undo->back = std::move(edit).ReversedLeaving(ClearedCell);
    SetUndo(std::move(undo));
    Report(std::move(change));
}

int MapDocument::PutBack(const BytesBack &back, ChangeCause cause, std::optional<NoteList> list)
{
    MapEdit edit = BeginEdit();
    PutBytesBack(edit, back);
    return ReportEdit(edit, cause, list);
}

int MapDocument::ReportEdit(MapEdit &edit, ChangeCause cause, std::optional<NoteList> list)
{
    MapChange change;
    change.cause = cause;
    change.list = list;
    change.noteSlots = edit.ChangedSlots();
    // Past this many cells of one labyrinth the report names the labyrinth:
    // an observer then takes it whole instead of a long list.
    constexpr std::size_t ManyCells = 4096;
    std::vector<MapPlace> cells = edit.ChangedCells();
    std::vector<std::pair<int, std::size_t>> counts;
    for (const MapPlace &p : cells) {
        auto it =
            std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == p.labyrinth; });
        if (it == counts.end())
            counts.push_back({p.labyrinth, 1});
        else
            ++it->second;
    }
    for (const auto &[labyrinth, count] : counts)
        if (count >= ManyCells)
            change.wholeLabyrinths.push_back(labyrinth);
    std::sort(change.wholeLabyrinths.begin(), change.wholeLabyrinths.end());
    for (const MapPlace &p : cells)
        if (!std::binary_search(change.wholeLabyrinths.begin(), change.wholeLabyrinths.end(), p.labyrinth))
            change.cells.push_back(p);
    SetScope(change);
    // The labyrinth when a single one got anything back.
    std::vector<int> restored = change.wholeLabyrinths;
    for (const MapPlace &p : change.cells)
        restored.push_back(p.labyrinth);
    for (const NoteSlotRef &slot : change.noteSlots)
        restored.push_back(slot.labyrinth);
    std::sort(restored.begin(), restored.end());
    restored.erase(std::unique(restored.begin(), restored.end()), restored.end());
    change.labyrinth = restored.size() == 1 ? restored.front() : 0;
    Report(std::move(change));

    const MapPlace &before = edit.PlayerBefore();
    const MapModel &m = *m_model;
    if (m.PlayerLevel != before.level || m.CurX != before.x || m.CurY != before.y)
        ReportPosition(PositionKind::Player, before);
    if (m.CurLevel != edit.ShownLevelBefore())
        ReportPosition(PositionKind::ShownLevel);
    return int(cells.size());
}

void MapDocument::UndoClear()
{
    if (!m_undo)
        return;
    const ClearUndo undo = std::move(*m_undo);
    SetUndo(nullptr);
    PutBack(undo.back, ChangeCause::Undo, undo.list);
}

MergeCounts MapDocument::MergeUndoable(const MapSource &each)
{
    MapEdit edit = BeginEdit();
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        edit.KeepLabyrinth(labyrinth);
    edit.KeepAllNotes();
    MergeCounts counts;
    each([&](const MapModel &theirs) {
        const MergeCounts one = MergeMaps(*m_model, theirs);
        for (std::size_t l = 0; l < counts.cells.size(); ++l)
            counts.cells[l] += one.cells[l];
        counts.notes += one.notes;
        counts.skipped += one.skipped;
        counts.changed = counts.changed || one.changed;
    });
    // A merge that changed nothing leaves the last clear undoable.
    if (BytesBack back = edit.Reversed(); !back.empty()) {
        auto undo = std::make_unique<ClearUndo>();
        undo->back = std::move(back);
        SetUndo(std::move(undo));
    }
    Commit(edit, ChangeCause::Merge);
    return counts;
}

void MapDocument::ApplyRecovered(const BytesBack &changes)
{
    PutBack(changes, ChangeCause::Recovery);
}

void MapDocument::CommitScan(MapEdit &edit, const ScanReading *reading, bool moved, bool disagreement)
{
    if (reading && !m_disputed && m_walk.Jumps(*reading))
        m_walk.Start(m_model->CurLabyrinth, false);
    m_disputed = m_disputed || disagreement;
    m_walk.Add(*m_model, reading, edit.Reversed(), moved);
    Commit(edit, moved ? ChangeCause::ScanMove : ChangeCause::ScanStill);
}

MapDocument::TakeBack MapDocument::TakeBackWalk()
{
    TakeBack taken{m_walk.labyrinth(), 0, m_walk.forgotten()};
    const BytesBack back = m_walk.Back();
    m_disputed = false;
    taken.cells = PutBack(back, ChangeCause::Undo);
    m_walk.TookBack(*m_model);
    return taken;
}

void MapDocument::FollowWalk(int labyrinth, const ReadingWriter &write)
{
    if (labyrinth < 1 || labyrinth > LabyrinthCount)
        return;
    ::SelectLabyrinth(*m_model, labyrinth - 1);
    m_disputed = false;
    m_selectTakeBack.reset();
    ReportPosition(PositionKind::Labyrinth);
    ReportPosition(PositionKind::ShownLevel);
    MapEdit edit = BeginEdit();
    ::FollowWalk(edit, m_walk, labyrinth, write);
    const BytesBack written = edit.Reversed();
    ReportEdit(edit, ChangeCause::Undo);
    m_walk.Moved(*m_model, labyrinth, written);
}

MergeCounts MapDocument::Merge(const MapModel &theirs)
{
    MapEdit edit = BeginEdit();
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        edit.KeepLabyrinth(labyrinth);
    edit.KeepAllNotes();
    const MergeCounts counts = MergeMaps(*m_model, theirs);
    Commit(edit, ChangeCause::Merge);
    return counts;
}

void MapDocument::SelectLabyrinth(int itemIndex)
{
    const int left = m_model->CurLabyrinth;
    m_selectTakeBack.reset();
    ::SelectLabyrinth(*m_model, itemIndex);
    if (m_model->CurLabyrinth != left) {
        // A disputed walk goes back with the labyrinth left; so does what
        // still scans wrote into a labyrinth chosen and left again at once.
        if (m_disputed || (m_walk.startedBySelection() && !m_walk.moved())) {
            TakeBack taken{m_walk.labyrinth(), 0, m_walk.forgotten()};
            const BytesBack back = m_walk.Back();
            m_walk.Start(m_model->CurLabyrinth, true);
            taken.cells = PutBack(back, ChangeCause::Undo);
            if (m_disputed || taken.cells > 0)
                m_selectTakeBack = taken;
        }
        m_disputed = false;
        m_walk.Start(m_model->CurLabyrinth, true);
    }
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
