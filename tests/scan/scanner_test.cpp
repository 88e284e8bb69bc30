// The page scanner: line split, line search, every stage of a scan, the sound
// rule, the notes renewal, the statistics and the golden pages.

#include "model/cp1251.h"
#include "model/mapdocument.h"
#include "model/notes.h"
#include "model/selection.h"
#include "model/viewstate.h"
#include "scan/recordingsound.h"
#include "scan/scanner.h"
#include "storage/mapfolder.h"
#include "support/mapdiff.h"
#include "support/mapresult.h"
#include "support/seededstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace
{

using Lines = std::vector<std::string>;
using Place = std::tuple<int, int, int>; // x, y, level

// ---- Markup builders. Texts are written in UTF-8 here and converted to the
// page's Windows-1251 bytes.

std::string Cp(const std::string &utf8)
{
    return Utf8ToCp1251(utf8);
}

// The argument lands straight after "<B>", so a case such as "L-3 (12,5)" yields the "<B>L-" that
// the level is read from, while "Lab 4 (2,3)" yields a title without it. The whole line goes
// through Cp because some cases carry Cyrillic text inside the title.
std::string Title(const std::string &inner)
{
    return Cp("<DIV id=title name=\"title\"><B>" + inner + "</B></DIV>");
}

// Formats without any range check, so tests can ask for places the map cannot hold: (17, 13, 6)
// becomes "L-17 (13,6)". Note the order, level first and then x and y, whereas At takes the level
// last.
std::string Title(int level, int x, int y)
{
    return Title("L-" + std::to_string(level) + " (" + std::to_string(x) + "," + std::to_string(y) + ")");
}

// The caller supplies the percent sign, "12%" rather than 12. The marker word is Cyrillic, so the
// line must be converted as a whole or the scanner would not recognise it.
std::string Hru(const std::string &value)
{
    return Cp("<DIV id=hru name=\"hru\">измотанность: " + value + "</DIV>");
}

// The content is inserted as it is, so Cyrillic text has to go through Cp first. Empty content
// still makes a block that is present on the page: its side reads as a wall and is handed to the
// neighbour, unlike a block left out altogether, which leaves both cells alone.
std::string Block(int n, const std::string &content)
{
    const std::string id = "d" + std::to_string(n);
    return "<DIV id=" + id + " name=\"" + id + "\">" + content + "</DIV>";
}

std::string Pic(const std::string &name)
{
    return "<IMG src=\"http://img.example/labirint/" + name + "\" border=0>";
}

// The click handler belongs to what identifies a monster: the object table has another image whose
// handler calls goTo, and that one is expected to leave the cell empty.
const std::string Mob = "<IMG onclick=\"javascript: oIm('5301')\" src=\"mob_17.gif\">";
// Converted once here, so it can be joined directly with Pic, which is plain ASCII, but must not
// be passed through Cp a second time. The same words left in UTF-8 are expected to find no loot.
const std::string Loot = Cp("<B>Вещи тут:</B>");

// Lines 0 and 1 are never searched: every page starts with two head lines.
std::string Page(const Lines &lines)
{
    // These two lines take indexes 0 and 1, so the first entry of `lines` gets index 2, where the
    // search begins. A single entry is therefore enough for a page the scanner accepts.
    std::string page = "<TABLE>\r\n<TBODY>\r\n";
    for (const std::string &line : lines)
        page += line + "\r\n";
    // The break after the last entry does not open another line, so that entry is also the last
    // line of the split page.
    return page;
}

// A cell with the four blocks, each with the given content, and more lines.
std::string Cell(int level, int x, int y, const std::string &n = "", const std::string &s = "",
                 const std::string &w = "", const std::string &e = "", const Lines &objects = {})
{
    // The sides are passed as north, south, west, east, but the page numbers their blocks 1, 7, 3
    // and 5. The exhaustion is fixed at 12%, which is where the tests that use this builder get
    // their expected 12.
    Lines lines = {Title(level, x, y), Hru("12%"), Block(1, n), Block(7, s), Block(3, w), Block(5, e)};
    lines.insert(lines.end(), objects.begin(), objects.end());
    return Page(lines);
}

// Binary mode keeps CR and LF bytes as stored, which the pages with unusual line breaks depend on.
// A file that cannot be opened gives an empty string instead of an error, so callers have to check
// for that themselves.
std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Scan : public ::testing::Test
{
protected:
    // Scans go through a document; the test sets its map up as a load
    // leaves it (Seed).
    std::unique_ptr<MapDocument> document;
    SeededStore *store = nullptr;
    const MapModel *model = nullptr;
    // The level the window would show: it follows the pages' levels.
    std::unique_ptr<ViewState> view;
    Scanner scanner;
    RecordingSound sound;

    Scan() { Reset(); }
    void SetUp() override { document->SelectLabyrinth(0); }
    // The map as a load leaves it, `fill` writing over the map as it is.
    template <class F> void Seed(F &&fill) { LoadSeeded(*document, *store, fill); }
    // A hand edit between scans, written as `change` writes a copy of the map.
    template <class F> void Write(F &&change) { EditAsModel(*document, ChangeCause::HandEdit, change); }
    // The cell of the current labyrinth in a map being set up.
    static TMapCell &AtIn(MapModel &m, int x, int y, int level)
    {
        return *m.CellAt(x, y, level, m.CurLabyrinth);
    }

    // A fresh document with a map as new.
    void Reset()
    {
        view.reset();
        document = SeededDocument(store);
        model = &document->model();
        view = std::make_unique<ViewState>(*document);
    }

    ScanResult Run(const std::string &page, bool soundsOn = false)
    {
        scanner.SetPage(page);
        ScanResult r = scanner.ScanPage(*document, soundsOn);
        if (r.sound) // played as the scan driver plays it
            sound.PlaySoundAsync(*r.sound);
        return r;
    }

    const TMapCell &At(int x, int y, int level) const
    {
        return *model->CellAt(x, y, level, model->CurLabyrinth);
    }
    std::string List(NoteList list) const { return DisplayText(*model, list, model->CurLabyrinth); }

    // Every place of the current labyrinth whose cell differs from `before`.
    std::vector<Place> Changed(const MapModel &before) const
    {
        // Compares cells only; an empty result says nothing about the notes, which tests check
        // through List. Places come out level by level, whereas tuples sort by x, then y, then
        // level, so tests sort the result before comparing it with a list of more than one place.
        std::vector<Place> changed;
        const int lab = model->CurLabyrinth, n = MapSize(lab);
        for (int level = 0; level <= MaxLevel; ++level)
            for (int x = 1; x <= n; ++x)
                for (int y = 1; y <= n; ++y) {
                    const TMapCell &a = *model->CellAt(x, y, level, lab);
                    const TMapCell &b = *before.CellAt(x, y, level, lab);
                    // A comparison of raw bytes, so a cell counts as changed even when just its
                    // explored flag or its mark differs.
                    if (std::memcmp(&a, &b, sizeof a) != 0)
                        changed.emplace_back(x, y, level);
                }
        return changed;
    }
    // A full copy, independent of later scans. Take it after any preparation of the map, or that
    // preparation will show up as a change.
    std::unique_ptr<MapModel> Snapshot() const { return std::make_unique<MapModel>(*model); }
};

// ---- PageLines

TEST(PageLines, SplitsAtCrLfAndCrLfPairs)
{
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}}, // LF CR is two breaks
        {"a\r\r\n", {"a", ""}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {"\r\n\r\nx\r\n\r\n", {"", "", "x", ""}},
        {"\xC8\xE7\xEC\r\n\xFF", {"\xC8\xE7\xEC", "\xFF"}}, // bytes are kept as they are
        {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto &c : cases) {
        Scanner scanner;
        scanner.SetPage("old");
        scanner.SetPage(c.text);
        EXPECT_EQ(scanner.PageLines(), c.lines) << testing::PrintToString(c.text);
    }
}

// ---- FindLine

// The page whose lines are these (a final break adds no line).
std::string Joined(const Lines &lines)
{
    std::string page;
    for (const std::string &line : lines)
        page += line + "\n";
    return page;
}

TEST(FindLine, SearchesFromLineTwoToTheLast)
{
    const struct {
        Lines lines;
        std::string marker;
        bool found;
        int index;
    } cases[] = {
        {{"m", "m", "x"}, "m", false, 2},            // lines 0 and 1 are never searched
        {{"a", "b", "m"}, "m", true, 2},             // three lines: line 2 is searched
        {{"a", "b", "c", "d", "xmx"}, "m", true, 4}, // the last line counts
        {{"a", "b", "m1", "m2"}, "m", true, 2},      // the first match wins
        {{"a", "b", "c", "d"}, "m", false, 3},       // not found: index at the last line
        {{"a", "b", "MM"}, "m", false, 2},           // case-sensitive
        {{"a", "b", "", "abc"}, "bc", true, 3},
    };
    for (const auto &c : cases) {
        Scanner scanner;
        scanner.SetPage(Joined(c.lines));
        int index = -1;
        EXPECT_EQ(scanner.FindLine(c.marker, index), c.found) << testing::PrintToString(c.lines);
        EXPECT_EQ(index, c.index) << testing::PrintToString(c.lines);
    }
}

TEST(FindLine, FewerThanThreeLinesIsAnError)
{
    for (const Lines &lines : {Lines{}, Lines{"m"}, Lines{"m", "m"}}) {
        Scanner scanner;
        scanner.SetPage(Joined(lines));
        int index = 0;
        EXPECT_THROW(scanner.FindLine("m", index), ScanError);
    }
}

