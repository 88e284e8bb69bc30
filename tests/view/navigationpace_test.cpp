// The pace of the game frame's navigations against a model of the engine's
// rule, as its source has it: a frame's first 200 navigations pass; after
// that one passes only when more than 10 s have gone by since the counting
// window began (at the frame's creation), and one that passes then restarts
// the window; refused ones count too.

#include "view/navigationpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using Ms = NavigationPace::Ms;

// The engine's navigation rate limiter of one frame.
struct Engine {
    Ms start = 0;
    int count = 0;
    bool said = false; // the console line of this window was printed
    bool saidNow = false;

    bool Navigate(Ms now)
    {
        saidNow = false;
        if (++count <= 200)
            return true;
        if (now - start > 10000) {
            start = now;
            count = 1;
            said = false;
            return true;
        }
        if (!said)
            said = saidNow = true;
        return false;
    }
};

TEST(NavigationPace, MovesGoEvenlyAfterEveryDeparture)
{
    NavigationPace pace;
    EXPECT_EQ(pace.NextSendAt(500), 500) << "nothing known: at once";
    pace.FrameReported(1000);
    EXPECT_EQ(pace.NextSendAt(1000), 1000);
    pace.Departed(1000); // the player's own click
    EXPECT_EQ(pace.NextSendAt(1010), 1055);
    EXPECT_EQ(pace.NextSendAt(1100), 1100);
    pace.Sent(1100); // a send that no leave report followed still sets the pace
    EXPECT_EQ(pace.NextSendAt(1120), 1155);
    pace.OwnDeparted(1104);
    EXPECT_EQ(pace.NextSendAt(1120), 1159);
    EXPECT_EQ(pace.count(), 3) << "the first load, the click, the send: the leave of a send counts once";
}

TEST(NavigationPace, ASpentWindowHoldsTheNextSendUntilItWouldPass)
{
    NavigationPace pace;
    pace.FrameReported(0);
    // 189 of ours 10 ms apart: with the first load and the margin, the window is full.
    for (int i = 1; i <= 189; ++i)
        pace.Sent(i * 10);
    EXPECT_EQ(pace.count(), 190);
    EXPECT_TRUE(pace.BudgetSpent(2000));
    EXPECT_EQ(pace.NextSendAt(2000), 10000 + NavigationPace::WindowSlackMs + 1);
    EXPECT_FALSE(pace.BudgetSpent(10000 + NavigationPace::WindowSlackMs + 1));

    // A top-page load makes the frame anew: its window starts at its first report.
    pace.FrameReplaced();
    EXPECT_FALSE(pace.BudgetSpent(2000));
    EXPECT_FALSE(pace.known());
    EXPECT_EQ(pace.NextSendAt(1900), 1890 + NavigationPace::EvenPaceMs) << "the pace runs on";
    pace.FrameReported(2100);
    EXPECT_EQ(pace.count(), 1);
    EXPECT_EQ(pace.windowStart(), 2100);

    // The engine's line says the budget is spent, whatever was counted.
    pace.Throttled(2200);
    EXPECT_EQ(pace.windowStart(), 2100);
    EXPECT_TRUE(pace.ThrottledInWindow());
    EXPECT_TRUE(pace.BudgetSpent(3000));
    EXPECT_EQ(pace.NextSendAt(3000), 2100 + 10000 + NavigationPace::WindowSlackMs + 1);
    // The send that then passes restarts the window, and the line is of the old one.
    pace.Sent(pace.NextSendAt(3000));
    EXPECT_FALSE(pace.ThrottledInWindow());
    EXPECT_EQ(pace.count(), 1);

    // A line when the model holds the window over: it is taken as just ending.
    pace.Throttled(30000);
    EXPECT_EQ(pace.NextSendAt(30000), 30000 + NavigationPace::WindowSlackMs + 1);
}

// A walk as fast as the model lets it go through a simulated engine: pages
// that load in `loadMs`, with what else happens in the frame.
struct WalkCase {
    const char *name;
    Ms loadMs;       // from the send to the page loaded
    Ms latencyMs;    // from the send to the engine's check (and its leave report)
    int selfEvery;   // every n-th page navigates itself once after loading (0: never); reported
    int unseenEvery; // every n-th page makes a navigation the program cannot see (0: never)
    int moves;
    // 0: the engine refuses none; 1: it may refuse some, when the unseen
    // ones make the engine's window restart earlier than the model's; 2: it
    // refuses some. Every refused one is sent again.
    int refusals;
};

TEST(NavigationPace, AWalkFollowingThePaceIsNeverRefused)
{
    const WalkCase cases[] = {
        {"pages as fast as they come", 0, 1, 0, 0, 1000, 0},
        {"demo pages of 20 ms", 20, 2, 0, 0, 1000, 0},
        {"a slow machine", 300, 40, 0, 0, 300, 0},
        {"a page that reloads itself after each move", 10, 1, 1, 0, 800, 0},
        {"the player clicks now and then", 15, 1, 7, 0, 800, 0},
        {"unseen navigations within the margin", 0, 1, 0, 25, 1000, 0},
        {"unseen navigations within the margin, pages that reload", 5, 1, 1, 25, 1000, 1},
        {"more unseen than the margin: refused, then sent again", 0, 1, 1, 2, 1000, 2},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        NavigationPace pace;
        Ms t = 20;
        pace.FrameReported(t); // the frame's first page
        int landed = 0, refused = 0, tries = 0;
        Ms longestWait = 0;
        while (landed < c.moves && tries < 4 * c.moves) {
            ++tries;
            const Ms at = pace.NextSendAt(t);
            longestWait = std::max(longestWait, at - t);
            t = at;
            pace.Sent(t);
            const bool passed = engine.Navigate(t + c.latencyMs);
            if (!passed) {
                ++refused;
                if (engine.saidNow)
                    pace.Throttled(t + c.latencyMs + 1);
                t += c.latencyMs + 1;
                continue; // no leave report: sent again when the window allows
            }
            pace.OwnDeparted(t + c.latencyMs);
            t += std::max(c.loadMs, c.latencyMs) + 1;
            ++landed;
            if (c.selfEvery && landed % c.selfEvery == 0) {
                engine.Navigate(t + 1);
                pace.Departed(t + 2);
                t += 3 + c.loadMs;
            }
            if (c.unseenEvery && landed % c.unseenEvery == 0)
                engine.Navigate(t + 1);
        }
        EXPECT_EQ(landed, c.moves);
        EXPECT_EQ(refused, tries - landed);
        if (c.refusals == 0) {
            EXPECT_EQ(refused, 0);
        }
        if (c.refusals == 2) {
            EXPECT_GT(refused, 0);
        }
        // A refusal costs at most one window: the line, or the budget, holds the next try.
        EXPECT_LE(refused, 2 * (landed / 150 + 1));
        // Never held back longer than one window.
        EXPECT_LE(longestWait, NavigationPace::EngineWindowMs + NavigationPace::WindowSlackMs + 1);
    }
}

// With the pace alone, 200 navigations of ours span more than the engine's
// window: a held key never meets the limit, and the model holds nothing back
// beyond the pace.
TEST(NavigationPace, ThePaceAloneKeepsAHeldKeyUnderTheLimit)
{
    NavigationPace pace;
    Ms t = 0;
    pace.FrameReported(t);
    pace.Sent(t);
    for (int i = 0; i < 1000; ++i) {
        const Ms at = pace.NextSendAt(t + 5); // the page loaded 5 ms after the departure
        EXPECT_EQ(at, t + NavigationPace::EvenPaceMs) << "send " << i;
        t = at;
        pace.Sent(t);
    }
}

} // namespace
