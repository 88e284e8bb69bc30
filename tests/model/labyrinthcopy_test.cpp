// The labyrinth copy: what it holds of a model, what it finds changed, and
// the cells it holds as the party reader and the undo give them.

#include "model/labyrinthcopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

using Part = LabyrinthCopy::Part;

bool SameCell(const TMapCell &a, const TMapCell &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every cell of a labyrinth of two models alike, and the notes.
bool SameLabyrinth(const MapModel &a, const MapModel &b, int labyrinth)
{
    const int n = MapSize(labyrinth);
    for (int x = 1; x <= n; ++x)
        for (int y = 1; y <= n; ++y)
            for (int level = 0; level <= MaxLevel; ++level)
                if (!SameCell(*a.CellAt(x, y, level, labyrinth), *b.CellAt(x, y, level, labyrinth)))
                    return false;
    return std::memcmp(a.LevelNotes[labyrinth - 1], b.LevelNotes[labyrinth - 1], sizeof a.LevelNotes[0]) == 0;
}

// A cell changed on the first and the last level and a slot of each size.
TEST(LabyrinthCopyTest, ListsWhatDiffersInTheFilesOrder)
{
    auto model = std::make_unique<MapModel>();
    model->CellAt(2, 3, 0, 7)->Mark = mark::Exit;
    LabyrinthCopy kept(*model, 7, Part::Cells);
    kept.Take(*model, Part::Notes);

    model->CellAt(40, 40, MaxLevel, 7)->East = sideDoor2;
    model->CellAt(2, 3, 0, 7)->Mark = mark::Nothing;
    model->CellAt(1, 5, 0, 7)->Explored = 1;
    model->CellAt(2, 3, 1, 7)->Explored = 1;
    model->CellAt(1, 1, 0, 8)->Explored = 1; // another labyrinth
    model->LevelNotes[6][4].Traps[9].assign("L-4(1x1); ");
    model->LevelNotes[6][0].Exits[2].assign("L-0(2x2); ");

    std::vector<std::tuple<MapPlace, char, char>> cells;
    kept.ForEachChangedCell(*model, [&](const MapPlace &p, const TMapCell &before, const TMapCell &now) {
        cells.emplace_back(p, before.Mark, now.Mark);
    });
    EXPECT_EQ(cells, (std::vector<std::tuple<MapPlace, char, char>>{{{7, 0, 1, 5}, 0, 0},
                                                                    {{7, 0, 2, 3}, mark::Exit, mark::Nothing},
                                                                    {{7, 1, 2, 3}, 0, 0},
                                                                    {{7, MaxLevel, 40, 40}, 0, 0}}));

    std::vector<NoteSlotRef> slots;
    kept.ForEachChangedSlot(*model, [&](const NoteSlotRef &s, std::string_view before, std::string_view now) {
        EXPECT_EQ(before.size(), now.size());
        EXPECT_EQ(before[0], 0) << "the length byte leads";
        EXPECT_EQ(now.substr(1, 4), "L-" + std::to_string(s.level) + "(");
        slots.push_back(s);
    });
    EXPECT_EQ(slots, (std::vector<NoteSlotRef>{{7, 0, NoteList::Exits, 2}, {7, 4, NoteList::Traps, 9}}));
}

// A part is taken once: its first bytes stay, also when the model changed
// since; a part not taken, or dropped, lists nothing and has no cells.
TEST(LabyrinthCopyTest, HoldsOnlyThePartsTakenAndTheirFirstBytes)
{
    auto model = std::make_unique<MapModel>();
    LabyrinthCopy kept(1);
    EXPECT_FALSE(kept.hasCells());
    EXPECT_EQ(kept.CellAt(1, 1, 0), nullptr);
    kept.Take(*model, Part::Notes);
    model->CellAt(1, 1, 0, 1)->Mark = mark::Flag;
    int changed = 0;
    kept.ForEachChangedCell(*model, [&](auto &&...) { ++changed; });
    EXPECT_EQ(changed, 0) << "cells not taken";

    kept.Take(*model, Part::Cells);
    model->CellAt(1, 1, 0, 1)->Mark = mark::Trap;
    kept.Take(*model, Part::Cells); // held already
    EXPECT_EQ(kept.CellAt(1, 1, 0)->Mark, mark::Flag);

    struct Outside {
        int x, y, level;
    };
    for (const Outside &o : {Outside{0, 1, 0}, Outside{31, 1, 0}, Outside{1, 31, 0}, Outside{1, 1, 17}})
        EXPECT_EQ(kept.CellAt(o.x, o.y, o.level), nullptr) << o.x << "," << o.y << "," << o.level;

    kept.Drop(Part::Cells);
    EXPECT_FALSE(kept.hasCells());
    EXPECT_TRUE(kept.hasNotes());

    LabyrinthCopy none(*model, 21, Part::Cells);
    none.Take(*model, Part::Notes);
    EXPECT_FALSE(none.hasCells());
    EXPECT_FALSE(none.hasNotes());
}

// Taken from one model and put into another, a labyrinth arrives whole, held
// as its cells that say something; the same cells held one by one in index
// order, as the party reader holds them, make an equal copy.
TEST(LabyrinthCopyTest, PutsBackWhatItTookAndHoldsOnlyCellsThatSaySomething)
{
    auto model = std::make_unique<MapModel>();
    const int labyrinth = 14;
    for (int k = 0; k < 500; ++k)
        *model->CellAt(1 + k * 7 % 100, 1 + k * 13 % 100, k % LevelCount, labyrinth) =
            TMapCell{sideOpen, sideWall, sideDoor3, sideOpen, std::uint8_t(k % 2), mark::Loot};
    *model->CellAt(100, 100, MaxLevel, labyrinth) = TMapCell{0, 0, 0, 0, 0, mark::Exit}; // the last index
    model->LevelNotes[labyrinth - 1][3].Flags[1].assign("L-3(5x5); ");
    const LabyrinthCopy copy(*model, labyrinth, Part::Cells);

    LabyrinthCopy held(labyrinth);
    held.HoldEmpty(Part::Cells);
    const LabyrinthCells<const TMapCell> cells = CellsOf(std::as_const(*model), labyrinth);
    ASSERT_EQ(cells.size(), std::size_t(100 * 100 * LevelCount));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const MapPlace p = PlaceOfIndex(labyrinth, i);
        ASSERT_EQ(&cells[i], model->CellAt(p)) << i;
        ASSERT_EQ(CellIndex(100, p.x, p.y, p.level), i);
        held.Hold(i, cells[i]);
    }
    EXPECT_TRUE(held == copy);
    EXPECT_EQ(copy.HeldCells(), std::size_t(500 + 1));
    EXPECT_EQ(copy.ExploredCells(), 250);
    EXPECT_LT(copy.Bytes(), std::size_t(40'000)) << "against 1 MB for every cell";

    auto other = std::make_unique<MapModel>();
    *other->CellAt(5, 5, 5, labyrinth) = TMapCell{1, 1, 1, 1, 1, mark::Flag}; // overwritten by a zero cell
    LabyrinthCopy whole(*model, labyrinth, Part::Cells);
    whole.Take(*model, Part::Notes);
    PutLabyrinth(*other, whole);
    EXPECT_TRUE(SameLabyrinth(*model, *other, labyrinth));
}

// Replace gives cells new bytes, held or not, and lets a cell that becomes
// all zeros go; the last entry for a place wins.
TEST(LabyrinthCopyTest, ReplacesCellsHeldOrNot)
{
    auto model = std::make_unique<MapModel>();
    model->CellAt(1, 1, 0, 2)->Mark = mark::Trap;
    model->CellAt(30, 30, MaxLevel, 2)->Mark = mark::Flag;
    LabyrinthCopy copy(*model, 2, Part::Cells);
    const TMapCell exit{0, 0, 0, 0, 1, mark::Exit};
    copy.Replace({{CellIndex(30, 2, 2, 3), exit},
                  {CellIndex(30, 1, 1, 0), TMapCell{}},
                  {CellIndex(30, 2, 2, 3), TMapCell{1, 1, 1, 1, 1, mark::Up}},
                  {CellIndex(30, 30, 30, MaxLevel), exit}});
    EXPECT_EQ(copy.HeldCells(), std::size_t(2));
    EXPECT_TRUE(SameCell(*copy.CellAt(1, 1, 0), TMapCell{}));
    EXPECT_EQ(copy.CellAt(2, 2, 3)->Mark, mark::Up);
    EXPECT_EQ(copy.CellAt(30, 30, MaxLevel)->Mark, mark::Exit);

    std::vector<MapPlace> changed;
    copy.ForEachChangedCell(*model, [&](const MapPlace &p, auto &&...) { changed.push_back(p); });
    EXPECT_EQ(changed, (std::vector<MapPlace>{{2, 0, 1, 1}, {2, 3, 2, 2}, {2, MaxLevel, 30, 30}}));
}

} // namespace
