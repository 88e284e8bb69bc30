#include "model/mapedit.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace
{
bool SameBytes(const TMapCell &a, const TMapCell &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Adds an entry under its place, or gives the one held there the later `from`.
template <class Entry, class Key>
void AddKeyed(std::vector<Entry> &entries, std::map<Key, std::size_t> &index, const Key &key,
              const Entry &entry)
{
    // Undo entries merge here: if the first leads from B to A and a later one from C to B, the
    // held entry becomes C to A. The index stores positions in `entries`, so entries must not be
    // removed or reordered.
    const auto [at, added] = index.try_emplace(key, entries.size());
    if (added)
        entries.push_back(entry);
    else
        entries[at->second].from = entry.from;
}
} // namespace

MapEdit::MapEdit(MapModel &model)
    : m_model(model), m_playerBefore{model.CurLabyrinth, model.PlayerLevel, model.CurX, model.CurY}
{
}

MapEdit::~MapEdit()
{
    assert(!m_toCommit && "an edit of the document was dropped without commit");
}

MapEdit::MapEdit(MapEdit &&other) noexcept
    : m_model(other.m_model), m_playerBefore(other.m_playerBefore), m_pageLevel(other.m_pageLevel),
      m_cells(std::move(other.m_cells)), m_kept(std::move(other.m_kept)),
      m_toCommit(std::exchange(other.m_toCommit, false))
{
}

LabyrinthCopy &MapEdit::Kept(int labyrinth)
{
    auto it = std::find_if(m_kept.begin(), m_kept.end(),
                           [labyrinth](const LabyrinthCopy &k) { return k.labyrinth() == labyrinth; });
    if (it != m_kept.end())
        return *it;
    return m_kept.emplace_back(labyrinth);
}

bool MapEdit::InKeptLabyrinth(int labyrinth) const
{
    return std::any_of(m_kept.begin(), m_kept.end(), [labyrinth](const LabyrinthCopy &k) {
        return k.labyrinth() == labyrinth && k.hasCells();
    });
}

TMapCell *MapEdit::Cell(int x, int y, int level, int labyrinth)
{
    TMapCell *cell = m_model.CellAt(x, y, level, labyrinth);
    if (!cell || InKeptLabyrinth(labyrinth))
        return cell;
    // Only the first copy of a place counts. A second one, taken after a write, would hold changed
    // bytes.
    const MapPlace place{labyrinth, level, x, y};
    // An operation touches a handful of cells: a linear search is the fastest.
    if (std::none_of(m_cells.begin(), m_cells.end(), [&](const KeptCell &k) { return k.place == place; }))
        m_cells.push_back({place, *cell});
    return cell;
}

void MapEdit::KeepLabyrinth(int labyrinth)
{
    if (MapSize(labyrinth) == 0 || InKeptLabyrinth(labyrinth))
        return;
    LabyrinthCopy &kept = Kept(labyrinth);
    kept.Take(m_model, LabyrinthCopy::Part::Cells);
    // Cells kept one by one may have been written since: their first bytes count.
    std::vector<IndexedCell> first;
    for (const KeptCell &k : m_cells)
        if (k.place.labyrinth == labyrinth)
            first.push_back({CellIndex(kept.side(), k.place.x, k.place.y, k.place.level), k.bytes});
    kept.Replace(std::move(first));
}

void MapEdit::KeepNotes(int labyrinth)
{
    if (labyrinth >= 1 && labyrinth <= LabyrinthCount)
        Kept(labyrinth).Take(m_model, LabyrinthCopy::Part::Notes);
}

void MapEdit::KeepAllNotes()
{
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        KeepNotes(labyrinth);
}

TLevelNotes *MapEdit::Notes(int labyrinth, int level)
{
    KeepNotes(labyrinth);
    return m_model.NotesAt(labyrinth, level);
}

bool MapEdit::AddNote(int labyrinth, NoteList list, int level, std::string_view entry, FullRule rule)
{
    KeepNotes(labyrinth);
    // The leading `::` picks the free function; the member of the same name would otherwise hide
    // it.
    return ::AddNote(m_model, labyrinth, list, level, entry, rule);
}

bool MapEdit::RemoveNote(int labyrinth, NoteList list, int level, std::string_view entry)
{
    KeepNotes(labyrinth);
    return ::RemoveNote(m_model, labyrinth, list, level, entry);
}

void MapEdit::SetPlayer(int level, int x, int y)
{
    // The earlier position was copied by the constructor, so nothing has to be kept here. The
    // current labyrinth stays as it is.
    m_model.PlayerLevel = level;
    m_model.CurX = x;
    m_model.CurY = y;
}

std::vector<MapPlace> MapEdit::ChangedCells() const
{
    std::vector<MapPlace> changed;
    for (const KeptCell &k : m_cells)
        if (!InKeptLabyrinth(k.place.labyrinth) && !SameBytes(k.bytes, *m_model.CellAt(k.place)))
            changed.push_back(k.place);
    for (const LabyrinthCopy &kept : m_kept)
        kept.ForEachChangedCell(
            m_model, [&](const MapPlace &p, const TMapCell &, const TMapCell &) { changed.push_back(p); });
    return changed;
}

MapEdit::CellChanges MapEdit::ChangedCells(std::size_t many) const
{
    CellChanges changes;
    std::map<int, std::size_t> single; // changed cells kept one by one, per labyrinth
    for (const KeptCell &k : m_cells)
        if (!InKeptLabyrinth(k.place.labyrinth) && !SameBytes(k.bytes, *m_model.CellAt(k.place))) {
            changes.cells.push_back(k.place);
            ++single[k.place.labyrinth];
        }
    for (const auto &[labyrinth, count] : single) {
        changes.count += int(count);
        if (count >= many)
            changes.wholeLabyrinths.push_back(labyrinth);
    }
    std::erase_if(changes.cells, [&](const MapPlace &p) { return single.at(p.labyrinth) >= many; });
    for (const LabyrinthCopy &kept : m_kept) {
        const std::size_t listed = changes.cells.size();
        std::size_t count = 0;
        kept.ForEachChangedCell(m_model, [&](const MapPlace &p, const TMapCell &, const TMapCell &) {
            if (++count < many)
                changes.cells.push_back(p);
        });
        changes.count += int(count);
        if (count >= many) {
            changes.cells.resize(listed);
            changes.wholeLabyrinths.push_back(kept.labyrinth());
        }
    }
    std::sort(changes.wholeLabyrinths.begin(), changes.wholeLabyrinths.end());
    return changes;
}

std::vector<NoteSlotRef> MapEdit::ChangedSlots() const
{
    std::vector<NoteSlotRef> changed;
    for (const LabyrinthCopy &kept : m_kept)
        kept.ForEachChangedSlot(
            m_model, [&](const NoteSlotRef &s, std::string_view, std::string_view) { changed.push_back(s); });
    return changed;
}

void MapEdit::AddReversedCells(BytesBack &back) const
{
    for (const KeptCell &k : m_cells) {
        // The place was non-null when Cell kept it, so the lookup can be dereferenced. `now`
        // becomes the entry's `from`, the kept bytes its `to`.
        const TMapCell &now = *m_model.CellAt(k.place);
        if (!InKeptLabyrinth(k.place.labyrinth) && !SameBytes(k.bytes, now))
            back.Add(CellBack{k.place, now, k.bytes});
    }
}

namespace
{
void AddReversedSlots(const LabyrinthCopy &kept, const MapModel &model, BytesBack &back)
{
    kept.ForEachChangedSlot(model, [&](const NoteSlotRef &s, std::string_view before, std::string_view now) {
        back.Add(SlotBack{s, std::string(now), std::string(before)});
    });
}
} // namespace

BytesBack MapEdit::Reversed() const
{
    BytesBack back;
    AddReversedCells(back);
    for (const LabyrinthCopy &kept : m_kept)
        kept.ForEachChangedCell(m_model, [&](const MapPlace &p, const TMapCell &before, const TMapCell &now) {
            back.Add(CellBack{p, now, before});
        });
    for (const LabyrinthCopy &kept : m_kept)
        AddReversedSlots(kept, m_model, back);
    return back;
}

BytesBack MapEdit::ReversedLeaving(const TMapCell &left, std::size_t many) &&
{
    BytesBack back;
    AddReversedCells(back);
    for (const LabyrinthCopy &kept : m_kept)
        AddReversedSlots(kept, m_model, back);
    for (LabyrinthCopy &kept : m_kept) {
        std::vector<CellBack> cells;
        std::size_t count = 0;
        kept.ForEachChangedCell(m_model, [&](const MapPlace &p, const TMapCell &before, const TMapCell &now) {
            if (++count < many)
                cells.push_back(CellBack{p, now, before});
        });
        if (count < many) {
            for (const CellBack &c : cells)
                back.Add(c);
        } else {
            kept.Drop(LabyrinthCopy::Part::Notes); // its slots are in `back`
            back.Add(LabyrinthBack{std::move(kept), left, false});
        }
    }
    m_kept.clear();
    return back;
}

void BytesBack::Add(const CellBack &cell)
{
    const MapPlace &p = cell.place;
    AddKeyed(m_cells, m_cellIndex, std::make_tuple(p.labyrinth, p.level, p.x, p.y), cell);
}

void BytesBack::Add(const SlotBack &slot)
{
    const NoteSlotRef &s = slot.slot;
    // The list is part of the key, so equal slot numbers in two lists of one level stay separate.
    AddKeyed(m_slots, m_slotIndex, std::make_tuple(s.labyrinth, s.level, int(s.list), s.slot), slot);
}

void BytesBack::Add(LabyrinthBack labyrinth)
{
    m_labyrinths.push_back(std::move(labyrinth));
}

void BytesBack::Add(const BytesBack &later)
{
    for (const CellBack &c : later.m_cells)
        Add(c);
    for (const SlotBack &s : later.m_slots)
        Add(s);
    for (const LabyrinthBack &l : later.m_labyrinths)
        Add(l);
}

std::string NoteSlotBytes(const MapModel &model, const NoteSlotRef &slot)
{
    const TLevelNotes *notes = model.NotesAt(slot.labyrinth, slot.level);
    if (!notes)
        return {};
    // SlotsOf is given a non-const reference, hence the cast; the slot is only read here.
    const NoteSlots slots = SlotsOf(const_cast<TLevelNotes &>(*notes), slot.list);
    if (slot.slot < 0 || slot.slot >= slots.count)
        return {};
    return std::string(reinterpret_cast<const char *>(slots.slot(slot.slot)), slots.slotBytes());
}

void SetNoteSlotBytes(MapModel &model, const NoteSlotRef &slot, const std::string &bytes)
{
    TLevelNotes *notes = model.NotesAt(slot.labyrinth, slot.level);
    if (!notes)
        return;
    const NoteSlots slots = SlotsOf(*notes, slot.list);
    // The size must match exactly, since the copy below writes as many bytes as the string holds.
    if (slot.slot < 0 || slot.slot >= slots.count || bytes.size() != slots.slotBytes())
        return;
    std::memcpy(slots.slot(slot.slot), bytes.data(), bytes.size());
}

namespace
{
// A byte that still holds `from` takes `to`; one changed since keeps its value.
void PutCellBack(TMapCell &cell, const TMapCell &from, const TMapCell &to)
{
    auto *now = reinterpret_cast<unsigned char *>(&cell);
    const auto *f = reinterpret_cast<const unsigned char *>(&from);
    const auto *t = reinterpret_cast<const unsigned char *>(&to);
    for (std::size_t i = 0; i < sizeof(TMapCell); ++i)
        if (now[i] == f[i])
            now[i] = t[i];
}

// One labyrinth at once; `turned` gets, per byte, the byte of `l.cells` where
// it changed the map and the uniform byte where it did not.
void PutLabyrinthBack(MapModel &model, const LabyrinthBack &l, LabyrinthCopy &turned)
{
    const LabyrinthCopy &cells = l.cells;
    const LabyrinthCells<TMapCell> now = CellsOf(model, cells.labyrinth());
    const auto *u = reinterpret_cast<const unsigned char *>(&l.uniform);
    turned.HoldEmpty(LabyrinthCopy::Part::Cells, now.size()); // nearly every cell says something
    static constexpr TMapCell zero{};
    std::size_t i = 0;
    const auto put = [&](std::size_t index, const TMapCell &cell) {
        auto *m = reinterpret_cast<unsigned char *>(&now[index]);
        const auto *c = reinterpret_cast<const unsigned char *>(&cell);
        TMapCell t;
        auto *tb = reinterpret_cast<unsigned char *>(&t);
        for (std::size_t b = 0; b < sizeof(TMapCell); ++b) {
            const unsigned char from = l.towardUniform ? c[b] : u[b];
            const unsigned char to = l.towardUniform ? u[b] : c[b];
            const bool changes = m[b] == from && from != to;
            if (changes)
                m[b] = to;
            tb[b] = changes ? c[b] : u[b];
        }
        turned.Hold(index, t);
    };
    // The cells held, and the all-zero ones between them.
    cells.ForEachHeld([&](std::size_t index, const TMapCell &cell) {
        for (; i < index; ++i)
            put(i, zero);
        put(i++, cell);
    });
    for (; i < now.size(); ++i)
        put(i, zero);
}
} // namespace

BytesBack PutBytesBack(MapEdit &edit, const BytesBack &back)
{
    BytesBack turned;
    // Many cells of one labyrinth are kept at once: one by one would search a long list.
    constexpr std::size_t ManyCells = 256;
    std::unordered_map<int, std::size_t> perLabyrinth;
    for (const CellBack &c : back.cells())
        if (++perLabyrinth[c.place.labyrinth] == ManyCells)
            edit.KeepLabyrinth(c.place.labyrinth);
    for (const CellBack &c : back.cells())
        if (TMapCell *cell = edit.Cell(c.place)) {
            const TMapCell before = *cell;
            PutCellBack(*cell, c.from, c.to);
            if (!SameBytes(before, *cell))
                turned.Add(CellBack{c.place, *cell, before});
        }
    for (const LabyrinthBack &l : back.labyrinths()) {
        if (!l.cells.hasCells())
            continue;
        edit.KeepLabyrinth(l.cells.labyrinth());
        LabyrinthBack put{LabyrinthCopy(l.cells.labyrinth()), l.uniform, !l.towardUniform};
        PutLabyrinthBack(edit.m_model, l, put.cells);
        turned.Add(std::move(put));
    }
    for (const SlotBack &s : back.noteSlots()) {
        edit.KeepNotes(s.slot.labyrinth);
        if (s.from.size() == s.to.size() && s.from != s.to && NoteSlotBytes(edit.m_model, s.slot) == s.from) {
            SetNoteSlotBytes(edit.m_model, s.slot, s.to);
            turned.Add(SlotBack{s.slot, s.to, s.from});
        }
    }
    return turned;
}

std::size_t BytesBack::keptBytes() const
{
    // A cell or slot entry with its place in the index.
    std::size_t bytes = m_cells.size() * (sizeof(CellBack) + 64);
    for (const SlotBack &s : m_slots)
        bytes += sizeof(SlotBack) + 64 + s.from.size() + s.to.size();
    for (const LabyrinthBack &l : m_labyrinths)
        bytes += sizeof(LabyrinthBack) - sizeof(LabyrinthCopy) + l.cells.Bytes();
    return bytes;
}

int MapEdit::CountedCells() const
{
    int counted = 0;
    for (const KeptCell &k : m_cells)
        if (!InKeptLabyrinth(k.place.labyrinth) && CountedCellChange(k.bytes, *m_model.CellAt(k.place)))
            ++counted;
    for (const LabyrinthCopy &kept : m_kept)
        kept.ForEachChangedCell(m_model, [&](const MapPlace &, const TMapCell &before, const TMapCell &now) {
            if (CountedCellChange(before, now))
                ++counted;
        });
    return counted;
}
