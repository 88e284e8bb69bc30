// The map document: what each operation reports, the modified flag, the
// observers, and the files it loads and saves.

#include "model/mapdocument.h"
#include "storage/mapfolder.h"

#include "model/editing.h"
#include "model/notes.h"
#include "model/selection.h"
#include "storage/recovery.h"
#include "support/mapdiff.h"
#include "support/mapresult.h"
#include "support/seededstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct Reports : MapObserver {
    std::vector<MapChange> changes;
    std::vector<PositionChange> positions;
    std::vector<bool> undo; // each UndoChanged
    std::vector<std::string> *order = nullptr;
    std::string name;
    void MapChanged(const MapChange &change) override
    {
        changes.push_back(change);
        if (order)
            order->push_back(name);
    }
    void PositionChanged(const PositionChange &change) override { positions.push_back(change); }
    void UndoChanged(bool possible) override { undo.push_back(possible); }
};

// A folder of its own under the system's temporary folder, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() / ("tropinets-doc-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

class Document : public ::testing::Test
{
protected:
    TempDir dir;
    SeededStore *store = nullptr;
    std::unique_ptr<MapDocument> doc = NewDocument();
    Reports reports;

    void SetUp() override
    {
        doc->AddObserver(&reports);
        doc->SelectLabyrinth(2); // labyrinth 3
        reports.positions.clear();
    }
    // A document over the folder whose loads a test can set up.
    std::unique_ptr<MapDocument> NewDocument()
    {
        auto owned = std::make_unique<SeededStore>(std::make_unique<MapFolder>(dir.path));
        store = owned.get();
        return std::make_unique<MapDocument>(std::move(owned));
    }
    const MapModel &M() const { return doc->model(); }
    // The map as a load leaves it, `fill` writing over the map as it is.
    template <class F> void Seed(F &&fill) { LoadSeeded(*doc, *store, fill); }
    // A change between operations, as one edit: a hand edit unless told.
    template <class F> void Write(F &&change, ChangeCause cause = ChangeCause::HandEdit)
    {
        EditAsModel(*doc, cause, change);
    }
    // The menu's target: the hovered cell of the level shown.
    MapPlace aim;
    void Aim(int level, int x, int y) { aim = {0, level, x, y}; }
    MapPlace Target() const { return {doc->model().CurLabyrinth, aim.level, aim.x, aim.y}; }
    // Runs an operation and checks that it reports exactly the bytes that
    // differ afterwards, once, under `cause`; returns the report, if any.
    std::optional<MapChange> Expect(ChangeCause cause, const std::function<void()> &operation)
    {
        auto before = std::make_unique<MapModel>(M());
        reports.changes.clear();
        operation();
        const auto cells = CellsThatDiffer(*before, M());
        const auto slots = SlotsThatDiffer(*before, M());
        if (cells.empty() && slots.empty()) {
            EXPECT_TRUE(reports.changes.empty()) << "a report without a change";
            return std::nullopt;
        }
        EXPECT_EQ(reports.changes.size(), 1u);
        if (reports.changes.empty())
            return std::nullopt;
        const MapChange &c = reports.changes.back();
        EXPECT_EQ(c.cause, cause);
        EXPECT_EQ(Sorted(c.noteSlots), slots);
        // Every changed cell listed, except those of the labyrinths named whole.
        auto whole = [&](const MapPlace &p) {
            return std::find(c.wholeLabyrinths.begin(), c.wholeLabyrinths.end(), p.labyrinth) !=
                   c.wholeLabyrinths.end();
        };
        std::vector<MapPlace> listed;
        std::copy_if(cells.begin(), cells.end(), std::back_inserter(listed),
                     [&](auto &p) { return !whole(p); });
        EXPECT_EQ(Sorted(c.cells), listed);
        for (int labyrinth : c.wholeLabyrinths)
            EXPECT_TRUE(
                std::any_of(cells.begin(), cells.end(), [&](auto &p) { return p.labyrinth == labyrinth; }))
                << "labyrinth " << labyrinth << " named whole but unchanged";
        EXPECT_TRUE(doc->isModified());
        return c;
    }
};

