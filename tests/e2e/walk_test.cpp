// The demo game walked through the program's own pieces, as the window wires
// them: the browser layer reports the frames, the scan driver reads the
// labyrinth frame every tick, the key rule turns arrow keys into the page's
// goTo(n), and the map files are written and read back at the end.

#include "e2e_support.h"
#include "storage/mapfolder.h"
#include "support/mapresult.h"
#include "support/modelsetup.h"

#include "account/loginpage.h"
#include "model/cp1251.h"
#include "model/notes.h"
#include "scan/recordingsound.h"
#include "shell/browser.h"
#include "shell/scandriver.h"
#include "storage/mapfiles.h"
#include "tools/playerlookup.h"
#include "truthmap.h"
#include "view/keymove.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

namespace
{
// The script an arrow key sends from the player's cell, or nothing when refused.
std::optional<std::string> MoveScript(int virtualKey, const MapModel &model, int exhaustion, bool doors)
{
    KeyMove move = CheckKeyMove(virtualKey, model, PlayerPlaceOf(model), exhaustion, doors);
    if (move.refusal != KeyRefusal::None)
        return std::nullopt;
    return std::move(move.script);
}

constexpr int kLabyrinth = 1;

struct Walker {
    MapModel &model;
    ScanDriver &driver;
    bool doors = false;
    int scans = 0;
    int disagreements = 0; // scans that found the map and the page at odds

