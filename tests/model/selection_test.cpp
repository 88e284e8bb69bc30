#include "model/notes.h"
#include "model/selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

// A blank cell is not all zero bytes: its mark is the letter 'n'.
constexpr TMapCell Cleared{0, 0, 0, 0, 0, 'n'};

bool IsCleared(const TMapCell &cell)
{
    return std::memcmp(&cell, &Cleared, sizeof cell) == 0;
}

// Puts a recognisable cell on the corners of every level of every labyrinth,
// and one entry in every list of every labyrinth.
void Fill(MapModel &model)
{
    for (int lab = 1; lab <= LabyrinthCount; ++lab) {
        const int n = MapSize(lab);
        for (int level = 0; level <= MaxLevel; ++level) {
            // With xy = 1 both writes hit (1,1), so the second wins and it ends as a Down cell.
            // With xy = n they go to (n,n) and (n,1).
            for (int xy : {1, n}) {
                *model.CellAt(xy, xy, level, lab) = {sideOpen, sideDoor2, sideOpen, sideWall, 1, mark::Trap};
                *model.CellAt(xy, 1, level, lab) = {sideDoor7, 0, 0, 0, 1, mark::Down};
            }
            // AddNote is given no labyrinth, so the current one is set first. Fill therefore
            // returns with the last labyrinth selected.
            model.CurLabyrinth = lab;
            for (NoteList list : AllNoteLists)
                AddNote(model, list, level, NoteEntry(level, lab, 1), FullRule::Drop);
        }
    }
}

// Looks only at the three cells Fill wrote on each level, so it is of use only after Fill and does
// not notice changes elsewhere in the grid.
bool LabyrinthUntouched(const MapModel &model, int lab)
{
    const int n = MapSize(lab);
    for (int level = 0; level <= MaxLevel; ++level)
        if (model.CellAt(n, n, level, lab)->Mark != mark::Trap ||
            model.CellAt(1, 1, level, lab)->Explored != 1 ||
            model.CellAt(n, 1, level, lab)->Mark != mark::Down)
            return false;
    return true;
}

bool AllCellsCleared(const MapModel &model, int lab)
{
    const int n = MapSize(lab);
    for (int x = 1; x <= n; ++x)
        for (int y = 1; y <= n; ++y)
            for (int level = 0; level <= MaxLevel; ++level)
                if (!IsCleared(*model.CellAt(x, y, level, lab)))
                    return false;
    return true;
}

// Goes by the text that would be displayed, not by the stored bytes, since clearing leaves old
// characters behind.
bool NotesEmpty(const MapModel &model, int lab)
{
    for (NoteList list : AllNoteLists)
        if (!DisplayText(model, list, lab).empty())
            return false;
    return true;
}

bool AllNotesEmpty(const MapModel &model)
{
    for (int lab = 1; lab <= LabyrinthCount; ++lab)
        if (!NotesEmpty(model, lab))
            return false;
    return true;
}

// (The view shows the labyrinth from level 0: viewstate_test.)
TEST(Selection, LabyrinthPickSetsNumberAndGridSize)
{
    const struct {
        int index;
        int labyrinth;
        int gridCount;
    } cases[] = {{0, 1, 31},    {4, 5, 31},    {5, 6, 31},    {6, 7, 41},  {12, 13, 41},
                 {13, 14, 101}, {14, 15, 101}, {19, 20, 101}, {-1, 1, 31}, {20, 1, 31}};
    auto model = std::make_unique<MapModel>();
    for (const auto &c : cases) {
        model->CurX = 12;
        model->CurY = 5;
        EXPECT_EQ(SelectLabyrinth(*model, c.index), c.labyrinth) << c.index;
        EXPECT_EQ(model->CurLabyrinth, c.labyrinth);
        EXPECT_EQ(GridCountFor(model->CurLabyrinth), c.gridCount);
        EXPECT_EQ(model->CurX, 12);
        EXPECT_EQ(model->CurY, 5);
    }
    EXPECT_EQ(GridCountFor(0), 0);
    EXPECT_EQ(GridCountFor(21), 0);
}

// Clearing one labyrinth of each size class, and a number that has no grid:
// its grid and its notes go, every other labyrinth keeps both.
TEST(Selection, ClearMapsWipesTheLabyrinthAndOnlyItsNotes)
{
    // For 0 and 21 no labyrinth equals lab in the inner loop, so all of them must keep their cells
    // and notes.
    for (int lab : {3, 7, 13, 14, 20, 0, 21}) {
        auto model = std::make_unique<MapModel>();
        Fill(*model);
        model->CurLabyrinth = lab;
        model->CurX = 8;
        model->CurY = 9;
        ClearMaps(*model);
        for (int other = 1; other <= LabyrinthCount; ++other) {
            if (other == lab) {
                EXPECT_TRUE(AllCellsCleared(*model, other)) << lab;
                EXPECT_TRUE(NotesEmpty(*model, other)) << lab;
                // Only the length bytes go: the text behind them stays.
                EXPECT_EQ(model->LevelNotes[lab - 1][16].Traps[0].text[0], 'L');
            } else {
                EXPECT_TRUE(LabyrinthUntouched(*model, other))
                    << "cleared " << lab << ", looked at " << other;
                EXPECT_FALSE(NotesEmpty(*model, other)) << "cleared " << lab << ", looked at " << other;
            }
        }
        EXPECT_EQ(model->CurLabyrinth, lab);
        EXPECT_EQ(model->CurX, 8);
        EXPECT_EQ(model->CurY, 9);
    }
}

TEST(Selection, ClearAllMapsEqualsClearingEachLabyrinthInTurn)
{
    auto cleared = std::make_unique<MapModel>();
    auto expected = std::make_unique<MapModel>();
    for (MapModel *m : {cleared.get(), expected.get()}) {
        Fill(*m);
        m->CurLabyrinth = 9;
    }
    ClearAllMaps(*cleared);
    for (int lab = 1; lab <= LabyrinthCount; ++lab) {
        expected->CurLabyrinth = lab;
        ClearMaps(*expected);
    }
    expected->CurLabyrinth = 9;

    EXPECT_EQ(std::memcmp(cleared.get(), expected.get(), offsetof(MapModel, CurLabyrinth)), 0);
    EXPECT_EQ(cleared->CurLabyrinth, 9);
    for (int lab = 1; lab <= LabyrinthCount; ++lab)
        EXPECT_TRUE(AllCellsCleared(*cleared, lab)) << lab;
    EXPECT_TRUE(AllNotesEmpty(*cleared));
}

} // namespace
