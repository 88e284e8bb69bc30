#include "model/mapedit.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

// Every cell of one labyrinth, indexed [level][y-1][x-1].
struct MapEdit::KeptLabyrinth {
    int labyrinth;
    int side;
    std::vector<TMapCell> cells;

    std::size_t Index(int x, int y, int level) const
    {
        return (std::size_t(level) * side + (y - 1)) * side + (x - 1);
    }
};

namespace
{
bool SameBytes(const TMapCell &a, const TMapCell &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

MapEdit::MapEdit(MapModel &model)
    : m_model(model), m_playerBefore{model.CurLabyrinth, model.PlayerLevel, model.CurX, model.CurY},
      m_shownLevelBefore(model.CurLevel)
{
}

MapEdit::~MapEdit() = default;
MapEdit::MapEdit(MapEdit &&) noexcept = default;

bool MapEdit::InKeptLabyrinth(int labyrinth) const
{
    return std::any_of(m_labyrinths.begin(), m_labyrinths.end(),
                       [labyrinth](const auto &kept) { return kept->labyrinth == labyrinth; });
}

bool MapEdit::NotesKept(int labyrinth) const
{
    return std::any_of(m_notes.begin(), m_notes.end(),
                       [labyrinth](const KeptNotes &kept) { return kept.labyrinth == labyrinth; });
}

TMapCell *MapEdit::Cell(int x, int y, int level, int labyrinth)
{
    TMapCell *cell = m_model.CellAt(x, y, level, labyrinth);
    if (!cell || InKeptLabyrinth(labyrinth))
        return cell;
    const MapPlace place{labyrinth, level, x, y};
    // An operation touches a handful of cells: a linear search is the fastest.
    if (std::none_of(m_cells.begin(), m_cells.end(), [&](const KeptCell &k) { return k.place == place; }))
        m_cells.push_back({place, *cell});
    return cell;
}

void MapEdit::KeepLabyrinth(int labyrinth)
{
    const int n = MapSize(labyrinth);
    if (n == 0 || InKeptLabyrinth(labyrinth))
        return;
    auto kept = std::make_unique<KeptLabyrinth>();
    kept->labyrinth = labyrinth;
    kept->side = n;
    kept->cells.resize(std::size_t(LevelCount) * n * n);
    for (int level = 0; level <= MaxLevel; ++level)
        for (int y = 1; y <= n; ++y)
            for (int x = 1; x <= n; ++x)
                kept->cells[kept->Index(x, y, level)] = *m_model.CellAt(x, y, level, labyrinth);
    // Cells kept one by one may have been written since: their first bytes count.
    for (const KeptCell &k : m_cells)
        if (k.place.labyrinth == labyrinth)
            kept->cells[kept->Index(k.place.x, k.place.y, k.place.level)] = k.bytes;
    m_labyrinths.push_back(std::move(kept));
}

void MapEdit::KeepNotes(int labyrinth)
{
    if (labyrinth < 1 || labyrinth > LabyrinthCount || NotesKept(labyrinth))
        return;
    auto copy = std::make_unique<std::array<TLevelNotes, LevelCount>>();
    std::memcpy(copy->data(), m_model.LevelNotes[labyrinth - 1], sizeof m_model.LevelNotes[0]);
    m_notes.push_back({labyrinth, std::move(copy)});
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
    return ::AddNote(m_model, labyrinth, list, level, entry, rule);
}

bool MapEdit::RemoveNote(int labyrinth, NoteList list, int level, std::string_view entry)
{
    KeepNotes(labyrinth);
    return ::RemoveNote(m_model, labyrinth, list, level, entry);
}

void MapEdit::SetPlayer(int level, int x, int y)
{
    m_model.PlayerLevel = level;
    m_model.CurX = x;
    m_model.CurY = y;
}

void MapEdit::SetShownLevel(int level)
{
    m_model.CurLevel = level;
}

std::vector<MapPlace> MapEdit::ChangedCells() const
{
    std::vector<MapPlace> changed;
    for (const KeptCell &k : m_cells)
        if (!InKeptLabyrinth(k.place.labyrinth) && !SameBytes(k.bytes, *m_model.CellAt(k.place)))
            changed.push_back(k.place);
    for (const auto &kept : m_labyrinths) {
        const int n = kept->side;
        for (int level = 0; level <= MaxLevel; ++level)
            for (int y = 1; y <= n; ++y)
                for (int x = 1; x <= n; ++x)
                    if (!SameBytes(kept->cells[kept->Index(x, y, level)],
                                   *m_model.CellAt(x, y, level, kept->labyrinth)))
                        changed.push_back({kept->labyrinth, level, x, y});
    }
    return changed;
}

std::vector<NoteSlotRef> MapEdit::ChangedSlots() const
{
    std::vector<NoteSlotRef> changed;
    for (const KeptNotes &kept : m_notes) {
        if (std::memcmp(kept.notes->data(), m_model.LevelNotes[kept.labyrinth - 1],
                        sizeof m_model.LevelNotes[0]) == 0)
            continue;
        for (int level = 0; level <= MaxLevel; ++level) {
            TLevelNotes &before = (*kept.notes)[std::size_t(level)];
            TLevelNotes &now = m_model.LevelNotes[kept.labyrinth - 1][level];
            for (NoteList list : AllNoteLists) {
                const NoteSlots a = SlotsOf(before, list);
                const NoteSlots b = SlotsOf(now, list);
                for (int i = 0; i < a.count; ++i)
                    if (std::memcmp(a.slot(i), b.slot(i), a.slotBytes()) != 0)
                        changed.push_back({kept.labyrinth, level, list, i});
            }
        }
    }
    return changed;
}

BytesBack MapEdit::Reversed() const
{
    BytesBack back;
    for (const KeptCell &k : m_cells) {
        const TMapCell &now = *m_model.CellAt(k.place);
        if (!InKeptLabyrinth(k.place.labyrinth) && !SameBytes(k.bytes, now))
            back.Add(CellBack{k.place, now, k.bytes});
    }
    for (const auto &kept : m_labyrinths) {
        const int n = kept->side;
        for (int level = 0; level <= MaxLevel; ++level)
            for (int y = 1; y <= n; ++y)
                for (int x = 1; x <= n; ++x) {
                    const TMapCell &before = kept->cells[kept->Index(x, y, level)];
                    const TMapCell &now = *m_model.CellAt(x, y, level, kept->labyrinth);
                    if (!SameBytes(before, now))
                        back.Add(CellBack{{kept->labyrinth, level, x, y}, now, before});
                }
    }
    for (const KeptNotes &kept : m_notes)
        for (int level = 0; level <= MaxLevel; ++level)
            for (NoteList list : AllNoteLists) {
                const NoteSlots a = SlotsOf((*kept.notes)[std::size_t(level)], list);
                const NoteSlots b = SlotsOf(m_model.LevelNotes[kept.labyrinth - 1][level], list);
                for (int i = 0; i < a.count; ++i)
                    if (std::memcmp(a.slot(i), b.slot(i), a.slotBytes()) != 0)
                        back.Add(
                            SlotBack{{kept.labyrinth, level, list, i},
                                     std::string(reinterpret_cast<const char *>(b.slot(i)), b.slotBytes()),
                                     std::string(reinterpret_cast<const char *>(a.slot(i)), a.slotBytes())});
            }
    return back;
}

void BytesBack::Add(const CellBack &cell)
{
    const auto key = std::make_tuple(cell.place.labyrinth, cell.place.level, cell.place.x, cell.place.y);
    const auto [at, added] = m_cellIndex.try_emplace(key, m_cells.size());
    if (added)
        m_cells.push_back(cell);
    else
        m_cells[at->second].from = cell.from;
}

void BytesBack::Add(const SlotBack &slot)
{
    const auto key =
        std::make_tuple(slot.slot.labyrinth, slot.slot.level, int(slot.slot.list), slot.slot.slot);
    const auto [at, added] = m_slotIndex.try_emplace(key, m_slots.size());
    if (added)
        m_slots.push_back(slot);
    else
        m_slots[at->second].from = slot.from;
}

void BytesBack::Add(const BytesBack &later)
{
    for (const CellBack &c : later.m_cells)
        Add(c);
    for (const SlotBack &s : later.m_slots)
        Add(s);
}

std::string NoteSlotBytes(const MapModel &model, const NoteSlotRef &slot)
{
    const TLevelNotes *notes = model.NotesAt(slot.labyrinth, slot.level);
    if (!notes)
        return {};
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
    if (slot.slot < 0 || slot.slot >= slots.count || bytes.size() != slots.slotBytes())
        return;
    std::memcpy(slots.slot(slot.slot), bytes.data(), bytes.size());
}

void PutBytesBack(MapEdit &edit, const BytesBack &back)
{
    // Many cells of one labyrinth are kept at once: one by one would search a long list.
    constexpr std::size_t ManyCells = 256;
    std::unordered_map<int, std::size_t> perLabyrinth;
    for (const CellBack &c : back.cells())
        if (++perLabyrinth[c.place.labyrinth] == ManyCells)
            edit.KeepLabyrinth(c.place.labyrinth);
    for (const CellBack &c : back.cells()) {
        TMapCell *cell = edit.Cell(c.place);
        if (!cell)
            continue;
        auto *now = reinterpret_cast<unsigned char *>(cell);
        const auto *from = reinterpret_cast<const unsigned char *>(&c.from);
        const auto *to = reinterpret_cast<const unsigned char *>(&c.to);
        for (std::size_t i = 0; i < sizeof(TMapCell); ++i)
            if (now[i] == from[i])
                now[i] = to[i];
    }
    std::vector<int> kept;
    for (const SlotBack &s : back.noteSlots()) {
        if (std::find(kept.begin(), kept.end(), s.slot.labyrinth) == kept.end()) {
            edit.KeepNotes(s.slot.labyrinth);
            kept.push_back(s.slot.labyrinth);
        }
        if (s.from.size() == s.to.size() && NoteSlotBytes(edit.m_model, s.slot) == s.from)
            SetNoteSlotBytes(edit.m_model, s.slot, s.to);
    }
}
