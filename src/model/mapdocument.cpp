#include "model/mapdocument.h"

#include "model/editing.h"
#include "model/recovery.h"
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

// What a clear wiped: every cell and the notes of each labyrinth it cleared,
// as they were before it.
struct MapDocument::ClearUndo {
    struct Labyrinth {
        int number = 0;
        int side = 0;
        std::vector<TMapCell> cells; // [level][y-1][x-1]
        std::array<TLevelNotes, LevelCount> notes;
        // What the operation left, for an undoable merge; empty for a clear,
        // which leaves cleared cells and empty slots.
        std::vector<TMapCell> after;
        std::array<TLevelNotes, LevelCount> notesAfter{};

        std::size_t Index(int x, int y, int level) const
        {
            return (std::size_t(level) * side + (y - 1)) * side + (x - 1);
        }
    };
    std::vector<std::unique_ptr<Labyrinth>> labyrinths;

    void Keep(const MapModel &model, int labyrinth)
    {
        auto kept = std::make_unique<Labyrinth>();
        kept->number = labyrinth;
        kept->side = MapSize(labyrinth);
        kept->cells.resize(std::size_t(LevelCount) * kept->side * kept->side);
        for (int level = 0; level <= MaxLevel; ++level)
            for (int y = 1; y <= kept->side; ++y)
                for (int x = 1; x <= kept->side; ++x)
                    kept->cells[kept->Index(x, y, level)] = *model.CellAt(x, y, level, labyrinth);
        std::memcpy(kept->notes.data(), model.LevelNotes[labyrinth - 1], sizeof model.LevelNotes[0]);
        labyrinths.push_back(std::move(kept));
    }
    // After a merge: what it wrote. A labyrinth it left as it was is dropped.
    void KeepAfter(const MapModel &model)
    {
        std::vector<std::unique_ptr<Labyrinth>> changed;
        for (auto &kept : labyrinths) {
            const int labyrinth = kept->number;
            kept->after.resize(kept->cells.size());
            for (int level = 0; level <= MaxLevel; ++level)
                for (int y = 1; y <= kept->side; ++y)
                    for (int x = 1; x <= kept->side; ++x)
                        kept->after[kept->Index(x, y, level)] = *model.CellAt(x, y, level, labyrinth);
            std::memcpy(kept->notesAfter.data(), model.LevelNotes[labyrinth - 1], sizeof model.LevelNotes[0]);
            if (std::memcmp(kept->after.data(), kept->cells.data(), kept->cells.size() * sizeof(TMapCell)) !=
                    0 ||
                std::memcmp(kept->notesAfter.data(), kept->notes.data(), sizeof model.LevelNotes[0]) != 0)
                changed.push_back(std::move(kept));
        }
        labyrinths = std::move(changed);
    }
};

MapDocument::MapDocument(std::filesystem::path dataDir)
    : m_dir(std::move(dataDir)), m_model(std::make_unique<MapModel>())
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
    SetUndo(nullptr);
    LoadMaps(*m_model, m_files, m_dir);
}

void MapDocument::Save()
{
    SaveMapsAfterBackup(*m_model, m_files, m_dir, m_backup);
    m_modified = false;
    SetUndo(nullptr);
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
// it was cleared already, a slot unless it was empty already.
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
    auto undo = std::make_unique<ClearUndo>();
    undo->Keep(*m_model, labyrinth);
    ::ClearMaps(*m_model, labyrinth);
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
    auto undo = std::make_unique<ClearUndo>();
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const bool cells = std::find(change.wholeLabyrinths.begin(), change.wholeLabyrinths.end(),
                                     labyrinth) != change.wholeLabyrinths.end();
        const bool notes =
            std::any_of(change.noteSlots.begin(), change.noteSlots.end(),
                        [labyrinth](const NoteSlotRef &s) { return s.labyrinth == labyrinth; });
        if (cells || notes)
            undo->Keep(*m_model, labyrinth);
    }
    ::ClearAllMaps(*m_model);
    SetUndo(std::move(undo));
    Report(std::move(change));
}

