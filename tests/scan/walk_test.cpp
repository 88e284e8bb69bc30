// Naming the labyrinth a walk is in, over the demo's three labyrinths with
// their maps known: the pages of walks in one, scanned with another selected;
// "Перейти" and its bytes; walks with the right selection that must never be
// questioned; and the same through tropinets-scan.

#include "labyrinth.h"
#include "model/cp1251.h"
#include "model/mapdocument.h"
#include "model/notes.h"
#include "model/route.h"
#include "scan/replay/scantool.h"
#include "scan/scanner.h"
#include "storage/mapfiles.h"
#include "support/mapdiff.h"
#include "support/mapresult.h"
#include "support/recoverysetup.h"
#include "support/seededstore.h"
#include "truthmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

const std::vector<demo::Labyrinth> &Labyrinths()
{
    static const std::vector<demo::Labyrinth> labyrinths = demo::LoadLabyrinths(TROP_DEMO_DIR "/labyrinths");
    return labyrinths;
}

const demo::Labyrinth &Numbered(int number)
{
    for (const demo::Labyrinth &l : Labyrinths())
        if (l.number == number)
            return l;
    throw std::runtime_error("no demo labyrinth " + std::to_string(number));
}

// ---- The page of a demo cell, as the game shows it.

std::string SidePicture(const demo::Side &side, const char *own)
{
    static const char *const doors[] = {"go10_s.gif", "go5_s.gif", "go2_s.gif", "go4_s.gif",
                                        "go3_s.gif",  "go6_s.gif", "go7_s.gif"};
    const int code = demo::SideCode(side);
    if (code == sideWall)
        return "";
    return std::string("<IMG src=\"/labirint/") + (code == sideOpen ? own : doors[code - sideDoor10]) + "\">";
}

std::string Block(int n, const std::string &content)
{
    const std::string id = "d" + std::to_string(n);
    return "<DIV id=" + id + " name=\"" + id + "\">" + content + "</DIV>";
}

std::string PageOf(const demo::Labyrinth &lab, int level, int x, int y)
{
    const demo::Cell &c = lab.levels.at(std::size_t(level)).At(x, y);
    std::vector<std::string> lines = {
        "<TABLE>",
        "<TBODY>",
        "<DIV id=title name=\"title\"><B>L-" + std::to_string(level) + " (" + std::to_string(x) + "," +
            std::to_string(y) + ")</B></DIV>",
        Utf8ToCp1251("<DIV id=hru name=\"hru\">измотанность: 12%</DIV>"),
        Block(1, SidePicture(c.north, "go_n_s.gif")),
        Block(7, SidePicture(c.south, "go_s_s.gif")),
        Block(3, SidePicture(c.west, "go_w_s.gif")),
        Block(5, SidePicture(c.east, "go_e_s.gif")),
    };
    switch (c.thing) {
    case demo::Thing::StairsDown:
        lines.push_back("<IMG src=\"go_d_s.gif\">");
        break;
    case demo::Thing::StairsUp:
        lines.push_back("<IMG src=\"go_u_s.gif\">");
        break;
    case demo::Thing::Exit:
        lines.push_back("<IMG src=\"go_out_s.gif\">");
        break;
    case demo::Thing::Trap:
        lines.push_back("<IMG src=\"trap.gif\">");
        break;
    case demo::Thing::Flag:
        lines.push_back("<IMG src=\"flag.jpg\">");
        break;
    case demo::Thing::Monster:
        lines.push_back("<IMG onclick=\"javascript: oIm('1')\" src=\"mob_1.gif\">");
        break;
    case demo::Thing::Loot:
        lines.push_back(Utf8ToCp1251("<B>Вещи тут:</B>"));
        break;
    case demo::Thing::Chest:
        lines.push_back(Utf8ToCp1251("<B>Вещи тут:</B>"));
        lines.push_back("<IMG src=\"unlock_" + std::to_string(c.chest) + "_s.gif\">");
        break;
    case demo::Thing::None:
        break;
    }
    std::string page;
    for (const std::string &line : lines)
        page += line + "\r\n";
    return page;
}

// ---- Walks: random steps through the passages of level 0, preferring cells
// not walked yet, so that a walk of n steps sees about n + 1 cells.

struct Step {
    int x, y;
};

