// The scan start and the tick: which frames start scanning, a scan as soon
// as the game frame has loaded, Timer1's period, ticks that never overlap,
// and a full loop from a served page through the engine and the scanner into
// the map.

#include "browser_support.h"
#include "model/viewstate.h"
#include "storage/mapfolder.h"
#include "support/modelsetup.h"

#include "shell/scandriver.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace
{

struct RecordingSound : SoundPlayer {
    std::vector<std::string> played;
    void PlaySoundAsync(const std::string &fileName) override { played.push_back(fileName); }
};

// A labyrinth page as the scanner reads it.
std::string Page(int x, int y)
{
    return Cp1251("<HEAD></HEAD><BODY>\r\n<DIV>\r\n<DIV id=hru name=\"hru\">измотанность: 9%</DIV>\r\n"
                  "<DIV id=title name=\"title\"><B>L-1 (") +
           std::to_string(x) + "," + std::to_string(y) +
           Cp1251(")</B></DIV>\r\n<DIV id=d1 name=\"d1\"><IMG src=\"go_n_s.gif\"></DIV></DIV></BODY>");
}

// A reader that keeps every request until the test answers it.
struct HeldReader {
    struct Request {
        FrameRef frame;
        std::function<void(std::optional<std::string>)> done;
    };
    std::vector<Request> requests;

    ScanDriver::FrameReader reader()
    {
        return [this](const FrameRef &frame, std::function<void(std::optional<std::string>)> done) {
            requests.push_back(Request{frame, std::move(done)});
        };
    }
};

struct Driver {
    std::unique_ptr<MapDocument> document = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    MapModel *model = &ModelToSetUp(*document);
    RecordingSound sound;
    ScanDriver driver{*document, sound};
    HeldReader held;
    BrowserView view; // never loads anything: the reader is a fake

    Driver() { driver.setFrameReader(held.reader()); }
};

TEST(ScanDriver, StartsIdle)
{
    Driver d;
    EXPECT_FALSE(d.driver.timer1().isActive());
    EXPECT_EQ(d.driver.timer1().interval(), 500);
    EXPECT_TRUE(d.driver.timer1().isSingleShot());
    EXPECT_TRUE(d.driver.gameFrame().isNull());
    EXPECT_FALSE(d.driver.tickRunning());
}

TEST(ScanDriver, OnlyTheGameFrameStartsScanning)
{
    struct Case {
        QString name;
        bool starts;
        bool fight;
    };
    const Case cases[] = {
        {"no_combat", true, false},   {"your_army", false, true}, {"No_Combat", false, false},
        {"no_combat ", false, false}, {"", false, false},         {"menu", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Driver d;
        QSignalSpy fight(&d.driver, &ScanDriver::fightFrameLoaded);
        d.driver.WebBrowser1DocumentComplete(&d.view, c.name, "frames[1]");
        // The game frame is read at once, not after a period.
        EXPECT_EQ(d.held.requests.size(), c.starts ? 1u : 0u);
        EXPECT_EQ(d.driver.tickRunning(), c.starts);
        EXPECT_FALSE(d.driver.timer1().isActive());
        EXPECT_EQ(!d.driver.gameFrame().isNull(), c.starts);
        EXPECT_EQ(fight.count(), c.fight ? 1 : 0);
    }
}

TEST(ScanDriver, FollowsTheLatestGameFrameOfAnyView)
{
    Driver d;
    BrowserView other;
    d.driver.WebBrowser1DocumentComplete(&d.view, "no_combat", "frames[1]");
    EXPECT_EQ(d.driver.gameFrame().browser, &d.view);
    EXPECT_EQ(d.driver.gameFrame().path, "frames[1]");
    EXPECT_EQ(d.driver.gameFrame().name, "no_combat");
    d.driver.WebBrowser1DocumentComplete(&other, "no_combat", "frames[0].frames[2]");
    EXPECT_EQ(d.driver.gameFrame().browser, &other);
    EXPECT_EQ(d.driver.gameFrame().path, "frames[0].frames[2]");
    d.driver.WebBrowser1DocumentComplete(&d.view, "your_army", "frames[3]");
    EXPECT_EQ(d.driver.gameFrame().browser, &other);
    EXPECT_EQ(d.driver.frameLoads(), 2u);
}

// The game page being replaced: the game frame of the game tab and origin
// left for another page, or the game tab's own page loading (which makes the
// frame anew); the frame's history changes and the engine's throttling line
// on the game tab, which the moves' pace counts.
TEST(ScanDriver, TellsWhenTheGamePageBeginsToLoad)
{
    TestServer server;
    server.serve("/plain.html", "<!DOCTYPE html><html><body>plain</body></html>");
    const QString game = QStringLiteral("http://127.0.0.1:1");
    Driver d;
    BrowserView tab, other;
    d.driver.setGameSource(&tab, [&](const QString &origin) { return origin == game; });
    d.driver.setRefusalLog([](const QString &) {});
    QSignalSpy started(&d.driver, &ScanDriver::gameLoadStarted);
    QSignalSpy left(&d.driver, &ScanDriver::gameFrameLeft);
    QSignalSpy history(&d.driver, &ScanDriver::gameFrameHistoryChanged);
    QSignalSpy replaced(&d.driver, &ScanDriver::gamePageReplaced);
    QSignalSpy throttled(&d.driver, &ScanDriver::gameNavigationThrottled);
    struct Case {
        BrowserView *view;
        QString name;
        QString origin;
        bool starts;
    };
    const Case cases[] = {
        {&tab, "no_combat", game, true},    {&tab, "menu", game, false},
        {&tab, "your_army", game, false},   {&tab, "no_combat", "http://127.0.0.1:2", false},
        {&other, "no_combat", game, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.origin.toStdString());
        const int before = started.count(), leftBefore = left.count(), historyBefore = history.count();
        d.driver.WebBrowser1FrameLeaving(c.view, c.name, "frames[1]", c.origin);
        EXPECT_EQ(started.count() - before, c.starts ? 1 : 0);
        EXPECT_EQ(left.count() - leftBefore, c.starts ? 1 : 0);
        d.driver.WebBrowser1FrameHistory(c.view, c.name, "frames[1]", c.origin);
        EXPECT_EQ(history.count() - historyBefore, c.starts ? 1 : 0);
    }
    EXPECT_TRUE(d.held.requests.empty()) << "a page only begun is not read";
    EXPECT_EQ(replaced.count(), 0);

    const QString line = "Throttling navigation to prevent the browser from hanging.";
    d.driver.WebBrowser1Console(&other, line);
    d.driver.WebBrowser1Console(&tab, "Throttling");
    EXPECT_EQ(throttled.count(), 0);
    d.driver.WebBrowser1Console(&tab, line);
    EXPECT_EQ(throttled.count(), 1);

    int before = started.count();
    other.navigate(server.url("/plain.html"));
    ASSERT_TRUE(WaitUntil([&] { return other.readyState() == 4; }));
    EXPECT_EQ(started.count(), before);
    EXPECT_EQ(replaced.count(), 0);
    tab.navigate(server.url("/plain.html"));
    ASSERT_TRUE(WaitUntil([&] { return started.count() > before; }));
    EXPECT_EQ(replaced.count(), started.count() - before);
}

// A page that loads while a tick still reads the older one is read as soon
// as that tick ends; the scan tells which load it read.
TEST(ScanDriver, APageLoadedDuringATickIsReadRightAfterIt)
{
    Driver d;
    d.driver.WebBrowser1DocumentComplete(&d.view, "no_combat", "frames[1]");
    ASSERT_EQ(d.held.requests.size(), 1u);
    d.driver.WebBrowser1DocumentComplete(&d.view, "no_combat", "frames[1]");
    EXPECT_EQ(d.held.requests.size(), 1u); // never two reads at once
    d.held.requests[0].done(Page(4, 7));
    EXPECT_EQ(d.driver.frameLoadsOfLastScan(), 1u);
    EXPECT_TRUE(d.driver.timer1().isActive());
    EXPECT_EQ(d.driver.timer1().interval(), 0);
    ASSERT_TRUE(WaitUntil([&] { return d.held.requests.size() == 2; }, 2000));
    d.held.requests[1].done(Page(5, 7));
    EXPECT_EQ(d.driver.frameLoadsOfLastScan(), 2u);
    EXPECT_EQ(d.model->CurX, 5);
    // With no further load the period is 500 ms again.
    EXPECT_EQ(d.driver.timer1().interval(), 500);
}

TEST(ScanDriver, ATickReadsScansAndRearmsWith500ms)
{
    Driver d;
    QSignalSpy scanned(&d.driver, &ScanDriver::scanned);
    d.driver.setSoundsOn([] { return true; });
    d.driver.WebBrowser1DocumentComplete(&d.view, "no_combat", "frames[1]");
    ASSERT_EQ(d.held.requests.size(), 1u);
    EXPECT_EQ(d.held.requests[0].frame.path, "frames[1]");
    // While the read is out, the timer is off and nothing restarts it.
    EXPECT_TRUE(d.driver.tickRunning());
    EXPECT_FALSE(d.driver.timer1().isActive());
    d.driver.Timer1Timer(); // a stray timeout does not start a second read
    EXPECT_EQ(d.held.requests.size(), 1u);

    d.held.requests[0].done(Page(4, 7));
    EXPECT_FALSE(d.driver.tickRunning());
    EXPECT_TRUE(d.driver.timer1().isActive());
    EXPECT_EQ(d.driver.timer1().interval(), 500);
    ASSERT_EQ(scanned.count(), 1);
    const auto result = scanned.at(0).at(0).value<ScanResult>();
    EXPECT_EQ(result.coords, "4x7");
    EXPECT_EQ(d.model->CurX, 4);
    EXPECT_EQ(d.model->CurY, 7);
    EXPECT_EQ(d.driver.scanner().memory().Exhaustion, 9);
    EXPECT_TRUE(d.driver.scanner().memory().SoundPending); // a move with sounds on

    // A late second answer of the same read changes nothing.
    d.held.requests[0].done(Page(5, 7));
    EXPECT_EQ(scanned.count(), 1);
    EXPECT_EQ(d.model->CurX, 4);
}

TEST(ScanDriver, AFailedReadSkipsTheScanSilently)
{
    Driver d;
    QSignalSpy scanned(&d.driver, &ScanDriver::scanned);
    d.driver.WebBrowser1DocumentComplete(&d.view, "no_combat", "frames[1]");
    ASSERT_EQ(d.held.requests.size(), 1u);
    d.held.requests[0].done(std::nullopt);
    EXPECT_EQ(scanned.count(), 0);
    EXPECT_TRUE(d.driver.timer1().isActive());
    EXPECT_EQ(d.driver.timer1().interval(), 500);
    EXPECT_FALSE(d.driver.tickRunning());
}

TEST(ScanDriver, ATickWithoutGameFrameOrAfterItsViewWentReadsNothing)
{
    Driver d;
    d.driver.Timer1Timer();
    EXPECT_TRUE(d.held.requests.empty());
    EXPECT_TRUE(d.driver.timer1().isActive());
    EXPECT_EQ(d.driver.timer1().interval(), 500);

    auto gone = std::make_unique<BrowserView>();
    d.driver.WebBrowser1DocumentComplete(gone.get(), "no_combat", "frames[1]");
    ASSERT_EQ(d.held.requests.size(), 1u);
    d.held.requests[0].done(std::nullopt);
    gone.reset();
    d.driver.Timer1Timer();
    EXPECT_EQ(d.held.requests.size(), 1u);
    EXPECT_FALSE(d.driver.tickRunning());
    d.driver.WebBrowser1DocumentComplete(nullptr, "no_combat", "frames[1]");
    EXPECT_TRUE(d.driver.gameFrame().isNull());
}

TEST(ScanDriver, AReaderAnsweringAtOnceAndADriverGoneBeforeTheAnswer)
{
    auto document = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    MapModel *model = &ModelToSetUp(*document);
    RecordingSound sound;
    BrowserView view;
    {
        ScanDriver driver(*document, sound);
        driver.setFrameReader(
            [](const FrameRef &, std::function<void(std::optional<std::string>)> done) { done(Page(2, 3)); });
        QSignalSpy scanned(&driver, &ScanDriver::scanned);
        driver.WebBrowser1DocumentComplete(&view, "no_combat", "frames[0]");
        EXPECT_EQ(scanned.count(), 1);
        EXPECT_TRUE(driver.timer1().isActive());
    }
    std::function<void(std::optional<std::string>)> late;
    {
        ScanDriver driver(*document, sound);
        driver.setFrameReader([&](const FrameRef &, std::function<void(std::optional<std::string>)> done) {
            late = std::move(done);
        });
        driver.WebBrowser1DocumentComplete(&view, "no_combat", "frames[0]");
    }
    ASSERT_TRUE(late);
    late(Page(9, 9)); // the driver is gone: nothing happens
    EXPECT_EQ(model->CurX, 2);
}

TEST(ScanDriver, FullLoopFromThePageToTheMap)
{
    TestServer server;
    for (const char *name : {"game.html", "menu.html", "labyrinth.html"})
        server.serve(QStringLiteral("/") + QLatin1String(name), TestData(QLatin1String(name)));
    auto document = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    const ViewState shown(*document); // the level the window would show
    MapModel *model = &ModelToSetUp(*document);
    RecordingSound sound;
    ScanDriver driver(*document, sound);
    driver.setSoundsOn([] { return true; });
    BrowserView view;
    QObject::connect(&view, &BrowserView::frameCompleted, &driver, &ScanDriver::WebBrowser1DocumentComplete);
    QSignalSpy scanned(&driver, &ScanDriver::scanned);
    view.navigate(server.url("/game.html"));
    // The first tick comes as soon as the game frame has loaded.
    ASSERT_TRUE(WaitUntil([&] { return scanned.count() >= 1; }, 20000));
    const auto result = scanned.at(0).at(0).value<ScanResult>();
    EXPECT_EQ(result.coords, "13x5");
    EXPECT_EQ(result.sound, "mob.wav");
    EXPECT_EQ(sound.played, std::vector<std::string>{"mob.wav"});
    EXPECT_EQ(shown.level(), 2);
    EXPECT_EQ(model->CurX, 13);
    EXPECT_EQ(model->CurY, 5);
    const TMapCell *cell = model->CellAt(13, 5, 2, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Explored, 1);
    EXPECT_EQ(cell->North, sideOpen);
    EXPECT_EQ(driver.timer1().interval(), 500);
    // The player's move: the next tick sees the page's new position.
    EvalTop(view, "var t = frames[1].document.getElementById('title');"
                  "t.firstChild.textContent = 'L-2 (14,5)'; 0");
    ASSERT_TRUE(WaitUntil([&] { return model->CurX == 14; }, 20000));
    EXPECT_EQ(model->CellAt(14, 5, 2, 1)->Explored, 1);
}

} // namespace
