// One move in flight: keys typed or held while the game moves the player, or
// while the game page loads another the player asked for, wait for the scan
// of the new page and are then checked against the map as it is.

#include "browser_support.h"
#include "storage/mapfolder.h"

#include "model/cp1251.h"
#include "shell/keywalker.h"
#include "shell/scandriver.h"
#include "support/modelsetup.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

struct NoSound : SoundPlayer {
    void PlaySoundAsync(const std::string &) override {}
};

std::string Page(int x, int y)
{
    return Utf8ToCp1251("<HEAD></HEAD><BODY>\r\n<DIV>\r\n<DIV id=hru name=\"hru\">измотанность: 50%</DIV>\r\n"
                        "<DIV id=title name=\"title\"><B>L-0 (") +
           std::to_string(x) + "," + std::to_string(y) + ")</B></DIV>\r\n</DIV></BODY>";
}

// A walk along row 1: (1,1) to (7,1) open to each other, (7,1) a door to the
// east; optionally a wall east of one cell. The game behind it: a move script
// posts the page's form, which leaves the page for the move's; posted into a
// page that is already being left for another, it is lost with that page.
struct Walker {
    std::unique_ptr<MapDocument> document = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    MapModel &model = ModelToSetUp(*document);
    NoSound sound;
    ScanDriver driver{*document, sound};
    std::vector<std::function<void(std::optional<std::string>)>> reads;
    BrowserView view;
    QStringList sent;
    std::vector<KeyRefusal> refused;
    std::optional<int> posted; // the step east (+1) or west (-1) the loading page will show
    bool leaving = false;      // the page is being left for one the player asked for
    KeyWalker walker{
        driver, [this](int key) { return CheckKeyMove(key, model, PlayerPlaceOf(model), 50, false); },
        [this](const QString &script) { Post(script); }, [this](KeyRefusal r) { refused.push_back(r); }};

    Walker()
    {
        driver.setFrameReader([this](const FrameRef &, std::function<void(std::optional<std::string>)> done) {
            reads.push_back(std::move(done));
        });
        for (int x = 1; x <= 6; ++x) {
            model.CellAt(x, 1, 0, 1)->East = sideOpen;
            model.CellAt(x + 1, 1, 0, 1)->West = sideOpen;
        }
        model.CellAt(7, 1, 0, 1)->East = sideDoor2;
    }

    void Post(const QString &script)
    {
        sent << script;
        if (leaving)
            return;
        posted = script == QStringLiteral("goTo(2)") ? 1 : -1;
        driver.WebBrowser1FrameLeaving(&view, "no_combat", "frames[1]");
    }

    // The player follows a game link (the rest): the page is left for its answer.
    void FollowLink()
    {
        posted.reset();
        leaving = true;
        driver.WebBrowser1FrameLeaving(&view, "no_combat", "frames[1]");
    }

    // The page the game is loading has loaded; the player stands at x.
    void Load(int &x)
    {
        x += posted.value_or(0);
        posted.reset();
        leaving = false;
        Arrive(x);
    }

    // The game page loads with the player at (x, 1) and is scanned.
    void Arrive(int x)
    {
        driver.WebBrowser1DocumentComplete(&view, "no_combat", "frames[1]");
        ASSERT_FALSE(reads.empty());
        reads.back()(Page(x, 1));
    }
};

struct Walk : ::testing::Test, Walker {
};

// Steps, one character each: R/L typed Right/Left, r an auto-repeated Right,
// > the page the game is loading loads (showing the move posted into it, if
// any) and is scanned, S the player follows a game link (the rest), t a tick
// reads the page as it is, T the flight times out, F a fight frame loads,
// P a page without a labyrinth title is scanned.
struct TypeAheadCase {
    const char *name;
    int wallEastOf; // 0: none
    const char *steps;
    int sent;
    std::vector<KeyRefusal> refused;
    int endX;
    int waiting; // keys still typed ahead at the end
};

