#include "model/mapdocument.h"

#include "model/editing.h"
#include "model/selection.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
std::uint64_t CellKey(const MapPlace &p)
{
    return std::uint64_t(p.labyrinth) << 40 | std::uint64_t(p.level) << 32 | std::uint64_t(p.x) << 16 |
           std::uint64_t(p.y);
}

MapPlace PlaceOf(std::uint64_t key)
{
    return {int(key >> 40), int(key >> 32 & 0xFF), int(key >> 16 & 0xFFFF), int(key & 0xFFFF)};
}

std::uint64_t SlotKey(const NoteSlotRef &s)
{
    return std::uint64_t(s.labyrinth) << 40 | std::uint64_t(s.level) << 32 | std::uint64_t(s.list) << 16 |
           std::uint64_t(s.slot);
}

// "Очистить карту «Башня Хаоса»".
std::string Named(const char *what, int labyrinth)
{
    return std::string(what) + " «" + std::string(LabyrinthName(labyrinth)) + "»";
}

const char *ListName(NoteList list)
{
    switch (list) {
    case NoteList::Exits:
        return "Выходы";
    case NoteList::Transitions:
        return "Переходы";
    case NoteList::Traps:
        return "Ловушки";
    case NoteList::Flags:
        return "Флаги";
    }
    return "";
}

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

// Past this many changed cells of one labyrinth a report names the labyrinth:
// an observer then takes it whole instead of a long list.
constexpr std::size_t ManyCells = 4096;

struct EditReport {
    MapChange change;
    int cells = 0; // every changed cell, listed or not
};

// What an edit's writes changed, byte by byte, as its report gives it.
EditReport EditChange(const MapEdit &edit, ChangeCause cause, std::optional<NoteList> list)
{
    EditReport report;
    MapChange &change = report.change;
    change.cause = cause;
    change.list = list;
    change.noteSlots = edit.ChangedSlots();
    MapEdit::CellChanges cells = edit.ChangedCells(ManyCells);
    report.cells = cells.count;
    change.cells = std::move(cells.cells);
    change.wholeLabyrinths = std::move(cells.wholeLabyrinths);
    SetScope(change);
    if (!change.wholeLabyrinths.empty())
        change.level = -1;
    // The labyrinth when a single one changed.
    std::vector<int> changed = change.wholeLabyrinths;
    for (const MapPlace &p : change.cells)
        changed.push_back(p.labyrinth);
    for (const NoteSlotRef &slot : change.noteSlots)
        changed.push_back(slot.labyrinth);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    change.labyrinth = changed.size() == 1 ? changed.front() : 0;
    return report;
}
} // namespace

MapDocument::MapDocument(std::unique_ptr<MapStore> store)
    : m_store(std::move(store)), m_model(std::make_unique<MapModel>())
{
}

MapDocument::~MapDocument() = default;

