#include "view/keymove.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The sides in a cell are listed north, south, west, east; 0 is a wall and 1 is open. A row that
// expects a script can leave out the refusal, which is then None.
struct Case {
    const char *name;
    int key;
    TMapCell cell;
    int exhaustion = 10;
    bool doors = false;
    const char *script; // nullptr: nothing is sent
    KeyRefusal refusal = KeyRefusal::None;
};

// The script's number follows the direction: left 1, right 2, up 3, down 4. Exhaustion must be at
// least 7 to walk, so 6 is refused and 7 passes. The cells of the door rows differ on their other
// sides, so reading the wrong side would change the result.
const Case Cases[] = {
    {"up, open north", VkUp, {1, 0, 0, 0, 1, 'n'}, 10, false, "goTo(3)"},
    {"down, open south", VkDown, {0, 1, 0, 0, 1, 'n'}, 10, false, "goTo(4)"},
    {"left, open west", VkLeft, {0, 0, 1, 0, 1, 'n'}, 10, false, "goTo(1)"},
    {"right, open east", VkRight, {0, 0, 0, 1, 1, 'n'}, 10, false, "goTo(2)"},
    {"up, wall north", VkUp, {0, 1, 1, 1, 1, 'n'}, 10, true, nullptr, KeyRefusal::Wall},
    {"right, door east, doors off",
     VkRight,
     {1, 1, 1, sideDoor2, 1, 'n'},
     10,
     false,
     nullptr,
     KeyRefusal::Door},
    {"right, door east, doors on", VkRight, {0, 0, 0, sideDoor2, 1, 'n'}, 10, true, "goTo(2)"},
    {"down, last door code, doors on", VkDown, {0, sideDoor7, 0, 0, 1, 'n'}, 10, true, "goTo(4)"},
    {"left, door west, doors off",
     VkLeft,
     {0, 0, sideDoor10, 0, 1, 'n'},
     10,
     false,
     nullptr,
     KeyRefusal::Door},
    {"unexplored cell: all walls", VkUp, {0, 0, 0, 0, 0, 'n'}, 10, true, nullptr, KeyRefusal::Wall},
    {"exhaustion 0 (no scan yet)", VkUp, {1, 1, 1, 1, 1, 'n'}, 0, true, nullptr, KeyRefusal::Exhausted},
    {"exhaustion 6", VkUp, {1, 1, 1, 1, 1, 'n'}, 6, true, nullptr, KeyRefusal::Exhausted},
    {"exhaustion 7", VkUp, {1, 1, 1, 1, 1, 'n'}, 7, true, "goTo(3)"},
    {"negative exhaustion", VkUp, {1, 1, 1, 1, 1, 'n'}, -3, true, nullptr, KeyRefusal::Exhausted},
    {"another key", 65, {1, 1, 1, 1, 1, 'n'}, 10, true, nullptr, KeyRefusal::NotAnArrow},
    {"shift key", 16, {1, 1, 1, 1, 1, 'n'}, 10, true, nullptr, KeyRefusal::NotAnArrow},
    {"page up", 33, {1, 1, 1, 1, 1, 'n'}, 10, true, nullptr, KeyRefusal::NotAnArrow},
    // Exhaustion is told before the side, a wall before a door.
    {"exhaustion 6 and a wall", VkUp, {0, 0, 0, 0, 1, 'n'}, 6, false, nullptr, KeyRefusal::Exhausted},
    {"another key while exhausted", 65, {1, 1, 1, 1, 1, 'n'}, 0, true, nullptr, KeyRefusal::NotAnArrow},
};

TEST(KeyMove, CasesTable)
{
    auto model = std::make_unique<MapModel>();
    model->CurLabyrinth = 9;
    model->PlayerLevel = 4;
    model->CurX = 40;
    model->CurY = 1;
    // Each case overwrites the same cell, the one at the player's place on level 4 of labyrinth 9.
    for (const Case &c : Cases) {
        *model->CellAt(40, 1, 4, 9) = c.cell;
        const KeyMove move = CheckKeyMove(c.key, *model, PlayerPlaceOf(*model), c.exhaustion, c.doors);
        EXPECT_EQ(move.refusal, c.refusal) << c.name;
        // A nullptr script has no text to compare with, so a refused row is checked by its reason
        // alone.
        if (c.script != nullptr) {
            EXPECT_EQ(move.script, c.script) << c.name;
        }
    }
}

// No position, or a position or labyrinth the map does not have: nothing.
TEST(KeyMove, NoUsablePosition)
{
    auto model = std::make_unique<MapModel>();
    // One coordinate of 0 is enough to have no position. Labyrinth 1 ends at 30 and labyrinth 7 at
    // 40, so 31 and 41 are just past the edge; 0 and 21 are just outside the labyrinths 1 to 20.
    const struct {
        int labyrinth, x, y;
    } cases[] = {{1, 0, 0}, {1, 5, 0}, {1, 0, 5}, {1, 31, 5}, {1, 5, 31}, {0, 5, 5}, {21, 5, 5}, {7, 41, 1}};
    for (const auto &c : cases) {
        model->CurLabyrinth = c.labyrinth;
        model->CurX = c.x;
        model->CurY = c.y;
        // Where the labyrinth has this cell, all its sides are open, so a walk read from it by
        // mistake would not be refused as a wall.
        if (TMapCell *cell = model->CellAt(5, 5, 0, c.labyrinth))
            *cell = {1, 1, 1, 1, 1, 'n'};
        for (int key : {VkUp, VkDown, VkLeft, VkRight}) {
            EXPECT_EQ(CheckKeyMove(key, *model, PlayerPlaceOf(*model), 10, true).refusal,
                      KeyRefusal::NoPosition)
                << c.labyrinth << " " << c.x << "," << c.y;
            // No position is told before exhaustion.
            EXPECT_EQ(CheckKeyMove(key, *model, PlayerPlaceOf(*model), 0, true).refusal,
                      KeyRefusal::NoPosition);
        }
    }
}

// The map and the position stay as they were; the level read is the
// player's (the level shown is the view's, which the check never sees).
TEST(KeyMove, ReadsThePlayersLevelAndChangesNothing)
{
    auto model = std::make_unique<MapModel>();
    model->CurLabyrinth = 20;
    model->CurX = 100;
    model->CurY = 100;
    model->PlayerLevel = 16;
    *model->CellAt(100, 100, 16, 20) = {0, 0, 0, 1, 1, 'n'};
    EXPECT_EQ(CheckKeyMove(VkRight, *model, PlayerPlaceOf(*model), 50, false).script, "goTo(2)");
    model->PlayerLevel = 15;
    EXPECT_EQ(CheckKeyMove(VkRight, *model, PlayerPlaceOf(*model), 50, false).refusal, KeyRefusal::Wall);
    EXPECT_EQ(model->CurX, 100);
    EXPECT_EQ(model->CurY, 100);
    EXPECT_EQ(model->CellAt(100, 100, 16, 20)->East, sideOpen);
}
TEST(KeyMove, RefusalTexts)
{
    const struct {
        KeyRefusal refusal;
        int exhaustion;
        const char *text;
    } cases[] = {
        {KeyRefusal::NoPosition, 0, "Позиция ещё не прочитана"},
        {KeyRefusal::Exhausted, 4, "Нет сил: измотанность 4%"},
        {KeyRefusal::Wall, 50, "Стена"},
        {KeyRefusal::Door, 50, "Дверь: включите «Проходить через двери»"},
        {KeyRefusal::NotAnArrow, 50, ""},
        {KeyRefusal::None, 50, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RefusalText(c.refusal, c.exhaustion), c.text);
}
} // namespace