void MapDocument::UndoClear()
{
    if (!m_undo)
        return;
    MapChange change;
    change.cause = ChangeCause::Undo;
    for (const auto &kept : m_undo->labyrinths) {
        const int labyrinth = kept->number;
        bool cells = false;
        for (int level = 0; level <= MaxLevel; ++level)
            for (int y = 1; y <= kept->side; ++y)
                for (int x = 1; x <= kept->side; ++x) {
                    TMapCell &now = *m_model->CellAt(x, y, level, labyrinth);
                    const TMapCell &before = kept->cells[kept->Index(x, y, level)];
                    const TMapCell &left =
                        kept->after.empty() ? ClearedCell : kept->after[kept->Index(x, y, level)];
                    // A cell that is no longer what the operation left was changed since: it stays.
                    if (std::memcmp(&now, &left, sizeof now) != 0 ||
                        std::memcmp(&before, &left, sizeof now) == 0)
                        continue;
                    now = before;
                    cells = true;
                }
        if (cells)
            change.wholeLabyrinths.push_back(labyrinth);
        for (int level = 0; level <= MaxLevel; ++level)
            for (NoteList list : AllNoteLists) {
                const NoteSlots before = SlotsOf(kept->notes[std::size_t(level)], list);
                const NoteSlots now = SlotsOf(m_model->LevelNotes[labyrinth - 1][level], list);
                if (!kept->after.empty()) {
                    const NoteSlots left = SlotsOf(kept->notesAfter[std::size_t(level)], list);
                    for (int i = 0; i < before.count; ++i) {
                        const std::size_t n = std::size_t(before.slotBytes());
                        if (std::memcmp(now.slot(i), left.slot(i), n) != 0 ||
                            std::memcmp(before.slot(i), left.slot(i), n) == 0)
                            continue;
                        std::memcpy(now.slot(i), before.slot(i), n);
                        change.noteSlots.push_back({labyrinth, level, list, i});
                    }
                    continue;
                }
                for (int i = 0; i < before.count; ++i) {
                    // The clear zeroed the length byte of a filled slot and left its text bytes.
                    if (before.empty(i) || !now.empty(i) ||
                        std::memcmp(before.slot(i) + 1, now.slot(i) + 1, before.slotBytes() - 1) != 0)
                        continue;
                    std::memcpy(now.slot(i), before.slot(i), before.slotBytes());
                    change.noteSlots.push_back({labyrinth, level, list, i});
                }
            }
    }
    // The labyrinth when a single one got anything back.
    std::vector<int> restored = change.wholeLabyrinths;
    for (const NoteSlotRef &slot : change.noteSlots)
        restored.push_back(slot.labyrinth);
    std::sort(restored.begin(), restored.end());
    restored.erase(std::unique(restored.begin(), restored.end()), restored.end());
    change.labyrinth = restored.size() == 1 ? restored.front() : 0;
    SetUndo(nullptr);
    Report(std::move(change));
}

void MapDocument::ApplyRecovered(const RecoveredChanges &changes)
{
    MapEdit edit = BeginEdit();
    for (std::size_t i = 0; i < changes.cells.size(); ++i) {
        TMapCell *cell = edit.Cell(changes.cells[i].place);
        if (cell && std::memcmp(cell, &changes.fileCells[i].bytes, sizeof *cell) == 0)
            *cell = changes.cells[i].bytes;
    }
    std::vector<int> kept;
    for (std::size_t i = 0; i < changes.noteSlots.size(); ++i) {
        const NoteSlotRef &slot = changes.noteSlots[i].slot;
        if (std::find(kept.begin(), kept.end(), slot.labyrinth) == kept.end()) {
            edit.KeepNotes(slot.labyrinth);
            kept.push_back(slot.labyrinth);
        }
        if (SlotBytesOf(*m_model, slot) == changes.fileSlots[i].bytes)
            SetSlotBytes(*m_model, slot, changes.noteSlots[i].bytes);
    }
    Commit(edit, ChangeCause::Recovery);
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

MergeCounts MapDocument::MergeUndoable(const MapSource &each)
{
    auto undo = std::make_unique<ClearUndo>();
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        undo->Keep(*m_model, labyrinth);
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
    });
    undo->KeepAfter(*m_model);
    // A merge that changed nothing leaves the last clear undoable.
    if (!undo->labyrinths.empty())
        SetUndo(std::move(undo));
    Commit(edit, ChangeCause::Merge);
    return counts;
}