// The context menu: each item reports the cells and slots it changed, and an
// item that changes no byte reports nothing.
TEST_F(Document, HandEditsReportWhatTheyChanged)
{
    const struct {
        const char *what;
        int level;
        MenuItem item;
        int cells; // cells changed
        int slots; // note slots changed
    } steps[] = {
        {"a trap", 2, MenuItem::N3Trap, 1, 1},
        {"the same trap again", 2, MenuItem::N3Trap, 0, 0},
        {"a descent marks the level below", 4, MenuItem::N5Descent, 2, 1},
        {"an ascent marks the level above", 6, MenuItem::N6Ascent, 2, 1},
        {"an exit on a level without exits", 5, MenuItem::N7Exit, 0, 0},
        {"a chest over the trap", 2, MenuItem::N10ChestRed, 1, 0},
        {"clearing the chest", 2, MenuItem::N2Clear, 1, 0},
        {"clearing a cleared cell", 2, MenuItem::N2Clear, 0, 0},
        {"clearing the descent takes its partner and entry", 4, MenuItem::N2Clear, 2, 1},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        Aim(s.level, 7, 9);
        const auto c = Expect(ChangeCause::HandEdit, [&] { doc->ApplyMenuItem(s.item, Target()); });
        EXPECT_EQ(c ? int(c->cells.size()) : 0, s.cells);
        EXPECT_EQ(c ? int(c->noteSlots.size()) : 0, s.slots);
        if (c) {
            EXPECT_EQ(c->labyrinth, 3);
        }
        EXPECT_TRUE(reports.positions.empty());
    }
}

TEST_F(Document, HoverOutsideTheGridEditsNothing)
{
    Aim(0, 31, 5); // labyrinth 3 is 30 cells wide
    EXPECT_FALSE(Expect(ChangeCause::HandEdit, [&] { doc->ApplyMenuItem(MenuItem::N3Trap, Target()); }));
    EXPECT_FALSE(doc->isModified());
}

TEST_F(Document, ListClearReportsTheMarksAndSlotsItEmptied)
{
    Aim(1, 3, 3);
    doc->ApplyMenuItem(MenuItem::N3Trap, Target());
    Aim(9, 4, 4);
    doc->ApplyMenuItem(MenuItem::N3Trap, Target());
    Write([](MapModel &m) { m.CellAt(5, 5, 16, 3)->Mark = mark::Trap; }); // a trap without an entry
    EXPECT_TRUE(Succeeded(doc->Save()));

    const auto c = Expect(ChangeCause::ListClear, [&] { doc->ClearNotes(NoteList::Traps); });
    ASSERT_TRUE(c);
    EXPECT_EQ(c->list, NoteList::Traps);
    EXPECT_EQ(c->labyrinth, 3);
    EXPECT_EQ(c->level, -1);
    EXPECT_EQ(c->cells.size(), 3u);
    EXPECT_EQ(c->noteSlots.size(), 2u);

    EXPECT_TRUE(Succeeded(doc->Save()));
    EXPECT_FALSE(Expect(ChangeCause::ListClear, [&] { doc->ClearNotes(NoteList::Traps); }));
    EXPECT_FALSE(doc->isModified());
}

// A clear reports what it changed, byte by byte: a labyrinth with many
// changed cells whole, the few cells of another one by one.
TEST_F(Document, ClearingReportsWhatItChanged)
{
    // A new map's marks are byte 0, which a clear writes as "n": all change.
    const auto fresh = Expect(ChangeCause::ClearAll, [&] { doc->ClearAllMaps(); });
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->wholeLabyrinths.size(), std::size_t(LabyrinthCount));
    EXPECT_TRUE(fresh->cells.empty());

    Write([](MapModel &m) {
        m.CellAt(2, 2, 0, 3)->Explored = 1;
        m.LevelNotes[2][5].Traps[1].assign(NoteEntry(5, 2, 2));
        m.CellAt(9, 9, 3, 15)->Mark = mark::Flag;
        m.LevelNotes[14][3].Flags[0].assign(NoteEntry(3, 9, 9));
    });

    const auto clear = Expect(ChangeCause::Clear, [&] { doc->ClearMaps(); });
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->wholeLabyrinths.empty());
    EXPECT_EQ(clear->cells, (std::vector<MapPlace>{{3, 0, 2, 2}}));
    EXPECT_EQ(clear->labyrinth, 3);
    EXPECT_EQ(clear->noteSlots, (std::vector<NoteSlotRef>{{3, 5, NoteList::Traps, 1}})); // its notes only
    EXPECT_EQ(M().LevelNotes[14][3].Flags[0].length, NoteEntry(3, 9, 9).size()); // another's notes stay

    EXPECT_FALSE(Expect(ChangeCause::Clear, [&] { doc->ClearMaps(); })) << "a cleared labyrinth";
    EXPECT_EQ(doc->undoName(), "Очистить карту «" + std::string(LabyrinthName(3)) + "»")
        << "nothing recorded";

    Write([](MapModel &m) {
        m.CellAt(1, 1, 0, 2)->West = sideOpen;
        for (int level = 0; level <= 1; ++level)
            for (int y = 1; y <= MapSize(17); ++y)
                for (int x = 1; x <= MapSize(17); ++x)
                    m.CellAt(x, y, level, 17)->Explored = 1;
    });
    const auto all = Expect(ChangeCause::ClearAll, [&] { doc->ClearAllMaps(); });
    ASSERT_TRUE(all);
    EXPECT_EQ(all->wholeLabyrinths, std::vector<int>{17});
    EXPECT_EQ(all->cells, (std::vector<MapPlace>{{2, 0, 1, 1}, {15, 3, 9, 9}}));
    EXPECT_EQ(all->labyrinth, 0);
    EXPECT_EQ(all->level, -1);
    EXPECT_EQ(M().CurLabyrinth, 3);

    EXPECT_FALSE(Expect(ChangeCause::ClearAll, [&] { doc->ClearAllMaps(); }));
    EXPECT_EQ(doc->undoName(), "Очистить все карты");
}