TEST_F(Walk, KeysTypedDuringAMoveAreQueued)
{
    using R = KeyRefusal;
    const TypeAheadCase cases[] = {
        {"five presses walk five cells", 0, "RRRRR>>>>>", 5, {}, 6, 0},
        {"a wall after the third stops there", 4, "RRRRR>>>", 3, {R::Wall}, 4, 0},
        {"a door refused empties the queue", 0, "RRRRRRRR>>>>>>", 6, {R::Door}, 7, 0},
        {"beyond eight presses are dropped", 0, "RRRRRRRRRRRR", 1, {}, 1, 8},
        {"queued keys go in the order typed", 0, "RLR>>", 3, {}, 1, 0},
        {"a held key keeps only its latest press", 0, "rrrr>>", 2, {}, 3, 0},
        {"held presses are dropped while typed keys wait", 0, "RRrr>>", 2, {}, 3, 0},
        {"a typed key replaces a held press", 0, "rrL>", 2, {}, 2, 0},
        {"a timeout drops the typed keys", 0, "RRRT", 1, {}, 1, 0},
        {"a timeout lets a held key go on", 0, "RrT", 2, {}, 1, 0},
        {"a fight drops the typed keys", 0, "RRRF>", 1, {}, 2, 0},
        {"a page without a title drops them", 0, "RRRP", 1, {}, 1, 0},
        {"keys typed after a drop queue again", 0, "RRRFRR>>", 3, {}, 3, 0},
        {"a key during a page load the player asked for waits for its page", 0, "SR>>", 1, {}, 2, 0},
        {"a tick of the page still loading does not end that wait", 0, "SRt>>", 1, {}, 2, 0},
        {"a held key waits for that page too", 0, "Sr>>", 1, {}, 2, 0},
        {"keys typed during it go one per page", 0, "SRRL>>>>", 3, {}, 2, 0},
        {"a key refused at that page empties the queue", 1, "SRR>", 0, {R::Wall}, 1, 0},
        {"that page not coming in time drops the typed keys", 0, "SRRT", 0, {}, 1, 0},
        {"a link followed during a move: the next key goes into its page", 0, "RRS>>", 2, {}, 2, 0},
    };
    for (const TypeAheadCase &c : cases) {
        SCOPED_TRACE(c.name);
        Walker w;
        if (c.wallEastOf)
            w.model.CellAt(c.wallEastOf, 1, 0, 1)->East = sideWall;
        int x = 1;
        w.Arrive(x);
        for (const char *p = c.steps; *p; ++p) {
            switch (*p) {
            case 'R':
            case 'L':
            case 'r':
                w.walker.KeyPressed(*p == 'L' ? VkLeft : VkRight, *p == 'r');
                break;
            case '>':
                w.Load(x);
                break;
            case 'S':
                w.FollowLink();
                break;
            case 't':
                w.driver.Timer1Timer();
                w.reads.back()(Page(x, 1));
                break;
            case 'T':
                w.walker.FlightTimedOut();
                break;
            case 'F':
                w.driver.WebBrowser1DocumentComplete(&w.view, "your_army", "frames[2]");
                break;
            case 'P':
                w.posted.reset();
                w.leaving = false;
                w.driver.WebBrowser1DocumentComplete(&w.view, "no_combat", "frames[1]");
                w.reads.back()(Utf8ToCp1251("<HEAD></HEAD><BODY>\r\n<DIV>\r\n<DIV id=hru name=\"hru\">"
                                            "измотанность: 50%</DIV>\r\nгород\r\n</DIV></BODY>"));
                break;
            }
        }
        EXPECT_EQ(w.sent.size(), c.sent);
        EXPECT_EQ(w.refused, c.refused);
        EXPECT_EQ(x, c.endX);
        EXPECT_EQ(static_cast<int>(w.walker.queuedKeys().size()), c.waiting);
    }
}

TEST_F(Walk, KeysDuringAMoveWaitForTheScanOfTheNewPage)
{
    Arrive(1);
    walker.KeyPressed(VkRight);
    EXPECT_EQ(sent, QStringList{"goTo(2)"});
    EXPECT_TRUE(walker.inFlight());
    walker.KeyPressed(VkRight);
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(walker.pendingKey(), VkRight);

    // A tick of the page from before the move does not end it.
    driver.Timer1Timer();
    reads.back()(Page(1, 1));
    EXPECT_TRUE(walker.inFlight());

    Arrive(2); // the waiting key is checked at (2,1): open
    EXPECT_EQ(sent, (QStringList{"goTo(2)", "goTo(2)"}));
    EXPECT_TRUE(walker.inFlight());
    EXPECT_FALSE(walker.pendingKey());
}

TEST_F(Walk, AMoveWithoutANewPageEndsAfterItsTime)
{
    Arrive(1);
    walker.KeyPressed(VkRight);
    walker.KeyPressed(VkRight, true);
    EXPECT_EQ(walker.flightTimer().interval(), KeyWalker::FlightLimitMs);
    EXPECT_TRUE(walker.flightTimer().isActive());
    walker.FlightTimedOut(); // the game did not move: the held key is checked again at (1,1)
    EXPECT_EQ(sent, (QStringList{"goTo(2)", "goTo(2)"}));
    walker.FlightTimedOut();
    walker.KeyPressed(VkUp); // a wall: said, not sent
    EXPECT_EQ(refused, std::vector<KeyRefusal>{KeyRefusal::Wall});
    EXPECT_FALSE(walker.inFlight());
}

TEST_F(Walk, AMoveThePageRefusedDropsTheWaitingKey)
{
    Arrive(1);
    walker.KeyPressed(VkRight);
    walker.KeyPressed(VkRight);
    walker.SendFailed();
    EXPECT_FALSE(walker.inFlight());
    EXPECT_FALSE(walker.pendingKey());
    EXPECT_FALSE(walker.flightTimer().isActive());
    Arrive(1);
    EXPECT_EQ(sent.size(), 1);
}

} // namespace
