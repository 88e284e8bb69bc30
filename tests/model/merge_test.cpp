// Merging another player's maps: the folder cases under tests/data/model/merge
// (ours, theirs, the expected result and what it counts), the document's
// report of a merge and the reading of the other player's folder.

#include "model/merge.h"
#include "storage/mapfolder.h"

#include "model/mapdocument.h"
#include "storage/mapfiles.h"
#include "storage/partyfolder.h"
#include "storage/partypublisher.h"
#include "support/files.h"
#include "support/leveltext.h"
#include "support/mapresult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Every labyrinth that holds anything, in the text form.
std::string AllText(MapModel &model)
{
    std::string text;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const std::string one = leveltext::Write(model, labyrinth);
        // A labyrinth with nothing in it writes its header line alone. Leaving those out keeps a
        // failure message down to the labyrinths that matter.
        if (one != "labyrinth " + std::to_string(labyrinth) + "\n")
            text += one;
    }
    return text;
}

// "cells <labyrinth> <count>" per labyrinth with changed cells, "notes <count>",
// "skipped <count>".
std::string CountsText(const MergeCounts &counts)
{
    // Zero counts are left out, so a merge that changes and skips nothing gives an empty string.
    // The result is compared with counts.txt character by character, so the order of the lines and
    // the final newline matter.
    std::ostringstream out;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        if (counts.cells[std::size_t(labyrinth)] != 0)
            out << "cells " << labyrinth << " " << counts.cells[std::size_t(labyrinth)] << "\n";
    if (counts.notes != 0)
        out << "notes " << counts.notes << "\n";
    if (counts.skipped != 0)
        out << "skipped " << counts.skipped << "\n";
    return out.str();
}

TEST(Merge, FolderCases)
{
    const auto cases = leveltext::CaseFolders(TROP_MODEL_DATA "/merge");
    ASSERT_FALSE(cases.empty());
    for (const fs::path &dir : cases) {
        SCOPED_TRACE(dir.filename().string());
        auto ours = std::make_unique<MapModel>();
        auto theirs = std::make_unique<MapModel>();
        auto expected = std::make_unique<MapModel>();
        leveltext::Read(leveltext::ReadFile(dir / "ours.txt"), *ours);
        leveltext::Read(leveltext::ReadFile(dir / "theirs.txt"), *theirs);
        leveltext::Read(leveltext::ReadFile(dir / "expected.txt"), *expected);

        const MergeCounts counts = MergeMaps(*ours, *theirs);
        EXPECT_EQ(AllText(*ours), AllText(*expected));
        EXPECT_EQ(CountsText(counts), leveltext::ReadFile(dir / "counts.txt"));

        // The same folder once more adds nothing.
        const MergeCounts again = MergeMaps(*ours, *theirs);
        EXPECT_FALSE(again.any()) << CountsText(again);
        EXPECT_FALSE(again.changed);
        EXPECT_EQ(AllText(*ours), AllText(*expected));
    }
}

TEST(Merge, EmptyMarks)
{
    // Case matters: 'D' and 'e' are empty while 'd' and 'E' are marks. Digits 1 to 6 are marks, 0
    // and 7 are not. A failure prints the number because '\0' is not printable.
    for (char m : {'n', '\0', '?', 'e', 'D', '7', '0'})
        EXPECT_TRUE(EmptyMark(m)) << int(m);
    // The std::string leaves out the terminating zero, which looping over the bare literal would
    // include and which counts as an empty mark.
    for (char m : std::string("EduLFMr123456"))
        EXPECT_FALSE(EmptyMark(m)) << m;
}

TEST(Merge, SummaryNamesLabyrinthsWithChangedCells)
{
    MergeCounts counts;
    EXPECT_EQ(MergeSummary(counts), "Ни одна клетка не изменилась.");
    // The cell counts are indexed by the labyrinth number itself, without subtracting 1, so entry
    // 2 is reported under the name of labyrinth 2.
    counts.cells[2] = 5;
    counts.cells[20] = 1;
    counts.notes = 3;
    EXPECT_EQ(MergeSummary(counts), "Изменено клеток:\nДолина Магов: 5\nЛесной Замок: 1\n"
                                    "Добавлено записей в списки: 3");
}