// What an operation that puts bytes back must leave, byte by byte: a byte
// changed between the operation's starting point (`start`) and just before it
// (`since`) keeps the value it got; every other byte holds `restored`. Note
// slots the same, per slot.
void ExpectEveryByteAccountedFor(MapModel &start, MapModel &restored, MapModel &since,
                                 const MapModel &document)
{
    const auto copy = std::make_unique<MapModel>(document); // SlotsOf reads through a writable level
    MapModel &now = *copy;
    int wrong = 0;
    for (int lab = 1; lab <= LabyrinthCount; ++lab)
        for (int level = 0; level <= MaxLevel; ++level)
            for (int y = 1; y <= MapSize(lab); ++y)
                for (int x = 1; x <= MapSize(lab); ++x) {
                    const auto *s = reinterpret_cast<const unsigned char *>(start.CellAt(x, y, level, lab));
                    const auto *r =
                        reinterpret_cast<const unsigned char *>(restored.CellAt(x, y, level, lab));
                    const auto *c = reinterpret_cast<const unsigned char *>(since.CellAt(x, y, level, lab));
                    const auto *n = reinterpret_cast<const unsigned char *>(now.CellAt(x, y, level, lab));
                    for (std::size_t i = 0; i < sizeof(TMapCell); ++i) {
                        const unsigned char expected = c[i] != s[i] ? c[i] : r[i];
                        if (n[i] != expected && ++wrong <= 10)
                            ADD_FAILURE()
                                << "labyrinth " << lab << " level " << level << " (" << x << "," << y
                                << ") byte " << i << ": " << int(n[i]) << ", expected " << int(expected);
                    }
                }
    for (int lab = 1; lab <= LabyrinthCount; ++lab)
        for (int level = 0; level <= MaxLevel; ++level)
            for (NoteList list : AllNoteLists) {
                const NoteSlots s = SlotsOf(*start.NotesAt(lab, level), list);
                const NoteSlots r = SlotsOf(*restored.NotesAt(lab, level), list);
                const NoteSlots c = SlotsOf(*since.NotesAt(lab, level), list);
                const NoteSlots n = SlotsOf(*now.NotesAt(lab, level), list);
                for (int i = 0; i < s.count; ++i) {
                    const bool changedSince = std::memcmp(c.slot(i), s.slot(i), s.slotBytes()) != 0;
                    const NoteSlots &expected = changedSince ? c : r;
                    EXPECT_EQ(n.view(i), expected.view(i))
                        << "labyrinth " << lab << " level " << level << " slot " << i;
                    EXPECT_EQ(std::memcmp(n.slot(i), expected.slot(i), s.slotBytes()), 0)
                        << "labyrinth " << lab << " level " << level << " list " << int(list) << " slot "
                        << i;
                }
            }
}

// What a scan of the player standing at (x, y) of level 0 writes: its cell as
// the page shows it and the facing sides of its four neighbours.
void ScanAt(MapDocument &doc, int lab, int x, int y, TMapCell page)
{
    MapEdit edit = doc.BeginEdit();
    *edit.Cell(x, y, 0, lab) = page;
    if (TMapCell *n = edit.Cell(x, y - 1, 0, lab))
        n->South = page.North;
    if (TMapCell *s = edit.Cell(x, y + 1, 0, lab))
        s->North = page.South;
    if (TMapCell *w = edit.Cell(x - 1, y, 0, lab))
        w->East = page.West;
    if (TMapCell *e = edit.Cell(x + 1, y, 0, lab))
        e->West = page.East;
    doc.Commit(edit, ChangeCause::ScanStill);
}

// A mapped corner around (13,10) of level 0: the player's cell with a trap,
// explored neighbours, a flag elsewhere and their list entries.
void MapAround(MapModel &m, int lab)
{
    *m.CellAt(13, 10, 0, lab) = {1, 1, 0, 1, 1, mark::Trap};
    *m.CellAt(13, 9, 0, lab) = {1, 1, 0, 0, 1, mark::Nothing};
    *m.CellAt(14, 10, 0, lab) = {1, 1, 1, 0, 1, mark::Nothing};
    *m.CellAt(13, 11, 0, lab) = {1, 0, 0, 0, 1, mark::Nothing};
    *m.CellAt(9, 9, 1, lab) = {1, 0, 1, 0, 1, mark::Flag};
    m.LevelNotes[lab - 1][0].Traps[0].assign(NoteEntry(0, 13, 10));
    m.LevelNotes[lab - 1][1].Flags[0].assign(NoteEntry(1, 9, 9));
    m.LevelNotes[lab - 1][4].Traps[1].assign(NoteEntry(4, 7, 7));
    m.LevelNotes[lab - 1][0].Exits[2].assign(NoteEntry(0, 1, 1));
}

