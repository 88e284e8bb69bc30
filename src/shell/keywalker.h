#pragma once
// Arrow keys to the game, one move at a time. A sent move is in flight until
// the first scan of a game page that finished loading after it was sent, or
// for at most two seconds. Keys typed meanwhile join a queue of up to eight
// and are sent one per flight, each checked against the map as it is when
// the flight before it ends; a refused one empties the queue. A key that
// comes while the queue is full is dropped, and so is every key after it
// until the queue has emptied («Слишком много нажатий: лишние пропущены»):
// a burst loses its tail, never a key from its middle. Auto-repeated
// presses never queue: with nothing typed waiting, the latest becomes the
// one pending key, so holding a key walks at the game's pace and stops
// within one step of the release.
//
// A load of the game page that no move started (a game link such as the
// rest, a reload) is a flight too, from the moment the frame is left: a
// move sent then would run in the page being replaced and be lost, so the
// keys wait for the scan of the new page under the same rules.
//
// Moves keep to the engine's navigation limit (NavigationPace): a move goes
// at least 55 ms after the frame's previous departure, and one the engine's
// window would refuse waits, as the first of the queued keys, until it would
// pass. A move the engine refused all the same (its throttling line came,
// or the window's budget is spent, and the frame was never left) is sent
// again once the window allows; a move the game ignored otherwise is not
// repeated, as it may still come late: the keys waiting are dropped with
// «Игра не приняла ход».

#include "shell/scandriver.h"
#include "view/keymove.h"
#include "view/navigationpace.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

class KeyWalker : public QObject
{
    Q_OBJECT
public:
    // The decision on a key (virtual key code) for the player's cell now.
    using Check = std::function<KeyMove(int virtualKey)>;
    // Runs the move script in the game frame.
    using Send = std::function<void(const QString &script)>;
    // Tells the player why a key sent nothing.
    using Refuse = std::function<void(KeyRefusal refusal)>;
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr int FlightLimitMs = 2000;
    static constexpr int QueueLimit = 8;

    // The driver must outlive the walker.
    KeyWalker(ScanDriver &driver, Check check, Send send, Refuse refuse, QObject *parent = nullptr);

    // Replaces the clock the pace is kept on (tests).
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // An arrow key or Space, as a virtual key code, from Memo2 or the map
    // grid; autoRepeat for the presses of a key held down.
    void KeyPressed(int virtualKey, bool autoRepeat = false);
    // The page would not run the move: nothing is in flight any more, and
    // the keys waiting for it are dropped.
    void SendFailed();

    // A move is on its way, or the game page is loading: keys wait.
    bool inFlight() const { return m_inFlight; }
    // A key checked and allowed waits for the engine's pace or window.
    bool holding() const { return m_held.has_value(); }
    // Either of the two: a key pressed now waits.
    bool busy() const { return m_inFlight || m_held; }
    // When the held key is checked again, on the walker's clock.
    std::optional<qint64> heldUntil() const;
    // The next key to be checked: the held one, else the first typed one,
    // else the pending auto-repeated one.
    std::optional<int> pendingKey() const;
    const std::deque<int> &queuedKeys() const { return m_queue; }
    QTimer &flightTimer() { return m_flightTimer; }
    const NavigationPace &pace() const { return m_pace; }

    static QString TooManyKeysText();
    static QString MoveNotTakenText();

public slots:
    // The flight's time is up without a fresh page: the typed keys are
    // dropped, a held key goes on; without even a departure of the frame,
    // see above.
    void FlightTimedOut();
    // The held key's wait is over: it is checked again and sent.
    void HoldOver();

signals:
    // Something the status line says for a moment.
    void notice(const QString &text);
    // A flight ended by its time rather than by a fresh page.
    void flightExpired();

private:
    void Scanned(const ScanResult &result);
    // The game page began loading: unless a move's flight is already under
    // way, a flight without a move starts.
    void PageLoadStarted();
    void FrameLeft();
    void Throttled();
    void StartFlight();
    void Decide(int virtualKey);
    void SendMove(int virtualKey, const std::string &script);
    // The move in flight left no trace: checked and sent again when the window allows.
    void SendAgain();
    void Land();
    void DropHeld();
    void DropWaiting();
    qint64 Now() const { return m_clock ? m_clock() : m_monotonic.elapsed(); }

    ScanDriver &m_driver;
    Check m_check;
    Send m_send;
    Refuse m_refuse;
    Clock m_clock;
    QElapsedTimer m_monotonic;
    NavigationPace m_pace;
    QTimer m_flightTimer;
    QTimer m_holdTimer;
    bool m_inFlight = false;
    bool m_awaitingLeave = false;  // the move in flight has not left the frame yet
    int m_sentKey = 0;             // the key of the move in flight
    quint64 m_loadsAtSend = 0;     // the driver's frame loads when the flight began
    std::optional<int> m_held;     // a key allowed, waiting for the pace or the window
    bool m_heldAgain = false;      // m_held is the move in flight taken for refused
    qint64 m_heldUntil = 0;        // when, on the walker's clock
    std::deque<int> m_queue;       // typed while in flight, oldest first
    std::optional<int> m_repeated; // the latest auto-repeated press, when nothing is typed
    bool m_overflow = false;       // keys are dropped until the queue has emptied
};