TEST_F(Scan, PageOfFewerThanThreeLinesEndsTheScanAtOnce)
{
    scanner = Scanner(ScanMemory{.Exhaustion = 7});
    for (const std::string &page : {std::string(), Title(2, 13, 5), Title(2, 13, 5) + "\r\n" + Hru("12%")}) {
        const auto before = Snapshot();
        const ScanResult r = Run(page, true);
        EXPECT_EQ(r.stop, ScanStop::TooFewLines);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(scanner.memory().Exhaustion, 7);
        EXPECT_EQ(scanner.memory().LastX, 0);
        EXPECT_FALSE(scanner.memory().SoundPending);
        EXPECT_TRUE(Changed(*before).empty());
    }
}

// ---- Exhaustion

TEST_F(Scan, ExhaustionIsTheDigitsUpToThePercentSign)
{
    const std::string prefix = "<DIV id=hru name=\"hru\">измотанность:";
    const struct {
        std::string line; // UTF-8
        ScanStop stop;
        int exhaustion;
    } cases[] = {
        {prefix + " 12%</DIV>", ScanStop::None, 12},
        {prefix + " 1 2 3%", ScanStop::None, 123},      // every digit is joined
        {prefix + " 12% (из 100)", ScanStop::None, 12}, // the first % ends the number
        {prefix + " 45</DIV>", ScanStop::None, 45},     // no %: the line's end does
        {prefix + "0%", ScanStop::None, 0},
        {prefix + " 007%", ScanStop::None, 7},
        {prefix + " 2147483647%", ScanStop::None, INT_MAX},
        {"38 " + prefix + " 3%", ScanStop::None, 3}, // digits before the marker do not count
        {prefix + " нет%", ScanStop::BadExhaustion, 70},
        {prefix + " %12", ScanStop::BadExhaustion, 70},
        {prefix, ScanStop::BadExhaustion, 70},
        {prefix + " 2147483648%", ScanStop::BadExhaustion, 70}, // does not fit 32 bits
        {prefix + " 99999999999999999999%", ScanStop::BadExhaustion, 70},
        {"измотанность: 5%", ScanStop::None, 70}, // not the exhaustion line
        {"<DIV id=hru name=\"hru\">Измотанность: 5%", ScanStop::None, 70},
        {"", ScanStop::None, 70},
    };
    for (const auto &c : cases) {
        Reset();
        scanner = Scanner();
        scanner = Scanner(ScanMemory{.Exhaustion = 70});
        const ScanResult r = Run(Page({Cp(c.line), Title(2, 13, 5)}));
        EXPECT_EQ(r.stop, c.stop) << c.line;
        EXPECT_EQ(scanner.memory().Exhaustion, c.exhaustion) << c.line;
        // A bad number ends the scan before the title is read.
        EXPECT_EQ(scanner.memory().LastX, c.stop == ScanStop::None ? 13 : 0) << c.line;
    }
}

// ---- Title: level and coordinates

TEST_F(Scan, TitleGivesLevelAndCoordinates)
{
    const struct {
        std::string inner; // the title's text after "<B>", UTF-8
        ScanStop stop;
        int level; // the level shown afterwards (0 before)
        int lastX, lastY;
        const char *coords; // Label5, nullptr when unchanged
    } cases[] = {
        {"L-3 (12,5)", ScanStop::None, 3, 12, 5, "12x5"},
        {"L-0 (1,1)", ScanStop::None, 0, 1, 1, "1x1"},
        {"L-16 (30,30)", ScanStop::None, 16, 30, 30, "30x30"},
        {"L-1 уровень 2 (4,6)", ScanStop::None, 12, 4, 6, "4x6"}, // digits up to "(" are joined
        {"Lab 4 (2,3)", ScanStop::None, 4, 2, 3, "2x3"},          // no "<B>L-": from the line's start
        {"L-3 ( 12,  5)", ScanStop::None, 3, 12, 5, "12x5"},      // leading blanks
        {"L-3 (+12,5)", ScanStop::None, 3, 12, 5, "12x5"},
        {"L-3 (3,4) (5,6)", ScanStop::None, 3, 3, 4, "3x4"},
        {"L-3 (12 ,5)", ScanStop::InvalidCoordinate, 3, 0, 5, nullptr}, // trailing blank
        {"L-3 (,5)", ScanStop::InvalidCoordinate, 3, 0, 5, nullptr},
        {"L-3 (1a,5)", ScanStop::InvalidCoordinate, 3, 0, 5, nullptr},
        {"L-3 (0x1F,5)", ScanStop::InvalidCoordinate, 3, 0, 5, nullptr},
        {"L-3 (- 1,5)", ScanStop::InvalidCoordinate, 3, 0, 5, nullptr},
        {"L-3 (\t12,5)", ScanStop::InvalidCoordinate, 3, 0, 5, nullptr}, // blanks only, no tabs
        {"L-3 (12,5", ScanStop::InvalidCoordinate, 3, 12, 0, nullptr},   // no ")"
        {"L-3 (12,5,6)", ScanStop::InvalidCoordinate, 3, 12, 0, nullptr},
        {"L-3 (12,)", ScanStop::InvalidCoordinate, 3, 12, 0, nullptr},
        // Both coordinates invalid count as (0, 0), the same as before, but
        // the level differs: a move, and the level is shown.
        {"L-3 (12)", ScanStop::InvalidCoordinate, 3, 0, 0, nullptr},
        {"L-3 Башня", ScanStop::InvalidCoordinate, 3, 0, 0, nullptr},
        {"L-3 (2147483648,5)", ScanStop::InvalidCoordinate, 3, 0, 5, nullptr}, // beyond 32 bits
        {"L-3 (99999999999999999999,5)", ScanStop::InvalidCoordinate, 3, 0, 5, nullptr},
        {"L-3 (0,5)", ScanStop::OutsideMap, 3, 0, 5, nullptr},
        {"L-3 (-3,5)", ScanStop::OutsideMap, 3, -3, 5, nullptr},
        {"L-3 (31,5)", ScanStop::OutsideMap, 3, 31, 5, nullptr},
        {"L-3 (5,31)", ScanStop::OutsideMap, 3, 5, 31, nullptr},
        {"L-3 (2147483647,5)", ScanStop::OutsideMap, 3, INT_MAX, 5, nullptr},
        {"L-3 (-2147483648,5)", ScanStop::OutsideMap, 3, INT_MIN, 5, nullptr},
        // A level above 16 has no storage: never taken over, the scan ends.
        {"L-17 (3,4)", ScanStop::LevelOutOfRange, 0, 3, 4, nullptr},
        {"L-4294967295 (3,4)", ScanStop::BadLevel, 0, 0, 0, nullptr}, // beyond 32 bits
        {"L- (3,4)", ScanStop::BadLevel, 0, 0, 0, nullptr},
        {"L-(3,4)", ScanStop::BadLevel, 0, 0, 0, nullptr},
    };
    for (const auto &c : cases) {
        Reset();
        document->SelectLabyrinth(0);
        scanner = Scanner();
        const auto before = Snapshot();
        const ScanResult r = Run(Page({Title(c.inner), Hru("1%"), Block(3, Pic("go_w_s.gif")), Mob}));
        EXPECT_EQ(r.stop, c.stop) << c.inner;
        EXPECT_EQ(r.ended, c.stop != ScanStop::None) << c.inner;
        EXPECT_EQ(view->level(), c.level) << c.inner;
        EXPECT_EQ(scanner.memory().LastX, c.lastX) << c.inner;
        EXPECT_EQ(scanner.memory().LastY, c.lastY) << c.inner;
        EXPECT_EQ(scanner.memory().Exhaustion, 1) << c.inner;
        if (c.coords) {
            EXPECT_EQ(r.coords, c.coords) << c.inner;
            EXPECT_EQ(model->CurX, c.lastX) << c.inner;
            EXPECT_EQ(model->CurY, c.lastY) << c.inner;
            EXPECT_EQ(At(c.lastX, c.lastY, c.level).Explored, 1) << c.inner;
        } else {
            // An ended scan writes nothing into the map.
            EXPECT_FALSE(r.coords) << c.inner;
            EXPECT_FALSE(r.moved) << c.inner;
            EXPECT_EQ(model->CurX, 0) << c.inner;
            EXPECT_TRUE(Changed(*before).empty()) << c.inner;
        }
    }
}

TEST_F(Scan, CoordinatesOutsideTheSmallGridFitAMediumOne)
{
    document->SelectLabyrinth(6); // labyrinth 7, 40 x 40
    const ScanResult r = Run(Cell(0, 31, 40));
    EXPECT_EQ(r.stop, ScanStop::None);
    EXPECT_EQ(r.coords, "31x40");
    EXPECT_EQ(model->CellAt(31, 40, 0, 7)->Explored, 1);
    EXPECT_EQ(Run(Cell(0, 41, 40)).stop, ScanStop::OutsideMap);
}

TEST_F(Scan, LabyrinthOutsideTheCatalogueWritesNothing)
{
    // No labyrinth at all, e.g. from a damaged settings file: no selection
    // gives that, only a load set up so.
    store->loadPosition = true;
    Seed([](MapModel &m) { m.CurLabyrinth = 0; });
    const ScanResult r = Run(Cell(2, 13, 5, "", "", Pic("go_w_s.gif"), "", {Pic("trap.gif")}), true);
    EXPECT_EQ(r.stop, ScanStop::OutsideMap);
    EXPECT_EQ(view->level(), 2);
    EXPECT_TRUE(scanner.memory().SoundPending);
    EXPECT_TRUE(sound.played.empty());
}