    std::string Page() const
    {
        std::string all;
        for (const auto &l : driver.scanner().PageLines())
            all += l + "\n";
        return Cp1251ToUtf8(all);
    }
    bool At(int level, int x, int y) const
    {
        return model.PlayerLevel == level && model.CurX == x && model.CurY == y;
    }
    bool Run(const QString &code)
    {
        bool done = false;
        OpResult error;
        RunPageScript(driver.gameFrame(), code, [&](const OpResult &e) {
            error = e;
            done = true;
        });
        WaitUntil([&] { return done; });
        EXPECT_TRUE(error.ok()) << code.toStdString() << ": " << error.line();
        return done && error.ok();
    }
};

TEST(DemoWalk, TheRouteIsMappedAsTheLabyrinthFileSays)
{
    DemoGameProcess game;
    ASSERT_TRUE(game.start()) << game.error().toStdString();
    const std::string server = game.address().toStdString();

    auto document = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    MapModel *model = &ModelToSetUp(*document);
    model->CurLabyrinth = kLabyrinth;
    RecordingSound sound;
    ScanDriver driver(*document, sound);
    driver.setSoundsOn([] { return true; });
    Walker w{*model, driver};
    QObject::connect(&driver, &ScanDriver::scanned, [&](const ScanResult &r) {
        ++w.scans;
        w.disagreements += r.disagreement.has_value();
    });
    bool fought = false;
    QObject::connect(&driver, &ScanDriver::fightFrameLoaded, [&] { fought = true; });

    BrowserView view;
    view.resize(900, 600);
    view.show();
    std::map<QString, FrameRef> frames;
    std::vector<std::unique_ptr<BrowserView>> tabs;
    auto follow = [&](BrowserView *b) {
        QObject::connect(b, &BrowserView::frameCompleted, &driver, &ScanDriver::WebBrowser1DocumentComplete);
        QObject::connect(b, &BrowserView::frameCompleted,
                         [&](BrowserView *from, const QString &name, const QString &path) {
                             frames[name] = FrameRef{from, path, name, {}};
                         });
    };
    follow(&view);
    view.setNewWindowHandler([&] {
        tabs.push_back(std::make_unique<BrowserView>());
        follow(tabs.back().get());
        return tabs.back().get();
    });

    // The program's own login page, submitted as the automatic login does.
    view.loadHtml1251(QByteArray::fromStdString(BuildLoginPage(server, "Путник", "секрет")),
                      QUrl(game.address() + "/"));
    ASSERT_TRUE(WaitUntil([&] { return view.readyState() >= 3; }));
    view.runTopScript("document.querySelector('input[type=submit]').click()");
    ASSERT_TRUE(WaitUntil([&] { return w.At(0, 1, 1); })) << "no scan of the start cell";
    EXPECT_EQ(driver.scanner().memory().Exhaustion, 100);

    for (const RouteStep &step : Route()) {
        const std::string where = "step to L" + std::to_string(step.level) + " (" + std::to_string(step.x) +
                                  "," + std::to_string(step.y) + ")";
        switch (step.kind) {
        case RouteStep::Key: {
            const auto script = MoveScript(step.key, *model, driver.scanner().memory().Exhaustion, w.doors);
            ASSERT_EQ(script.has_value(), step.sent) << where << " key " << step.key;
            if (script) {
                ASSERT_TRUE(w.Run(QString::fromStdString(*script))) << where;
                ASSERT_TRUE(WaitUntil([&] { return w.At(step.level, step.x, step.y); })) << where;
            }
            break;
        }
        case RouteStep::DoorsOn:
            w.doors = true;
            break;
        case RouteStep::Stairs: {
            const std::string title = "<B>L-" + std::to_string(step.level) + " (" + std::to_string(step.x) +
                                      "," + std::to_string(step.y) + ")";
            ASSERT_TRUE(w.Run("stairs()"));
            ASSERT_TRUE(WaitUntil([&] { return w.Page().find(title) != std::string::npos; })) << where;
            break;
        }
        case RouteStep::Fight: {
            EXPECT_EQ(model->CellAt(6, 1, 0, kLabyrinth)->Mark, mark::Monster);
            ASSERT_TRUE(w.Run("document.querySelector('img[onclick]').click()"));
            ASSERT_TRUE(WaitUntil([&] { return fought && frames.count("your_army"); })) << "no fight frame";
            bool done = false;
            RunPageScript(frames["your_army"], "document.getElementById('win').click()",
                          [&](const OpResult &) { done = true; });
            ASSERT_TRUE(WaitUntil([&] { return done; }));
            ASSERT_TRUE(WaitUntil([&] { return w.Page().find("Монстр побеждён.") != std::string::npos; }))
                << "no labyrinth page after the fight";
            break;
        }
        }
    }
    // One more scan, so that the last cell's state is in.
    const int before = w.scans;
    ASSERT_TRUE(WaitUntil([&] { return w.scans > before; }));
    EXPECT_LT(driver.scanner().memory().Exhaustion, 100);
    EXPECT_GT(driver.scanner().memory().Exhaustion, 6);
    EXPECT_EQ(w.disagreements, 0) << "the right labyrinth's map disagreed with the page";

    // A pop-up window and a new-tab link of the menu frame open views of their own.
    ASSERT_TRUE(frames.count("menu"));
    bool clicked = false;
    RunPageScript(frames["menu"],
                  "document.getElementById('help').click(); document.getElementById('news').click()",
                  [&](const OpResult &) { clicked = true; });
    ASSERT_TRUE(WaitUntil([&] { return clicked && tabs.size() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return tabs[0]->title() == "Справка" || tabs[1]->title() == "Справка"; }));

    // The player page of a nick with Cyrillic letters and a blank.
    BrowserView lookup;
    lookup.navigate(QUrl(QString::fromStdString(PlayerPageAddress(server, "Путник Два"))));
    ASSERT_TRUE(WaitUntil([&] { return lookup.title() == "Путник Два"; })) << lookup.title().toStdString();

    // Saved and read back, the map holds the route.
    QTemporaryDir dir;
    MapFilesState state;
    EXPECT_TRUE(Succeeded(SaveMaps(*model, state, dir.path().toStdString())));
    auto loaded = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(LoadMaps(*loaded, state, dir.path().toStdString())));
    ExpectWalkedRoute(*loaded, kLabyrinth);
    // Sounds: the trap, the flag, the chest, the loot, the monster, the stairs.
    for (const char *wav : {"trap.wav", "flag.wav", "res.wav", "chest.wav", "mob.wav", "down.wav"})
        EXPECT_NE(std::find(sound.played.begin(), sound.played.end(), wav), sound.played.end()) << wav;
}

} // namespace