void MapDocument::AddObserver(MapObserver *observer)
{
    // A null pointer or an observer already in the list is ignored, so nobody is told twice.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void MapDocument::RemoveObserver(MapObserver *observer)
{
    // A report in progress walks its own copy of the list, so an observer removed meanwhile can
    // still be called until that round ends and must live that long.
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

MapResult MapDocument::Load()
{
    m_modified = false;
    m_disputed = false;
    m_walk.Start(m_model->CurLabyrinth, false);
    m_undo.Clear();
    UndoStackChanged();
    // What could be read is in the model even when some of it failed.
    MapResult loaded = m_store->Load(*m_model);
    ReportStored(StoreEvent::Loaded);
    return loaded;
}

MapSaveOutcome MapDocument::Save()
{
    MapSaveOutcome outcome = m_store->Save(*m_model);
    if (!outcome.ok())
        return outcome;
    m_modified = false;
    ReportStored(StoreEvent::Saved);
    return outcome;
}

void MapDocument::ReportStored(StoreEvent event)
{
    const std::vector<MapObserver *> observers = m_observers;
    for (MapObserver *o : observers)
        o->MapStored(event);
}

void MapDocument::UndoStackChanged()
{
    if (!m_undo.canUndo() && !m_undo.canRedo()) {
        m_scannedCells.clear();
        m_scannedSlots.clear();
    } else if (m_scannedCells.size() + m_scannedSlots.size() > 65536) {
        // What scans wrote before the oldest command kept no longer matters.
        const std::uint64_t oldest = m_undo.oldestStamp().value_or(0);
        std::erase_if(m_scannedCells, [oldest](const auto &entry) {
            return std::all_of(entry.second.begin(), entry.second.end(),
                               [oldest](std::uint64_t stamp) { return stamp <= oldest; });
        });
        std::erase_if(m_scannedSlots, [oldest](const auto &entry) { return entry.second <= oldest; });
    }
    const std::vector<MapObserver *> observers = m_observers;
    for (MapObserver *o : observers)
        o->UndoChanged(canUndo());
}

void MapDocument::Record(std::string name, BytesBack back, std::optional<NoteList> list)
{
    if (back.empty())
        return;
    m_undo.Push(UndoCommand{std::move(name), std::move(back), m_clock, list});
    UndoStackChanged();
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

void MapDocument::ReportPosition(PositionKind kind, MapPlace place, MapPlace previous)
{
    const PositionChange change{kind, place, previous};
    const std::vector<MapObserver *> observers = m_observers;
    for (MapObserver *o : observers)
        o->PositionChanged(change);
}

void MapDocument::ReportMoves(const MapEdit &edit)
{
    const MapPlace &before = edit.PlayerBefore();
    const MapModel &m = *m_model;
    if (m.PlayerLevel != before.level || m.CurX != before.x || m.CurY != before.y)
        ReportPosition(PositionKind::Player, {m.CurLabyrinth, m.PlayerLevel, m.CurX, m.CurY}, before);
    if (edit.PageLevel())
        ReportPosition(PositionKind::PageLevel, {m.CurLabyrinth, *edit.PageLevel(), 0, 0});
}

MapEdit MapDocument::BeginEdit()
{
    MapEdit edit(*m_model);
    edit.m_toCommit = true;
    return edit;
}

void MapDocument::Commit(MapEdit &edit, ChangeCause cause)
{
    ReportEdit(edit, cause);
}

void MapDocument::ApplyMenuItem(MenuItem item, const MapPlace &target)
{
    MapEdit edit = BeginEdit();
    // An item writes within the target's labyrinth: what it changed there is
    // found by comparing, whichever cells it wrote.
    edit.KeepLabyrinth(target.labyrinth);
    edit.KeepNotes(target.labyrinth);
    ::ApplyMenuItem(*m_model, item, target);
    Record(MenuItemName(item), edit.Reversed());
    Commit(edit, ChangeCause::HandEdit);
}

void MapDocument::ClearNotes(NoteList list)
{
    const int labyrinth = m_model->CurLabyrinth;
    MapEdit edit = BeginEdit();
    edit.KeepLabyrinth(labyrinth);
    edit.KeepNotes(labyrinth);
    ::ClearNotes(*m_model, labyrinth, list);
    // A clear that changes nothing records nothing: the last one stays undoable.
    Record(std::string("Очистить список «") + ListName(list) + "»", edit.Reversed(), list);
    ReportEdit(edit, ChangeCause::ListClear, list);
}

void MapDocument::ClearMaps()
{
    const int labyrinth = m_model->CurLabyrinth;
    if (MapSize(labyrinth) == 0)
        return; // no grid and no notes: nothing to clear
    MapEdit edit = BeginEdit();
    edit.KeepLabyrinth(labyrinth);
    edit.KeepNotes(labyrinth);
    ::ClearMaps(*m_model, labyrinth);
    RecordClear(edit, ChangeCause::Clear, Named("Очистить карту", labyrinth));
}

void MapDocument::ClearAllMaps()
{
    MapEdit edit = BeginEdit();
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        edit.KeepLabyrinth(labyrinth);
    edit.KeepAllNotes();
    ::ClearAllMaps(*m_model);
    RecordClear(edit, ChangeCause::ClearAll, "Очистить все карты");
}

// Every cell of a cleared labyrinth is ClearedCell afterwards, so the undo of
// a labyrinth that changed much needs only the cells from before.
void MapDocument::RecordClear(MapEdit &edit, ChangeCause cause, std::string name)
{
    Close(edit);
    MapChange change = EditChange(edit, cause, std::nullopt).change;
    // A clear that changes nothing records nothing: the last one stays undoable.
    Record(std::move(name), std::move(edit).ReversedLeaving(ClearedCell, ManyCells));
    Report(std::move(change));
}

int MapDocument::PutBack(const BytesBack &back, ChangeCause cause, BytesBack *turned)
{
    MapEdit edit = BeginEdit();
    BytesBack put = PutBytesBack(edit, back);
    if (turned)
        *turned = std::move(put);
    return ReportEdit(edit, cause);
}

int MapDocument::ReportEdit(MapEdit &edit, ChangeCause cause, std::optional<NoteList> list)
{
    Close(edit);
    EditReport report = EditChange(edit, cause, list);
    Report(std::move(report.change));
    ReportMoves(edit);
    return report.cells;
}

std::optional<MapDocument::UndoOutcome> MapDocument::Undo()
{
    return Step(false);
}

std::optional<MapDocument::UndoOutcome> MapDocument::Redo()
{
    return Step(true);
}

std::optional<MapDocument::UndoOutcome> MapDocument::Step(bool redo)
{
    if (redo ? !m_undo.canRedo() : !m_undo.canUndo())
        return std::nullopt;
    UndoCommand command = redo ? m_undo.TakeRedo() : m_undo.TakeUndo();
    MapEdit edit = BeginEdit();
    BytesBack turned = PutBytesBack(edit, WithoutScanned(command.back, command.stamp));
    const UndoOutcome outcome{command.name, redo, edit.CountedCells(), int(edit.ChangedSlots().size())};
    ReportEdit(edit, ChangeCause::Undo, command.list);
    command.back = std::move(turned);
    command.stamp = m_clock;
    if (redo)
        m_undo.Redone(std::move(command));
    else
        m_undo.Undone(std::move(command));
    UndoStackChanged();
    return outcome;
}

BytesBack MapDocument::WithoutScanned(const BytesBack &back, std::uint64_t since) const
{
    if (m_scannedCells.empty() && m_scannedSlots.empty())
        return back;
    BytesBack kept;
    for (CellBack c : back.cells()) {
        const auto it = m_scannedCells.find(CellKey(c.place));
        if (it != m_scannedCells.end()) {
            auto *from = reinterpret_cast<unsigned char *>(&c.from);
            auto *to = reinterpret_cast<unsigned char *>(&c.to);
            for (std::size_t i = 0; i < sizeof(TMapCell); ++i)
                if (it->second[i] > since)
                    to[i] = from[i]; // the byte stays as the scan left it
        }
        kept.Add(c);
    }
    for (const SlotBack &s : back.noteSlots()) {
        const auto it = m_scannedSlots.find(SlotKey(s.slot));
        if (it == m_scannedSlots.end() || it->second <= since)
            kept.Add(s);
    }
    for (const LabyrinthBack &l : back.labyrinths()) {
        LabyrinthBack copy = l;
        const auto *u = reinterpret_cast<const unsigned char *>(&l.uniform);
        std::vector<IndexedCell> scanned;
        for (const auto &[key, stamps] : m_scannedCells) {
            const MapPlace p = PlaceOf(key);
            const TMapCell *cell =
                p.labyrinth == l.cells.labyrinth() ? l.cells.CellAt(p.x, p.y, p.level) : nullptr;
            if (!cell)
                continue;
            IndexedCell &c =
                scanned.emplace_back(IndexedCell{CellIndex(l.cells.side(), p.x, p.y, p.level), *cell});
            auto *bytes = reinterpret_cast<unsigned char *>(&c.cell);
            for (std::size_t i = 0; i < sizeof(TMapCell); ++i)
                if (stamps[i] > since)
                    bytes[i] = u[i]; // equal to the uniform byte: left as it is
        }
        copy.cells.Replace(std::move(scanned));
        kept.Add(std::move(copy));
    }
    return kept;
}

void MapDocument::StampScan(const ScanReading *reading, const BytesBack &scanned)
{
    ++m_clock;
    if (!m_undo.canUndo() && !m_undo.canRedo())
        return; // no command to keep a scan's bytes from
    for (const CellBack &c : scanned.cells()) {
        const auto *from = reinterpret_cast<const unsigned char *>(&c.from);
        const auto *to = reinterpret_cast<const unsigned char *>(&c.to);
        for (std::size_t i = 0; i < sizeof(TMapCell); ++i)
            if (from[i] != to[i])
                m_scannedCells[CellKey(c.place)][i] = m_clock;
    }
    for (const SlotBack &s : scanned.noteSlots())
        m_scannedSlots[SlotKey(s.slot)] = m_clock;
    if (!reading)
        return;
    // Bytes written with the value they held already, and the notes the page
    // confirms: what the scan saw stays through an undo all the same.
    const int labyrinth = m_model->CurLabyrinth;
    ForEachWrittenByte(*reading, labyrinth, [&](const MapPlace &p, int byte) {
        m_scannedCells[CellKey(p)][std::size_t(byte)] = m_clock;
    });
    for (int level : {reading->level, reading->level - 1}) {
        const std::string entry = NoteEntry(level, reading->x, reading->y);
        for (NoteList list : AllNoteLists)
            for (int i = 0;; ++i) {
                const NoteSlotRef slot{labyrinth, level, list, i};
                const std::string bytes = NoteSlotBytes(*m_model, slot);
                if (bytes.empty())
                    break;
                if (std::size_t(std::uint8_t(bytes[0])) == entry.size() &&
                    bytes.compare(1, entry.size(), entry) == 0)
                    m_scannedSlots[SlotKey(slot)] = m_clock;
            }
    }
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
    Record("Добавить в мою карту", edit.Reversed());
    Commit(edit, ChangeCause::Merge);
    return counts;
}

void MapDocument::ApplyRecovered(const BytesBack &changes)
{
    BytesBack turned;
    PutBack(changes, ChangeCause::Recovery, &turned);
    Record("Восстановить несохраненные изменения", std::move(turned));
}

void MapDocument::CommitScan(MapEdit &edit, const ScanReading *reading, bool moved, bool disagreement)
{
    if (reading && !m_disputed && m_walk.Jumps(*reading))
        m_walk.Start(m_model->CurLabyrinth, false);
    m_disputed = m_disputed || disagreement;
    const BytesBack scanned = edit.Reversed();
    StampScan(reading, scanned);
    m_walk.Add(*m_model, reading, scanned, moved);
    Commit(edit, moved ? ChangeCause::ScanMove : ChangeCause::ScanStill);
}

MapDocument::TakeBack MapDocument::TakeBackWalk()
{
    TakeBack taken{m_walk.labyrinth(), 0, m_walk.forgotten()};
    const BytesBack back = m_walk.Back();
    m_disputed = false;
    BytesBack turned;
    taken.cells = PutBack(back, ChangeCause::Undo, &turned);
    Record(Named("Отменить проход по карте", taken.labyrinth), std::move(turned));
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
    ReportPosition(PositionKind::Labyrinth, {labyrinth, 0, 0, 0});
    MapEdit edit = BeginEdit();
    ::FollowWalk(edit, m_walk, labyrinth, write);
    const BytesBack written = edit.Reversed();
    Record(Named("Перейти в", labyrinth), written);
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
    Record("Добавить карту другого игрока", edit.Reversed());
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
            BytesBack turned;
            taken.cells = PutBack(back, ChangeCause::Undo, &turned);
            Record(Named("Убрать проход из карты", taken.labyrinth), std::move(turned));
            if (m_disputed || taken.cells > 0)
                m_selectTakeBack = taken;
        }
        m_disputed = false;
        m_walk.Start(m_model->CurLabyrinth, true);
    }
    ReportPosition(PositionKind::Labyrinth, {m_model->CurLabyrinth, 0, 0, 0});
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
    ReportPosition(PositionKind::Player, {m.CurLabyrinth, level, x, y}, before);
}