// A title level above 16 still counts as a move; the next valid title is
// taken over as usual.
TEST_F(Scan, LevelAboveSixteenIsNotTakenOver)
{
    ASSERT_EQ(Run(Cell(4, 13, 5)).stop, ScanStop::None);
    const auto before = Snapshot();
    const ScanResult r = Run(Cell(17, 13, 6), true);
    EXPECT_EQ(r.stop, ScanStop::LevelOutOfRange);
    EXPECT_EQ(view->level(), 4);
    EXPECT_EQ(scanner.memory().LastY, 6);
    EXPECT_TRUE(scanner.memory().SoundPending);
    EXPECT_FALSE(r.coords);
    EXPECT_TRUE(Changed(*before).empty());
    EXPECT_EQ(model->CurY, 5);

    Run(Cell(16, 13, 7));
    EXPECT_EQ(view->level(), 16);
    EXPECT_EQ(At(13, 7, 16).Explored, 1);
}

// ---- Move detection, following and repainting

TEST_F(Scan, FirstScanIsAMove)
{
    const ScanResult r = Run(Cell(2, 13, 5, "", "", Pic("go_w_s.gif")), true);
    EXPECT_EQ(r.stop, ScanStop::None);
    EXPECT_TRUE(scanner.memory().SoundPending); // the empty cell plays nothing
    EXPECT_EQ(view->level(), 2);
    EXPECT_EQ(r.coords, "13x5");
    EXPECT_TRUE(r.moved);
    EXPECT_EQ(model->CurX, 13);
    EXPECT_EQ(model->CurY, 5);
    EXPECT_EQ(scanner.memory().Exhaustion, 12);
    const TMapCell &cell = At(13, 5, 2);
    EXPECT_EQ(cell.West, sideOpen);
    EXPECT_EQ(cell.North + cell.South + cell.East, 0);
    EXPECT_EQ(cell.Explored, 1);
    EXPECT_EQ(cell.Mark, mark::Nothing);
    EXPECT_EQ(At(12, 5, 2).East, sideOpen);
}

TEST_F(Scan, ScanWithoutMoveUpdatesTheCellOnly)
{
    Run(Cell(2, 13, 5, "", "", Pic("go_w_s.gif")));
    const ScanResult r =
        Run(Cell(2, 13, 5, Pic("go_n_s.gif"), "", Pic("go_w_s.gif"), "", {Pic("flag.jpg")}), true);
    EXPECT_EQ(r.stop, ScanStop::None);
    EXPECT_FALSE(r.moved);
    EXPECT_EQ(r.coords, "13x5"); // the label is written on every scan that gets that far
    EXPECT_FALSE(scanner.memory().SoundPending);
    EXPECT_TRUE(sound.played.empty()); // no move, so no sound was due
    EXPECT_EQ(At(13, 5, 2).North, sideOpen);
    EXPECT_EQ(At(13, 5, 2).Mark, mark::Flag);
    EXPECT_EQ(List(NoteList::Flags), "L-2(13x5); ");
}

// Stairs put the player on the same coordinates of the next level, and the
// selector may show another level than the player's: every scan writes the
// level its page shows, and a level arrived at is shown.
TEST_F(Scan, EveryScanWritesTheLevelThePageShows)
{
    const std::string east = Pic("go_e_s.gif"), south = Pic("go_s_s.gif");
    const std::string down = Pic("go_d_s.gif"), up = Pic("go_u_s.gif");
    struct Step {
        std::string page;
        int select = -1; // choose this level in the selector before the scan
    };
    struct Expect {
        int x, y, level;
        char mark;
        std::uint8_t north, south, west, east, explored;
    };
    const struct {
        const char *name;
        std::vector<Step> steps;
        int curLevel, playerLevel, lastLevel;
        std::vector<Expect> cells;
        const char *transitions;
    } cases[] = {
        {"down the stairs and back up",
         {{Cell(0, 7, 1, "", "", "", east, {down})},
          {Cell(1, 7, 1, "", south, "", "", {up})},
          {Cell(0, 7, 1, "", "", "", east, {down})}},
         0,
         0,
         0,
         {{7, 1, 0, 'd', 0, 0, 0, sideOpen, 1},
          {8, 1, 0, 0, 0, 0, sideOpen, 0, 0},
          {7, 2, 0, 0, 0, 0, 0, 0, 0},
          {7, 1, 1, 'u', 0, sideOpen, 0, 0, 1},
          {7, 2, 1, 0, sideOpen, 0, 0, 0, 0},
          {8, 1, 1, 0, 0, 0, 0, 0, 0}},
         "L-0(7x1); "},
        {"down and standing on the level below",
         {{Cell(0, 7, 1, "", "", "", east, {down})},
          {Cell(1, 7, 1, "", south, "", "", {up})},
          {Cell(1, 7, 1, "", south, "", "", {up})}},
         1,
         1,
         1,
         {{7, 1, 0, 'd', 0, 0, 0, sideOpen, 1}, {7, 1, 1, 'u', 0, sideOpen, 0, 0, 1}},
         "L-0(7x1); "},
        {"another level chosen while standing stays on show and is not written",
         {{Cell(0, 4, 4, "", south)}, {Cell(0, 4, 4, "", south, "", east), 5}},
         5,
         0,
         0,
         {{4, 4, 0, 'n', 0, sideOpen, 0, sideOpen, 1},
          {4, 4, 5, 0, 0, 0, 0, 0, 0},
          {5, 4, 5, 0, 0, 0, 0, 0, 0}},
         ""},
        {"a move brings the player's level back on show",
         {{Cell(0, 4, 4, "", south)}, {Cell(0, 4, 5), 5}},
         0,
         0,
         0,
         {{4, 5, 0, 'n', sideOpen, 0, 0, 0, 1}, {4, 5, 5, 0, 0, 0, 0, 0, 0}},
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        document->SelectLabyrinth(0);
        scanner = Scanner();
        for (const Step &step : c.steps) {
            if (step.select >= 0)
                view->SelectLevel(step.select);
            Run(step.page);
        }
        EXPECT_EQ(view->level(), c.curLevel);
        EXPECT_EQ(model->PlayerLevel, c.playerLevel);
        EXPECT_EQ(scanner.memory().LastLevel, c.lastLevel);
        for (const Expect &e : c.cells) {
            SCOPED_TRACE(testing::Message() << "cell " << e.x << "," << e.y << " of level " << e.level);
            const TMapCell &cell = At(e.x, e.y, e.level);
            EXPECT_EQ(cell.Mark, e.mark);
            EXPECT_EQ(cell.North, e.north);
            EXPECT_EQ(cell.South, e.south);
            EXPECT_EQ(cell.West, e.west);
            EXPECT_EQ(cell.East, e.east);
            EXPECT_EQ(cell.Explored, e.explored);
        }
        EXPECT_EQ(List(NoteList::Transitions), c.transitions);
    }
}

// Arriving by stairs is a move: the level is shown, the sound is due and the
// grid follows, though the coordinates stayed.
TEST_F(Scan, ANewLevelOnTheSameCoordinatesIsAMove)
{
    Run(Cell(2, 13, 5), true);
    ScanMemory kept = scanner.memory(); // the sound was played
    kept.SoundPending = false;
    scanner = Scanner(kept);
    const ScanResult stairs = Run(Cell(3, 13, 5, Pic("go_n_s.gif")), true);
    EXPECT_TRUE(stairs.moved);
    EXPECT_TRUE(scanner.memory().SoundPending);
    EXPECT_EQ(view->level(), 3);
    EXPECT_EQ(model->PlayerLevel, 3);
    EXPECT_EQ(At(13, 5, 3).North, sideOpen);
    EXPECT_EQ(At(13, 5, 2).North, 0);

    // A level above 16 is a move too but is neither shown nor written.
    const ScanResult high = Run(Cell(17, 13, 5), true);
    EXPECT_EQ(high.stop, ScanStop::LevelOutOfRange);
    EXPECT_EQ(scanner.memory().LastLevel, 17);
    EXPECT_EQ(view->level(), 3);
    EXPECT_EQ(model->PlayerLevel, 3);
}

TEST_F(Scan, LevelAboveNineIsShown)
{
    Run(Cell(12, 3, 3));
    EXPECT_EQ(view->level(), 12);
}

// After a scan with an invalid coordinate the same cell counts as a move
// again (a sound is due), but the player's cell is unchanged: no following.
TEST_F(Scan, InvalidCoordinateMakesTheNextReadingAMove)
{
    Run(Cell(2, 13, 5));
    const auto before = Snapshot();
    const ScanResult bad = Run(Page({Title("L-2 (x,5)"), Hru("5%"), Block(1, Pic("go_n_s.gif"))}), true);
    EXPECT_EQ(bad.stop, ScanStop::InvalidCoordinate);
    EXPECT_EQ(scanner.memory().LastX, 0);
    EXPECT_EQ(scanner.memory().Exhaustion, 5);
    EXPECT_TRUE(scanner.memory().SoundPending);
    EXPECT_TRUE(Changed(*before).empty());
    ScanMemory kept = scanner.memory(); // the sound was played
    kept.SoundPending = false;
    scanner = Scanner(kept);

    const ScanResult again = Run(Cell(2, 13, 5), true);
    EXPECT_TRUE(scanner.memory().SoundPending);
    EXPECT_EQ(scanner.memory().LastX, 13);
    EXPECT_FALSE(again.moved);
}

TEST_F(Scan, NoTitleEndsAfterTheExhaustion)
{
    Run(Cell(2, 13, 5));
    const auto before = Snapshot();
    const ScanResult r =
        Run(Page({"<B>Город</B>", Hru("40%"), Block(1, Pic("go_n_s.gif")), Pic("trap.gif")}), true);
    EXPECT_EQ(r.stop, ScanStop::NoTitle);
    EXPECT_EQ(scanner.memory().Exhaustion, 40);
    EXPECT_EQ(scanner.memory().LastX, 13);
    EXPECT_FALSE(scanner.memory().SoundPending);
    EXPECT_FALSE(r.coords);
    EXPECT_TRUE(Changed(*before).empty());
}

// ---- Passages

struct SideCase {
    int block;           // dN of the block
    const char *picture; // its own picture
    // The side of the scanned cell that the block describes. These are pointers to members, so one
    // loop can check the four directions with `cell.*field`.
    std::uint8_t TMapCell::*field;
    // The side of the neighbour that is the same wall seen from across; it has to receive the same
    // value.
    std::uint8_t TMapCell::*facing;
    // Step from the scanned cell to that neighbour. y grows towards the south, so north is (0,
    // -1).
    int dx, dy;
};
const SideCase AllSides[] = {
    {1, "go_n_s.gif", &TMapCell::North, &TMapCell::South, 0, -1},
    {7, "go_s_s.gif", &TMapCell::South, &TMapCell::North, 0, 1},
    {3, "go_w_s.gif", &TMapCell::West, &TMapCell::East, -1, 0},
    {5, "go_e_s.gif", &TMapCell::East, &TMapCell::West, 1, 0},
};

TEST_F(Scan, EachBlockSetsItsSideAndTheFacingSide)
{
    for (const SideCase &side : AllSides) {
        Reset();
        document->SelectLabyrinth(0);
        scanner = Scanner();
        const auto before = Snapshot();
        Run(Page({Title(2, 13, 5), Block(side.block, Pic(side.picture))}));
        const TMapCell &cell = At(13, 5, 2);
        for (const SideCase &other : AllSides)
            EXPECT_EQ(int(cell.*other.field), &other == &side ? 1 : 0) << side.picture;
        const TMapCell &neighbour = At(13 + side.dx, 5 + side.dy, 2);
        EXPECT_EQ(neighbour.*side.facing, sideOpen) << side.picture;
        EXPECT_EQ(neighbour.Explored, 0);
        EXPECT_EQ(neighbour.Mark, 0); // never written: still byte 0
        // The cell and the one neighbour, nothing else.
        const std::vector<Place> changed = {{13, 5, 2}, {13 + side.dx, 5 + side.dy, 2}};
        std::vector<Place> got = Changed(*before);
        std::sort(got.begin(), got.end());
        std::vector<Place> want = changed;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << side.picture;
    }
}

TEST_F(Scan, PicturesOnABlockLineGiveTheSideCode)
{
    const struct {
        std::string content;
        std::uint8_t code;
    } cases[] = {
        {"", sideWall},
        {Pic("go_n_s.gif"), sideOpen},
        {Pic("go10_s.gif"), sideDoor10},
        {Pic("go5_s.gif"), sideDoor5},
        {Pic("go2_s.gif"), sideDoor2},
        {Pic("go4_s.gif"), sideDoor4},
        {Pic("go3_s.gif"), sideDoor3},
        {Pic("go6_s.gif"), sideDoor6},
        {Pic("go7_s.gif"), sideDoor7},
        {Pic("go_n_s.gif") + Pic("go3_s.gif"), sideDoor3}, // the later picture in the order wins
        {Pic("go3_s.gif") + Pic("go_n_s.gif"), sideDoor3}, // whatever the order on the line
        {Pic("go7_s.gif") + Pic("go10_s.gif"), sideDoor7},
        {Pic("go_s_s.gif"), sideWall}, // another side's own picture
        {Pic("GO_N_S.GIF"), sideWall},
        {Pic("go1_s.gif"), sideWall},
    };
    for (const auto &c : cases) {
        Reset();
        document->SelectLabyrinth(0);
        scanner = Scanner();
        Run(Cell(2, 13, 5, c.content));
        EXPECT_EQ(int(At(13, 5, 2).North), int(c.code)) << c.content;
        EXPECT_EQ(int(At(13, 4, 2).South), int(c.code)) << c.content;
    }
}

// A wall on the page keeps what the side held and still hands it on.
TEST_F(Scan, WallKeepsTheStoredSideAndHandsItOn)
{
    Seed([](MapModel &m) {
        AtIn(m, 13, 5, 2).North = sideDoor5;
        AtIn(m, 13, 4, 2) = {sideWall, sideOpen, sideOpen, sideWall, 1, mark::Trap}; // explored neighbour
    });
    Run(Cell(2, 13, 5));
    EXPECT_EQ(At(13, 5, 2).North, sideDoor5);
    const TMapCell &neighbour = At(13, 4, 2);
    EXPECT_EQ(neighbour.South, sideDoor5);
    EXPECT_EQ(neighbour.West, sideOpen);
    EXPECT_EQ(neighbour.Explored, 1);
    EXPECT_EQ(neighbour.Mark, mark::Trap);

    // A cell seen for the first time hands a wall to an open neighbour.
    Write([](MapModel &m) { AtIn(m, 5, 4, 2).South = sideOpen; });
    Run(Cell(2, 5, 5));
    EXPECT_EQ(At(5, 4, 2).South, sideWall);
}

TEST_F(Scan, MissingBlockKeepsTheSideAndGivesNothing)
{
    Seed([](MapModel &m) {
        AtIn(m, 13, 5, 2).North = sideDoor5;
        AtIn(m, 13, 4, 2).South = sideDoor7;
    });
    Run(Page({Title(2, 13, 5), Block(7, ""), Block(3, ""), Block(5, "")}));
    EXPECT_EQ(At(13, 5, 2).North, sideDoor5);
    EXPECT_EQ(At(13, 4, 2).South, sideDoor7);
}

TEST_F(Scan, BordersOfTheGridHaveNoNeighbour)
{
    const std::string open = Page({Title(0, 1, 1), Block(1, Pic("go_n_s.gif")), Block(7, Pic("go_s_s.gif")),
                                   Block(3, Pic("go_w_s.gif")), Block(5, Pic("go_e_s.gif"))});
    const struct {
        int labyrinth, x, y;
        std::vector<Place> changed; // sorted
    } cases[] = {
        {1, 1, 1, {{1, 1, 0}, {1, 2, 0}, {2, 1, 0}}},
        {1, 30, 30, {{29, 30, 0}, {30, 29, 0}, {30, 30, 0}}},
        {1, 1, 30, {{1, 29, 0}, {1, 30, 0}, {2, 30, 0}}},
        {7, 40, 1, {{39, 1, 0}, {40, 1, 0}, {40, 2, 0}}},
        {20, 100, 100, {{99, 100, 0}, {100, 99, 0}, {100, 100, 0}}},
        {14, 1, 100, {{1, 99, 0}, {1, 100, 0}, {2, 100, 0}}},
    };
    for (const auto &c : cases) {
        Reset();
        document->SelectLabyrinth(c.labyrinth - 1);
        scanner = Scanner();
        const auto before = Snapshot();
        std::string page = open;
        page.replace(page.find("(1,1)"), 5, "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")");
        ASSERT_EQ(Run(page).stop, ScanStop::None);
        std::vector<Place> got = Changed(*before);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.changed) << c.labyrinth << ": " << c.x << "," << c.y;
        const TMapCell &cell = At(c.x, c.y, 0);
        EXPECT_EQ(cell.North + cell.South + cell.West + cell.East, 4);
    }
}

