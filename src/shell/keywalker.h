#pragma once
// Arrow keys to the game, one move at a time. A sent move is in flight until
// the first scan of a game page that finished loading after it was sent, or
// for at most two seconds. Keys typed meanwhile join a queue of up to eight
// and are sent one per flight, each checked against the map as it is when
// the flight before it ends; a refused one empties the queue. Auto-repeated
// presses never queue: with nothing typed waiting, the latest becomes the one
// pending key, so holding a key walks at the game's pace and stops within one
// step of the release.
//
// A load of the game page that no move started (a game link such as the
// rest, a reload) is a flight too, from the moment the frame is left: a
// move sent then would run in the page being replaced and be lost, so the
// keys wait for the scan of the new page under the same rules.

#include "shell/scandriver.h"
#include "view/keymove.h"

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

    static constexpr int FlightLimitMs = 2000;
    static constexpr int QueueLimit = 8;

    // The driver must outlive the walker.
    KeyWalker(ScanDriver &driver, Check check, Send send, Refuse refuse, QObject *parent = nullptr);

    // An arrow key or Space, as a virtual key code, from Memo2 or the map
    // grid; autoRepeat for the presses of a key held down.
    void KeyPressed(int virtualKey, bool autoRepeat = false);
    // The page would not run the move: nothing is in flight any more, and
    // the keys waiting for it are dropped.
    void SendFailed();

    // A move is on its way, or the game page is loading: keys wait.
    bool inFlight() const { return m_inFlight; }
    // The next key to be checked when the flight ends: the first typed one,
    // else the pending auto-repeated one.
    std::optional<int> pendingKey() const;
    const std::deque<int> &queuedKeys() const { return m_queue; }
    QTimer &flightTimer() { return m_flightTimer; }

public slots:
    // The flight's time is up without a fresh page: the typed keys are
    // dropped, a held key goes on.
    void FlightTimedOut();

private:
    void Scanned(const ScanResult &result);
    // The game page began loading: unless a move's flight is already under
    // way, a flight without a move starts.
    void PageLoadStarted();
    void StartFlight();
    void Decide(int virtualKey);
    void Land();
    void DropWaiting();

    ScanDriver &m_driver;
    Check m_check;
    Send m_send;
    Refuse m_refuse;
    QTimer m_flightTimer;
    bool m_inFlight = false;
    quint64 m_loadsAtSend = 0;     // the driver's frame loads when the flight began
    std::deque<int> m_queue;       // typed while in flight, oldest first
    std::optional<int> m_repeated; // the latest auto-repeated press, when nothing is typed
};
