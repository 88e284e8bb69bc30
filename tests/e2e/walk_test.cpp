// The demo game walked through the program's own pieces, as the window wires
// them: the browser layer reports the frames, the scan driver reads the
// labyrinth frame every tick, the key rule turns arrow keys into the page's
// goTo(n), and the map files are written and read back at the end.

#include "e2e_support.h"

#include "account/loginpage.h"
#include "model/cp1251.h"
#include "model/mapfiles.h"
#include "model/notes.h"
#include "scan/recordingsound.h"
#include "shell/browser.h"
#include "shell/scandriver.h"
#include "tools/playerlookup.h"
#include "view/keymove.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace
{

constexpr int kLabyrinth = 1;

struct Walker {
    MapModel &model;
    ScanDriver &driver;
    bool doors = false;
    int scans = 0;

    std::string Page() const
    {
        std::string all;
        for (const auto &l : driver.scanner().PageLines)
            all += l + "\n";
        return Cp1251ToUtf8(all);
    }
    bool At(int level, int x, int y) const
    {
        return model.CurLevel == level && model.CurX == x && model.CurY == y;
    }
    bool Run(const QString &code)
    {
        bool done = false;
        std::optional<QString> error;
        RunPageScript(driver.gameFrame(), code, [&](std::optional<QString> e) {
            error = e;
            done = true;
        });
        WaitUntil([&] { return done; });
        EXPECT_FALSE(error) << code.toStdString() << ": " << error.value_or(QString()).toStdString();
        return done && !error;
    }
};

TEST(DemoWalk, TheRouteIsMappedAsTheLabyrinthFileSays)
{
    DemoGameProcess game;
    ASSERT_TRUE(game.start()) << game.error().toStdString();
    const std::string server = game.address().toStdString();

    auto document = std::make_unique<MapDocument>(".");
    MapModel *model = &document->model();
    model->CurLabyrinth = kLabyrinth;
    RecordingSound sound;
    ScanDriver driver(*document, sound);
    driver.setSoundsOn([] { return true; });
    Walker w{*model, driver};
    QObject::connect(&driver, &ScanDriver::scanned, [&](const ScanResult &) { ++w.scans; });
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
                             frames[name] = FrameRef{from, path, name};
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
    EXPECT_EQ(driver.scanner().Exhaustion, 100);

    for (const RouteStep &step : Route()) {
        const std::string where = "step to L" + std::to_string(step.level) + " (" + std::to_string(step.x) +
                                  "," + std::to_string(step.y) + ")";
        switch (step.kind) {
        case RouteStep::Key: {
            const auto script = KeyMoveScript(step.key, *model, PlayerPlaceOf(*model), driver.scanner().Exhaustion, w.doors);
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
                          [&](std::optional<QString>) { done = true; });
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
    EXPECT_LT(driver.scanner().Exhaustion, 100);
    EXPECT_GT(driver.scanner().Exhaustion, 6);

    // A pop-up window and a new-tab link of the menu frame open views of their own.
    ASSERT_TRUE(frames.count("menu"));
    bool clicked = false;
    RunPageScript(frames["menu"],
                  "document.getElementById('help').click(); document.getElementById('news').click()",
                  [&](std::optional<QString>) { clicked = true; });
    ASSERT_TRUE(WaitUntil([&] { return clicked && tabs.size() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return tabs[0]->title() == "Справка" || tabs[1]->title() == "Справка"; }));

    // The player page of a nick with Cyrillic letters and a blank.
    BrowserView lookup;
    lookup.navigate(QUrl(QString::fromStdString(PlayerPageAddress(server, "Путник Два"))));
    ASSERT_TRUE(WaitUntil([&] { return lookup.title() == "Путник Два"; })) << lookup.title().toStdString();

    // Saved and read back, the map holds the route.
    QTemporaryDir dir;
    MapFilesState state;
    SaveMaps(*model, state, dir.path().toStdString());
    auto loaded = std::make_unique<MapModel>();
    LoadMaps(*loaded, state, dir.path().toStdString());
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
    auto document = std::make_unique<MapDocument>(".");
    MapModel *model = &document->model();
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
    ASSERT_TRUE(WaitUntil([&] { return w.At(0, 1, 1) && driver.scanner().Exhaustion == 8; }));

    auto script = KeyMoveScript(VkDown, *model, PlayerPlaceOf(*model), driver.scanner().Exhaustion, false);
    ASSERT_TRUE(script);
    ASSERT_TRUE(w.Run(QString::fromStdString(*script)));
    ASSERT_TRUE(WaitUntil([&] { return w.At(0, 1, 2) && driver.scanner().Exhaustion == 6; }));
    EXPECT_EQ(model->CellAt(1, 2, 0, kLabyrinth)->North, sideOpen);
    EXPECT_FALSE(KeyMoveScript(VkUp, *model, PlayerPlaceOf(*model), driver.scanner().Exhaustion, false)) << "a move at exhaustion 6";

    ASSERT_TRUE(w.Run("rest()"));
    ASSERT_TRUE(WaitUntil([&] { return driver.scanner().Exhaustion == 100; }));
    EXPECT_TRUE(KeyMoveScript(VkUp, *model, PlayerPlaceOf(*model), driver.scanner().Exhaustion, false));
}

} // namespace