// ---- Objects, marks, notes and sounds

TEST_F(Scan, ObjectsSetTheMarkTheNotesAndTheSound)
{
    const struct {
        const char *name;
        int level;
        Lines objects;
        char mark;
        const char *sound; // "" for none
        const char *exits, *transitions, *traps, *flags;
    } cases[] = {
        {"nothing", 1, {}, 'n', "", "", "", "", ""},
        {"trap", 1, {Pic("trap_fire.gif")}, 'L', "trap.wav", "", "", "L-1(4x6); ", ""},
        {"flag", 1, {Pic("flag.jpg")}, 'F', "flag.wav", "", "", "", "L-1(4x6); "},
        {"trap and flag",
         1,
         {Pic("trap.gif"), Pic("flag.jpg")},
         'F',
         "trap.wav",
         "",
         "",
         "L-1(4x6); ",
         "L-1(4x6); "},
        {"descent", 3, {Pic("go_d_s.gif")}, 'd', "down.wav", "", "L-3(4x6); ", "", ""},
        {"ascent", 3, {Pic("go_u_s.gif")}, 'u', "down.wav", "", "L-2(4x6); ", "", ""},
        {"ascent on level 0", 0, {Pic("go_u_s.gif")}, 'u', "down.wav", "", "", "", ""},
        {"descent on level 16", 16, {Pic("go_d_s.gif")}, 'd', "down.wav", "", "L-16(4x6); ", "", ""},
        {"exit", 0, {Pic("go_out_s.gif")}, 'E', "", "L-0(4x6); ", "", "", ""},
        {"exit after descent",
         9,
         {Pic("go_d_s.gif"), Pic("go_out_s.gif")},
         'E',
         "down.wav",
         "L-9(4x6); ",
         "L-9(4x6); ",
         "",
         ""},
        {"exit and loot", 0, {Pic("go_out_s.gif"), Loot}, 'r', "res.wav", "L-0(4x6); ", "", "", ""},
        {"monster", 2, {Mob}, 'M', "mob.wav", "", "", "", ""},
        {"monster and descent", 3, {Mob, Pic("go_d_s.gif")}, 'd', "down.wav", "", "L-3(4x6); ", "", ""},
        {"monster and trap", 2, {Pic("trap.gif"), Mob}, 'L', "trap.wav", "", "", "L-2(4x6); ", ""},
        {"loot", 2, {Loot + Cp(" золото 12")}, 'r', "res.wav", "", "", "", ""},
        {"loot and trap", 2, {Pic("trap.gif"), Loot}, 'r', "trap.wav", "", "", "L-2(4x6); ", ""},
        {"monster and loot", 2, {Mob, Loot}, 'r', "mob.wav", "", "", "", ""},
        {"chests 5 and 2",
         2,
         {Loot, Pic("unlock_5_s.gif"), Pic("unlock_2_s.gif")},
         '1',
         "chest.wav",
         "",
         "",
         "",
         ""},
        {"red chest", 2, {Loot + Pic("unlock_2_s.gif")}, '1', "chest.wav", "", "", "", ""},
        {"green chest", 2, {Loot, Pic("unlock_3_s.gif")}, '2', "chest.wav", "", "", "", ""},
        {"blue chest", 2, {Loot, Pic("unlock_4_s.gif")}, '3', "chest.wav", "", "", "", ""},
        {"white chest", 2, {Loot, Pic("unlock_5_s.gif")}, '4', "chest.wav", "", "", "", ""},
        {"white chest 10", 2, {Loot, Pic("unlock_10_s.gif")}, '4', "chest.wav", "", "", "", ""},
        {"iron chest", 2, {Loot, Pic("unlock_6_s.gif")}, '5', "chest.wav", "", "", "", ""},
        {"gold chest", 2, {Loot, Pic("unlock_7_s.gif")}, '6', "chest.wav", "", "", "", ""},
        {"gold and iron",
         2,
         {Loot, Pic("unlock_7_s.gif"), Pic("unlock_6_s.gif")},
         '5',
         "chest.wav",
         "",
         "",
         "",
         ""},
        {"chest 8 only", 2, {Loot, Pic("unlock_8_s.gif")}, 'n', "chest.wav", "", "", "", ""},
        {"chest 8 and 3",
         2,
         {Loot, Pic("unlock_8_s.gif"), Pic("unlock_3_s.gif")},
         '2',
         "chest.wav",
         "",
         "",
         "",
         ""},
        {"monster and chest 8", 2, {Mob, Loot + Pic("unlock_8_s.gif")}, 'M', "mob.wav", "", "", "", ""},
        {"trap and chest 8",
         2,
         {Pic("trap.gif"), Loot, Pic("unlock_8_s.gif")},
         'L',
         "trap.wav",
         "",
         "",
         "L-2(4x6); ",
         ""},
        {"chest without loot", 2, {Pic("unlock_2_s.gif")}, 'n', "", "", "", "", ""},
        {"loot marker in UTF-8", 2, {"<B>Вещи тут:</B>"}, 'n', "", "", "", "", ""},
        {"other click handler", 2, {"<IMG onclick=\"javascript: goTo(5)\">"}, 'n', "", "", "", "", ""},
    };
    for (const auto &c : cases) {
        Reset();
        document->SelectLabyrinth(0);
        scanner = Scanner();
        sound.played.clear();
        const ScanResult r = Run(Cell(c.level, 4, 6, "", "", "", "", c.objects), true);
        ASSERT_EQ(r.stop, ScanStop::None) << c.name;
        EXPECT_EQ(view->level(), c.level) << c.name;
        EXPECT_EQ(At(4, 6, c.level).Mark, c.mark) << c.name;
        EXPECT_EQ(r.sound.value_or(""), c.sound) << c.name;
        EXPECT_EQ(sound.played, std::string(c.sound).empty() ? Lines{} : Lines{c.sound}) << c.name;
        EXPECT_EQ(scanner.memory().SoundPending, std::string(c.sound).empty()) << c.name;
        EXPECT_EQ(List(NoteList::Exits), c.exits) << c.name;
        EXPECT_EQ(List(NoteList::Transitions), c.transitions) << c.name;
        EXPECT_EQ(List(NoteList::Traps), c.traps) << c.name;
        EXPECT_EQ(List(NoteList::Flags), c.flags) << c.name;
    }
}

