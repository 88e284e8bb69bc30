// A party labyrinth packed again after a change: the pieces whose bytes are
// unchanged are taken from the last packing, and the file must still hold
// exactly the labyrinth as it is now, wherever the change fell.

#include "model/notes.h"
#include "storage/backup.h"
#include "storage/partyformat.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

TEST(PartyPacking, APieceTakenFromTheLastPackingIsNeverStale)
{
    auto model = std::make_unique<MapModel>();
    for (int x = 1; x <= 100; ++x)
        for (int y = 1; y <= 100; ++y)
            *model->CellAt(x, y, (x + y) % LevelCount, 14) = {
                sideOpen, sideWall, sideOpen, sideDoor5, 1, (x * y) % 7 == 0 ? mark::Trap : mark::Nothing};
    struct Case {
        const char *where;
        int labyrinth;
        std::function<void(MapModel &)> change;
    };
    const Case cases[] = {
        {"the first column", 14, [](MapModel &m) { m.CellAt(1, 1, 0, 14)->Mark = mark::Flag; }},
        {"a middle column", 14, [](MapModel &m) { m.CellAt(50, 77, 8, 14)->East = sideWall; }},
        {"the last column", 14, [](MapModel &m) { m.CellAt(100, 100, 13, 14)->Explored = 0; }},
        {"a note", 14,
         [](MapModel &m) { SlotsOf(*m.NotesAt(14, 9), NoteList::Traps).assign(3, "L-9(2x2); "); }},
        {"a small labyrinth", 3, [](MapModel &m) { m.CellAt(30, 2, 5, 3)->Mark = mark::Exit; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        const std::string before = PackLabyrinth(*model, c.labyrinth);
        const auto saved = std::make_unique<MapModel>(*model);
        c.change(*model);
        const PackedLabyrinth after = PackLabyrinthWithImage(*model, c.labyrinth);
        EXPECT_EQ(after.image, LabyrinthImage(*model, c.labyrinth));
        EXPECT_EQ(GunzipBytes(after.gz), after.image);
        EXPECT_TRUE(after.gz != before);
        // Changed back: the same bytes, so the same file as before.
        *model = *saved;
        EXPECT_TRUE(PackLabyrinth(*model, c.labyrinth) == before);
    }
}

} // namespace