// Undo puts back what a clear or a list's "X" wiped, byte by byte: a scan and
// an edit between the clear and the undo keep every byte they changed and
// lose nothing else, and the report names exactly what came back.
TEST_F(Document, UndoPutsBackEveryByteNotChangedSince)
{
    struct Case {
        const char *name;
        std::function<void(MapDocument &)> clear;
        std::vector<int> labyrinths; // those mapped
        std::optional<NoteList> list;
        bool farAndWide = false; // levels 5..10 explored too: the undo holds the labyrinths whole
    };
    const Case cases[] = {
        {"clear", [](MapDocument &d) { d.ClearMaps(); }, {3}, std::nullopt},
        {"clear all", [](MapDocument &d) { d.ClearAllMaps(); }, {3, 15}, std::nullopt},
        {"a list's X", [](MapDocument &d) { d.ClearNotes(NoteList::Traps); }, {3}, NoteList::Traps},
        {"clear far and wide", [](MapDocument &d) { d.ClearMaps(); }, {3}, std::nullopt, true},
        {"clear all far and wide", [](MapDocument &d) { d.ClearAllMaps(); }, {3, 15}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        doc = NewDocument();
        doc->AddObserver(&reports);
        doc->SelectLabyrinth(2); // labyrinth 3
        Seed([&](MapModel &m) {
            ClearAllMaps(m); // every mark 'n', as after a first clear
            for (int lab : c.labyrinths) {
                MapAround(m, lab);
                for (int level = 5; c.farAndWide && level <= 10; ++level)
                    for (int y = 1; y <= MapSize(lab); ++y)
                        for (int x = 1; x <= MapSize(lab); ++x)
                            m.CellAt(x, y, level, lab)->Explored = 1;
            }
        });
        auto before = std::make_unique<MapModel>(M());
        c.clear(*doc);
        ASSERT_TRUE(doc->canUndo());
        auto cleared = std::make_unique<MapModel>(M());

        // Between the clear and the undo: the scan of the player standing
        // still (a trap on the page, the west a wall), a hand edit of a cell
        // that held data and a list slot written anew.
        ScanAt(*doc, 3, 13, 10, {1, 1, 0, 1, 1, mark::Trap});
        Write([](MapModel &m) {
            m.CellAt(9, 9, 1, 3)->North = sideDoor2;
            m.LevelNotes[2][4].Traps[1].assign(NoteEntry(4, 8, 8));
        });
        auto since = std::make_unique<MapModel>(M());

        const auto undo = Expect(ChangeCause::Undo, [&] { doc->Undo(); });
        ASSERT_TRUE(undo);
        EXPECT_FALSE(doc->canUndo());
        EXPECT_EQ(undo->list, c.list);
        EXPECT_EQ(undo->labyrinth, c.labyrinths.size() == 1 ? 3 : 0);
        ExpectEveryByteAccountedFor(*cleared, *before, *since, M());

        // The cells next to the player are as mapped, the edited one keeps its door.
        EXPECT_EQ(std::memcmp(M().CellAt(13, 9, 0, 3), before->CellAt(13, 9, 0, 3), sizeof(TMapCell)), 0);
        EXPECT_EQ(std::memcmp(M().CellAt(14, 10, 0, 3), before->CellAt(14, 10, 0, 3), sizeof(TMapCell)), 0);
        const TMapCell edited = *M().CellAt(9, 9, 1, 3);
        EXPECT_EQ(edited.North, sideDoor2);
        EXPECT_EQ(edited.Explored, 1);
        EXPECT_EQ(edited.Mark, mark::Flag);
        EXPECT_EQ(std::string(M().LevelNotes[2][4].Traps[1].view()), NoteEntry(4, 8, 8));

        EXPECT_FALSE(Expect(ChangeCause::Undo, [&] { doc->Undo(); })) << "undone already";
    }
}

// A recovery answered after scans: every recovered byte the scans did not
// write comes back, every byte they wrote stays.
TEST_F(Document, RecoveryAfterAScanKeepsWhatTheScanWrote)
{
    auto files = std::make_unique<MapModel>(M());
    auto recovered = std::make_unique<MapModel>(M());
    // The walk Right, Right, Down from (1,1) with a trap at (2,1).
    MapModel &r = *recovered;
    *r.CellAt(1, 1, 0, 3) = {0, 0, 0, 1, 1, mark::Nothing};
    *r.CellAt(2, 1, 0, 3) = {0, 0, 1, 1, 1, mark::Trap};
    *r.CellAt(3, 1, 0, 3) = {0, 1, 1, 0, 1, mark::Nothing};
    *r.CellAt(3, 2, 0, 3) = {1, 0, 0, 0, 1, mark::Nothing};
    r.LevelNotes[2][0].Traps[0].assign(NoteEntry(0, 2, 1));
    r.LevelNotes[2][0].Exits[0].assign(NoteEntry(0, 3, 2));

    RecoveredChanges changes;
    for (const MapPlace &p : CellsThatDiffer(*files, r)) {
        changes.cells.push_back({p, *r.CellAt(p)});
        changes.fileCells.push_back({p, *files->CellAt(p)});
    }
    for (const NoteSlotRef &s : SlotsThatDiffer(*files, r)) {
        changes.noteSlots.push_back({s, NoteSlotBytes(r, s)});
        changes.fileSlots.push_back({s, NoteSlotBytes(*files, s)});
    }

    // While the question waits the page shows (1,1): its cell and (2,1)'s
    // west side are written; an exit the page lists fills the recovered slot.
    ScanAt(*doc, 3, 1, 1, {0, 0, 0, 1, 1, mark::Exit});
    Write([](MapModel &m) { m.LevelNotes[2][0].Exits[0].assign(NoteEntry(0, 1, 1)); },
          ChangeCause::ScanStill);
    auto since = std::make_unique<MapModel>(M());

    const auto applied = Expect(ChangeCause::Recovery, [&] { doc->ApplyRecovered(BytesOver(changes)); });
    ASSERT_TRUE(applied);
    ExpectEveryByteAccountedFor(*files, r, *since, M());
    EXPECT_EQ(std::memcmp(M().CellAt(2, 1, 0, 3), r.CellAt(2, 1, 0, 3), sizeof(TMapCell)), 0);
    EXPECT_EQ(M().CellAt(1, 1, 0, 3)->Mark, mark::Exit);
    EXPECT_EQ(DisplayText(M(), NoteList::Traps, 3), "L-0(2x1); ");
    EXPECT_EQ(DisplayText(M(), NoteList::Exits, 3), "L-0(1x1); ");
}

// One scan of a walk: the page's cell written with its neighbours' facing
// sides, as the scanner writes it, joining the document's walk.
void WalkScan(MapDocument &doc, int lab, int x, int y, TMapCell page, bool disagreement = false,
              int level = 0)
{
    MapEdit edit = doc.BeginEdit();
    *edit.Cell(x, y, level, lab) = page;
    if (TMapCell *n = edit.Cell(x, y - 1, level, lab))
        n->South = page.North;
    if (TMapCell *s = edit.Cell(x, y + 1, level, lab))
        s->North = page.South;
    if (TMapCell *w = edit.Cell(x - 1, y, level, lab))
        w->East = page.West;
    if (TMapCell *e = edit.Cell(x + 1, y, level, lab))
        e->West = page.East;
    edit.SetPlayer(level, x, y);
    ScanReading reading;
    reading.level = level;
    reading.x = x;
    reading.y = y;
    reading.sides = {page.North, page.South, page.West, page.East};
    reading.mark = page.Mark;
    doc.CommitScan(edit, &reading, true, disagreement);
}

// What a disputed walk wrote goes back whole, into the labyrinth it was
// written to, by "Отменить" or by choosing another labyrinth: from before
// the disagreement too, a byte two scans changed in turn back to what it
// was before the first, a byte changed since by a hand edit kept. A walk
// that jumped away starts anew: what came before the jump stays.
TEST_F(Document, TheWholeWalkGoesBackIntoTheLabyrinthWrittenTo)
{
    enum class Answer { Undo, OtherLabyrinth };
    for (const Answer answer : {Answer::Undo, Answer::OtherLabyrinth}) {
        SCOPED_TRACE(answer == Answer::Undo ? "Отменить" : "another labyrinth chosen");
        doc = NewDocument();
        doc->AddObserver(&reports);
        doc->SelectLabyrinth(2);
        Seed([](MapModel &m) {
            MapAround(m, 3);
            MapAround(m, 4);
        });
        WalkScan(*doc, 3, 20, 20, {1, 1, 1, 1, 1, mark::Nothing}); // before the jump
        auto mapped = std::make_unique<MapModel>(M());
        WalkScan(*doc, 3, 13, 10, {0, 1, 1, 1, 1, mark::Nothing}); // jumped here: the walk begins
        WalkScan(*doc, 3, 14, 10, {0, 0, 1, 1, 1, mark::Nothing}, true);
        WalkScan(*doc, 3, 13, 10, {0, 0, 0, 0, 1, mark::Nothing}); // the same bytes again, other values
        WalkScan(*doc, 3, 13, 9, {0, 0, 0, 0, 1, mark::Nothing});
        ASSERT_TRUE(doc->watchingScans());
        Write([](MapModel &m) { m.CellAt(14, 10, 0, 3)->North = sideDoor3; }); // a hand edit since
        auto other = std::make_unique<MapModel>(M());

        std::optional<MapDocument::TakeBack> taken;
        const auto undo = Expect(ChangeCause::Undo, [&] {
            if (answer == Answer::Undo)
                taken = doc->TakeBackWalk();
            else {
                doc->SelectLabyrinth(3);
                taken = doc->takenBackAtSelection();
            }
        });
        ASSERT_TRUE(undo);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->labyrinth, 3);
        EXPECT_FALSE(taken->forgotten);
        EXPECT_FALSE(doc->watchingScans());
        EXPECT_EQ(M().CellAt(14, 10, 0, 3)->North, sideDoor3);
        auto edited = std::make_unique<MapModel>(*mapped);
        edited->CellAt(14, 10, 0, 3)->North = sideDoor3;
        EXPECT_EQ(CellsThatDiffer(*edited, M()), std::vector<MapPlace>{});
        // The labyrinth chosen instead is as it was.
        for (const MapPlace &p : CellsThatDiffer(*other, M()))
            EXPECT_EQ(p.labyrinth, 3) << "labyrinth " << p.labyrinth;
    }
}