// The stairs' other half on the level below or above, within 0..16 only.
TEST_F(Scan, StairsMarkTheirPartner)
{
    const struct {
        int level;
        std::string picture;
        std::vector<std::pair<int, char>> marks; // level, mark at (4, 6)
        std::vector<Place> changed;              // sorted
    } cases[] = {
        {3, "go_d_s.gif", {{3, 'd'}, {4, 'u'}}, {{4, 6, 3}, {4, 6, 4}}},
        {3, "go_u_s.gif", {{3, 'u'}, {2, 'd'}}, {{4, 6, 2}, {4, 6, 3}}},
        {0, "go_u_s.gif", {{0, 'u'}}, {{4, 6, 0}}},
        {16, "go_d_s.gif", {{16, 'd'}}, {{4, 6, 16}}},
        {0, "go_d_s.gif", {{0, 'd'}, {1, 'u'}}, {{4, 6, 0}, {4, 6, 1}}},
    };
    for (const auto &c : cases) {
        Reset();
        document->SelectLabyrinth(0);
        scanner = Scanner();
        const auto before = Snapshot();
        Run(Page({Title(c.level, 4, 6), Pic(c.picture)}));
        for (const auto &[level, m] : c.marks)
            EXPECT_EQ(At(4, 6, level).Mark, m) << c.picture << " on " << c.level;
        std::vector<Place> got = Changed(*before);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.changed) << c.picture << " on " << c.level;
    }
}

TEST_F(Scan, StairsSeenFromBothLevelsAreNotedOnce)
{
    // The descent is noted as "L-2(4x6); ". The ascent seen later from level 3 stands for the same
    // stairs and is written under the level above, as the same text, so it must not take a second
    // slot. The step in between moves the player off the cell and back.
    Run(Page({Title(2, 4, 6), Pic("go_d_s.gif")}));
    Run(Page({Title(3, 4, 7)}));
    Run(Page({Title(3, 4, 6), Pic("go_u_s.gif")}));
    EXPECT_EQ(List(NoteList::Transitions), "L-2(4x6); ");
    // Notes are indexed by labyrinth minus one, then by level, then by slot. The entry sits in the
    // record of level 2, the upper end, and the record of level 3 stays empty.
    EXPECT_EQ(model->LevelNotes[0][2].Transitions[0].view(), "L-2(4x6); ");
    EXPECT_TRUE(model->LevelNotes[0][3].Transitions[0].empty());
}

// ---- The sound rule

TEST_F(Scan, RaisedSoundWaitsForTheFirstFinding)
{
    Run(Cell(2, 10, 10), true); // an empty cell: the raise stays
    EXPECT_TRUE(scanner.memory().SoundPending);
    EXPECT_TRUE(sound.played.empty());
    Run(Cell(2, 10, 11), true); // moving again while raised: still one sound due
    EXPECT_TRUE(scanner.memory().SoundPending);

    const ScanResult monster = Run(Cell(2, 10, 11, "", "", "", "", {Mob}), true); // no move
    EXPECT_EQ(monster.sound, "mob.wav");
    EXPECT_FALSE(scanner.memory().SoundPending);
    const ScanResult again = Run(Cell(2, 10, 11, "", "", "", "", {Mob}), true);
    EXPECT_FALSE(again.sound);
    EXPECT_EQ(sound.played, Lines{"mob.wav"});
}

TEST_F(Scan, SoundsOffKeepsAnEarlierRaise)
{
    Run(Cell(2, 10, 10), true);
    const ScanResult r = Run(Cell(2, 10, 11, "", "", "", "", {Pic("flag.jpg")}), false);
    EXPECT_EQ(r.sound, "flag.wav");
    EXPECT_FALSE(scanner.memory().SoundPending);
    const ScanResult quiet = Run(Cell(2, 10, 12, "", "", "", "", {Pic("flag.jpg")}), false);
    EXPECT_FALSE(quiet.sound);
    EXPECT_FALSE(scanner.memory().SoundPending);
    EXPECT_EQ(sound.played, Lines{"flag.wav"});
}

// ---- Renewal of the cell's notes

TEST_F(Scan, NotedTrapMovesToTheLowestFreeSlot)
{
    const std::string e = NoteEntry(1, 4, 6);
    Seed([&](MapModel &m) {
        m.LevelNotes[0][1].Traps[1].assign("L-1(1x1); ");
        m.LevelNotes[0][1].Traps[2].assign(e);
    });
    const ScanResult r = Run(Cell(1, 4, 6, "", "", "", "", {Pic("trap.gif")}));
    EXPECT_EQ(model->LevelNotes[0][1].Traps[0].view(), e);
    EXPECT_EQ(model->LevelNotes[0][1].Traps[1].view(), "L-1(1x1); ");
    EXPECT_TRUE(model->LevelNotes[0][1].Traps[2].empty());
    EXPECT_EQ(List(NoteList::Traps), e + "L-1(1x1); ");
}

TEST_F(Scan, GoneObjectsLoseTheirNotes)
{
    const std::string e = NoteEntry(1, 4, 6);
    Seed([&](MapModel &m) {
        TLevelNotes &notes = m.LevelNotes[0][1];
        notes.Traps[0].assign(e);
        notes.Flags[1].assign(e);
        notes.Exits[2].assign(e);
        notes.Transitions[0].assign(e);
        notes.Traps[1].assign(NoteEntry(1, 4, 7));
        m.LevelNotes[1][1].Traps[0].assign(e); // another labyrinth keeps its notes
        AtIn(m, 4, 6, 1).Mark = mark::Trap;
    });
    const ScanResult r = Run(Cell(1, 4, 6));
    EXPECT_EQ(At(4, 6, 1).Mark, mark::Nothing);
    EXPECT_EQ(List(NoteList::Traps), NoteEntry(1, 4, 7));
    EXPECT_EQ(List(NoteList::Flags), "");
    EXPECT_EQ(List(NoteList::Exits), "");
    EXPECT_EQ(List(NoteList::Transitions), "");
    EXPECT_EQ(DisplayText(*model, NoteList::Traps, 2), e);
}

TEST_F(Scan, UnnotedCellChangesNoNotes)
{
    Seed([](MapModel &m) { m.LevelNotes[0][1].Traps[0].assign(NoteEntry(1, 4, 7)); });
    const ScanResult r = Run(Cell(1, 4, 6));
    EXPECT_EQ(List(NoteList::Traps), NoteEntry(1, 4, 7));
}

