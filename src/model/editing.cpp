#include "model/editing.h"

#include "model/notes.h"

#include <iterator>
#include <string>

namespace
{

// One command's work on one labyrinth.
struct Edit {
    MapModel &model;
    int labyrinth;

    void SetMark(int x, int y, int level, char m) const
    {
        // A place outside the grid gives no cell and is skipped silently.
        if (TMapCell *cell = model.CellAt(x, y, level, labyrinth))
            cell->Mark = m;
    }

    // Withdraws the cell's entry from a list when the list shows it.
    bool Withdraw(NoteList list, int level, const std::string &entry) const
    {
        if (!NoteShown(model, list, labyrinth, entry))
            return false;
        RemoveNote(model, labyrinth, list, level, entry);
        return true;
    }

    // The result is true whether or not AddNote kept the entry, so it means that the lists may
    // have changed.
    bool Place(NoteList list, int x, int y, int level, char m) const
    {
        SetMark(x, y, level, m);
        AddNote(model, labyrinth, list, level, NoteEntry(level, x, y), FullRule::Drop);
        return true;
    }
};

// The chest items stand in the menu's order, red to gold.
char ChestMark(MenuItem item)
{
    constexpr char chests[] = {mark::ChestRed,   mark::ChestGreen, mark::ChestBlue,
                               mark::ChestWhite, mark::ChestIron,  mark::ChestGold};
    // This checks only the count; the order of the array must be kept equal to the enum's by hand.
    static_assert(int(MenuItem::N15ChestGold) - int(MenuItem::N10ChestRed) + 1 == std::size(chests));
    // N12ChestBlue gives index 2, while N2Clear gives a negative one and so returns 0, meaning no
    // chest.
    const int i = int(item) - int(MenuItem::N10ChestRed);
    return i >= 0 && i < int(std::size(chests)) ? chests[i] : 0;
}

// The old mark decides which list is searched. The result tells only whether an entry was removed:
// the mark is erased even when false is returned.
bool Clear(const Edit &e, TMapCell &cell, int x, int y, int level)
{
    bool changed = false;
    switch (cell.Mark) {
    case mark::Exit:
        changed = e.Withdraw(NoteList::Exits, level, NoteEntry(level, x, y));
        break;
    case mark::Trap:
        changed = e.Withdraw(NoteList::Traps, level, NoteEntry(level, x, y));
        break;
    case mark::Flag:
        changed = e.Withdraw(NoteList::Flags, level, NoteEntry(level, x, y));
        break;
    case mark::Down:
        // The partner goes only with the pair's entry, so a lone half never wipes its neighbour.
        changed = e.Withdraw(NoteList::Transitions, level, NoteEntry(level, x, y));
        // Clearing a noted descent on level 3 also erases the mark at the same X and Y on level 4.
        if (changed && level + 1 <= MaxLevel)
            e.SetMark(x, y, level + 1, mark::Nothing);
        break;
    case mark::Up:
        // The entry is filed under the descent's level, so an ascent on level 4 looks for it under
        // level 3.
        changed = e.Withdraw(NoteList::Transitions, level - 1, NoteEntry(level - 1, x, y));
        if (changed && level >= 1)
            e.SetMark(x, y, level - 1, mark::Nothing);
        break;
    default:
        break;
    }
    cell.Mark = mark::Nothing;
    return changed;
}

} // namespace

bool ApplyMenuItem(MapModel &model, MenuItem item, const MapPlace &target)
{
    const int x = target.x;
    const int y = target.y;
    const int level = target.level;
    TMapCell *cell = model.CellAt(target);
    if (!cell)
        return false;
    const Edit e{model, target.labyrinth};
    switch (item) {
    case MenuItem::N2Clear:
        return Clear(e, *cell, x, y, level);
    case MenuItem::N3Trap:
        return e.Place(NoteList::Traps, x, y, level, mark::Trap);
    case MenuItem::N4Flag:
        return e.Place(NoteList::Flags, x, y, level, mark::Flag);
    case MenuItem::N5Descent:
        // Hand-placed descents exist on levels 0..8 only.
        if (level > 8)
            return false;
        e.SetMark(x, y, level + 1, mark::Up);
        return e.Place(NoteList::Transitions, x, y, level, mark::Down);
    case MenuItem::N6Ascent:
        // Level 0 has no level above to hold the descent.
        if (level < 1)
            return false;
        // An ascent is noted as the descent it pairs with, on the level above.
        cell->Mark = mark::Up;
        return e.Place(NoteList::Transitions, x, y, level - 1, mark::Down);
    case MenuItem::N7Exit:
        if (level != 0 && level != 9)
            return false;
        return e.Place(NoteList::Exits, x, y, level, mark::Exit);
    default:
        break;
    }
    // Zero is the answer for an item that is not a chest, and then the cell stays untouched.
    if (const char m = ChestMark(item)) {
        cell->Mark = m;
    }
    return false;
}

const char *MenuItemName(MenuItem item)
{
    switch (item) {
    case MenuItem::N2Clear:
        return "Очистить клетку";
    case MenuItem::N3Trap:
        return "Добавить ловушку";
    case MenuItem::N4Flag:
        return "Добавить флаг";
    case MenuItem::N5Descent:
        return "Добавить спуск";
    case MenuItem::N6Ascent:
        return "Добавить подъем";
    case MenuItem::N7Exit:
        return "Добавить выход";
    case MenuItem::N10ChestRed:
        return "Добавить красный сундук";
    case MenuItem::N11ChestGreen:
        return "Добавить зеленый сундук";
    case MenuItem::N12ChestBlue:
        return "Добавить синий сундук";
    case MenuItem::N13ChestWhite:
        return "Добавить белый сундук";
    case MenuItem::N14ChestIron:
        return "Добавить железный сундук";
    case MenuItem::N15ChestGold:
        return "Добавить золотой сундук";
    }
    return "Изменить клетку";
}
