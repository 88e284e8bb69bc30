#include "editing.h"

#include "notes.h"

#include <string>

namespace
{

void SetMark(MapModel &model, int x, int y, int level, char m)
{
    if (TMapCell *cell = model.CellAt(x, y, level, model.CurLabyrinth))
        cell->Mark = m;
}

// Withdraws the cell's entry from a list when the list shows it.
bool Withdraw(MapModel &model, NoteList list, int level, const std::string &entry)
{
    if (!NoteShown(model, list, model.CurLabyrinth, entry))
        return false;
    RemoveNote(model, list, level, entry);
    return true;
}

bool Place(MapModel &model, NoteList list, int x, int y, int level, char m)
{
    SetMark(model, x, y, level, m);
    AddNote(model, list, level, NoteEntry(level, x, y), FullRule::Drop);
    return true;
}

char ChestMark(MenuItem item)
{
    switch (item) {
    case MenuItem::N10ChestRed:
        return mark::ChestRed;
    case MenuItem::N11ChestGreen:
        return mark::ChestGreen;
    case MenuItem::N12ChestBlue:
        return mark::ChestBlue;
    case MenuItem::N13ChestWhite:
        return mark::ChestWhite;
    case MenuItem::N14ChestIron:
        return mark::ChestIron;
    case MenuItem::N15ChestGold:
        return mark::ChestGold;
    default:
        return 0;
    }
}

bool Clear(MapModel &model, TMapCell &cell, int x, int y, int level)
{
    bool changed = false;
    switch (cell.Mark) {
    case mark::Exit:
        changed = Withdraw(model, NoteList::Exits, level, NoteEntry(level, x, y));
        break;
    case mark::Trap:
        changed = Withdraw(model, NoteList::Traps, level, NoteEntry(level, x, y));
        break;
    case mark::Flag:
        changed = Withdraw(model, NoteList::Flags, level, NoteEntry(level, x, y));
        break;
    case mark::Down:
        // The partner goes only with the pair's entry, so a lone half never wipes its neighbour.
        changed = Withdraw(model, NoteList::Transitions, level, NoteEntry(level, x, y));
        if (changed && level + 1 <= MaxLevel)
            SetMark(model, x, y, level + 1, mark::Nothing);
        break;
    case mark::Up:
        changed = Withdraw(model, NoteList::Transitions, level - 1, NoteEntry(level - 1, x, y));
        if (changed && level >= 1)
            SetMark(model, x, y, level - 1, mark::Nothing);
        break;
    default:
        break;
    }
    cell.Mark = mark::Nothing;
    return changed;
}

} // namespace

bool ApplyMenuItem(MapModel &model, MenuItem item)
{
    const int x = model.HoverX;
    const int y = model.HoverY;
    const int level = model.CurLevel;
    TMapCell *cell = model.CellAt(x, y, level, model.CurLabyrinth);
    if (!cell)
        return false;
    switch (item) {
    case MenuItem::N2Clear:
        return Clear(model, *cell, x, y, level);
    case MenuItem::N3Trap:
        return Place(model, NoteList::Traps, x, y, level, mark::Trap);
    case MenuItem::N4Flag:
        return Place(model, NoteList::Flags, x, y, level, mark::Flag);
    case MenuItem::N5Descent:
        // Hand-placed descents exist on levels 0..8 only.
        if (level > 8)
            return false;
        SetMark(model, x, y, level + 1, mark::Up);
        return Place(model, NoteList::Transitions, x, y, level, mark::Down);
    case MenuItem::N6Ascent:
        if (level < 1)
            return false;
        // An ascent is noted as the descent it pairs with, on the level above.
        cell->Mark = mark::Up;
        return Place(model, NoteList::Transitions, x, y, level - 1, mark::Down);
    case MenuItem::N7Exit:
        if (level != 0 && level != 9)
            return false;
        return Place(model, NoteList::Exits, x, y, level, mark::Exit);
    default:
        break;
    }
    if (const char m = ChestMark(item)) {
        cell->Mark = m;
    }
    return false;
}
