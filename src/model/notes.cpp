/*
 * Stores, lists and removes the text entries of the four note lists and builds their clipboard
 * text. SlotsOf turns a list into a NoteSlots view over the model's own bytes, so writing through
 * it changes the model, and the other functions need not know the slot widths. A slot of length 0
 * is free; removal leaves a gap that AddNote can fill again. Only ClearNotes also changes marks in
 * the grid.
 */
#include "model/notes.h"

#include "model/cp1251.h"

#include <algorithm>
#include <cstring>

void NoteSlots::assign(int i, std::string_view s)
{
    // Text beyond the slot width is cut off, which also keeps the length within its one byte. The
    // longest entry for a stored cell, "L-16(100x100); ", has 15 bytes and fits even the 50-byte
    // Exits slots.
    const std::size_t n = std::min<std::size_t>(s.size(), width);
    std::memcpy(slot(i) + 1, s.data(), n);
    slot(i)[0] = static_cast<unsigned char>(n);
}

namespace
{

template <int N, int Count> NoteSlots Slots(ShortString<N> (&slots)[Count])
{
    return {reinterpret_cast<unsigned char *>(&slots[0]), N, Count};
}

// A `from` of 0 resets any mark; otherwise only a cell holding exactly `from` changes. Places
// outside the grid are passed over.
void ResetMark(MapModel &model, int labyrinth, int x, int y, int level, char from)
{
    TMapCell *cell = model.CellAt(x, y, level, labyrinth);
    if (cell && (from == 0 || cell->Mark == from))
        cell->Mark = mark::Nothing;
}

} // namespace

NoteSlots SlotsOf(TLevelNotes &notes, NoteList list)
{
    switch (list) {
    case NoteList::Exits:
        return Slots(notes.Exits);
    case NoteList::Transitions:
        return Slots(notes.Transitions);
    case NoteList::Traps:
        return Slots(notes.Traps);
    case NoteList::Flags:
        return Slots(notes.Flags);
    }
    return {};
}

std::string NoteEntry(int level, int x, int y)
{
    return "L-" + std::to_string(level) + "(" + std::to_string(x) + "x" + std::to_string(y) + "); ";
}

std::string DisplayText(const MapModel &model, NoteList list, int labyrinth)
{
    std::string text;
    for (int level = 0; level <= MaxLevel; ++level) {
        auto *notes = const_cast<MapModel &>(model).NotesAt(labyrinth, level);
        if (!notes)
            return text;
        NoteSlots slots = SlotsOf(*notes, list);
        for (int i = 0; i < slots.count; ++i)
            if (!slots.empty(i))
                text += slots.view(i);
    }
    return text;
}

bool NoteShown(const MapModel &model, NoteList list, int labyrinth, std::string_view entry)
{
    // A substring search over all levels. The "L-" and the brackets keep one entry from matching
    // inside another: "L-1(4x7); " is not found in "L-1(14x7); ".
    return DisplayText(model, list, labyrinth).find(entry) != std::string::npos;
}

bool AddNote(MapModel &model, int labyrinth, NoteList list, int level, std::string_view entry, FullRule rule)
{
    TLevelNotes *notes = model.NotesAt(labyrinth, level);
    // An empty entry would be stored with length 0, which is what marks a free slot.
    if (!notes || entry.empty())
        return false;
    if (NoteShown(model, list, labyrinth, entry))
        return false;
    NoteSlots slots = SlotsOf(*notes, list);
    for (int i = 0; i < slots.count; ++i) {
        if (slots.empty(i)) {
            slots.assign(i, entry);
            return true;
        }
    }
    // Reached only when no slot is free; in a list of three, slot index 2 is overwritten and its
    // old entry is lost.
    if (rule == FullRule::ReplaceLast) {
        slots.assign(slots.count - 1, entry);
        return true;
    }
    return false;
}

bool AddNote(MapModel &model, NoteList list, int level, std::string_view entry, FullRule rule)
{
    return AddNote(model, model.CurLabyrinth, list, level, entry, rule);
}

bool RemoveNote(MapModel &model, int labyrinth, NoteList list, int level, std::string_view entry)
{
    TLevelNotes *notes = model.NotesAt(labyrinth, level);
    if (!notes)
        return false;
    NoteSlots slots = SlotsOf(*notes, list);
    bool removed = false;
    // There is no stop at the first hit, so repeated copies go too; the other slots keep their
    // places.
    for (int i = 0; i < slots.count; ++i) {
        if (!slots.empty(i) && slots.view(i) == entry) {
            slots.clear(i);
            removed = true;
        }
    }
    return removed;
}

bool RemoveNote(MapModel &model, NoteList list, int level, std::string_view entry)
{
    return RemoveNote(model, model.CurLabyrinth, list, level, entry);
}

void ClearNotes(MapModel &model, int lab, NoteList list)
{
    const int n = MapSize(lab);
    // This return also lets the CellAt and NotesAt results below be used without a null check.
    if (n == 0)
        return;
    for (int x = 1; x <= n; ++x) {
        for (int y = 1; y <= n; ++y) {
            switch (list) {
            case NoteList::Exits:
                ResetMark(model, lab, x, y, 0, mark::Exit);
                ResetMark(model, lab, x, y, 9, mark::Exit);
                break;
            case NoteList::Transitions:
                // The rising order shows in the result: with Down on levels 3 and 4, both are
                // reset but 5 keeps its mark, because 4 has lost its Down before its turn. A Down
                // on levels 9 to 16 resets only itself.
                for (int level = 0; level <= MaxLevel; ++level) {
                    TMapCell *cell = model.CellAt(x, y, level, lab);
                    if (cell->Mark != mark::Down)
                        continue;
                    cell->Mark = mark::Nothing;
                    // The level below gets reset whatever it holds.
                    if (level <= 8)
                        ResetMark(model, lab, x, y, level + 1, 0);
                }
                break;
            case NoteList::Traps:
                for (int level = 0; level <= MaxLevel; ++level)
                    ResetMark(model, lab, x, y, level, mark::Trap);
                break;
            case NoteList::Flags:
                ResetMark(model, lab, x, y, 0, mark::Flag);
                break;
            }
        }
    }
    for (int level = 0; level <= MaxLevel; ++level) {
        NoteSlots slots = SlotsOf(*model.NotesAt(lab, level), list);
        for (int i = 0; i < slots.count; ++i)
            slots.clear(i);
    }
}

std::string_view CopyCaption(NoteList list)
{
    switch (list) {
    case NoteList::Exits:
        return "Выходы: ";
    case NoteList::Transitions:
        return "Переходы: ";
    case NoteList::Traps:
        return "Ловушки: ";
    case NoteList::Flags:
        return "Флаги: ";
    }
    return {};
}

void ClearNotes(MapModel &model, NoteList list)
{
    ClearNotes(model, model.CurLabyrinth, list);
}

std::string CopyNotesText(const MapModel &model, int labyrinth, NoteList list)
{
    // The caption is UTF-8 already; only the notes, kept in cp1251, go through the conversion.
    return std::string(CopyCaption(list)) + Cp1251ToUtf8(DisplayText(model, list, labyrinth));
}

std::string CopyNotesText(const MapModel &model, NoteList list)
{
    return CopyNotesText(model, model.CurLabyrinth, list);
}
