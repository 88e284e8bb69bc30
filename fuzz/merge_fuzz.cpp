// Arbitrary bytes as another player's map folder (fuzz/folderinput.h): the
// four map files of any size, a "maps.commit" manifest and whatever else, read
// and merged into our map as "tropinets-maps merge" and the window do. Either
// the folder is refused, or the merge keeps every cell we explored, changes
// only what the merge rules let it, counts the cells it took, yields valid
// cells, keeps our note entries, and a second merge of the same folder
// changes nothing.
#include "check.h"
#include "folderinput.h"

#include "model/merge.h"
#include "model/notes.h"
#include "storage/mapfiles.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Our map: explored cells with walls, doors and marks, a seen cell, a
// half-known unexplored one and note entries.
const MapModel &Ours()
{
    static const std::unique_ptr<MapModel> ours = [] {
        auto model = std::make_unique<MapModel>();
        // A row and a column from the corner, where the seeds' maps have theirs.
        for (int labyrinth : {1, 7, 14})
            for (int i = 1; i <= 3; ++i) {
                *model->CellAt(i, 1, 0, labyrinth) =
                    TMapCell{sideWall,  sideOpen, i == 1 ? sideWall : sideOpen,
                             sideDoor2, 1,        i == 2 ? mark::ChestGold : mark::Nothing};
                *model->CellAt(1, i, 0, labyrinth) =
                    TMapCell{i == 1 ? sideWall : sideOpen, sideOpen, sideWall, sideOpen, 1, mark::Nothing};
            }
        *model->CellAt(2, 2, 0, 1) = TMapCell{sideOpen, 0, 0, sideWall, 0, mark::Monster};
        *model->CellAt(3, 2, 0, 1) = TMapCell{0, 0, sideWall, 0, 0, 0};
        AddNote(*model, 1, NoteList::Traps, 0, NoteEntry(0, 1, 2), FullRule::Drop);
        AddNote(*model, 1, NoteList::Exits, 0, NoteEntry(0, 3, 1), FullRule::Drop);
        return model;
    }();
    return *ours;
}

std::vector<std::string> Entries(const MapModel &model, int labyrinth, int level, NoteList list)
{
    const NoteSlots slots = SlotsOf(const_cast<TLevelNotes &>(*model.NotesAt(labyrinth, level)), list);
    std::vector<std::string> entries;
    for (int i = 0; i < slots.count; ++i)
        if (!slots.empty(i))
            entries.emplace_back(slots.view(i));
    return entries;
}

bool Holds(const std::vector<std::string> &entries, const std::string &entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A little more than the largest map file, so that longer files come too.
    const std::vector<fuzzinput::InputFile> files =
        fuzzinput::DecodeFolderEntries(data, size, MapFileRecordSize(MapFile::Large) + 4096);
    const std::filesystem::path dir = fuzzinput::FreshFolder("other");
    fuzzinput::WriteFolder(dir, files);

    static const std::unique_ptr<MapModel> theirs = std::make_unique<MapModel>();
    static const std::unique_ptr<MapModel> merged = std::make_unique<MapModel>();
    static const std::unique_ptr<MapModel> again = std::make_unique<MapModel>();
    static const std::unique_ptr<const MapModel> empty = std::make_unique<const MapModel>();
    *theirs = *empty;
    if (const MapResult read = ReadOtherMaps(*theirs, dir); !read.ok()) {
        FUZZ_CHECK(!read.message().empty());
        return 0;
    }
    const MapModel &ours = Ours();
    *merged = ours;
    const MergeCounts counts = MergeMaps(*merged, *theirs);

    std::array<int, LabyrinthCount + 1> taken{}; // cells that became explored
    bool changed = false;
    int invalid = 0;
    fuzzcheck::ForEachCellPair(
        ours, *merged, [&](const MapPlace &place, const TMapCell &our, const TMapCell &cell) {
            const TMapCell &their = *theirs->CellAt(place);
            invalid += !fuzzcheck::CellIsValid(their);
            FUZZ_CHECK(fuzzcheck::CellIsValid(cell));
            if (fuzzcheck::SameCell(our, cell))
                return;
            changed = true;
            taken[std::size_t(place.labyrinth)] += our.Explored == 0 && cell.Explored != 0;
            FUZZ_CHECK(our.Explored == 0 && fuzzcheck::CellIsValid(their));
            if (their.Explored != 0) {
                FUZZ_CHECK(cell.North == their.North && cell.South == their.South &&
                           cell.West == their.West && cell.East == their.East && cell.Explored == 1);
                FUZZ_CHECK(cell.Mark == their.Mark || (cell.Mark == our.Mark && EmptyMark(their.Mark)));
                return;
            }
            FUZZ_CHECK(cell.Explored == our.Explored);
            const std::uint8_t mine[] = {our.North, our.South, our.West, our.East};
            const std::uint8_t now[] = {cell.North, cell.South, cell.West, cell.East};
            const std::uint8_t given[] = {their.North, their.South, their.West, their.East};
            for (int i = 0; i < 4; ++i)
                FUZZ_CHECK(now[i] == mine[i] || (mine[i] == sideWall && now[i] == given[i]));
            FUZZ_CHECK(cell.Mark == our.Mark || (EmptyMark(our.Mark) && cell.Mark == their.Mark));
        });
    FUZZ_CHECK(taken == counts.cells);
    FUZZ_CHECK(invalid == counts.skipped);

    // Our note entries stay; a new one is theirs.
    int added = 0;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        for (int level = 0; level <= MaxLevel; ++level)
            for (NoteList list : AllNoteLists) {
                const std::vector<std::string> before = Entries(ours, labyrinth, level, list);
                const std::vector<std::string> after = Entries(*merged, labyrinth, level, list);
                const std::vector<std::string> given = Entries(*theirs, labyrinth, level, list);
                for (const std::string &entry : before)
                    FUZZ_CHECK(Holds(after, entry));
                for (const std::string &entry : after)
                    if (!Holds(before, entry)) {
                        FUZZ_CHECK(Holds(given, entry));
                        ++added;
                    }
            }
    FUZZ_CHECK(added == counts.notes);
    FUZZ_CHECK(counts.changed == (changed || added != 0));

    // What the merge took is ours now: the same folder again changes nothing.
    if (!counts.changed)
        return 0; // the same merge again
    *again = *merged;
    const MergeCounts second = MergeMaps(*again, *theirs);
    FUZZ_CHECK(!second.changed && !second.any() && second.skipped == counts.skipped);
    return 0;
}
