#include "model/cp1251.h"
#include "model/notes.h"

#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>

namespace
{

class Notes : public ::testing::Test
{
protected:
    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();

    void SetUp() override { model->CurLabyrinth = 3; }
    std::string Text(NoteList list) const { return DisplayText(*model, list, model->CurLabyrinth); }
    void SetMark(int x, int y, int level, char m)
    {
        model->CellAt(x, y, level, model->CurLabyrinth)->Mark = m;
    }
    char MarkAt(int x, int y, int level) const
    {
        return model->CellAt(x, y, level, model->CurLabyrinth)->Mark;
    }
};

TEST_F(Notes, EntryText)
{
    // The level comes before the coordinates, and the closing semicolon and space belong to the
    // entry. Levels 0 and 16 are the two ends of the stored range.
    const struct {
        int level, x, y;
        const char *text;
    } cases[] = {{2, 14, 7, "L-2(14x7); "}, {0, 1, 1, "L-0(1x1); "}, {16, 100, 100, "L-16(100x100); "}};
    for (const auto &c : cases)
        EXPECT_EQ(NoteEntry(c.level, c.x, c.y), c.text);
}

// Slots per level and what a list does with one entry too many.
TEST_F(Notes, FullListDropsOrReplacesLast)
{
    const struct {
        NoteList list;
        int slots;
        FullRule rule;
        bool extraStored;
    } cases[] = {
        {NoteList::Exits, 3, FullRule::Drop, false},
        {NoteList::Transitions, 3, FullRule::Drop, false},
        {NoteList::Traps, 10, FullRule::Drop, false},
        {NoteList::Flags, 3, FullRule::Drop, false},
        {NoteList::Transitions, 3, FullRule::ReplaceLast, true},
    };
    for (const auto &c : cases) {
        model = std::make_unique<MapModel>();
        model->CurLabyrinth = 3;
        std::string expected;
        for (int i = 1; i <= c.slots; ++i) {
            EXPECT_TRUE(AddNote(*model, c.list, 4, NoteEntry(4, i, 1), c.rule));
            expected += NoteEntry(4, i, 1);
        }
        const std::string extra = NoteEntry(4, 99, 1);
        EXPECT_EQ(AddNote(*model, c.list, 4, extra, c.rule), c.extraStored) << int(c.list);
        if (c.extraStored)
            expected = expected.substr(0, expected.size() - NoteEntry(4, c.slots, 1).size()) + extra;
        EXPECT_EQ(Text(c.list), expected) << int(c.list);
        // Another level has slots of its own.
        EXPECT_TRUE(AddNote(*model, c.list, 5, NoteEntry(5, 1, 1), c.rule));
    }
}

TEST_F(Notes, AnEntryTheListShowsAtAnyLevelIsNotAddedAgain)
{
    AddNote(*model, NoteList::Traps, 2, NoteEntry(2, 5, 5), FullRule::Drop);
    // This entry is shown ahead of the level 2 one although it was added later, so the duplicate
    // tried below is not the first entry of the list.
    AddNote(*model, NoteList::Traps, 0, NoteEntry(0, 1, 1), FullRule::Drop);
    const std::string before = Text(NoteList::Traps);
    EXPECT_FALSE(AddNote(*model, NoteList::Traps, 2, NoteEntry(2, 5, 5), FullRule::Drop));
    // The text names level 2 but is offered to level 7. The duplicate check covers the whole
    // labyrinth and comes before ReplaceLast can have an effect, so level 7 stays empty.
    EXPECT_FALSE(AddNote(*model, NoteList::Traps, 7, NoteEntry(2, 5, 5), FullRule::ReplaceLast));
    EXPECT_EQ(Text(NoteList::Traps), before);
    EXPECT_TRUE(model->NotesAt(3, 7)->Traps[0].empty());
    // Similar-looking entries are different entries.
    EXPECT_TRUE(AddNote(*model, NoteList::Traps, 2, NoteEntry(2, 15, 5), FullRule::Drop));
    EXPECT_TRUE(AddNote(*model, NoteList::Traps, 12, NoteEntry(12, 5, 5), FullRule::Drop));
}

TEST_F(Notes, DisplayFollowsLevelThenSlotOrder)
{
    // Levels are filled in the order 5, 0, 0, 16 to show that the display order does not come from
    // the order of adding.
    AddNote(*model, NoteList::Flags, 5, "L-5(1x1); ", FullRule::Drop);
    AddNote(*model, NoteList::Flags, 0, "L-0(2x2); ", FullRule::Drop);
    AddNote(*model, NoteList::Flags, 0, "L-0(3x3); ", FullRule::Drop);
    AddNote(*model, NoteList::Flags, 16, "L-16(4x4); ", FullRule::Drop);
    EXPECT_EQ(Text(NoteList::Flags), "L-0(2x2); L-0(3x3); L-5(1x1); L-16(4x4); ");
    // A freed slot is taken by the next entry of that level, ahead of later slots.
    EXPECT_TRUE(RemoveNote(*model, NoteList::Flags, 0, "L-0(2x2); "));
    // Slot 0 is free and slot 1 still holds (3x3), so the new entry goes in front of it instead of
    // moving the rest up.
    AddNote(*model, NoteList::Flags, 0, "L-0(9x9); ", FullRule::Drop);
    EXPECT_EQ(Text(NoteList::Flags), "L-0(9x9); L-0(3x3); L-5(1x1); L-16(4x4); ");
    // Other labyrinths show their own lists.
    EXPECT_EQ(DisplayText(*model, NoteList::Flags, 4), "");
    // Labyrinths 0 and 21 lie just outside the stored 1 to 20 and give an empty text, not a
    // failure.
    EXPECT_EQ(DisplayText(*model, NoteList::Flags, 0), "");
    EXPECT_EQ(DisplayText(*model, NoteList::Flags, 21), "");
}

TEST_F(Notes, RemoveEmptiesOnlyTheExactEntryAndKeepsItsBytes)
{
    AddNote(*model, NoteList::Traps, 1, "L-1(10x2); ", FullRule::Drop);
    // Each refused call differs from the stored entry in one respect: the missing final space,
    // then the level, then the list.
    EXPECT_FALSE(RemoveNote(*model, NoteList::Traps, 1, "L-1(10x2);"));
    EXPECT_FALSE(RemoveNote(*model, NoteList::Traps, 2, "L-1(10x2); "));
    EXPECT_FALSE(RemoveNote(*model, NoteList::Flags, 1, "L-1(10x2); "));
    EXPECT_TRUE(RemoveNote(*model, NoteList::Traps, 1, "L-1(10x2); "));
    const String255 &slot = model->NotesAt(3, 1)->Traps[0];
    EXPECT_EQ(slot.length, 0);
    // The count of 11 is given by hand because the length is already 0. Removal clears the length
    // and leaves the characters, so readers have to go by the length.
    EXPECT_EQ(std::string(slot.text, 11), "L-1(10x2); ");
    EXPECT_EQ(Text(NoteList::Traps), "");
}

TEST_F(Notes, ExitSlotsHoldFiftyCharacters)
{
    // Sixty digits do not look like an entry, yet they are accepted: AddNote does not check the
    // format. An exits slot keeps the first 50 and the call still returns true, so success does
    // not mean the whole text was stored.
    const std::string longEntry(60, '7');
    EXPECT_TRUE(AddNote(*model, NoteList::Exits, 0, longEntry, FullRule::Drop));
    EXPECT_EQ(Text(NoteList::Exits), longEntry.substr(0, 50));
    EXPECT_TRUE(AddNote(*model, NoteList::Traps, 0, longEntry, FullRule::Drop));
    EXPECT_EQ(Text(NoteList::Traps), longEntry);
}

// A damaged map.crd may give an exits slot (50 bytes) a length byte up to 255.
// Every reader takes the slot's 50 bytes only, and the length byte stays as read
// until the slot is emptied. The last slot of the last level lies at the end of
// the notes, where reading 255 bytes would run past the model.
TEST_F(Notes, AnExitsSlotClaimingMoreThanItsWidthIsReadToItsWidth)
{
    // The cases are the first slot of a level, a middle one, and the last slot of the last level,
    // which has no slot behind it to plant bytes in.
    const struct {
        int labyrinth, level, slot;
    } cases[] = {{3, 0, 0}, {3, 4, 1}, {20, 16, 2}};
    // The 10 characters of the entry and 40 dashes fill the slot's 50 exactly, so one character
    // too many or too few shows in the comparison.
    const std::string text = "L-0(1x1); " + std::string(40, '-');
    const std::string hidden = "L-0(9x9); ";
    for (const auto &c : cases) {
        model = std::make_unique<MapModel>();
        model->CurLabyrinth = c.labyrinth;
        // This refers into the current model and must not be used after the next case replaces it.
        String50 &damaged = model->NotesAt(c.labyrinth, c.level)->Exits[c.slot];
        std::memcpy(damaged.text, text.data(), text.size());
        damaged.length = 255;
        // An emptied slot behind it still holds an entry's bytes.
        if (c.slot < 2)
            std::memcpy(model->NotesAt(c.labyrinth, c.level)->Exits[c.slot + 1].text, hidden.data(),
                        hidden.size());
        SCOPED_TRACE(std::to_string(c.labyrinth) + "/" + std::to_string(c.level) + "/" +
                     std::to_string(c.slot));

        EXPECT_EQ(Text(NoteList::Exits), text);
        EXPECT_EQ(CopyNotesText(*model, NoteList::Exits), "Выходы: " + text);
        // The planted bytes sit in a slot whose length is 0, so finding them would mean that the
        // search ran past the damaged slot.
        EXPECT_FALSE(NoteShown(*model, NoteList::Exits, c.labyrinth, hidden));
        EXPECT_EQ(damaged.view(), text);
        EXPECT_EQ(damaged.length, 255);

        // The bytes behind the slot do not keep an entry out.
        EXPECT_TRUE(AddNote(*model, NoteList::Exits, 5, hidden, FullRule::Drop));
        // The new entry is on level 5, so it follows the damaged slot of level 0 or 4 but precedes
        // the one on level 16.
        EXPECT_EQ(Text(NoteList::Exits), c.level < 5 ? text + hidden : hidden + text);
        EXPECT_EQ(damaged.length, 255);
        // Its 50 bytes are its entry: adding them again is refused, removing them empties it.
        EXPECT_FALSE(AddNote(*model, NoteList::Exits, 6, text, FullRule::ReplaceLast));
        EXPECT_TRUE(RemoveNote(*model, NoteList::Exits, c.level, text));
        EXPECT_EQ(damaged.length, 0);
        EXPECT_EQ(Text(NoteList::Exits), hidden);
    }
}

TEST_F(Notes, NothingOutsideTheStoredLabyrinthsAndLevels)
{
    // Each case has one value just outside its range: labyrinths run from 1 to 20 and levels from
    // 0 to 16.
    const struct {
        int labyrinth, level;
    } cases[] = {{0, 0}, {21, 0}, {3, -1}, {3, 17}};
    for (const auto &c : cases) {
        model->CurLabyrinth = c.labyrinth;
        EXPECT_FALSE(AddNote(*model, NoteList::Traps, c.level, "L-1(1x1); ", FullRule::ReplaceLast));
        EXPECT_FALSE(RemoveNote(*model, NoteList::Traps, c.level, "L-1(1x1); "));
        // ClearNotes takes no level, so for the two cases in labyrinth 3 it runs on a valid but
        // empty labyrinth and must leave unset marks as they are.
        ClearNotes(*model, NoteList::Transitions);
    }
    const auto fresh = std::make_unique<MapModel>();
    // The comparison stops at CurLabyrinth because the loop itself changes that field; the bytes
    // before it must equal those of a new model.
    EXPECT_EQ(std::memcmp(fresh.get(), model.get(), offsetof(MapModel, CurLabyrinth)), 0);
}

// What "X" resets: which mark, on which levels, and the partner below a descent.
TEST_F(Notes, ClearResetsTheListsMarksOnItsLevels)
{
    // The array is indexed by level, 0 to 16: exits reset their marks on levels 0 and 9, traps on
    // all levels, flags on level 0 only. Transitions have a test of their own because they also
    // reset a partner cell.
    const struct {
        NoteList list;
        char markReset;
        bool resetOnLevel[17];
    } cases[] = {
        {NoteList::Exits, mark::Exit, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {NoteList::Traps, mark::Trap, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {NoteList::Flags, mark::Flag, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        model = std::make_unique<MapModel>();
        model->CurLabyrinth = 3;
        for (int level = 0; level <= MaxLevel; ++level) {
            SetMark(1, 1, level, c.markReset);
            SetMark(30, 30, level, c.markReset);
            // A mark that belongs to none of the lists tested here, to show that the reset goes by
            // the kind of mark and does not wipe the level.
            SetMark(2, 2, level, mark::Monster);
            AddNote(*model, c.list, level, NoteEntry(level, 1, 1), FullRule::Drop);
        }
        model->CellAt(1, 1, 0, 4)->Mark = c.markReset;
        AddNote(*model, NoteList::Traps == c.list ? NoteList::Flags : NoteList::Traps, 0, "L-0(5x5); ",
                FullRule::Drop);

        ClearNotes(*model, c.list);
        for (int level = 0; level <= MaxLevel; ++level) {
            const char expected = c.resetOnLevel[level] ? mark::Nothing : c.markReset;
            EXPECT_EQ(MarkAt(1, 1, level), expected) << int(c.list) << " level " << level;
            EXPECT_EQ(MarkAt(30, 30, level), expected) << int(c.list) << " level " << level;
            EXPECT_EQ(MarkAt(2, 2, level), mark::Monster);
        }
        // Slots and marks follow different rules: clearing flags empties the slots of level 5 as
        // well, while the flag marks there stay on the map.
        EXPECT_EQ(Text(c.list), "") << "every level's slots are emptied";
        EXPECT_EQ(model->CellAt(1, 1, 0, 4)->Mark, c.markReset) << "other labyrinths keep their marks";
        EXPECT_NE(Text(NoteList::Traps == c.list ? NoteList::Flags : NoteList::Traps), "");
    }
}

TEST_F(Notes, ClearTransitionsResetsTheLevelBelowEveryDescentUpToLevelEight)
{
    SetMark(1, 1, 0, mark::Down);
    SetMark(1, 1, 1, mark::Up);
    SetMark(2, 2, 4, mark::Down);
    SetMark(2, 2, 5, mark::ChestGold); // not an ascent, reset all the same
    SetMark(3, 3, 8, mark::Down);
    SetMark(3, 3, 9, mark::Trap);
    SetMark(4, 4, 9, mark::Down);
    SetMark(4, 4, 10, mark::Up); // below level 9 the partner is left
    SetMark(5, 5, 16, mark::Down);
    SetMark(6, 6, 3, mark::Up); // a lone ascent stays
    AddNote(*model, NoteList::Transitions, 0, NoteEntry(0, 1, 1), FullRule::Drop);
    ClearNotes(*model, NoteList::Transitions);

    const struct {
        int x, y, level;
        char expected;
    } cells[] = {{1, 1, 0, 'n'},  {1, 1, 1, 'n'}, {2, 2, 4, 'n'}, {2, 2, 5, 'n'},
                 {3, 3, 8, 'n'},  {3, 3, 9, 'n'}, {4, 4, 9, 'n'}, {4, 4, 10, 'u'},
                 {5, 5, 16, 'n'}, {6, 6, 3, 'u'}, {6, 6, 2, 0}};
    for (const auto &c : cells)
        EXPECT_EQ(MarkAt(c.x, c.y, c.level), c.expected) << c.x << "," << c.y << " level " << c.level;
    EXPECT_EQ(Text(NoteList::Transitions), "");
}

TEST_F(Notes, CopyTextIsCaptionAndDisplayText)
{
    // An empty list still gives its caption, including the space after the colon.
    EXPECT_EQ(CopyNotesText(*model, NoteList::Exits), "Выходы: ");
    AddNote(*model, NoteList::Traps, 0, NoteEntry(0, 3, 4), FullRule::Drop);
    AddNote(*model, NoteList::Traps, 2, NoteEntry(2, 10, 12), FullRule::Drop);
    EXPECT_EQ(CopyNotesText(*model, NoteList::Traps), "Ловушки: L-0(3x4); L-2(10x12); ");
    const struct {
        NoteList list;
        const char *caption;
    } captions[] = {{NoteList::Exits, "Выходы: "},
                    {NoteList::Transitions, "Переходы: "},
                    {NoteList::Traps, "Ловушки: "},
                    {NoteList::Flags, "Флаги: "}};
    for (const auto &c : captions)
        EXPECT_EQ(CopyCaption(c.list), c.caption);
    // Slot text is Windows-1251 and comes out as UTF-8.
    AddNote(*model, NoteList::Flags, 0, Utf8ToCp1251("флаг"), FullRule::Drop);
    EXPECT_EQ(CopyNotesText(*model, NoteList::Flags), "Флаги: флаг");
}

} // namespace