// A walk keeps the earlier bytes of at most Walk::MaxCells cells: past that
// the oldest are forgotten, stay as the walk wrote them, and the take-back
// says so; the newer ones go back.
TEST_F(Document, AVeryLongWalkForgetsItsOldestCells)
{
    doc->SelectLabyrinth(13); // labyrinth 14, 100 x 100
    // Every cell of level 0, then down the stairs and on over level 1.
    std::vector<MapPlace> snake;
    for (int level = 0; level <= 1; ++level)
        for (int row = 1; row <= (level == 0 ? 100 : 3); ++row)
            for (int i = 1; i <= 100; ++i) {
                const int y = level == 0 ? row : 101 - row;
                snake.push_back({14, level, row % 2 == 1 ? i : 101 - i, y});
            }
    for (const MapPlace &p : snake)
        WalkScan(*doc, 14, p.x, p.y, {0, 0, 0, 0, 1, mark::Nothing}, false, p.level);
    ASSERT_EQ(doc->walk().readings().size(), Walk::MaxReadings);
    EXPECT_TRUE(doc->walk().forgotten());
    const MapDocument::TakeBack taken = doc->TakeBackWalk();
    EXPECT_TRUE(taken.forgotten);
    EXPECT_EQ(taken.cells, int(Walk::MaxCells));
    EXPECT_EQ(M().CellAt(snake.front())->Explored, 1);
    EXPECT_EQ(M().CellAt(snake.back())->Explored, 0);
}