std::vector<Step> RandomWalk(const demo::Labyrinth &lab, Step start, int steps, std::mt19937 &random)
{
    const demo::Level &level = lab.levels.at(0);
    std::vector<Step> walk{start};
    std::set<std::pair<int, int>> seen{{start.x, start.y}};
    for (int i = 0; i < steps; ++i) {
        const Step at = walk.back();
        const demo::Cell &cell = level.At(at.x, at.y);
        std::vector<Step> fresh, any;
        const std::pair<const demo::Side *, Step> ways[] = {{&cell.west, {at.x - 1, at.y}},
                                                            {&cell.east, {at.x + 1, at.y}},
                                                            {&cell.north, {at.x, at.y - 1}},
                                                            {&cell.south, {at.x, at.y + 1}}};
        for (const auto &[side, to] : ways)
            if (side->kind != demo::Side::Wall && level.Contains(to.x, to.y)) {
                any.push_back(to);
                if (!seen.count({to.x, to.y}))
                    fresh.push_back(to);
            }
        const std::vector<Step> &from = fresh.empty() ? any : fresh;
        if (from.empty())
            break;
        walk.push_back(from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)]);
        seen.insert({walk.back().x, walk.back().y});
    }
    return walk;
}

// A cell of level 0 picked at random outside the entry hall the two small
// labyrinths share (their first rows and columns).
Step RandomStart(const demo::Labyrinth &lab, std::mt19937 &random)
{
    const demo::Level &level = lab.levels.at(0);
    for (;;) {
        const Step s{std::uniform_int_distribution<int>(1, level.width)(random),
                     std::uniform_int_distribution<int>(1, level.height)(random)};
        if (s.x > 8 || s.y > 8)
            return s;
    }
}

// ---- Maps known: each demo labyrinth's truth in its slot, whole or only
// the part left of a column.

enum class Known { Whole, WestHalf };

void Know(MapModel &model, const demo::Labyrinth &lab, Known known)
{
    demo::FillTruthMap(lab, model);
    if (known == Known::Whole)
        return;
    const int n = MapSize(lab.number);
    for (int level = 0; level <= MaxLevel; ++level)
        for (int y = 1; y <= n; ++y)
            for (int x = n / 2 + 1; x <= n; ++x)
                *model.CellAt(x, y, level, lab.number) = {};
}

// The sides on which a map's explored cell at (x, y) and the page's cell
// differ, wall against not-wall, save a wall where the map has a passage the
// cell across records as open too (a one-way passage seen from its blocked
// end looks so); 2 for stairs or an exit against something else that stays.
int Differing(const MapModel &known, int labyrinth, int x, int y, const demo::Cell &truth)
{
    const TMapCell &mapped = *known.CellAt(x, y, 0, labyrinth);
    const demo::Side *sides[] = {&truth.north, &truth.south, &truth.west, &truth.east};
    const std::uint8_t recorded[] = {mapped.North, mapped.South, mapped.West, mapped.East};
    const int dx[] = {0, 0, -1, 1}, dy[] = {-1, 1, 0, 0};
    const std::uint8_t TMapCell::*facing[] = {&TMapCell::South, &TMapCell::North, &TMapCell::East,
                                              &TMapCell::West};
    int differing = 0;
    for (int i = 0; i < 4; ++i) {
        const bool pageWall = demo::SideCode(*sides[i]) == sideWall;
        if ((recorded[i] == sideWall) == pageWall)
            continue;
        const TMapCell *across = known.CellAt(x + dx[i], y + dy[i], 0, labyrinth);
        if (pageWall && recorded[i] == sideOpen && across && across->Explored &&
            across->*facing[i] == sideOpen)
            continue;
        ++differing;
    }
    const char m = demo::MarkOf(truth);
    auto lasting = [](char c) {
        return c == mark::Exit || c == mark::Down || c == mark::Up || c == mark::Nothing;
    };
    return lasting(m) && lasting(mapped.Mark) && m != mapped.Mark ? 2 : differing;
}

// How a known map stands against the walk so far, as a player would judge
// it: told apart by a place outside its grid, two differing sides of a cell,
// or one on each of two cells in a row; else agreeing in its explored cells.
struct Standing {
    bool apart = false;
    int agreeing = 0;
    bool oneSideBefore = false;
    std::set<std::pair<int, int>> seen;

