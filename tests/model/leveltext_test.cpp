// The text form of levels that the route and merge cases are written in.
#include "support/leveltext.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Read and Write must be exact inverses for text in Write's own layout, where cells go by row and
// then column: "30,1" comes before "4,7".
TEST(LevelText, ReadsCellsAndSlotsAndWritesThemBack)
{
    const std::string text = "labyrinth 3\n"
                             "level 0\n"
                             "30,1  1 0 0 0  0 -\n"
                             "4,7  0 1 2 1  1 E\n"
                             "note exits 0 L-0(4x7)\n"
                             "level 16\n"
                             "1,2  8 0 0 1  0 n\n"
                             "note exits 2 len=200 L-16(1x2)\n";
    auto model = std::make_unique<MapModel>();
    // The comment and blank line are skipped by Read and so do not come back from Write.
    leveltext::Read("# a comment\n\n" + text, *model);
    const TMapCell &cell = *model->CellAt(4, 7, 0, 3);
    EXPECT_EQ(cell.North, 0);
    EXPECT_EQ(cell.South, 1);
    EXPECT_EQ(cell.West, 2);
    EXPECT_EQ(cell.East, 1);
    EXPECT_EQ(cell.Explored, 1);
    EXPECT_EQ(cell.Mark, 'E');
    EXPECT_EQ(model->CellAt(1, 2, 16, 3)->North, 8);
    const NoteSlots exits = SlotsOf(*model->NotesAt(3, 16), NoteList::Exits);
    // "len=200" sets the length byte apart from the text, which is far shorter; hence just the
    // first nine characters of the view are compared.
    EXPECT_EQ(exits.slot(2)[0], 200);
    EXPECT_EQ(exits.view(2).substr(0, 9), "L-16(1x2)");
    EXPECT_EQ(leveltext::Write(*model, 3), text);
    // Levels with nothing in them are left out, so an untouched labyrinth yields its heading
    // alone.
    EXPECT_EQ(leveltext::Write(*model, 4), "labyrinth 4\n");
}

TEST(LevelText, MistakesNameTheirLine)
{
    const struct {
        const char *text;
        const char *says;
    } cases[] = {
        {"labyrinth 21\n", "line 1: no such labyrinth"},
        {"level 17\n", "line 1: no such level"},
        {"\n31,1 0 0 0 0 0 n\n", "line 2: outside the grid"},
        {"1,1 0 0 0 0 n\n", "line 1: four side codes"},
        {"1,1 0 0 0 0 0 nn\n", "line 1: a one-character mark"},
        {"1;1 0 0 0 0 0 n\n", "line 1: x,y expected"},
        {"note exits 3 L-0(1x1)\n", "line 1: no such slot"},
        {"note doors 0 x\n", "line 1: no such list"},
    };
    for (const auto &c : cases) {
        auto model = std::make_unique<MapModel>();
        try {
            leveltext::Read(c.text, *model);
            ADD_FAILURE() << "read without a word: " << c.text;
        } catch (const std::runtime_error &e) {
            // Searching from position 0 backwards matches at the very start or not at all, so the
            // message may go on after the expected words.
            EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
        }
    }
}

} // namespace