namespace
{

// Both sides of the keyboard rule: at exhaustion 6 the keys send nothing,
// after a rest they move again.
TEST(DemoWalk, LowStrengthStopsTheKeysUntilARest)
{
    DemoGameProcess game;
    ASSERT_TRUE(game.start({"--strength", "8", "--recovery", "0"})) << game.error().toStdString();
    auto document = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    MapModel *model = &ModelToSetUp(*document);
    model->CurLabyrinth = kLabyrinth;
    RecordingSound sound;
    ScanDriver driver(*document, sound);
    Walker w{*model, driver};
    BrowserView view;
    QObject::connect(&view, &BrowserView::frameCompleted, &driver, &ScanDriver::WebBrowser1DocumentComplete);
    view.loadHtml1251(QByteArray::fromStdString(BuildLoginPage(game.address().toStdString(), "a", "b")),
                      QUrl(game.address() + "/"));
    ASSERT_TRUE(WaitUntil([&] { return view.readyState() >= 3; }));
    view.runTopScript("document.querySelector('input[type=submit]').click()");
    ASSERT_TRUE(WaitUntil([&] { return w.At(0, 1, 1) && driver.scanner().memory().Exhaustion == 8; }));

    auto script = MoveScript(VkDown, *model, driver.scanner().memory().Exhaustion, false);
    ASSERT_TRUE(script);
    ASSERT_TRUE(w.Run(QString::fromStdString(*script)));
    ASSERT_TRUE(WaitUntil([&] { return w.At(0, 1, 2) && driver.scanner().memory().Exhaustion == 6; }));
    EXPECT_EQ(model->CellAt(1, 2, 0, kLabyrinth)->North, sideOpen);
    EXPECT_FALSE(MoveScript(VkUp, *model, driver.scanner().memory().Exhaustion, false))
        << "a move at exhaustion 6";

    ASSERT_TRUE(w.Run("rest()"));
    ASSERT_TRUE(WaitUntil([&] { return driver.scanner().memory().Exhaustion == 100; }));
    EXPECT_TRUE(MoveScript(VkUp, *model, driver.scanner().memory().Exhaustion, false));
}

} // namespace

namespace
{

constexpr int kLarge = 14;

struct Place {
    int x, y;
    bool operator<(const Place &o) const { return std::tie(x, y) < std::tie(o.x, o.y); }
    bool operator==(const Place &o) const { return x == o.x && y == o.y; }
};

struct Move {
    demo::Direction dir;
    int key;
    int dx, dy;
};
constexpr Move kMoves[] = {{demo::Direction::West, VkLeft, -1, 0},
                           {demo::Direction::East, VkRight, 1, 0},
                           {demo::Direction::North, VkUp, 0, -1},
                           {demo::Direction::South, VkDown, 0, 1}};

const demo::Labyrinth &LargeLabyrinth()
{
    return BundledLabyrinth(kLarge);
}

// The shortest way on one level from `from` to the nearest cell that `goal`
// accepts, through open sides and doors as the game lets one pass.
std::vector<const Move *> WayOnLevel(const demo::Level &level, Place from,
                                     const std::function<bool(Place)> &goal)
{
    std::map<Place, std::pair<Place, const Move *>> came;
    std::deque<Place> queue{from};
    came[from] = {from, nullptr};
    while (!queue.empty()) {
        const Place p = queue.front();
        queue.pop_front();
        if (goal(p) && !(p == from)) {
            std::vector<const Move *> way;
            for (Place at = p; !(at == from); at = came[at].first)
                way.insert(way.begin(), came[at].second);
            return way;
        }
        for (const Move &m : kMoves) {
            const Place next{p.x + m.dx, p.y + m.dy};
            if (level.Contains(next.x, next.y) && !came.count(next) &&
                demo::SideOf(level.At(p.x, p.y), m.dir).kind != demo::Side::Wall) {
                came[next] = {p, &m};
                queue.push_back(next);
            }
        }
    }
    return {};
}

// A long walk over level 0 of the large labyrinth with the arrow keys: the
// entry hall (a trap, a flag, a one-way passage, a door), then on towards the
// nearest stairs down. Each cell stood on must be recorded with the sides its
// page shows, its neighbours with the facing sides, and what lies in it.
TEST(DemoWalk, ALongWalkInTheLargeLabyrinthRecordsItsWalls)
{
    const demo::Labyrinth &lab = LargeLabyrinth();
    const demo::Level &level = lab.levels[0];
    std::vector<const Move *> walk = WayOnLevel(level, {1, 1}, [](Place p) { return p == Place{12, 1}; });
    ASSERT_EQ(walk.size(), 11u) << "the entry hall is not a row of 12 cells";
    const auto onward = WayOnLevel(
        level, {12, 1}, [&](Place p) { return level.At(p.x, p.y).thing == demo::Thing::StairsDown; });
    ASSERT_FALSE(onward.empty());
    walk.insert(walk.end(), onward.begin(), onward.begin() + std::min<std::ptrdiff_t>(60, onward.size()));

    DemoGameProcess game;
    ASSERT_TRUE(game.start({"--strength", "100", "--recovery", "0"})) << game.error().toStdString();
    auto document = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    MapModel *model = &ModelToSetUp(*document);
    model->CurLabyrinth = kLabyrinth; // a new player stands in the first labyrinth
    RecordingSound sound;
    ScanDriver driver(*document, sound);
    driver.setSoundsOn([] { return true; });
    Walker w{*model, driver};
    QObject::connect(&driver, &ScanDriver::scanned, [&](const ScanResult &r) {
        ++w.scans;
        w.disagreements += r.disagreement.has_value();
    });
    BrowserView view;
    view.resize(900, 600);
    view.show();
    QObject::connect(&view, &BrowserView::frameCompleted, &driver, &ScanDriver::WebBrowser1DocumentComplete);
    view.loadHtml1251(QByteArray::fromStdString(BuildLoginPage(game.address().toStdString(), "Лесник", "x")),
                      QUrl(game.address() + "/"));
    ASSERT_TRUE(WaitUntil([&] { return view.readyState() >= 3; }));
    view.runTopScript("document.querySelector('input[type=submit]').click()");
    ASSERT_TRUE(WaitUntil([&] { return w.At(0, 1, 1); })) << "no scan of the start cell";

    // Into the large labyrinth by the menu's link; its pages are mapped as
    // labyrinth 14 from the first scan that shows its name on.
    ASSERT_TRUE(w.Run("top.location.href = '/enter.php?lab=14'"));
    ASSERT_TRUE(WaitUntil([&] { return w.Page().find(lab.name) != std::string::npos; }));
    model->CurLabyrinth = kLarge;
    const int before = w.scans;
    ASSERT_TRUE(WaitUntil([&] { return w.scans > before && w.At(0, 1, 1); }));

    std::set<Place> stood{{1, 1}};
    Place at{1, 1};
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const Move &m = *walk[i];
        const std::string where = "step " + std::to_string(i + 1) + " from (" + std::to_string(at.x) + "," +
                                  std::to_string(at.y) + ")";
        if (driver.scanner().memory().Exhaustion <= 10) {
            ASSERT_TRUE(w.Run("rest()"));
            ASSERT_TRUE(WaitUntil([&] { return driver.scanner().memory().Exhaustion == 100; })) << where;
        }
        const auto script = MoveScript(m.key, *model, driver.scanner().memory().Exhaustion, /*doors*/ true);
        ASSERT_TRUE(script) << where << ": the key sends no move";
        ASSERT_TRUE(w.Run(QString::fromStdString(*script))) << where;
        at = {at.x + m.dx, at.y + m.dy};
        ASSERT_TRUE(WaitUntil([&] { return w.At(0, at.x, at.y); })) << where;
        stood.insert(at);
    }
    // One more scan, so that the last cell's state is in.
    const int last = w.scans;
    ASSERT_TRUE(WaitUntil([&] { return w.scans > last; }));

