// One move in flight: keys typed or held while the game moves the player, or
// while the game page loads another the player asked for, wait for the scan
// of the new page and are then checked against the map as it is.

#include "browser_support.h"
#include "storage/mapfolder.h"

#include "model/cp1251.h"
#include "shell/keywalker.h"
#include "shell/scandriver.h"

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
// page that is already being left for another, it is lost with that page;
// while the engine refuses, a move posted leaves nothing. The walker's clock
// is the test's; each step of a case moves it on by far more than the pace.
struct Walker {
    std::unique_ptr<MapDocument> document = std::make_unique<MapDocument>(std::make_unique<MapFolder>("."));
    const MapModel &model = document->model();
    NoSound sound;
    ScanDriver driver{*document, sound};
    std::vector<std::function<void(std::optional<std::string>)>> reads;
    BrowserView view;
    QStringList sent;
    std::vector<KeyRefusal> refused;
    QStringList said;
    qint64 now = 100000;
    int x = 1, y = 1;                          // where the game has the player
    std::optional<std::pair<int, int>> posted; // the step the loading page will show
    bool leaving = false;                      // the page is being left for one the player asked for
    bool refusing = false;                     // the engine refuses the frame's navigations
    KeyWalker walker{
        driver, [this](int key) { return CheckKeyMove(key, model, PlayerPlaceOf(model), 50, false); },
        [this](const QString &script) { Post(script); }, [this](KeyRefusal r) { refused.push_back(r); }};

    Walker()
    {
        walker.setClock([this] { return now; });
        QObject::connect(&walker, &KeyWalker::notice, [this](const QString &text) { said << text; });
        driver.setFrameReader([this](const FrameRef &, std::function<void(std::optional<std::string>)> done) {
            reads.push_back(std::move(done));
        });
        Map([](MapEdit &e) {
            for (int i = 1; i <= 6; ++i) {
                e.Cell(i, 1, 0, 1)->East = sideOpen;
                e.Cell(i + 1, 1, 0, 1)->West = sideOpen;
            }
            e.Cell(7, 1, 0, 1)->East = sideDoor2;
        });
    }

    // Sets the map up through the document's edit, as a hand edit.
    template <class F> void Map(F &&fn) { document->Edit(ChangeCause::HandEdit, std::forward<F>(fn)); }

    void Post(const QString &script)
    {
        sent << script;
        if (leaving || refusing)
            return;
        const int n = script.mid(5, 1).toInt(); // "goTo(n)"
        posted = std::pair(n == 1 ? -1 : n == 2 ? 1 : 0, n == 3 ? -1 : n == 4 ? 1 : 0);
        driver.WebBrowser1FrameLeaving(&view, "no_combat", "frames[1]");
    }

    // The player follows a game link (the rest): the page is left for its answer.
    void FollowLink()
    {
        posted.reset();
        leaving = true;
        driver.WebBrowser1FrameLeaving(&view, "no_combat", "frames[1]");
    }

    // The page the game is loading has loaded, showing the move posted into it.
    void Load()
    {
        if (posted) {
            x += posted->first;
            y += posted->second;
        }
        posted.reset();
        leaving = false;
        Arrive();
    }

    // The game page loads with the player where the game has it, and is scanned.
    void Arrive()
    {
        driver.WebBrowser1DocumentComplete(&view, "no_combat", "frames[1]");
        ASSERT_FALSE(reads.empty());
        reads.back()(Page(x, y));
    }