TEST(Merge, TheirCellsThatNoMapCanHoldAreSkippedAndCounted)
{
    struct Case {
        const char *what;
        TMapCell their;
        bool valid;
    };
    // In each initialiser North comes first, East fourth, Explored fifth and the mark last. Side
    // codes are accepted up to 8 and refused from 9, and Explored must be 0 or 1. A blank mark
    // must be 'n' or byte 0: '7' is refused here even though EmptyMark accepts it.
    const Case cases[] = {
        {"side code 8, explored, a chest", {8, 1, 0, 2, 1, '6'}, true},
        {"mark n, not explored", {1, 0, 0, 0, 0, 'n'}, true},
        {"mark byte 0, explored", {0, 1, 0, 0, 1, '\0'}, true},
        {"north 9", {9, 0, 0, 0, 1, 'n'}, false},
        {"east 255", {0, 0, 0, 255, 0, 'n'}, false},
        {"Explored 2", {1, 1, 1, 1, 2, 'n'}, false},
        {"Explored 255, no mark", {0, 0, 0, 0, 255, '\0'}, false},
        {"an unknown mark", {1, 1, 1, 1, 1, 'Z'}, false},
        {"an unknown mark on an unexplored cell", {0, 0, 0, 0, 0, '7'}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ValidCell(c.their), c.valid);
        // Fresh models for each case keep the skipped count at 0 or 1 and leave our cell all zero
        // before the merge.
        auto ours = std::make_unique<MapModel>();
        auto theirs = std::make_unique<MapModel>();
        *theirs->CellAt(3, 4, 1, 5) = c.their;
        // A valid cell beside it is still taken.
        *theirs->CellAt(4, 4, 1, 5) = {1, 1, 1, 1, 1, 'M'};
        const MergeCounts counts = MergeMaps(*ours, *theirs);
        EXPECT_EQ(counts.skipped, c.valid ? 0 : 1);
        EXPECT_EQ(ours->CellAt(4, 4, 1, 5)->Mark, 'M');
        const TMapCell &got = *ours->CellAt(3, 4, 1, 5);
        // An explored cell merged into an untouched one must arrive whole, so all its bytes are
        // compared. For valid but unexplored cells the test checks just that they are not counted
        // as skipped.
        if (c.valid && c.their.Explored == 1) {
            EXPECT_EQ(std::memcmp(&got, &c.their, sizeof got), 0);
        } else if (!c.valid) {
            // A refused cell must leave ours as it was, with none of its fields taken over, not
            // even those that are in range.
            const TMapCell untouched{};
            EXPECT_EQ(std::memcmp(&got, &untouched, sizeof got), 0);
        }
    }
}

TEST(Merge, SummarySaysHowManyCellsWereSkipped)
{
    MergeCounts counts;
    // Skipped cells are not changes: the summary still opens by saying that no cell changed, then
    // adds the skipped line.
    counts.skipped = 91627;
    EXPECT_EQ(MergeSummary(counts), "Ни одна клетка не изменилась.\nПропущено неверных клеток: 91627");
    counts.cells[1] = 2;
    EXPECT_EQ(MergeSummary(counts), "Изменено клеток:\nБашня Хаоса: 2\nПропущено неверных клеток: 91627");
}

// Keeps a copy of each reported change, so the test can look at it after Merge has returned.
struct Reports : MapObserver {
    std::vector<MapChange> changes;
    void MapChanged(const MapChange &change) override { changes.push_back(change); }
    void PositionChanged(const PositionChange &) override {}
};

TEST(Merge, DocumentReportsTheChangedCellsAndSlotsOnce)
{
    TempDir dir;
    MapDocument doc(std::make_unique<MapFolder>(dir.path));
    Reports reports;
    doc.AddObserver(&reports);
    auto theirs = std::make_unique<MapModel>();
    *theirs->CellAt(4, 5, 2, 8) = {1, 1, 0, 0, 1, 'M'};
    *theirs->CellAt(1, 1, 0, 15) = {0, 0, 0, 0, 0, 'F'};
    SlotsOf(*theirs->NotesAt(15, 0), NoteList::Flags).assign(0, NoteEntry(0, 1, 1));

    const MergeCounts counts = doc.Merge(*theirs);
    EXPECT_EQ(counts.cells[8], 1);
    EXPECT_EQ(counts.cells[15], 0) << "a mark on a cell nobody explored is no cell";
    EXPECT_EQ(counts.notes, 1);
    EXPECT_TRUE(counts.changed);
    ASSERT_EQ(reports.changes.size(), 1u);
    const MapChange &change = reports.changes[0];
    EXPECT_EQ(change.cause, ChangeCause::Merge);
    EXPECT_EQ(change.labyrinth, 0);
    EXPECT_EQ(change.cells, (std::vector<MapPlace>{{8, 2, 4, 5}, {15, 0, 1, 1}}));
    EXPECT_EQ(change.noteSlots, (std::vector<NoteSlotRef>{{15, 0, NoteList::Flags, 0}}));
    EXPECT_TRUE(doc.isModified());

    // Nothing new: no report, and a saved map stays unmodified.
    EXPECT_TRUE(Succeeded(doc.Save()));
    const MergeCounts again = doc.Merge(*theirs);
    EXPECT_FALSE(again.any() || again.changed);
    EXPECT_EQ(reports.changes.size(), 1u);
    EXPECT_FALSE(doc.isModified());
}

