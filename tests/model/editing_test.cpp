#include "model/editing.h"
#include "model/notes.h"

#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>

namespace
{

// Labyrinth 3 is 30 cells wide and high, so (4,6) lies well inside it. X and Y differ so that
// swapped coordinates would show in a note such as "L-0(4x6); ".
constexpr int Lab = 3;
constexpr int X = 4;
constexpr int Y = 6;

class Editing : public ::testing::Test
{
protected:
    // Held by pointer so that a table row can start from an empty map. Replacing it ends the life
    // of every reference Cell() gave out before.
    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();

    void SetUp() override { Aim(Lab, 0); }
    // The menu's target: the hovered cell of the level shown.
    MapPlace target;
    void Aim(int labyrinth, int level, int x = X, int y = Y)
    {
        model->CurLabyrinth = labyrinth;
        target = {labyrinth, level, x, y};
    }
    TMapCell &Cell(int level, int x = X, int y = Y) { return *model->CellAt(x, y, level, Lab); }
    std::string Text(NoteList list) const { return DisplayText(*model, list, Lab); }
    std::string AllNotes() const
    {
        std::string all;
        for (NoteList list : AllNoteLists)
            all += Text(list) + "|";
        return all;
    }
};

// Every adding item at the levels where it acts and where it does nothing.
TEST_F(Editing, AddingItemsWriteMarksAndNotes)
{
    const struct {
        MenuItem item;
        int level;
        char above, here, below; // marks on level-1, level, level+1 afterwards
        NoteList list;
        const char *notes; // the list's text afterwards
    } cases[] = {
        {MenuItem::N3Trap, 0, 0, 'L', 0, NoteList::Traps, "L-0(4x6); "},
        {MenuItem::N3Trap, 16, 0, 'L', 0, NoteList::Traps, "L-16(4x6); "},
        {MenuItem::N4Flag, 5, 0, 'F', 0, NoteList::Flags, "L-5(4x6); "},
        {MenuItem::N5Descent, 0, 0, 'd', 'u', NoteList::Transitions, "L-0(4x6); "},
        {MenuItem::N5Descent, 8, 0, 'd', 'u', NoteList::Transitions, "L-8(4x6); "},
        {MenuItem::N5Descent, 9, 0, 0, 0, NoteList::Transitions, ""},
        {MenuItem::N5Descent, 12, 0, 0, 0, NoteList::Transitions, ""},
        {MenuItem::N6Ascent, 3, 'd', 'u', 0, NoteList::Transitions, "L-2(4x6); "},
        {MenuItem::N6Ascent, 1, 'd', 'u', 0, NoteList::Transitions, "L-0(4x6); "},
        {MenuItem::N6Ascent, 16, 'd', 'u', 0, NoteList::Transitions, "L-15(4x6); "},
        {MenuItem::N6Ascent, 0, 0, 0, 0, NoteList::Transitions, ""},
        {MenuItem::N7Exit, 0, 0, 'E', 0, NoteList::Exits, "L-0(4x6); "},
        {MenuItem::N7Exit, 9, 0, 'E', 0, NoteList::Exits, "L-9(4x6); "},
        {MenuItem::N7Exit, 5, 0, 0, 0, NoteList::Exits, ""},
        {MenuItem::N7Exit, 10, 0, 0, 0, NoteList::Exits, ""},
        {MenuItem::N10ChestRed, 2, 0, '1', 0, NoteList::Traps, ""},
        {MenuItem::N11ChestGreen, 2, 0, '2', 0, NoteList::Traps, ""},
        {MenuItem::N12ChestBlue, 2, 0, '3', 0, NoteList::Traps, ""},
        {MenuItem::N13ChestWhite, 2, 0, '4', 0, NoteList::Traps, ""},
        {MenuItem::N14ChestIron, 2, 0, '5', 0, NoteList::Traps, ""},
        {MenuItem::N15ChestGold, 16, 0, '6', 0, NoteList::Traps, ""},
    };
    for (const auto &c : cases) {
        model = std::make_unique<MapModel>();
        Aim(Lab, c.level);
        Cell(c.level) = {sideOpen, sideDoor7, sideWall, sideDoor10, 1, 0};
        ApplyMenuItem(*model, c.item, target);
        const std::string where = "item " + std::to_string(int(c.item)) + " level " + std::to_string(c.level);
        if (c.level >= 1) {
            EXPECT_EQ(Cell(c.level - 1).Mark, c.above) << where;
        }
        EXPECT_EQ(Cell(c.level).Mark, c.here) << where;
        if (c.level < MaxLevel) {
            EXPECT_EQ(Cell(c.level + 1).Mark, c.below) << where;
        }
        EXPECT_EQ(Text(c.list), c.notes) << where;
        // Sides and the explored flag are never touched.
        EXPECT_EQ(Cell(c.level).North, sideOpen) << where;
        EXPECT_EQ(Cell(c.level).South, sideDoor7) << where;
        EXPECT_EQ(Cell(c.level).East, sideDoor10) << where;
        EXPECT_EQ(Cell(c.level).Explored, 1) << where;
        // Only the item's own list is written.
        std::string others;
        for (NoteList list : AllNoteLists)
            if (list != c.list)
                others += Text(list);
        EXPECT_EQ(others, "") << where;
    }
}

TEST_F(Editing, StairsPlacedTwiceOrFromBothEndsKeepOneEntry)
{
    Aim(Lab, 2);
    ApplyMenuItem(*model, MenuItem::N5Descent, target);
    ApplyMenuItem(*model, MenuItem::N5Descent, target);
    EXPECT_EQ(Text(NoteList::Transitions), "L-2(4x6); ");
    Aim(Lab, 3);
    ApplyMenuItem(*model, MenuItem::N6Ascent, target);
    EXPECT_EQ(Text(NoteList::Transitions), "L-2(4x6); ");
    EXPECT_EQ(Cell(2).Mark, 'd');
    EXPECT_EQ(Cell(3).Mark, 'u');
}

TEST_F(Editing, AReplacedMarkKeepsItsEntryInTheOtherList)
{
    ApplyMenuItem(*model, MenuItem::N7Exit, target);
    ApplyMenuItem(*model, MenuItem::N3Trap, target);
    EXPECT_EQ(Cell(0).Mark, 'L');
    EXPECT_EQ(Text(NoteList::Exits), "L-0(4x6); ");
    EXPECT_EQ(Text(NoteList::Traps), "L-0(4x6); ");
}

TEST_F(Editing, AFullListStillGetsTheMark)
{
    for (int i = 1; i <= 3; ++i) {
        Aim(Lab, 0, i, 1);
        ApplyMenuItem(*model, MenuItem::N4Flag, target);
    }
    Aim(Lab, 0);
    ApplyMenuItem(*model, MenuItem::N4Flag, target);
    EXPECT_EQ(Cell(0).Mark, 'F');
    EXPECT_EQ(Text(NoteList::Flags), "L-0(1x1); L-0(2x1); L-0(3x1); ");
    // A fourth hand-placed transition is dropped as well.
    for (int i = 1; i <= 4; ++i) {
        Aim(Lab, 1, i, 2);
        ApplyMenuItem(*model, MenuItem::N5Descent, target);
    }
    EXPECT_EQ(Text(NoteList::Transitions), "L-1(1x2); L-1(2x2); L-1(3x2); ");
    EXPECT_EQ(Cell(1, 4, 2).Mark, 'd');
    EXPECT_EQ(Cell(2, 4, 2).Mark, 'u');
}

// "Очистить" by the cell's mark, with and without the entry in its list.
TEST_F(Editing, ClearingWithdrawsTheEntryAndResetsAFoundPartner)
{
    const struct {
        const char *name;
        int level;
        char above, here, below; // marks on level-1, level, level+1 before
        NoteList list;
        int noteLevel; // -1: no entry in the list
        char aboveAfter, belowAfter;
        bool notesChanged;
    } cases[] = {
        {"exit", 0, 0, 'E', 'M', NoteList::Exits, 0, 0, 'M', true},
        {"exit not listed", 9, 'M', 'E', 0, NoteList::Exits, -1, 'M', 0, false},
        {"trap", 5, 'L', 'L', 'L', NoteList::Traps, 5, 'L', 'L', true},
        {"flag", 12, 0, 'F', 0, NoteList::Flags, 12, 0, 0, true},
        {"descent", 2, 0, 'd', 'u', NoteList::Transitions, 2, 0, 'n', true},
        {"descent with other below", 2, 0, 'd', '3', NoteList::Transitions, 2, 0, 'n', true},
        {"descent not listed", 2, 0, 'd', 'u', NoteList::Transitions, -1, 0, 'u', false},
        {"descent on the last level", 16, 'u', 'd', 0, NoteList::Transitions, 16, 'u', 0, true},
        {"ascent", 3, 'd', 'u', 0, NoteList::Transitions, 2, 'n', 0, true},
        {"ascent not listed", 3, 'd', 'u', 0, NoteList::Transitions, -1, 'd', 0, false},
        {"ascent on the entry level", 0, 0, 'u', 'd', NoteList::Transitions, -1, 0, 'd', false},
        {"chest", 4, 'd', '5', 'u', NoteList::Traps, -1, 'd', 'u', false},
        {"monster", 4, 0, 'M', 0, NoteList::Traps, -1, 0, 0, false},
        {"loot", 4, 0, 'r', 0, NoteList::Traps, -1, 0, 0, false},
        {"nothing", 4, 0, 'n', 0, NoteList::Traps, -1, 0, 0, false},
        {"never written", 4, 0, 0, 0, NoteList::Traps, -1, 0, 0, false},
    };
    for (const auto &c : cases) {
        model = std::make_unique<MapModel>();
        Aim(Lab, c.level);
        if (c.level >= 1)
            Cell(c.level - 1).Mark = c.above;
        Cell(c.level).Mark = c.here;
        if (c.level < MaxLevel)
            Cell(c.level + 1).Mark = c.below;
        // Unrelated entries that must survive.
        AddNote(*model, c.list, c.level, NoteEntry(c.level, 9, 9), FullRule::Drop);
        if (c.noteLevel >= 0)
            AddNote(*model, c.list, c.noteLevel, NoteEntry(c.noteLevel, X, Y), FullRule::Drop);
        const std::string before = AllNotes();

        EXPECT_EQ(ApplyMenuItem(*model, MenuItem::N2Clear, target), c.notesChanged) << c.name;
        EXPECT_EQ(Cell(c.level).Mark, 'n') << c.name;
        if (c.level >= 1) {
            EXPECT_EQ(Cell(c.level - 1).Mark, c.aboveAfter) << c.name;
        }
        if (c.level < MaxLevel) {
            EXPECT_EQ(Cell(c.level + 1).Mark, c.belowAfter) << c.name;
        }
        if (c.noteLevel >= 0) {
            EXPECT_EQ(Text(c.list), NoteEntry(c.level, 9, 9)) << c.name;
        } else {
            EXPECT_EQ(AllNotes(), before) << c.name;
        }
    }
}

TEST_F(Editing, ClearingATrapDroppedFromAFullListChangesNoList)
{
    for (int i = 1; i <= 10; ++i) {
        Aim(Lab, 1, i, 1);
        ApplyMenuItem(*model, MenuItem::N3Trap, target);
    }
    Aim(Lab, 1);
    ApplyMenuItem(*model, MenuItem::N3Trap, target);
    const std::string before = AllNotes();
    EXPECT_FALSE(ApplyMenuItem(*model, MenuItem::N2Clear, target));
    EXPECT_EQ(Cell(1).Mark, 'n');
    EXPECT_EQ(AllNotes(), before);
}

// No item reaches a cell outside the current labyrinth's grid or levels.
TEST_F(Editing, TargetsOutsideTheGridAreIgnored)
{
    const struct {
        int labyrinth, level, x, y;
    } cases[] = {
        {Lab, 0, 0, 0},  // the mouse never moved onto a cell
        {Lab, 0, 31, 5}, // remembered from a larger grid
        {Lab, 0, 5, 100}, {7, 2, 41, 41}, {Lab, 17, 1, 1}, {Lab, -1, 1, 1}, {0, 0, 1, 1}, {21, 0, 1, 1},
    };
    const MenuItem items[] = {MenuItem::N2Clear,     MenuItem::N3Trap,      MenuItem::N4Flag,
                              MenuItem::N5Descent,   MenuItem::N6Ascent,    MenuItem::N7Exit,
                              MenuItem::N10ChestRed, MenuItem::N15ChestGold};
    const auto fresh = std::make_unique<MapModel>();
    for (const auto &c : cases) {
        Aim(c.labyrinth, c.level, c.x, c.y);
        for (MenuItem item : items)
            EXPECT_FALSE(ApplyMenuItem(*model, item, target));
        EXPECT_EQ(std::memcmp(fresh.get(), model.get(), offsetof(MapModel, CurLabyrinth)), 0)
            << c.labyrinth << " " << c.level << " " << c.x << "," << c.y;
    }
    // Once the mouse is on a cell of the new grid the items act again.
    Aim(Lab, 0, 30, 30);
    ApplyMenuItem(*model, MenuItem::N3Trap, target);
    EXPECT_EQ(Cell(0, 30, 30).Mark, 'L');
}

} // namespace