    void See(const MapModel &known, int labyrinth, const demo::Labyrinth &walked, Step s)
    {
        if (apart)
            return;
        const TMapCell *mapped = known.CellAt(s.x, s.y, 0, labyrinth);
        if (!mapped) {
            apart = true;
            return;
        }
        const bool fresh = seen.insert({s.x, s.y}).second;
        if (!mapped->Explored) {
            oneSideBefore = false;
            return;
        }
        const int d = Differing(known, labyrinth, s.x, s.y, walked.levels[0].At(s.x, s.y));
        if (d >= 2 || (d == 1 && oneSideBefore && fresh)) {
            apart = true;
            return;
        }
        oneSideBefore = d == 1;
        agreeing += fresh;
    }
    bool agrees() const { return !apart && agreeing > 0; }
};

// Whether a map tells any cell of the walk apart from the page, strictly.
bool TellsApart(const MapModel &known, int labyrinth, const demo::Labyrinth &walked,
                const std::vector<Step> &walk)
{
    for (const Step &s : walk) {
        const TMapCell *mapped = known.CellAt(s.x, s.y, 0, labyrinth);
        if (!mapped ||
            (mapped->Explored && Differing(known, labyrinth, s.x, s.y, walked.levels[0].At(s.x, s.y)) > 0))
            return true;
    }
    return false;
}

// A document that has loaded the cells and notes of `known` as its map.
std::unique_ptr<MapDocument> NewDocument(const MapModel &known)
{
    SeededStore *store = nullptr;
    auto doc = SeededDocument(store, "/nonexistent-tropinets-walk");
    LoadSeeded(*doc, *store, [&](MapModel &m) { m = known; });
    return doc;
}

const ReadingWriter Write = [](MapEdit &edit, const ScanReading &reading, int labyrinth) {
    WriteReading(edit, reading, labyrinth);
};

struct Walked {
    std::vector<WalkProposal> proposals; // after each step
    std::string fits;                    // how the demo's labyrinths stood after each step
};

// Scans the walk's pages of `lab` into the document, whatever it selected.
Walked ScanWalk(MapDocument &doc, Scanner &scanner, const demo::Labyrinth &lab, const std::vector<Step> &walk)
{
    Walked w;
    for (const Step &s : walk) {
        scanner.SetPage(PageOf(lab, 0, s.x, s.y));
        scanner.ScanPage(doc, false);
        w.proposals.push_back(doc.walk().Propose());
        w.fits += "\n" + std::to_string(s.x) + "," + std::to_string(s.y) + ":";
        for (const int n : {1, 7, 14})
            w.fits += " " + std::to_string(n) + (doc.walk().fit(n).ruledOut ? " out" : " in ") +
                      std::to_string(doc.walk().fit(n).agreeing);
    }
    return w;
}