TEST_F(Scan, FullListsDropOrReplaceTheLastSlot)
{
    Seed([](MapModel &m) {
        TLevelNotes &full = m.LevelNotes[0][2];
        for (int i = 0; i < 10; ++i)
            full.Traps[i].assign(NoteEntry(2, 20 + i, 1));
        for (int i = 0; i < 3; ++i) {
            full.Flags[i].assign(NoteEntry(2, 20 + i, 2));
            full.Exits[i].assign(NoteEntry(2, 20 + i, 3));
            full.Transitions[i].assign(NoteEntry(2, 20 + i, 4));
        }
    });
    const TLevelNotes &notes = model->LevelNotes[0][2];
    const auto before = std::make_unique<TLevelNotes>(notes);
    Run(Cell(2, 4, 6, "", "", "", "", {Pic("trap.gif"), Pic("flag.jpg")}));
    EXPECT_EQ(At(4, 6, 2).Mark, mark::Flag); // the mark is set all the same
    Run(Cell(2, 4, 7, "", "", "", "", {Pic("go_out_s.gif")}));
    EXPECT_EQ(At(4, 7, 2).Mark, mark::Exit);
    EXPECT_EQ(std::memcmp(before.get(), &notes, sizeof notes), 0);

    Run(Cell(2, 4, 8, "", "", "", "", {Pic("go_d_s.gif")}));
    EXPECT_EQ(notes.Transitions[2].view(), NoteEntry(2, 4, 8));
    EXPECT_EQ(notes.Transitions[1].view(), NoteEntry(2, 21, 4));
}

// ---- Statistics

TEST(ExploredPercent, ShareOfTheWholeGrid)
{
    // The share is rounded down: in a grid of 900 cells, 8 explored give 0 and 9 give 1, and 9999
    // of 10000 give 99, so 100 appears only when the level is complete. Labyrinths 0 and 21 lie
    // outside the catalogue and have no percentage at all, which is not the same as 0.
    const struct {
        int labyrinth, explored;
        std::optional<int> percent;
    } cases[] = {
        {1, 0, 0},   {1, 8, 0},    {1, 9, 1},      {1, 900, 100},        {7, 1600, 100},        {7, 16, 1},
        {14, 99, 0}, {14, 100, 1}, {20, 9999, 99}, {0, 0, std::nullopt}, {21, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        auto model = std::make_unique<MapModel>();
        const int n = MapSize(c.labyrinth);
        // Fills level 5 one x at a time, with y running fastest: for n = 30, i = 31 is the cell
        // (2, 2). The rows for labyrinths outside the catalogue have 0 explored cells, so the loop
        // does not run and never divides by a size of 0.
        for (int i = 0; i < c.explored; ++i)
            model->CellAt(i / n + 1, i % n + 1, 5, c.labyrinth)->Explored =
                i % 2 ? 1 : 7; // any non-zero byte
        // Other levels and labyrinths of the class do not count.
        if (n) {
            model->CellAt(1, 1, 4, c.labyrinth)->Explored = 1;
            // The neighbouring labyrinth is the next one, except for 20, which is the last and has
            // to use 19.
            model->CellAt(1, 1, 5, c.labyrinth == 20 ? 19 : c.labyrinth + 1)->Explored = 1;
        }
        EXPECT_EQ(ExploredPercent(*model, c.labyrinth, 5), c.percent) << c.labyrinth << " " << c.explored;
    }
}

TEST(PercentCaption, NamesThePercentageOfTheCurrentLevel)
{
    auto model = std::make_unique<MapModel>();
    model->CurLabyrinth = 3;
    const int level = 2;
    for (int y = 1; y <= 18; ++y)
        model->CellAt(1, y, 2, 3)->Explored = 1;
    EXPECT_EQ(PercentCaption(*model, model->CurLabyrinth, level), "Процент открытия уровня: 2%");
    model->CurLabyrinth = 0;
    EXPECT_FALSE(PercentCaption(*model, model->CurLabyrinth, level));
}

// ---- Golden pages (Windows-1251 bytes as the browser layer hands them over)

struct Golden {
    const char *file;
    ScanStop stop;
    // Level, x and y are those of the map, not the scanner's last reading. They can part ways: a
    // page with an invalid coordinate or a place outside the grid still takes over level 2 but
    // leaves x and y at 0.
    int exhaustion, level, x, y; // state afterwards
    const char *coords;          // nullptr: unchanged
    const char *sound;           // "" for none
    char mark;                   // at (x, y, level) when the scan got there
    std::uint8_t sides[4];       // North, South, West, East
    const char *exits, *transitions, *traps, *flags;
};

// The expected state assumes a new map and scanner for each page, so an exhaustion of 0 means that
// none was read. In rows without coordinates the mark and the sides are placeholders, because the
// test skips those checks.
const Golden GoldenPages[] = {
    {"step_west_open", ScanStop::None, 12, 2, 13, 5, "13x5", "", 'n', {0, 0, 1, 0}, "", "", "", ""},
    {"doors_all_sides", ScanStop::None, 12, 0, 5, 5, "5x5", "", 'n', {6, 2, 3, 8}, "", "", "", ""},
    {"blocks_on_one_line", ScanStop::None, 12, 0, 5, 5, "5x5", "", 'n', {4, 0, 4, 0}, "", "", "", ""},
    {"no_blocks", ScanStop::None, 3, 0, 5, 5, "5x5", "", 'n', {0, 0, 0, 0}, "", "", "", ""},
    {"trap_and_flag",
     ScanStop::None,
     12,
     1,
     4,
     6,
     "4x6",
     "trap.wav",
     'F',
     {0, 0, 0, 0},
     "",
     "",
     "L-1(4x6); ",
     "L-1(4x6); "},
    {"exit_and_loot",
     ScanStop::None,
     12,
     0,
     7,
     3,
     "7x3",
     "res.wav",
     'r',
     {0, 0, 0, 0},
     "L-0(7x3); ",
     "",
     "",
     ""},
    {"monster_and_descent",
     ScanStop::None,
     12,
     3,
     8,
     9,
     "8x9",
     "down.wav",
     'd',
     {0, 0, 0, 0},
     "",
     "L-3(8x9); ",
     "",
     ""},
    {"ascent", ScanStop::None, 12, 3, 8, 9, "8x9", "down.wav", 'u', {0, 0, 0, 0}, "", "L-2(8x9); ", "", ""},
    {"ascent_level0", ScanStop::None, 12, 0, 8, 9, "8x9", "down.wav", 'u', {0, 0, 0, 0}, "", "", "", ""},
    {"descent_level16",
     ScanStop::None,
     12,
     16,
     8,
     9,
     "8x9",
     "down.wav",
     'd',
     {0, 0, 0, 0},
     "",
     "L-16(8x9); ",
     "",
     ""},
    {"monster", ScanStop::None, 12, 2, 10, 10, "10x10", "mob.wav", 'M', {0, 0, 0, 0}, "", "", "", ""},
    {"chests_5_and_2",
     ScanStop::None,
     12,
     2,
     10,
     11,
     "10x11",
     "chest.wav",
     '1',
     {0, 0, 0, 0},
     "",
     "",
     "",
     ""},
    {"chest_8_only", ScanStop::None, 12, 2, 10, 12, "10x12", "chest.wav", 'n', {0, 0, 0, 0}, "", "", "", ""},
    {"monster_loot_chest_8",
     ScanStop::None,
     12,
     2,
     10,
     13,
     "10x13",
     "mob.wav",
     'M',
     {0, 0, 0, 0},
     "",
     "",
     "",
     ""},
    {"title_on_last_line", ScanStop::None, 9, 2, 13, 5, "13x5", "", 'n', {0, 0, 0, 0}, "", "", "", ""},
    {"corner_first", ScanStop::None, 12, 0, 1, 1, "1x1", "", 'n', {1, 1, 1, 1}, "", "", "", ""},
    {"corner_last", ScanStop::None, 12, 0, 30, 30, "30x30", "", 'n', {1, 1, 1, 1}, "", "", "", ""},
    {"cr_breaks", ScanStop::None, 12, 2, 13, 5, "13x5", "", 'n', {0, 0, 1, 0}, "", "", "", ""},
    {"lf_breaks", ScanStop::None, 12, 2, 13, 5, "13x5", "", 'n', {0, 0, 1, 0}, "", "", "", ""},
    {"no_title", ScanStop::NoTitle, 40, 0, 0, 0, nullptr, "", 0, {}, "", "", "", ""},
    {"title_on_line_1", ScanStop::NoTitle, 55, 0, 0, 0, nullptr, "", 0, {}, "", "", "", ""},
    {"two_lines", ScanStop::TooFewLines, 0, 0, 0, 0, nullptr, "", 0, {}, "", "", "", ""},
    {"exhaustion_without_digits", ScanStop::BadExhaustion, 0, 0, 0, 0, nullptr, "", 0, {}, "", "", "", ""},
    {"invalid_coordinate", ScanStop::InvalidCoordinate, 20, 2, 0, 0, nullptr, "", 0, {}, "", "", "", ""},
    {"level_17", ScanStop::LevelOutOfRange, 12, 0, 0, 0, nullptr, "", 0, {}, "", "", "", ""},
    {"outside_map", ScanStop::OutsideMap, 12, 2, 0, 0, nullptr, "", 0, {}, "", "", "", ""},
};

TEST_F(Scan, GoldenPages)
{
    for (const Golden &g : GoldenPages) {
        Reset();
        document->SelectLabyrinth(0);
        scanner = Scanner();
        sound.played.clear();
        const std::string bytes =
            ReadFile(std::filesystem::path(TROP_SCAN_DATA) / (std::string(g.file) + ".html"));
        ASSERT_FALSE(bytes.empty()) << g.file;
        const auto before = Snapshot();
        const ScanResult r = Run(bytes, true);
        EXPECT_EQ(r.stop, g.stop) << g.file;
        EXPECT_EQ(scanner.memory().Exhaustion, g.exhaustion) << g.file;
        EXPECT_EQ(view->level(), g.level) << g.file;
        EXPECT_EQ(model->CurX, g.x) << g.file;
        EXPECT_EQ(model->CurY, g.y) << g.file;
        EXPECT_EQ(r.sound.value_or(""), g.sound) << g.file;
        EXPECT_EQ(List(NoteList::Exits), g.exits) << g.file;
        EXPECT_EQ(List(NoteList::Transitions), g.transitions) << g.file;
        EXPECT_EQ(List(NoteList::Traps), g.traps) << g.file;
        EXPECT_EQ(List(NoteList::Flags), g.flags) << g.file;
        if (!g.coords) {
            EXPECT_FALSE(r.coords) << g.file;
            EXPECT_TRUE(Changed(*before).empty()) << g.file;
            continue;
        }
        EXPECT_EQ(r.coords, g.coords) << g.file;
        const TMapCell &cell = At(g.x, g.y, g.level);
        EXPECT_EQ(cell.Mark, g.mark) << g.file;
        EXPECT_EQ(cell.Explored, 1) << g.file;
        const std::uint8_t sides[4] = {cell.North, cell.South, cell.West, cell.East};
        EXPECT_TRUE(std::equal(std::begin(sides), std::end(sides), std::begin(g.sides))) << g.file;
    }
}

// The scanner reads the bytes as Windows-1251: the same page in UTF-8 misses
// the exhaustion and loot markers.
TEST_F(Scan, MarkersAreComparedInWindows1251)
{
    const std::string cp = ReadFile(std::filesystem::path(TROP_SCAN_DATA) / "exit_and_loot.html");
    const std::string utf8 = Cp1251ToUtf8(cp);
    ASSERT_NE(cp, utf8);
    scanner = Scanner(ScanMemory{.Exhaustion = 70});
    Run(utf8, true);
    EXPECT_EQ(scanner.memory().Exhaustion, 70);
    EXPECT_EQ(At(7, 3, 0).Mark, mark::Exit);
    EXPECT_EQ(sound.played, Lines{});
}

} // namespace

