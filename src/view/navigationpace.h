#pragma once
// When the program may start the next navigation of the game frame.
//
// The browser engine refuses a frame's navigation once 200 have gone by in
// its counting window and the window is not yet 10 s old (it begins when the
// frame is created; a navigation that passes after that restarts it; refused
// ones count as well). A refused navigation leaves no trace but a console
// line, so a move sent then would be lost. Two rules keep the moves clear of
// it:
// - an even pace: a navigation of ours goes at least EvenPaceMs after the
//   frame's previous departure, whoever started that one, so 200 of them
//   span more than 10 s;
// - a model of the engine's window, fed with every departure the frame
//   reports and every navigation of ours: a send it would refuse, allowing
//   Margin navigations the program cannot see, waits until it would pass.
//
// Plain logic on a millisecond clock the caller reads (a monotonic one).

#include <cstdint>

class NavigationPace
{
public:
    using Ms = std::int64_t;

    static constexpr Ms EvenPaceMs = 55;
    static constexpr int EngineLimit = 200;
    static constexpr Ms EngineWindowMs = 10000;
    // Navigations the program cannot see (same-document history changes of
    // the page's own scripts, say).
    static constexpr int Margin = 10;
    // Our clock and the engine's differ by the time a script takes to reach
    // the page: a window is taken as over only this much later.
    static constexpr Ms WindowSlackMs = 300;

    // A report of the game frame (a load completed, a departure): the
    // first one of a frame starts its window, the frame's own first load
    // counted.
    void FrameReported(Ms now);
    // The game tab's top page began a load: the game frame is made anew,
    // its window starting with its first report.
    void FrameReplaced();
    // The frame was left, or changed its history, by a navigation the
    // program did not count at Sent (the player's click, the page's own).
    void Departed(Ms now);
    // The leave report of a navigation of ours counted at Sent: the pace
    // runs from it.
    void OwnDeparted(Ms now);
    // A navigation of ours is being started now. It counts whether the
    // engine lets it pass or not.
    void Sent(Ms now);
    // The engine said it throttled a navigation of the frame: the budget
    // of the current window is spent, and the window is not over (should
    // the model hold it over, it is taken as just ending).
    void Throttled(Ms now);

    // The earliest time, not before now, at which a navigation of ours may go.
    Ms NextSendAt(Ms now) const;
    // The model holds the window's budget spent: a send now could be refused.
    bool BudgetSpent(Ms now) const;
    // The engine's throttling line was seen in the current window.
    bool ThrottledInWindow() const { return m_throttled; }

    // What the model holds, for tests and logs.
    bool known() const { return m_known; }
    int count() const { return m_count; }
    Ms windowStart() const { return m_windowStart; }

private:
    // One navigation counted as the engine counts it.
    void Count(Ms now);
    void Touch(Ms now);

    bool m_known = false; // a report of the current frame has come
    Ms m_windowStart = 0;
    int m_count = 0;
    bool m_throttled = false;
    bool m_departed = false; // m_lastDeparture holds a time
    Ms m_lastDeparture = 0;
};