// Every wrong selection among the demo's labyrinths, over walks of up to 30
// steps from the entry and from elsewhere: once exactly one labyrinth still
// agrees with every cell walked, it is named within 3 steps; before that none
// is named (in the shared entry hall several fit, or the selected one still
// does). "Перейти" then leaves the wrong labyrinth as before the walk and the
// right one as a walk with it selected would have.
TEST(WalkRecognition, TheRightLabyrinthIsNamedSoonAndTheWalkMovesThere)
{
    std::mt19937 random(31);
    const int numbers[] = {1, 7, 14};
    int named = 0, shared = 0;
    for (const Known known : {Known::Whole, Known::WestHalf})
        for (const int walked : numbers)
            for (const int selected : numbers) {
                if (selected == walked)
                    continue;
                const demo::Labyrinth &lab = Numbered(walked);
                auto known0 = std::make_unique<MapModel>();
                for (const int n : numbers)
                    Know(*known0, Numbered(n), known);
                for (int round = 0; round < 10; ++round) {
                    const Step start = round < 2 ? Step{lab.startX, lab.startY} : RandomStart(lab, random);
                    const std::vector<Step> walk = RandomWalk(lab, start, 30, random);
                    SCOPED_TRACE(std::string(LabyrinthName(walked)) + " walked, " +
                                 std::string(LabyrinthName(selected)) + " selected, " +
                                 (known == Known::Whole ? "whole maps" : "west halves") + ", from " +
                                 std::to_string(start.x) + "," + std::to_string(start.y));

                    // How each known map stands after each step, as a player would judge it.
                    std::map<int, Standing> standing;
                    std::vector<std::map<int, Standing>> after;
                    for (const Step &s : walk) {
                        for (const int n : numbers)
                            standing[n].See(*known0, n, lab, s);
                        after.push_back(standing);
                    }
                    // The first step on which the walked labyrinth alone still agrees.
                    std::optional<std::size_t> alone;
                    for (std::size_t i = 0; i < after.size() && !alone; ++i) {
                        int agreeing = 0;
                        for (const int n : numbers)
                            agreeing += after[i][n].agrees();
                        if (agreeing == 1 && after[i][walked].agrees())
                            alone = i;
                    }

                    auto doc = NewDocument(*known0);
                    doc->SelectLabyrinth(selected - 1);
                    Scanner scanner;
                    const Walked w = ScanWalk(*doc, scanner, lab, walk);
                    std::optional<std::size_t> first;
                    for (std::size_t i = 0; i < w.proposals.size(); ++i) {
                        const WalkProposal &p = w.proposals[i];
                        if (p.kind != WalkProposal::One)
                            continue;
                        EXPECT_EQ(p.labyrinth, walked) << "step " << i;
                        if (!first)
                            first = i;
                        // Where two maps agree over a few cells (the shared entry hall) none is named.
                        int fitting = 0;
                        for (const int n : numbers)
                            fitting += after[i][n].agrees() && after[i][n].agreeing >= 3;
                        EXPECT_LT(fitting, 2) << "named at step " << i << " where several agree";
                    }
                    // On whole maps the walked labyrinth's cells are all there: named within 3 steps.
                    if (alone && known == Known::Whole && *alone + 3 < walk.size()) {
                        ASSERT_TRUE(first) << "never named; alone from step " << *alone;
                        EXPECT_LE(*first, *alone + 3) << "alone from step " << *alone << w.fits;
                    }
                    if (!first) {
                        ++shared;
                        continue;
                    }
                    ++named;

                    // "Перейти" at the end of the walk.
                    auto right = NewDocument(*known0);
                    right->SelectLabyrinth(walked - 1);
                    Scanner rightScanner;
                    ScanWalk(*right, rightScanner, lab, walk);
                    ASSERT_EQ(doc->walk().Propose().kind, WalkProposal::One);
                    const auto beforeFollow = std::make_unique<MapModel>(doc->model());
                    doc->FollowWalk(walked, Write);
                    EXPECT_EQ(doc->model().CurLabyrinth, walked);
                    EXPECT_TRUE(SameLabyrinth(doc->model(), *known0, selected))
                        << "the wrong labyrinth changed";
                    EXPECT_TRUE(SameLabyrinth(doc->model(), right->model(), walked))
                        << "the right labyrinth differs from a walk with it selected";
                    EXPECT_EQ(doc->walk().Propose().kind, WalkProposal::None);

                    // One command over both labyrinths (none when neither changed);
                    // its undo keeps the selection.
                    const bool changed = !SameLabyrinth(doc->model(), *beforeFollow, selected) ||
                                         !SameLabyrinth(doc->model(), *beforeFollow, walked);
                    EXPECT_EQ(doc->undoName(),
                              changed ? "Перейти в «" + std::string(LabyrinthName(walked)) + "»" : "");
                    doc->Undo();
                    EXPECT_TRUE(SameLabyrinth(doc->model(), *beforeFollow, selected));
                    EXPECT_TRUE(SameLabyrinth(doc->model(), *beforeFollow, walked));
                    EXPECT_EQ(doc->model().CurLabyrinth, walked);
                }
            }
    // The table has walks of both kinds.
    EXPECT_GT(named, 0);
    EXPECT_GT(shared, 0);
}