// ---- What a scan reports to the map document

namespace
{

// Records every report the document makes.
struct Reports : MapObserver {
    // Copies are kept, so a test can examine the reports after the scan that caused them has
    // returned.
    std::vector<MapChange> changes;
    std::vector<PositionChange> positions;
    void MapChanged(const MapChange &change) override { changes.push_back(change); }
    void PositionChanged(const PositionChange &change) override { positions.push_back(change); }
};

} // namespace

// A walk of pages through the document: each report names exactly the cells
// and slots whose bytes differ from before the scan, with the scan's cause,
// and a scan that changes no byte reports nothing and leaves the map saved.
TEST(ScanDocument, ReportsExactlyTheBytesThatDiffer)
{
    // The steps form one walk and depend on each other: each page meets the map and the scanner
    // state left by the pages before it. Going back to (13, 5) is a move that changes nothing,
    // because the cell and the sides it hands on already hold those values. Inserting or
    // reordering steps therefore means working out the later `changes` flags again.
    const struct {
        const char *what;
        std::string page;
        bool changes;
    } steps[] = {
        {"first cell", Cell(2, 13, 5, "", "", Pic("go_w_s.gif")), true},
        {"the same page again", Cell(2, 13, 5, "", "", Pic("go_w_s.gif")), false},
        {"a door shows while standing", Cell(2, 13, 5, Pic("go5_s.gif"), "", Pic("go_w_s.gif")), true},
        {"a step west", Cell(2, 12, 5, "", "", "", Pic("go_e_s.gif")), true},
        {"back onto the mapped cell", Cell(2, 13, 5, Pic("go5_s.gif"), "", Pic("go_w_s.gif")), false},
        {"a trap is noted", Cell(2, 13, 6, Pic("go_n_s.gif"), "", "", "", {Pic("trap.gif")}), true},
        {"stairs down mark the level below", Cell(2, 13, 7, "", "", "", "", {Pic("go_d_s.gif")}), true},
        {"stairs up note the level above", Cell(4, 1, 1, "", "", "", "", {Pic("go_u_s.gif")}), true},
        {"an exit on the grid's corner", Cell(4, 30, 30, "", "", "", "", {Pic("go_out_s.gif")}), true},
        {"a monster appears while standing", Cell(4, 30, 30, "", "", "", "", {Mob}), true},
        {"the trap cell again, its trap gone", Cell(2, 13, 6, Pic("go_n_s.gif")), true},
        {"a page without a title", Page({Hru("12%")}), false},
        {"coordinates outside the grid", Cell(2, 31, 5), false},
    };
    // The folder is needed to build the document, but this test neither loads nor saves, so it
    // works on a new map.
    auto document = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    document->SelectLabyrinth(0);
    Reports reports;
    document->AddObserver(&reports);
    Scanner scanner;
    RecordingSound sound;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        auto before = std::make_unique<MapModel>(document->model());
        reports.changes.clear();
        scanner.SetPage(step.page);
        const ScanResult r = scanner.ScanPage(*document, false);

        // The expected report is worked out independently, by comparing the whole map before and
        // after the scan. The check thus catches both a changed cell that was not reported and a
        // reported cell that did not change.
        const auto cells = CellsThatDiffer(*before, document->model());
        const auto slots = SlotsThatDiffer(*before, document->model());
        EXPECT_EQ(!cells.empty() || !slots.empty(), step.changes);
        if (!step.changes) {
            EXPECT_TRUE(reports.changes.empty());
            continue;
        }
        // Cells and note slots of one scan have to arrive together in a single report; splitting
        // them into two would fail here.
        ASSERT_EQ(reports.changes.size(), 1u);
        const MapChange &c = reports.changes[0];
        EXPECT_EQ(c.cause, r.moved ? ChangeCause::ScanMove : ChangeCause::ScanStill);
        // The order inside a report is not part of what is checked, so the reported lists are
        // sorted first.
        EXPECT_EQ(Sorted(c.cells), cells);
        EXPECT_EQ(Sorted(c.noteSlots), slots);
        EXPECT_EQ(c.labyrinth, 1);
        EXPECT_TRUE(document->isModified());
    }
}

TEST(ScanDocument, MovesAndLevelsAreReportedApartFromChanges)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tropinets-scandoc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto document = std::make_unique<MapDocument>(std::make_unique<MapFolder>(dir));
    document->SelectLabyrinth(0);
    Scanner scanner;
    RecordingSound sound;
    scanner.SetPage(Cell(3, 4, 4));
    scanner.ScanPage(*document, false);
    EXPECT_TRUE(document->isModified());
    EXPECT_TRUE(Succeeded(document->Save()));
    std::filesystem::remove_all(dir);

    Reports reports;
    document->AddObserver(&reports);
    scanner.SetPage(Cell(3, 4, 4));
    scanner.ScanPage(*document, false); // standing on a mapped cell: nothing at all
    EXPECT_TRUE(reports.changes.empty());
    EXPECT_TRUE(reports.positions.empty());
    EXPECT_FALSE(document->isModified());

    scanner.SetPage(Cell(3, 4, 5));
    scanner.ScanPage(*document, false);
    scanner.SetPage(Cell(3, 4, 4));
    scanner.ScanPage(*document, false); // back: the cell is as it was
    EXPECT_TRUE(document->isModified()) << "the step to (4, 5) mapped a new cell";
    // Each move: the player's cell, then the level its page shows.
    ASSERT_EQ(reports.positions.size(), 4u);
    EXPECT_EQ(reports.positions[2].kind, PositionKind::Player);
    EXPECT_EQ(reports.positions[2].place, (MapPlace{1, 3, 4, 4}));
    EXPECT_EQ(reports.positions[3].kind, PositionKind::PageLevel);
    EXPECT_EQ(reports.positions[3].place, (MapPlace{1, 3, 0, 0}));

    reports.positions.clear();
    scanner.SetPage(Cell(5, 4, 3)); // another level with a move
    scanner.ScanPage(*document, false);
    std::vector<PositionKind> kinds;
    for (const PositionChange &p : reports.positions)
        kinds.push_back(p.kind);
    EXPECT_EQ(kinds, (std::vector<PositionKind>{PositionKind::Player, PositionKind::PageLevel}));
    EXPECT_EQ(reports.positions.back().place.level, 5);
}

