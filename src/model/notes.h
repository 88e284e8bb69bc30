#pragma once
// The four lists of noted places (exits, transitions, traps, flags) kept per
// labyrinth and level. Each operation takes the labyrinth it works on; the
// shorter forms act on the model's CurLabyrinth.

#include "model/mapmodel.h"

#include <algorithm>
#include <string>
#include <string_view>

enum class NoteList { Exits, Transitions, Traps, Flags };
inline constexpr NoteList AllNoteLists[] = {NoteList::Exits, NoteList::Transitions, NoteList::Traps,
                                            NoteList::Flags};

// One note slot: list `list`, slot `slot` (0-based) of a labyrinth's level.
struct NoteSlotRef {
    int labyrinth = 0;
    int level = 0;
    NoteList list = NoteList::Exits;
    int slot = 0;

    bool operator==(const NoteSlotRef &) const = default;
};

// What to do when every slot of the level is taken.
enum class FullRule { Drop, ReplaceLast };

// "L-2(14x7); " for level 2, x 14, y 7.
std::string NoteEntry(int level, int x, int y);

// The list's text for a labyrinth: its slots of levels 0..16 in order, slots
// 1..N within a level, empty slots left out. Empty outside 1..20.
std::string DisplayText(const MapModel &model, NoteList list, int labyrinth);

// True when the list's text for the labyrinth contains the entry.
bool NoteShown(const MapModel &model, NoteList list, int labyrinth, std::string_view entry);

// Adds an entry at a level of the labyrinth unless the list already shows it.
// Returns true when the entry was stored.
bool AddNote(MapModel &model, int labyrinth, NoteList list, int level, std::string_view entry, FullRule rule);
bool AddNote(MapModel &model, NoteList list, int level, std::string_view entry, FullRule rule);

// Empties every slot of the list at a level of the labyrinth that holds exactly
// the entry. Returns true when a slot was emptied.
bool RemoveNote(MapModel &model, int labyrinth, NoteList list, int level, std::string_view entry);
bool RemoveNote(MapModel &model, NoteList list, int level, std::string_view entry);

// The "X" button: resets the list's marks in the labyrinth's grids and empties
// the list on every level of the labyrinth.
void ClearNotes(MapModel &model, int labyrinth, NoteList list);
void ClearNotes(MapModel &model, NoteList list);

// The "C" button's clipboard text (UTF-8): the list's caption and its display text.
std::string CopyNotesText(const MapModel &model, int labyrinth, NoteList list);
std::string CopyNotesText(const MapModel &model, NoteList list);

// The slots of one list at one level, whatever their width: `count` slots of
// `width` text bytes, each led by its length byte. Empty (count 0) outside the
// stored labyrinths and levels.
struct NoteSlots {
    unsigned char *first = nullptr;
    int width = 0;
    int count = 0;

    unsigned char *slot(int i) const { return first + std::size_t(i) * (width + 1); }
    std::size_t slotBytes() const { return std::size_t(width) + 1; }
    bool empty(int i) const { return slot(i)[0] == 0; }
    // At most `width` bytes, whatever the length byte claims (a damaged file).
    std::string_view view(int i) const
    {
        return {reinterpret_cast<char *>(slot(i) + 1), std::min<std::size_t>(slot(i)[0], std::size_t(width))};
    }
    void assign(int i, std::string_view s);
    void clear(int i) { slot(i)[0] = 0; }
};
NoteSlots SlotsOf(TLevelNotes &notes, NoteList list);

// The caption that CopyNotesText puts first, in UTF-8 ("Выходы: ").
std::string_view CopyCaption(NoteList list);