// With the right labyrinth selected nothing is ever proposed: on whole maps,
// and where the right labyrinth has no cells at the walk yet (the others'
// maps whole), over walks that start outside the shared entry hall.
TEST(WalkRecognition, TheRightSelectionIsNeverQuestioned)
{
    std::mt19937 random(3131);
    const int numbers[] = {1, 7, 14};
    auto whole = std::make_unique<MapModel>();
    for (const int n : numbers)
        Know(*whole, Numbered(n), Known::Whole);
    for (const bool rightUnknown : {false, true})
        for (int i = 0; i < 200; ++i) {
            const int walked = numbers[i % 3];
            const demo::Labyrinth &lab = Numbered(walked);
            const std::vector<Step> walk = RandomWalk(lab, RandomStart(lab, random), 30, random);
            auto known = std::make_unique<MapModel>(*whole);
            if (rightUnknown)
                for (int level = 0; level <= MaxLevel; ++level)
                    for (int y = 1; y <= MapSize(walked); ++y)
                        for (int x = 1; x <= MapSize(walked); ++x)
                            *known->CellAt(x, y, level, walked) = {};
            auto doc = NewDocument(*known);
            doc->SelectLabyrinth(walked - 1);
            Scanner scanner;
            const Walked w = ScanWalk(*doc, scanner, lab, walk);
            for (std::size_t s = 0; s < w.proposals.size(); ++s)
                ASSERT_EQ(w.proposals[s].kind, WalkProposal::None)
                    << LabyrinthName(walked) << (rightUnknown ? " unknown" : " known") << ", walk " << i
                    << ", step " << s << ": " << LabyrinthName(w.proposals[s].labyrinth);
        }
}

// ---- The replay tool over saved pages.

struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() / ("tropinets-walk-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Slurp(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

struct ToolRun {
    int code;
    std::string out, err;
};

ToolRun RunTool(const std::vector<std::string> &args, const fs::path &dir)
{
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    const int code = RunScanTool(args, dir, out, err);
    ToolRun run{code, Slurp(out), Slurp(err)};
    std::fclose(out);
    std::fclose(err);
    return run;
}

// A walk in «Башня Хаоса» with «Лабиринт Наемников» selected, both mapped
// before: the tool names the walk's labyrinth, and with --follow the folder
// ends with «Лабиринт Наемников» as saved and «Башня Хаоса» holding the walk;
// a route over the saved folder then crosses no wall of the real labyrinth.
TEST(WalkRecognition, TheReplayToolNamesAndFollowsTheWalk)
{
    const demo::Labyrinth &tower = Numbered(1);
    const demo::Labyrinth &mercenaries = Numbered(7);
    TempDir dir;
    auto saved = std::make_unique<MapModel>();
    demo::FillTruthMap(tower, *saved);
    demo::FillTruthMap(mercenaries, *saved);
    {
        MapFilesState files;
        EXPECT_TRUE(Succeeded(SaveMaps(*saved, files, dir.path)));
    }
    // From the entry through the hall and on into the tower's own part.
    std::mt19937 random(8);
    std::vector<Step> walk;
    std::vector<std::string> pages;
    for (int attempt = 0; attempt < 50; ++attempt) {
        walk = RandomWalk(tower, {1, 1}, 25, random);
        if (TellsApart(*saved, 7, tower, walk))
            break;
    }
    std::vector<std::string> args = {"--labyrinth", "7"};
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const fs::path page = dir.path / ("page-" + std::to_string(i) + ".html");
        std::ofstream(page, std::ios::binary) << PageOf(tower, 0, walk[i].x, walk[i].y);
        args.push_back(page.string());
    }

    TempDir plain;
    fs::copy(dir.path / "map1.map", plain.path);
    fs::copy(dir.path / "map2.map", plain.path);
    fs::copy(dir.path / "map3.map", plain.path);
    fs::copy(dir.path / "map.crd", plain.path);
    const ToolRun named = RunTool(args, plain.path);
    EXPECT_EQ(named.code, ScanSaved) << named.err;
    EXPECT_NE(named.err.find("Похоже, это «Башня Хаоса» (лабиринт 1, совпало клеток: "), std::string::npos)
        << named.err;

    args.push_back("--follow");
    const ToolRun followed = RunTool(args, dir.path);
    ASSERT_EQ(followed.code, ScanSaved) << followed.err;
    auto after = std::make_unique<MapModel>();
    MapFilesState files;
    EXPECT_TRUE(Succeeded(LoadMaps(*after, files, dir.path)));
    EXPECT_TRUE(SameLabyrinth(*after, *saved, 7)) << "«Лабиринт Наемников» differs from its saved copy";
    // «Башня Хаоса» holds the walk: as the same pages with it selected leave it.
    TempDir right;
    for (const char *name : {"map1.map", "map2.map", "map3.map", "map.crd"})
        fs::copy(plain.path / name, right.path);
    {
        auto model = std::make_unique<MapModel>();
        *model = *saved;
        MapFilesState rightFiles;
        EXPECT_TRUE(Succeeded(SaveMaps(*model, rightFiles, right.path)));
    }
    args[1] = "1";
    args.pop_back();
    ASSERT_EQ(RunTool(args, right.path).code, ScanSaved);
    auto rightModel = std::make_unique<MapModel>();
    MapFilesState rightFiles;
    EXPECT_TRUE(Succeeded(LoadMaps(*rightModel, rightFiles, right.path)));
    EXPECT_TRUE(SameLabyrinth(*after, *rightModel, 1)) << "«Башня Хаоса» does not hold the walk";
    // A save that changed the files kept the earlier ones in backups/ first.
    if (!SameLabyrinth(*after, *saved, 1)) {
        EXPECT_TRUE(fs::is_directory(dir.path / "backups"));
    }

    // A route in «Лабиринт Наемников» over the saved folder crosses no real wall.
    const std::optional<MapRoute> route =
        FindRoute(*after, {7, 0, 8, 1}, {RouteTargetKind::Cell, 8, 2, 0}, false);
    ASSERT_TRUE(route);
    for (std::size_t i = 0; i < route->moves.size(); ++i) {
        const MoveStep *step = MoveStepOf(route->moves[i]);
        ASSERT_TRUE(step);
        const MapCoord &from = route->cells[i];
        const demo::Cell &cell = mercenaries.levels[0].At(from.x, from.y);
        const demo::Side &side = step->dx < 0   ? cell.west
                                 : step->dx > 0 ? cell.east
                                 : step->dy < 0 ? cell.north
                                                : cell.south;
        EXPECT_NE(side.kind, demo::Side::Wall) << "a wall crossed at " << from.x << "," << from.y;
    }
}