// A labyrinth chosen by mistake and left again with no move in between gets
// back what the still scans wrote into it, without asking; after a move it
// keeps what the walk wrote.
TEST_F(Document, StillScansGoBackWhenTheChoiceIsChangedAgain)
{
    for (const bool moveBetween : {false, true}) {
        SCOPED_TRACE(moveBetween ? "a move between" : "no move between");
        doc = std::make_unique<MapDocument>(std::make_unique<MapFolder>(dir.path));
        doc->SelectLabyrinth(0);
        WalkScan(*doc, 1, 5, 5, {1, 0, 0, 0, 1, mark::Nothing});
        auto before = std::make_unique<MapModel>(M());
        doc->SelectLabyrinth(1); // by mistake
        MapEdit edit = doc->BeginEdit();
        *edit.Cell(5, 5, 0, 2) = {1, 0, 0, 0, 1, mark::Nothing};
        edit.Cell(5, 4, 0, 2)->South = sideOpen;
        ScanReading still;
        still.x = still.y = 5;
        doc->CommitScan(edit, &still, false, false);
        if (moveBetween)
            WalkScan(*doc, 2, 5, 4, {0, 1, 0, 0, 1, mark::Nothing});
        auto written = std::make_unique<MapModel>(M());
        doc->SelectLabyrinth(0); // back
        EXPECT_EQ(CellsThatDiffer(moveBetween ? *written : *before, M()), std::vector<MapPlace>{});
        EXPECT_EQ(doc->takenBackAtSelection().has_value(), !moveBetween);
    }
}