// "Очистить карту" while the player walks on: the scans after the clear write
// the player's cells, and undoing the clear puts back everything else of the
// labyrinth, notes included, while those cells keep what the scans wrote.
// Another labyrinth's notes are never touched.
TEST(ScanDocument, UndoOfAClearKeepsWhatTheScansWroteSince)
{
    auto document = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    document->SelectLabyrinth(0);
    document->ClearAllMaps(); // every mark 'n', as in a map that has been cleared once
    Scanner scanner;
    RecordingSound sound;
    auto scan = [&](const std::string &page) {
        scanner.SetPage(page);
        scanner.ScanPage(*document, false);
    };
    scan(Cell(2, 13, 5, "", "", Pic("go_w_s.gif")));
    scan(Cell(2, 12, 5, "", "", "", Pic("go_e_s.gif")));
    scan(Cell(2, 12, 6, Pic("go_n_s.gif"), "", "", "", {Pic("trap.gif")}));
    scan(Cell(2, 12, 7, Pic("go_n_s.gif"), "", "", "", {Pic("go_d_s.gif")}));
    document->Edit(ChangeCause::HandEdit, [](MapEdit &edit) {
        edit.Notes(2, 0)->Flags[0].assign(NoteEntry(0, 3, 3)); // labyrinth 2
    });
    const MapModel &m = document->model();
    ASSERT_FALSE(DisplayText(m, NoteList::Traps, 1).empty());
    auto beforeClear = std::make_unique<MapModel>(m);

    document->ClearMaps();
    EXPECT_TRUE(DisplayText(m, NoteList::Traps, 1).empty());
    EXPECT_EQ(DisplayText(m, NoteList::Flags, 2), NoteEntry(0, 3, 3));
    auto afterClear = std::make_unique<MapModel>(m);
    scan(Cell(2, 12, 7, Pic("go_n_s.gif"))); // standing: the cell is written again
    scan(Cell(2, 12, 8, Pic("go_n_s.gif"))); // and a step south
    const std::vector<MapPlace> scanned = CellsThatDiffer(*afterClear, m);
    ASSERT_FALSE(scanned.empty());
    auto beforeUndo = std::make_unique<MapModel>(m);

    Reports reports;
    document->AddObserver(&reports);
    ASSERT_TRUE(document->canUndo());
    document->Undo();
    ASSERT_EQ(reports.changes.size(), 1u);
    EXPECT_EQ(reports.changes[0].cause, ChangeCause::Undo);
    EXPECT_EQ(Sorted(reports.changes[0].cells), CellsThatDiffer(*beforeUndo, m));
    EXPECT_EQ(Sorted(reports.changes[0].noteSlots), SlotsThatDiffer(*beforeUndo, m));

    // Byte by byte: what the scans wrote since the clear stays, every other
    // byte is as before the clear. The cells stood on had their mark and
    // Explored written, even where the value is what the clear left.
    for (const MapPlace &p : CellsThatDiffer(*beforeClear, m)) {
        EXPECT_NE(std::find(scanned.begin(), scanned.end(), p), scanned.end())
            << "cell " << p.x << "x" << p.y << " level " << p.level << " is neither old nor scanned";
        const auto *now = reinterpret_cast<const unsigned char *>(m.CellAt(p));
        const auto *old = reinterpret_cast<const unsigned char *>(beforeClear->CellAt(p));
        const auto *cleared = reinterpret_cast<const unsigned char *>(afterClear->CellAt(p));
        const auto *since = reinterpret_cast<const unsigned char *>(beforeUndo->CellAt(p));
        const bool stoodOn = p.labyrinth == 1 && p.level == 2 && p.x == 12 && (p.y == 7 || p.y == 8);
        for (std::size_t i = 0; i < sizeof(TMapCell); ++i) {
            const bool written = since[i] != cleared[i] || (stoodOn && i >= 4);
            EXPECT_EQ(now[i], written ? since[i] : old[i])
                << "cell " << p.x << "x" << p.y << " level " << p.level << " byte " << i;
        }
    }
    EXPECT_EQ(DisplayText(m, NoteList::Traps, 1), DisplayText(*beforeClear, NoteList::Traps, 1));
    EXPECT_EQ(DisplayText(m, NoteList::Transitions, 1), DisplayText(*beforeClear, NoteList::Transitions, 1));
    EXPECT_EQ(m.CellAt(13, 5, 2, 1)->Explored, 1);
    // The trap's cell, whose south side the scan south of it wrote again,
    // gets the rest back: its trap too.
    EXPECT_EQ(std::memcmp(m.CellAt(12, 6, 2, 1), beforeClear->CellAt(12, 6, 2, 1), sizeof(TMapCell)), 0);
    EXPECT_EQ(m.CellAt(12, 6, 2, 1)->Mark, mark::Trap);
    EXPECT_EQ(DisplayText(m, NoteList::Flags, 2), NoteEntry(0, 3, 3));
}

namespace
{
// When the page and the map disagree: two sides of one explored cell, or one
// side each of two cells scanned one after the other, or a place outside the
// grid; a single side is no disagreement. The wall at the blocked end of a
// one-way passage, where the map holds the passage the explored cell across
// recorded as open, is no difference at all.
TEST(ScanDocument, DisagreementsNeedTwoSidesOrTwoCellsInARow)
{
    const std::string open[] = {Pic("go_n_s.gif"), Pic("go_s_s.gif"), Pic("go_w_s.gif"), Pic("go_e_s.gif")};
    const std::string &N = open[0], &S = open[1], &W = open[2], &E = open[3];
    // Mapped: (5,5) open north and east, (6,5) open west, (7,5) open east.
    const std::string agree55 = Cell(0, 5, 5, N, "", "", E);
    const std::string oneSide55 = Cell(0, 5, 5, N, "", W, E); // west open
    const std::string wallNorth55 =
        Cell(0, 5, 5, "", "", "", E);                         // a wall is never written: it stays different
    const std::string twoSides55 = Cell(0, 5, 5, N, S, W, E); // south and west open
    const std::string agree65 = Cell(0, 6, 5, "", "", W, "");
    const std::string oneSide65 = Cell(0, 6, 5, N, "", W, "");             // north open
    const std::string oneSide75 = Cell(0, 7, 5, "", "", "", "");           // east: wall
    const std::string door55 = Cell(0, 5, 5, N, "", "", Pic("go5_s.gif")); // a door is a passage
    // Blocked ends of one-way passages as the scans of their open ends leave
    // the map: (5,8) entered from (5,7) in the north, (6,8) from (6,9) in the
    // south, (10,10) from (9,10) in the west and from (10,11) in the south.
    const std::string blocked58 = Cell(0, 5, 8, "", "", "", E);
    const std::string blocked68 = Cell(0, 6, 8, "", "", W, "");
    const std::string blocked1010 = Cell(0, 10, 10, "", "", "", E);
    // The wrong labyrinth: (5,11) and (6,11) are first scanned open north and
    // east, and open west and south; then pages of another labyrinth show
    // walls there. Nobody recorded those passages from across.
    const std::string mapped511 = Cell(0, 5, 11, N, "", "", E);
    const std::string mapped611 = Cell(0, 6, 11, "", S, W, "");
    const std::string wrong511 = Cell(0, 5, 11, "", "", "", E);
    const std::string wrong611 = Cell(0, 6, 11, "", "", W, "");
    struct Case {
        const char *name;
        std::vector<std::string> pages;
        int at;        // the scan that reports the disagreement; -1: none
        bool fromLast; // it began at the scan before
        MapPlace where = {1, 0, 5, 5};
        int quiet = 0;
    };
    const Case cases[] = {
        {"the map agrees", {agree55, agree65}, -1, false},
        {"a door where the map has a passage", {door55}, -1, false},
        {"two sides of one cell", {agree65, twoSides55}, 1, false},
        {"one side alone", {oneSide55, agree65}, -1, false},
        {"one wall rescanned in place", {wallNorth55, wallNorth55, wallNorth55}, -1, false},
        {"one side each of two cells in a row", {oneSide55, oneSide65}, 1, true, {1, 0, 6, 5}},
        {"standing still between them", {oneSide55, oneSide55, oneSide65}, 2, true, {1, 0, 6, 5}},
        {"an agreeing cell between them", {oneSide55, agree65, oneSide75}, -1, false},
        {"a cell not explored is not compared", {Cell(0, 9, 9, N, S, W, E)}, -1, false},
        {"two one-way blocked ends in a row", {blocked58, blocked68}, -1, false},
        {"a cell at the blocked end of two one-way passages", {blocked1010}, -1, false},
        {"walls over passages only the cells' own scans recorded",
         {mapped511, mapped611, blocked58, wrong511, wrong611},
         4,
         true,
         {1, 0, 6, 11}},
        {"outside the grid", {Cell(0, 31, 5, N)}, 0, false, {1, 0, 31, 5}},
        {"the labyrinth kept as it is", {twoSides55, Cell(0, 31, 5, N)}, -1, false, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SeededStore *store = nullptr;
        auto document = SeededDocument(store);
        document->SelectLabyrinth(0);
        LoadSeeded(*document, *store, [](MapModel &m) {
            *m.CellAt(5, 5, 0, 1) = {1, 0, 0, 1, 1, mark::Nothing};
            *m.CellAt(6, 5, 0, 1) = {0, 0, 1, 0, 1, mark::Nothing};
            *m.CellAt(7, 5, 0, 1) = {0, 0, 0, 1, 1, mark::Nothing};
            *m.CellAt(5, 7, 0, 1) = {0, 1, 0, 0, 1, mark::Nothing};
            *m.CellAt(5, 8, 0, 1) = {1, 0, 0, 1, 1, mark::Nothing};
            *m.CellAt(6, 8, 0, 1) = {0, 1, 1, 0, 1, mark::Nothing};
            *m.CellAt(6, 9, 0, 1) = {1, 0, 0, 0, 1, mark::Nothing};
            *m.CellAt(9, 10, 0, 1) = {0, 0, 0, 1, 1, mark::Nothing};
            *m.CellAt(10, 10, 0, 1) = {0, 1, 1, 1, 1, mark::Nothing};
            *m.CellAt(11, 10, 0, 1) = {0, 0, 1, 0, 1, mark::Nothing};
            *m.CellAt(10, 11, 0, 1) = {1, 0, 0, 0, 1, mark::Nothing};
        });
        Scanner scanner;
        scanner.KeepQuiet(c.quiet);
        RecordingSound sound;
        int at = -1;
        ScanResult reported;
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            scanner.SetPage(c.pages[i]);
            const ScanResult r = scanner.ScanPage(*document, false);
            if (r.disagreement && at < 0) {
                at = int(i);
                reported = r;
            }
        }
        EXPECT_EQ(at, c.at);
        EXPECT_EQ(document->watchingScans(), c.at >= 0);
        if (at >= 0) {
            EXPECT_EQ(*reported.disagreement, c.where);
            EXPECT_EQ(reported.disagreementFromLastScan, c.fromLast);
        }
    }
}
} // namespace