// --help prints the usage; a walk in the entry hall the two small
// labyrinths share, with the large one selected, fits both and names none;
// --follow on a folder a live program holds is refused with exit 3 and
// changes nothing.
TEST(WalkRecognition, TheReplayToolsHelpSeveralAndAFolderInUse)
{
    TempDir dir;
    const ToolRun help = RunTool({"--help"}, dir.path);
    EXPECT_EQ(help.code, ScanSaved);
    EXPECT_NE(help.out.find("--follow"), std::string::npos) << help.out;
    EXPECT_TRUE(help.err.empty()) << help.err;

    const demo::Labyrinth &tower = Numbered(1);
    {
        auto known = std::make_unique<MapModel>();
        for (const int n : {1, 7, 14})
            demo::FillTruthMap(Numbered(n), *known);
        MapFilesState files;
        EXPECT_TRUE(Succeeded(SaveMaps(*known, files, dir.path)));
    }
    std::vector<std::string> args = {"--labyrinth", "14"};
    const Step hall[] = {{1, 1}, {1, 2}, {2, 2}, {2, 3}};
    for (const Step &s : hall) {
        const fs::path page =
            dir.path / ("hall-" + std::to_string(s.x) + "-" + std::to_string(s.y) + ".html");
        std::ofstream(page, std::ios::binary) << PageOf(tower, 0, s.x, s.y);
        args.push_back(page.string());
    }
    const ToolRun several = RunTool(args, dir.path);
    EXPECT_EQ(several.code, ScanSaved) << several.err;
    EXPECT_NE(several.err.find("подходят несколько лабиринтов\n"), std::string::npos) << several.err;
    EXPECT_EQ(several.err.find("Похоже"), std::string::npos) << several.err;

    const std::string before = ReadAll(dir.path / "map1.map");
    fs::create_directories(dir.path / "recovery");
    std::ofstream(dir.path / "recovery/lock", std::ios::binary) << LockOf(::getpid()); // this process
    args.push_back("--follow");
    const ToolRun inUse = RunTool(args, dir.path);
    EXPECT_EQ(inUse.code, 3) << inUse.err;
    EXPECT_NE(inUse.err.find("занята"), std::string::npos) << inUse.err;
    EXPECT_EQ(ReadAll(dir.path / "map1.map"), before);
}

} // namespace