    for (const Place &p : stood) {
        const std::string where = "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
        const demo::Cell &truth = level.At(p.x, p.y);
        const TMapCell *cell = model->CellAt(p.x, p.y, 0, kLarge);
        EXPECT_EQ(cell->Explored, 1) << where;
        EXPECT_EQ(cell->Mark, demo::MarkOf(truth)) << where;
        for (const Move &m : kMoves) {
            const demo::Side &side = demo::SideOf(truth, m.dir);
            const std::uint8_t TMapCell::*own = m.dir == demo::Direction::West    ? &TMapCell::West
                                                : m.dir == demo::Direction::East  ? &TMapCell::East
                                                : m.dir == demo::Direction::North ? &TMapCell::North
                                                                                  : &TMapCell::South;
            const std::uint8_t TMapCell::*facing = m.dir == demo::Direction::West    ? &TMapCell::East
                                                   : m.dir == demo::Direction::East  ? &TMapCell::West
                                                   : m.dir == demo::Direction::North ? &TMapCell::South
                                                                                     : &TMapCell::North;
            const std::string side_where = where + " side " + std::to_string(static_cast<int>(m.dir));
            // The blocked end of a one-way passage shows a wall, which keeps
            // what the open end recorded; only the open end is certain.
            if (side.oneWay && side.kind == demo::Side::Wall)
                continue;
            EXPECT_EQ(cell->*own, demo::SideCode(side)) << side_where;
            const TMapCell *next = model->CellAt(p.x + m.dx, p.y + m.dy, 0, kLarge);
            if (next && level.Contains(p.x + m.dx, p.y + m.dy)) {
                EXPECT_EQ(next->*facing, demo::SideCode(side))
                    << side_where << ": the neighbour's facing side";
            }
        }
    }
    EXPECT_GE(stood.size(), 40u);
    EXPECT_EQ(w.disagreements, 0) << "the right labyrinth's map disagreed with the page";
    EXPECT_NE(std::find(sound.played.begin(), sound.played.end(), "trap.wav"), sound.played.end());
    EXPECT_NE(std::find(sound.played.begin(), sound.played.end(), "flag.wav"), sound.played.end());
}

} // namespace