// The undo of a clear: a clear that changes nothing ("X" on a list already
// empty, a labyrinth already clear) leaves the pending undo as it was, and a
// labyrinth whose only cell is on the deepest level is not clear.
TEST_F(Document, AClearThatChangesNothingKeepsTheUndo)
{
    struct Case {
        const char *name;
        std::function<void(MapModel &)> fill;
        std::function<void(MapDocument &)> second; // after "Очистить карту"
    };
    const Case cases[] = {
        {"X on an emptied list", [](MapModel &m) { MapAround(m, 3); },
         [](MapDocument &d) { d.ClearNotes(NoteList::Traps); }},
        {"a second clear", [](MapModel &m) { MapAround(m, 3); }, [](MapDocument &d) { d.ClearMaps(); }},
        {"a cell on level 16 only",
         [](MapModel &m) {
             ::ClearMaps(m, 3); // every other cell as a clear leaves it
             *m.CellAt(30, 30, MaxLevel, 3) = {1, 0, 0, 0, 1, mark::Exit};
         },
         [](MapDocument &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        doc = NewDocument();
        doc->SelectLabyrinth(2);
        Seed(c.fill);
        auto filled = std::make_unique<MapModel>(M());
        doc->ClearMaps();
        ASSERT_TRUE(doc->canUndo());
        EXPECT_NE(CellsThatDiffer(*filled, M()), std::vector<MapPlace>{});
        c.second(*doc);
        ASSERT_TRUE(doc->canUndo());
        doc->Undo();
        EXPECT_EQ(CellsThatDiffer(*filled, M()), std::vector<MapPlace>{});
        for (NoteList list : AllNoteLists)
            EXPECT_EQ(DisplayText(M(), list, 3), DisplayText(*filled, list, 3));
    }
}

// A merge of several maps as one undoable step: the undo puts back what the
// merge wrote over, except what changed since, and a merge that changes
// nothing adds no command.
TEST_F(Document, UndoOfAnUndoableMergeRestoresWhatWasNotChangedSince)
{
    auto first = std::make_unique<MapModel>();
    auto second = std::make_unique<MapModel>();
    for (auto [model, x] : {std::pair{first.get(), 2}, std::pair{second.get(), 3}}) {
        TMapCell &c = *model->CellAt(x, 4, 0, 3);
        c.Explored = 1;
        c.North = sideWall;
        c.Mark = mark::Loot;
    }
    second->CellAt(5, 5, 2, 15)->Explored = 1;
    const auto before = std::make_unique<MapModel>(M());
    const auto merged = Expect(ChangeCause::Merge, [&] {
        doc->MergeUndoable([&](const std::function<void(const MapModel &)> &take) {
            take(*first);
            take(*second);
        });
    });
    ASSERT_TRUE(merged);
    ASSERT_TRUE(doc->canUndo());
    EXPECT_EQ(M().CellAt(3, 4, 0, 3)->Explored, 1) << "the second map counts too";

    Write([](MapModel &m) { m.CellAt(2, 4, 0, 3)->Mark = mark::Trap; }); // changed since the merge: stays
    ASSERT_TRUE(Expect(ChangeCause::Undo, [&] { doc->Undo(); }));
    EXPECT_EQ(CellsThatDiffer(*before, M()), (std::vector<MapPlace>{{3, 0, 2, 4}}));

    EXPECT_FALSE(Expect(ChangeCause::Merge,
                        [&] { doc->MergeUndoable([](const std::function<void(const MapModel &)> &) {}); }));
    EXPECT_FALSE(doc->canUndo());

    // A merge over a whole labyrinth names it whole, as a clear does.
    auto wide = std::make_unique<MapModel>();
    for (int level = 0; level <= MaxLevel; ++level)
        for (int x = 1; x <= 30; ++x)
            for (int y = 1; y <= 30; ++y)
                wide->CellAt(x, y, level, 1)->Explored = 1;
    const auto whole = Expect(ChangeCause::Merge, [&] { doc->Merge(*wide); });
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->wholeLabyrinths, std::vector<int>{1});
    EXPECT_TRUE(whole->cells.empty());
    EXPECT_EQ(whole->labyrinth, 1);
}

// How long a change can be undone (a save keeps the stack, a load empties
// it), and what the observers hear.
TEST_F(Document, AChangeCanBeUndoneUntilTheNextLoad)
{
    auto mapping = [](int lab) {
        return [lab](MapModel &m) {
            m.CellAt(4, 4, 0, lab)->Explored = 1;
            m.LevelNotes[lab - 1][0].Flags[0].assign(NoteEntry(0, 4, 4));
        };
    };
    auto mapped = [&](int lab) { Write(mapping(lab)); };
    EXPECT_FALSE(doc->canUndo());
    doc->ClearMaps(); // a fresh map's marks are byte 0: the clear changes them
    reports.undo.clear();

    struct Step {
        const char *what;
        std::function<void()> run;
        bool possible;
    };
    const Step steps[] = {
        {"a clear that changed something", [&] { mapped(3), doc->ClearMaps(); }, true},
        {"a clear that changes nothing keeps it", [&] { doc->ClearMaps(); }, true},
        {"clearing one list keeps it", [&] { doc->ClearNotes(NoteList::Traps); }, true},
        {"a save keeps it", [&] { EXPECT_TRUE(Succeeded(doc->Save())); }, true},
        {"clear all", [&] { mapped(7), doc->ClearAllMaps(); }, true},
        {"a load ends it", [&] { EXPECT_TRUE(Succeeded(doc->Load())); }, false},
        // No labyrinth selected: no selection leaves that, only a load set up so.
        {"a labyrinth without a grid clears nothing",
         [&] {
             store->loadPosition = true;
             Seed([&](MapModel &m) { mapping(3)(m), m.CurLabyrinth = 0; });
             store->loadPosition = false;
             doc->ClearMaps();
         },
         false},
        {"the next clear", [&] { doc->SelectLabyrinth(2), doc->ClearMaps(); }, true},
        {"its undo", [&] { doc->Undo(); }, false},
    };
    bool was = false;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        reports.undo.clear();
        s.run();
        EXPECT_EQ(doc->canUndo(), s.possible);
        if (s.possible != was) {
            EXPECT_EQ(reports.undo, std::vector<bool>{s.possible});
        }
        was = s.possible;
    }
}