TEST(Merge, ReadsTheOtherFolderWithoutTouchingIt)
{
    TempDir dir;
    const fs::path other = dir.path / "other";
    fs::create_directory(other);
    // A short map1.map: its 16 cells and a bit; the rest reads as zeros.
    std::string bytes(100, '\0');
    bytes[6 * 2 + 4] = 1; // labyrinth 3, x 1, y 1, level 0: Explored
    std::ofstream(other / "map1.map", std::ios::binary) << bytes;
    auto theirs = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadOtherMaps(*theirs, other)));
    EXPECT_EQ(theirs->CellAt(1, 1, 0, 3)->Explored, 1);
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(other))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"map1.map"});
    EXPECT_EQ(fs::file_size(other / "map1.map"), 100u);

    EXPECT_FALSE(ReadOtherMaps(*theirs, dir.path / "missing").ok());
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
    EXPECT_FALSE(ReadOtherMaps(*theirs, other / "map1.map").ok());
}

} // namespace

// The party table's "Новых клеток" of each shown teammate is what "Добавить в
// мою карту" then adds for them (teammates merged in the order of their ids):
// explored cells only, never the facing sides written onto the unexplored
// cells around them.
TEST(Merge, ThePartyTablesNewCellsAreWhatTheMergeAdds)
{
    auto ours = std::make_unique<MapModel>();
    ours->CellAt(1, 1, 0, 2)->Explored = 1;
    std::map<std::string, std::unique_ptr<MapModel>> maps;
    const auto walk = [&](const std::string &id, int from, int to) {
        auto &map = maps[id];
        if (!map)
            map = std::make_unique<MapModel>();
        for (int x = from; x <= to; ++x) {
            *map->CellAt(x, 1, 0, 2) = {0, 1, 1, 1, 1, 'n'};
            map->CellAt(x, 2, 0, 2)->North = 1; // the facing side of the cell south of it
        }
    };
    walk("aaaaaaaa", 1, 4);
    walk("bbbbbbbb", 3, 6);
    *maps["bbbbbbbb"]->CellAt(100, 100, 16, 14) = {1, 1, 1, 1, 1, 'E'};
    walk("cccccccc", 1, 8);
    // Published and read as the window does.
    TempDir party;
    for (const auto &[id, map] : maps) {
        PartyPublisher publisher(party.path, {id, id, 0});
        ASSERT_TRUE(publisher.Start(*map, PartyClock::time_point{}).ok());
    }
    PartyFolder layer(party.path, "dddddddd");
    layer.Poll(*ours);
    ASSERT_EQ(layer.teammates().size(), 3u);

    struct Case {
        const char *what;
        std::set<std::string> ignored;
        std::map<std::string, int> added; // per shown teammate
    };
    const Case cases[] = {
        {"all shown", {}, {{"aaaaaaaa", 3}, {"bbbbbbbb", 3}, {"cccccccc", 2}}},
        {"the first left out", {"aaaaaaaa"}, {{"bbbbbbbb", 5}, {"cccccccc", 3}}},
        {"the middle one left out", {"bbbbbbbb"}, {{"aaaaaaaa", 3}, {"cccccccc", 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        layer.SetIgnored(c.ignored);
        std::map<std::string, int> table;
        for (const auto &[id, mate] : layer.teammates())
            if (layer.Shown(id))
                table[id] = layer.AddedCells(*ours, id);
        EXPECT_EQ(table, c.added);

        auto merged = std::make_unique<MapModel>(*ours);
        std::map<std::string, int> added;
        layer.ForEachShown([&](const PartyTeammate &t, const MapModel &theirs) {
            const MergeCounts counts = MergeMaps(*merged, theirs);
            for (int n : counts.cells)
                added[t.id] += n;
        });
        EXPECT_EQ(added, c.added);
    }
}
