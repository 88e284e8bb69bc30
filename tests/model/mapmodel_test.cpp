#include "model/mapmodel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

TEST(MapModel, MapSizeByLabyrinthNumber)
{
    const struct {
        int labyrinth;
        int size;
    } cases[] = {{-1, 0},  {0, 0},    {1, 30},   {6, 30}, {7, 40},
                 {13, 40}, {14, 100}, {20, 100}, {21, 0}, {255, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(MapSize(c.labyrinth), c.size) << "labyrinth " << c.labyrinth;
}

TEST(MapModel, StartsZeroed)
{
    auto model = std::make_unique<MapModel>();
    const TMapCell *cell = model->CellAt(17, 3, 9, 16);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Mark, 0);
    EXPECT_EQ(cell->North, sideWall);
    EXPECT_EQ(cell->Explored, 0);
    EXPECT_TRUE(model->NotesAt(20, 16)->Exits[2].empty());
    EXPECT_EQ(model->CurX, 0);
    EXPECT_EQ(model->CurY, 0);
    EXPECT_EQ(model->PlayerLevel, 0);
}

// Labyrinths 6/7 and 13/14 sit on either side of an array boundary.
TEST(MapModel, CellAtPicksTheArrayOfTheSizeClass)
{
    auto model = std::make_unique<MapModel>();
    MapModel &m = *model;
    const struct {
        int x, y, level, labyrinth;
        const TMapCell *expected;
    } cases[] = {
        {1, 1, 0, 1, &m.SmallMaps[0][0][0][0]},          {2, 3, 4, 6, &m.SmallMaps[1][2][4][5]},
        {30, 30, 16, 6, &m.SmallMaps[29][29][16][5]},    {1, 1, 0, 7, &m.MediumMaps[0][0][0][0]},
        {40, 40, 16, 13, &m.MediumMaps[39][39][16][6]},  {1, 1, 0, 14, &m.LargeMaps[0][0][0][0]},
        {100, 100, 16, 20, &m.LargeMaps[99][99][16][6]},
    };
    for (const auto &c : cases)
        EXPECT_EQ(m.CellAt(c.x, c.y, c.level, c.labyrinth), c.expected)
            << c.x << "," << c.y << " level " << c.level << " labyrinth " << c.labyrinth;
}

TEST(MapModel, NothingOutsideTheStoredGrids)
{
    auto model = std::make_unique<MapModel>();
    const struct {
        int x, y, level, labyrinth;
    } cases[] = {
        {0, 1, 0, 1},   {1, 0, 0, 1},    {31, 1, 0, 1},   {1, 31, 0, 6},  {41, 1, 0, 7},
        {1, 41, 0, 13}, {101, 1, 0, 14}, {1, 101, 0, 20}, {1, 1, -1, 1},  {1, 1, 17, 20},
        {1, 1, 0, 0},   {1, 1, 0, 21},   {-5, -5, 0, 3},  {31, 31, 0, 5}, {50, 50, 3, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(model->CellAt(c.x, c.y, c.level, c.labyrinth), nullptr)
            << c.x << "," << c.y << " level " << c.level << " labyrinth " << c.labyrinth;
        EXPECT_FALSE(InGrid(c.labyrinth, c.x, c.y, c.level));
    }
    const MapModel &constModel = *model;
    EXPECT_EQ(constModel.CellAt(0, 0, 0, 1), nullptr);
    EXPECT_NE(constModel.CellAt(40, 40, 16, 7), nullptr);
}

TEST(MapModel, NotesAtRange)
{
    auto model = std::make_unique<MapModel>();
    // Labyrinths shift down by one and levels stay as they are, so (20, 16) is LevelNotes[19][16].
    EXPECT_EQ(model->NotesAt(1, 0), &model->LevelNotes[0][0]);
    EXPECT_EQ(model->NotesAt(20, 16), &model->LevelNotes[19][16]);
    const struct {
        int labyrinth, level;
    } outside[] = {{0, 0}, {21, 0}, {1, -1}, {1, 17}};
    for (const auto &c : outside)
        EXPECT_EQ(model->NotesAt(c.labyrinth, c.level), nullptr) << c.labyrinth << " " << c.level;
}

TEST(MapModel, ShortStringKeepsTheBytesBehindItsText)
{
    String50 slot{};
    slot.assign("abcdef");
    // Assigning a shorter text overwrites two characters and the length, so the old 'c' survives
    // at index 2 beyond the visible text.
    slot.assign("xy");
    EXPECT_EQ(slot.view(), "xy");
    EXPECT_EQ(slot.text[2], 'c');
    slot.clear();
    EXPECT_TRUE(slot.empty());
    EXPECT_EQ(slot.text[0], 'x');
    // Text beyond the capacity is cut: 60 characters leave a length of 50.
    slot.assign(std::string(60, 'z'));
    EXPECT_EQ(slot.length, 50);
}

TEST(MapModel, LabyrinthNamesInSelectorOrder)
{
    const struct {
        int labyrinth;
        const char *name;
    } cases[] = {{1, "Башня Хаоса"},
                 {5, "Башня Смерти"},
                 {7, "Лабиринт Наемников"},
                 {13, "Песчаный Замок (Штурм)"},
                 {15, "Болото"},
                 {20, "Лесной Замок"},
                 {0, ""},
                 {21, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(LabyrinthName(c.labyrinth), c.name) << c.labyrinth;
}

} // namespace

// What every "клеток" counts: explored cells whose bytes changed, never the
// facing side written onto a cell nobody explored.
TEST(MapModel, CountedCellChanges)
{
    struct Case {
        const char *what;
        TMapCell before, after;
        bool counted;
    };
    const Case cases[] = {
        {"nothing changed on an explored cell", {1, 0, 1, 0, 1, 'n'}, {1, 0, 1, 0, 1, 'n'}, false},
        {"explored now", {0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 'n'}, true},
        {"a mark on an explored cell", {1, 0, 1, 0, 1, 'n'}, {1, 0, 1, 0, 1, 'L'}, true},
        {"a side of an explored cell", {1, 0, 1, 0, 1, 'n'}, {1, 3, 1, 0, 1, 'n'}, true},
        {"explored no more (a clear, an undo)", {1, 0, 1, 0, 1, 'n'}, {0, 0, 0, 0, 0, 'n'}, true},
        {"a facing side on an unexplored neighbour", {0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, false},
        {"a mark on an unexplored cell", {0, 0, 0, 0, 0, 'n'}, {0, 0, 0, 0, 0, 'F'}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CountedCellChange(c.before, c.after), c.counted) << c.what;
}