TEST_F(Document, PositionAndSelectionAreReportedApartAndNeverModify)
{
    doc->SelectLabyrinth(14);
    doc->SetPlayer(7, 8, 9);
    doc->SetPlayer(7, 8, 9); // the same cell: no report
    doc->Edit(ChangeCause::ScanStill, [](MapEdit &edit) { edit.SetPageLevel(7); });
    std::vector<PositionKind> kinds;
    for (const PositionChange &p : reports.positions)
        kinds.push_back(p.kind);
    EXPECT_EQ(kinds, (std::vector<PositionKind>{PositionKind::Labyrinth, PositionKind::Player,
                                                PositionKind::PageLevel}));
    EXPECT_EQ(reports.positions[1].place, (MapPlace{15, 7, 8, 9}));
    EXPECT_EQ(reports.positions.back().place, (MapPlace{15, 7, 0, 0}));
    EXPECT_TRUE(reports.changes.empty());
    EXPECT_FALSE(doc->isModified());
}

TEST_F(Document, SavingAndLoadingClearTheModifiedFlag)
{
    Aim(0, 1, 1);
    doc->ApplyMenuItem(MenuItem::N4Flag, Target());
    EXPECT_TRUE(doc->isModified());
    EXPECT_TRUE(Succeeded(doc->Save()));
    EXPECT_FALSE(doc->isModified());
    EXPECT_EQ(fs::file_size(dir.path / "map.crd"), sizeof(MapModel::LevelNotes));

    doc->ApplyMenuItem(MenuItem::N2Clear, Target());
    EXPECT_TRUE(doc->isModified());
    EXPECT_TRUE(Succeeded(doc->Load()));
    EXPECT_FALSE(doc->isModified());
    EXPECT_EQ(M().CellAt(1, 1, 0, 3)->Mark, mark::Flag); // the saved map is back

    // A save that fails leaves the map modified.
    doc->ApplyMenuItem(MenuItem::N2Clear, Target());
    auto lost = std::make_unique<MapDocument>(std::make_unique<MapFolder>(dir.path / "missing" / "folder"));
    lost->Edit(ChangeCause::HandEdit, [](MapEdit &edit) { edit.Cell(2, 2, 0, 1)->Explored = 1; });
    EXPECT_FALSE(lost->Save().ok());
    EXPECT_TRUE(lost->isModified());
}

TEST_F(Document, ObserversAreToldInOrderUntilRemoved)
{
    std::vector<std::string> order;
    Reports first, second;
    first.name = "first";
    second.name = "second";
    first.order = second.order = &order;
    doc->AddObserver(&first);
    doc->AddObserver(&second);
    doc->AddObserver(&first); // once only
    Aim(0, 2, 2);
    doc->ApplyMenuItem(MenuItem::N3Trap, Target());
    doc->RemoveObserver(&first);
    doc->ApplyMenuItem(MenuItem::N4Flag, Target());
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "second"}));
}

// An edit keeps the first bytes of a cell, also when the whole labyrinth is
// kept after the cell was written.
TEST(MapEditTest, KeepsTheBytesFromBeforeTheFirstWrite)
{
    MapDocument doc(std::make_unique<MapFolder>(fs::path(".")));
    MapEdit edit = doc.BeginEdit();
    edit.Cell(3, 4, 0, 1)->Mark = mark::Exit;
    edit.Cell(3, 4, 0, 1)->Mark = mark::Nothing; // not its first byte, which was 0
    edit.Cell(5, 5, 2, 1)->Explored = 1;
    edit.Cell(5, 5, 2, 1)->Explored = 0; // back to its first bytes
    edit.KeepLabyrinth(1);
    edit.Cell(6, 6, 6, 1)->North = sideOpen; // within the labyrinth kept
    EXPECT_EQ(edit.ChangedCells(), (std::vector<MapPlace>{{1, 0, 3, 4}, {1, 6, 6, 6}}));
    EXPECT_EQ(edit.Cell(31, 1, 0, 1), nullptr);
    doc.Commit(edit, ChangeCause::HandEdit);
}

} // namespace