    // The held key's time has come.
    void Wait()
    {
        ASSERT_TRUE(walker.heldUntil());
        now = *walker.heldUntil();
        walker.HoldOver();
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
    int waiting;     // keys still typed ahead at the end
    int tooMany = 0; // times «Слишком много нажатий» was said
};

TEST_F(Walk, KeysTypedDuringAMoveAreQueued)
{
    using R = KeyRefusal;
    const TypeAheadCase cases[] = {
        {"five presses walk five cells", 0, "RRRRR>>>>>", 5, {}, 6, 0},
        {"a wall after the third stops there", 4, "RRRRR>>>", 3, {R::Wall}, 4, 0},
        {"a door refused empties the queue", 0, "RRRRRRRR>>>>>>", 6, {R::Door}, 7, 0},
        {"beyond eight presses are dropped", 0, "RRRRRRRRRRRR", 1, {}, 1, 8, 1},
        {"after a press over the full queue the rest is dropped until it empties",
         0,
         "RLRLRLRLRL>R>L>>>>>>>R>",
         10,
         {},
         3,
         0,
         1},
        {"a held press over it is dropped too", 0, "RLRLRLRLRLr>>>>>>>>>", 9, {}, 2, 0, 1},
        {"a refusal empties the queue and ends the drop", 2, "RRRRRRRRRR>L", 2, {R::Wall}, 2, 0, 1},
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
            w.Map([&](MapEdit &e) { e.Cell(c.wallEastOf, 1, 0, 1)->East = sideWall; });
        w.Arrive();
        for (const char *p = c.steps; *p; ++p) {
            w.now += 1000; // far beyond the pace
            switch (*p) {
            case 'R':
            case 'L':
            case 'r':
                w.walker.KeyPressed(*p == 'L' ? VkLeft : VkRight, *p == 'r');
                break;
            case '>':
                w.Load();
                break;
            case 'S':
                w.FollowLink();
                break;
            case 't':
                w.driver.Timer1Timer();
                w.reads.back()(Page(w.x, 1));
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
        EXPECT_EQ(w.x, c.endX);
        EXPECT_EQ(static_cast<int>(w.walker.queuedKeys().size()), c.waiting);
        EXPECT_EQ(static_cast<int>(w.said.count(KeyWalker::TooManyKeysText())), c.tooMany);
    }
}

TEST_F(Walk, KeysDuringAMoveWaitForTheScanOfTheNewPage)
{
    Arrive();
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

    now += 100;
    Load(); // the waiting key is checked at (2,1): open
    EXPECT_EQ(sent, (QStringList{"goTo(2)", "goTo(2)"}));
    EXPECT_TRUE(walker.inFlight());
    EXPECT_FALSE(walker.pendingKey());
}

TEST_F(Walk, AMoveWithoutANewPageEndsAfterItsTime)
{
    Arrive();
    walker.KeyPressed(VkRight);
    walker.KeyPressed(VkRight, true);
    EXPECT_EQ(walker.flightTimer().interval(), KeyWalker::FlightLimitMs);
    EXPECT_TRUE(walker.flightTimer().isActive());
    now += KeyWalker::FlightLimitMs;
    walker.FlightTimedOut(); // the game did not move: the held key is checked again at (1,1)
    EXPECT_EQ(sent, (QStringList{"goTo(2)", "goTo(2)"}));
    now += KeyWalker::FlightLimitMs;
    walker.FlightTimedOut();
    walker.KeyPressed(VkUp); // a wall: said, not sent
    EXPECT_EQ(refused, std::vector<KeyRefusal>{KeyRefusal::Wall});
    EXPECT_FALSE(walker.inFlight());
    EXPECT_TRUE(said.isEmpty()) << "the frame was left each time: no move was lost to the engine";
}

TEST_F(Walk, AMoveThePageRefusedDropsTheWaitingKey)
{
    Arrive();
    walker.KeyPressed(VkRight);
    walker.KeyPressed(VkRight);
    walker.SendFailed();
    EXPECT_FALSE(walker.inFlight());
    EXPECT_FALSE(walker.pendingKey());
    EXPECT_FALSE(walker.flightTimer().isActive());
    Arrive();
    EXPECT_EQ(sent.size(), 1);
}

// Every move goes at least 55 ms after the frame's previous departure,
// whoever made it; the key waits as the first of the queue, and a page load
// meanwhile makes it wait for the new page.
TEST_F(Walk, AMoveKeepsThePaceAfterEveryDeparture)
{
    Arrive();
    FollowLink(); // the rest, at `now`
    const qint64 left = now;
    now += 10;
    Load();
    now += 5;
    walker.KeyPressed(VkRight);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(walker.holding());
    EXPECT_FALSE(walker.inFlight());
    EXPECT_EQ(walker.heldUntil(), left + NavigationPace::EvenPaceMs);
    walker.KeyPressed(VkLeft); // queued behind it
    EXPECT_EQ(walker.queuedKeys(), std::deque<int>{VkLeft});
    Wait();
    EXPECT_EQ(sent, QStringList{"goTo(2)"});
    now += 20;
    Load();
    EXPECT_TRUE(walker.holding()) << "the next one keeps the pace after the move";
    EXPECT_EQ(walker.heldUntil(), left + 2 * NavigationPace::EvenPaceMs);

    // The player clicks a game link while the key waits: it waits for that page.
    FollowLink();
    EXPECT_FALSE(walker.holding());
    EXPECT_TRUE(walker.inFlight());
    EXPECT_EQ(walker.pendingKey(), VkLeft);
    now += 30;
    Load();
    EXPECT_TRUE(walker.holding());
    Wait();
    EXPECT_EQ(sent, (QStringList{"goTo(2)", "goTo(1)"}));
    EXPECT_TRUE(said.isEmpty());
}

// The window's budget: 190 departures within a second (a page that keeps
// reloading itself) leave room for none of ours until the window is over.
TEST_F(Walk, AMoveTheEnginesWindowWouldRefuseWaitsUntilItWouldPass)
{
    Arrive();
    const qint64 start = walker.pace().windowStart();
    for (int i = 0; i < 189; ++i) {
        now += 5;
        FollowLink();
        Load();
    }
    now += 100;
    walker.KeyPressed(VkRight);
    walker.KeyPressed(VkRight);
    EXPECT_TRUE(sent.isEmpty());
    ASSERT_TRUE(walker.holding());
    EXPECT_EQ(walker.heldUntil(), start + NavigationPace::EngineWindowMs + NavigationPace::WindowSlackMs + 1);
    Wait();
    EXPECT_EQ(sent, QStringList{"goTo(2)"});
    now += 20;
    Load();
    now += 100;
    EXPECT_EQ(sent.size(), 1) << "paced after the move";
    Wait();
    EXPECT_EQ(sent.size(), 2);
    EXPECT_TRUE(said.isEmpty());
}

// A move that leaves no trace: refused by the engine (its line, or a spent
// budget) it is sent again when the window allows; ignored otherwise, it is
// not repeated and the keys waiting are dropped.
TEST_F(Walk, AMoveThatNeverLeftTheFrame)
{
    struct Case {
        const char *name;
        bool throttleLine; // the engine's line comes
        int reloads;       // departures before the key, 5 ms apart
        int history;       // history changes of the frame after the send
        bool sentAgain;
    };
    const Case cases[] = {
        {"the engine's line", true, 0, 0, true},
        {"a spent budget, the line missed", false, 170, 20, true},
        {"neither: the game ignored it", false, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Walker w;
        w.Arrive();
        for (int i = 0; i < c.reloads; ++i) {
            w.now += 5;
            w.FollowLink();
            w.Load();
        }
        w.now += c.reloads ? 100 : 11000;
        w.refusing = true;
        w.walker.KeyPressed(VkRight);
        w.walker.KeyPressed(VkRight);
        ASSERT_EQ(w.sent.size(), 1);
        const qint64 sentAt = w.now;
        for (int i = 0; i < c.history; ++i)
            w.driver.WebBrowser1FrameHistory(&w.view, "no_combat", "frames[1]");
        if (c.throttleLine) {
            w.now += 3;
            w.driver.WebBrowser1Console(&w.view,
                                        "Throttling navigation to prevent the browser from hanging.");
        } else {
            w.now += KeyWalker::FlightLimitMs;
            w.walker.FlightTimedOut();
        }
        EXPECT_FALSE(w.walker.inFlight());
        if (!c.sentAgain) {
            EXPECT_FALSE(w.walker.pendingKey());
            EXPECT_EQ(w.said, QStringList{KeyWalker::MoveNotTakenText()});
            EXPECT_EQ(w.sent.size(), 1);
            continue;
        }
        ASSERT_TRUE(w.walker.holding());
        EXPECT_GT(*w.walker.heldUntil(), sentAt + NavigationPace::EvenPaceMs);
        EXPECT_EQ(w.walker.queuedKeys().size(), 1u) << "the key typed after it still waits";
        w.refusing = false;
        w.Wait();
        EXPECT_EQ(w.sent, (QStringList{"goTo(2)", "goTo(2)"}));
        w.now += 20;
        w.Load();
        EXPECT_EQ(w.x, 2) << "one move, not two";
        w.Wait();
        w.now += 20;
        w.Load();
        EXPECT_EQ(w.x, 3);
        EXPECT_TRUE(w.said.isEmpty());
    }

    // The line came for another navigation, and the move left after all: it is not sent again.
    Walker w;
    w.Arrive();
    w.now += 11000;
    w.refusing = true;
    w.walker.KeyPressed(VkRight);
    w.driver.WebBrowser1Console(&w.view, "Throttling navigation to prevent the browser from hanging.");
    ASSERT_TRUE(w.walker.holding());
    w.refusing = false;
    w.posted = std::pair(1, 0);
    w.driver.WebBrowser1FrameLeaving(&w.view, "no_combat", "frames[1]");
    EXPECT_FALSE(w.walker.holding());
    EXPECT_TRUE(w.walker.inFlight());
    w.now += 20;
    w.Load();
    EXPECT_EQ(w.x, 2);
    EXPECT_EQ(w.sent.size(), 1);
    EXPECT_FALSE(w.walker.busy());
}

// 30 keys typed 20 ms apart along a winding corridor, faster than the game
// answers (its pages load 30 ms after a move): the player ends where the
// first keys typed lead, never off the typed path; a dropped tail is said.
TEST(Burst, ThirtyKeysEndOnTheTypedPath)
{
    for (const int loadMs : {5, 30, 120}) {
        SCOPED_TRACE(loadMs);
        Walker w;
        w.Map([](MapEdit &e) {
            for (int i = 1; i <= 7; ++i)
                for (int j = 1; j <= 8; ++j)
                    *e.Cell(i, j, 0, 1) = TMapCell{};
        });
        // Rows 1..7, east and west by turns, down at the ends: only the path is open.
        std::vector<int> typed;
        std::vector<std::pair<int, int>> path{{1, 1}};
        auto open = [&](int key) {
            auto [cx, cy] = path.back();
            const int dx = key == VkRight ? 1 : key == VkLeft ? -1 : 0;
            const int dy = key == VkDown ? 1 : 0;
            w.Map([&](MapEdit &e) {
                TMapCell *from = e.Cell(cx, cy, 0, 1);
                TMapCell *to = e.Cell(cx + dx, cy + dy, 0, 1);
                (dx > 0 ? from->East : dx < 0 ? from->West : from->South) = sideOpen;
                (dx > 0 ? to->West : dx < 0 ? to->East : to->North) = sideOpen;
            });
            typed.push_back(key);
            path.push_back({cx + dx, cy + dy});
        };
        for (int row = 0; typed.size() < 30; ++row) {
            for (int i = 0; i < 6 && typed.size() < 30; ++i)
                open(row % 2 ? VkLeft : VkRight);
            if (typed.size() < 30)
                open(VkDown);
        }
        w.Arrive();
        qint64 loadAt = -1; // when the page posted into loads
        std::size_t next = 0;
        const qint64 t0 = w.now;
        for (qint64 t = 0; t < 5000; ++t) {
            w.now = t0 + t;
            if (w.posted && loadAt < 0)
                loadAt = w.now + loadMs;
            if (loadAt >= 0 && w.now >= loadAt) {
                loadAt = -1;
                w.Load();
            }
            if (w.walker.heldUntil() && w.now >= *w.walker.heldUntil())
                w.walker.HoldOver();
            if (t % 20 == 0 && next < typed.size())
                w.walker.KeyPressed(typed[next++]);
        }
        EXPECT_FALSE(w.walker.busy());
        EXPECT_TRUE(w.refused.empty());
        const std::size_t moves = static_cast<std::size_t>(w.sent.size());
        ASSERT_LE(moves, typed.size());
        for (std::size_t i = 0; i < moves; ++i) {
            const int n = typed[i] == VkLeft ? 1 : typed[i] == VkRight ? 2 : 4;
            EXPECT_EQ(w.sent[int(i)], QStringLiteral("goTo(%1)").arg(n)) << "move " << i;
        }
        EXPECT_EQ(std::pair(w.x, w.y), path[moves]) << "after " << moves << " moves";
        if (moves < typed.size()) {
            EXPECT_EQ(w.said, QStringList{KeyWalker::TooManyKeysText()});
        } else {
            EXPECT_TRUE(w.said.isEmpty());
        }
    }
}

} // namespace
