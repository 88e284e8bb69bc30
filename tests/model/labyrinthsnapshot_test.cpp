// The labyrinth snapshot: what it holds of a model and what it finds changed.

#include "model/labyrinthsnapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using Part = LabyrinthSnapshot::Part;

// A cell changed on the first and the last level and a slot of each size.
TEST(LabyrinthSnapshotTest, ListsWhatDiffersInLevelRowColumnOrder)
{
    auto model = std::make_unique<MapModel>();
    model->CellAt(2, 3, 0, 7)->Mark = mark::Exit;
    LabyrinthSnapshot kept(*model, 7, Part::Cells);
    kept.Take(*model, Part::Notes);

    model->CellAt(40, 40, MaxLevel, 7)->East = sideDoor2;
    model->CellAt(2, 3, 0, 7)->Mark = mark::Nothing;
    model->CellAt(1, 5, 0, 7)->Explored = 1;
    model->CellAt(1, 1, 0, 8)->Explored = 1; // another labyrinth
    model->LevelNotes[6][4].Traps[9].assign("L-4(1x1); ");
    model->LevelNotes[6][0].Exits[2].assign("L-0(2x2); ");

    std::vector<std::tuple<MapPlace, char, char>> cells;
    kept.ForEachChangedCell(*model, [&](const MapPlace &p, const TMapCell &before, const TMapCell &now) {
        cells.emplace_back(p, before.Mark, now.Mark);
    });
    EXPECT_EQ(cells, (std::vector<std::tuple<MapPlace, char, char>>{{{7, 0, 2, 3}, mark::Exit, mark::Nothing},
                                                                    {{7, 0, 1, 5}, 0, 0},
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
TEST(LabyrinthSnapshotTest, HoldsOnlyThePartsTakenAndTheirFirstBytes)
{
    auto model = std::make_unique<MapModel>();
    LabyrinthSnapshot kept(1);
    EXPECT_FALSE(kept.hasCells());
    EXPECT_EQ(kept.Cell(1, 1, 0), nullptr);
    kept.Take(*model, Part::Notes);
    model->CellAt(1, 1, 0, 1)->Mark = mark::Flag;
    int changed = 0;
    kept.ForEachChangedCell(*model, [&](auto &&...) { ++changed; });
    EXPECT_EQ(changed, 0) << "cells not taken";

    kept.Take(*model, Part::Cells);
    model->CellAt(1, 1, 0, 1)->Mark = mark::Trap;
    kept.Take(*model, Part::Cells); // held already
    EXPECT_EQ(kept.Cell(1, 1, 0)->Mark, mark::Flag);

    struct Outside {
        int x, y, level;
    };
    for (const Outside &o : {Outside{0, 1, 0}, Outside{31, 1, 0}, Outside{1, 31, 0}, Outside{1, 1, 17}})
        EXPECT_EQ(kept.Cell(o.x, o.y, o.level), nullptr) << o.x << "," << o.y << "," << o.level;

    kept.Drop(Part::Cells);
    EXPECT_FALSE(kept.hasCells());
    EXPECT_TRUE(kept.hasNotes());

    LabyrinthSnapshot none(*model, 21, Part::Cells);
    none.Take(*model, Part::Notes);
    EXPECT_FALSE(none.hasCells());
    EXPECT_FALSE(none.hasNotes());
}

} // namespace
