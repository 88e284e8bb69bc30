// libFuzzer target: arbitrary bytes as one TLevelNotes record (4249 bytes,
// shorter inputs padded with zeros), put at the last level of the last
// labyrinth, where the notes end. The display text, the copy text, adding and
// removing entries must read no byte outside the record's slots and keep every
// slot within its width.

#include "model/notes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace
{

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr int Labyrinth = LabyrinthCount;
constexpr int Level = MaxLevel;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static MapModel *const model = new MapModel; // 10 MB: allocated once
    TLevelNotes &notes = model->LevelNotes[Labyrinth - 1][Level];
    std::memset(&notes, 0, sizeof notes);
    std::memcpy(&notes, data, std::min(size, sizeof notes));
    model->CurLabyrinth = Labyrinth;

    for (NoteList list : AllNoteLists) {
        const NoteSlots slots = SlotsOf(notes, list);
        const std::string text = DisplayText(*model, list, Labyrinth);
        Check(text.size() <= std::size_t(slots.count) * slots.width);
        Check(CopyNotesText(*model, list).size() >= CopyCaption(list).size());

        // Every filled slot's text is shown and can be removed; the others keep their length byte.
        for (int i = 0; i < slots.count; ++i) {
            if (slots.empty(i))
                continue;
            const std::string entry(slots.view(i));
            Check(entry.size() <= std::size_t(slots.width));
            Check(NoteShown(*model, list, Labyrinth, entry));
            const unsigned char length = slots.slot(i)[0];
            Check(!AddNote(*model, list, Level, entry, FullRule::ReplaceLast));
            Check(slots.slot(i)[0] == length);
        }
        const std::string entry = NoteEntry(Level, 1 + (size ? data[0] : 0) % 100, 7);
        const bool stored = AddNote(*model, list, Level, entry, FullRule::Drop);
        Check(!stored || NoteShown(*model, list, Labyrinth, entry));
        if (stored)
            Check(RemoveNote(*model, list, Level, entry));
        for (int i = 0; i < slots.count; ++i)
            if (!slots.empty(i))
                RemoveNote(*model, list, Level, std::string(slots.view(i)));
        Check(DisplayText(*model, list, Labyrinth).empty());
    }
    return 0;
}
