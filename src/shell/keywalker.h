#pragma once
// Arrow keys to the game, one move at a time. A sent move is in flight until
// the first scan of a game page that finished loading after it was sent, or
// for at most two seconds; keys pressed meanwhile wait, the latest replacing
// any earlier one, and the waiting key is checked against the map as it is
// when the flight ends. Holding a key so walks at the game's pace, with every
// cell scanned before the next step is checked.

#include "shell/scandriver.h"
#include "view/keymove.h"

#include <QObject>
#include <QString>
#include <QTimer>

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

    // The driver must outlive the walker.
    KeyWalker(ScanDriver &driver, Check check, Send send, Refuse refuse, QObject *parent = nullptr);

    // An arrow key, as a virtual key code, from Memo2 or the map grid.
    void KeyPressed(int virtualKey);
    // The page would not run the move: nothing is in flight any more, and a
    // key waiting for it is dropped.
    void SendFailed();

    bool inFlight() const { return m_inFlight; }
    std::optional<int> pendingKey() const { return m_pending; }
    QTimer &flightTimer() { return m_flightTimer; }

public slots:
    // The flight's time is up without a fresh page.
    void FlightTimedOut();

private:
    void Scanned();
    void Decide(int virtualKey);
    void Land();

    ScanDriver &m_driver;
    Check m_check;
    Send m_send;
    Refuse m_refuse;
    QTimer m_flightTimer;
    bool m_inFlight = false;
    quint64 m_loadsAtSend = 0;
    std::optional<int> m_pending;
};
