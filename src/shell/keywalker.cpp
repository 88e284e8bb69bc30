#include "shell/keywalker.h"

KeyWalker::KeyWalker(ScanDriver &driver, Check check, Send send, Refuse refuse, QObject *parent)
    : QObject(parent), m_driver(driver), m_check(std::move(check)), m_send(std::move(send)),
      m_refuse(std::move(refuse))
{
    m_monotonic.start();
    m_flightTimer.setSingleShot(true);
    m_flightTimer.setInterval(FlightLimitMs);
    connect(&m_flightTimer, &QTimer::timeout, this, &KeyWalker::FlightTimedOut);
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_holdTimer, &QTimer::timeout, this, &KeyWalker::HoldOver);
    connect(&m_driver, &ScanDriver::scanned, this, &KeyWalker::Scanned);
    // A fight ends the walk: what was typed for the labyrinth is not sent into it.
    connect(&m_driver, &ScanDriver::fightFrameLoaded, this, [this] {
        m_queue.clear();
        DropHeld();
        m_overflow = false;
    });
    connect(&m_driver, &ScanDriver::gameFrameLoaded, this, [this] { m_pace.FrameReported(Now()); });
    connect(&m_driver, &ScanDriver::gameFrameLeft, this, &KeyWalker::FrameLeft);
    connect(&m_driver, &ScanDriver::gameFrameHistoryChanged, this, [this] { m_pace.Departed(Now()); });
    connect(&m_driver, &ScanDriver::gamePageReplaced, this, [this] { m_pace.FrameReplaced(); });
    connect(&m_driver, &ScanDriver::gameNavigationThrottled, this, &KeyWalker::Throttled);
    connect(&m_driver, &ScanDriver::gameLoadStarted, this, &KeyWalker::PageLoadStarted);
}

QString KeyWalker::TooManyKeysText()
{
    return QString::fromUtf8("Слишком много нажатий: лишние пропущены");
}

QString KeyWalker::MoveNotTakenText()
{
    return QString::fromUtf8("Игра не приняла ход");
}

std::optional<qint64> KeyWalker::heldUntil() const
{
    if (!m_held)
        return std::nullopt;
    return m_heldUntil;
}

std::optional<int> KeyWalker::pendingKey() const
{
    if (m_held)
        return m_held;
    if (!m_queue.empty())
        return m_queue.front();
    return m_repeated;
}

void KeyWalker::KeyPressed(int virtualKey, bool autoRepeat)
{
    if (!busy()) {
        Decide(virtualKey);
        return;
    }
    // After a key the full queue could not take, every key is dropped
    // until the queue has emptied: the keys carried out are always the
    // first ones of the burst.
    if (m_overflow)
        return;
    if (autoRepeat) {
        if (m_queue.empty())
            m_repeated = virtualKey;
        return;
    }
    // A typed key outranks a held one: the hold has ended or is being overtaken.
    m_repeated.reset();
    if (static_cast<int>(m_queue.size()) < QueueLimit) {
        m_queue.push_back(virtualKey);
        return;
    }
    m_overflow = true;
    emit notice(TooManyKeysText());
}

void KeyWalker::Decide(int virtualKey)
{
    const KeyMove move = m_check(virtualKey);
    if (move.refusal != KeyRefusal::None) {
        DropWaiting();
        if (m_refuse)
            m_refuse(move.refusal);
        return;
    }
    const qint64 now = Now();
    const qint64 at = m_pace.NextSendAt(now);
    if (at > now) {
        // Checked again when its time comes: a page may have come meanwhile.
        m_held = virtualKey;
        m_heldAgain = false;
        m_heldUntil = at;
        m_holdTimer.start(static_cast<int>(at - now));
        return;
    }
    SendMove(virtualKey, move.script);
}

void KeyWalker::HoldOver()
{
    if (!m_held)
        return;
    const int key = *m_held;
    DropHeld();
    Decide(key);
}

void KeyWalker::SendMove(int virtualKey, const std::string &script)
{
    if (m_queue.empty())
        m_overflow = false;
    StartFlight();
    m_awaitingLeave = true;
    m_sentKey = virtualKey;
    m_pace.Sent(Now());
    // The sender may fail at once and call SendFailed before returning.
    m_send(QString::fromStdString(script));
}

void KeyWalker::StartFlight()
{
    m_inFlight = true;
    m_awaitingLeave = false;
    m_loadsAtSend = m_driver.frameLoads();
    m_flightTimer.start();
}

void KeyWalker::FrameLeft()
{
    const qint64 now = Now();
    if (m_held && m_heldAgain) {
        // The move taken for refused did leave, late: it is on its way, and
        // not sent again.
        DropHeld();
        StartFlight();
        m_pace.OwnDeparted(now);
    } else if (m_inFlight && m_awaitingLeave) {
        m_awaitingLeave = false;
        m_pace.OwnDeparted(now);
    } else {
        m_pace.Departed(now);
    }
}

void KeyWalker::PageLoadStarted()
{
    // A key waiting for its time would go into the page being replaced:
    // it waits for the new page as the first of the queue.
    if (m_held) {
        m_queue.push_front(*m_held);
        DropHeld();
    }
    // A move's own page load (its form being posted) belongs to its flight.
    if (!m_inFlight)
        StartFlight();
}

void KeyWalker::Throttled()
{
    m_pace.Throttled(Now());
    if (m_inFlight && m_awaitingLeave)
        SendAgain();
}

void KeyWalker::SendAgain()
{
    m_flightTimer.stop();
    m_inFlight = false;
    m_awaitingLeave = false;
    Decide(m_sentKey);
    // Until it goes, the leave report of the first one may still come.
    m_heldAgain = m_held.has_value();
}

void KeyWalker::DropHeld()
{
    m_held.reset();
    m_heldAgain = false;
    m_holdTimer.stop();
}

void KeyWalker::DropWaiting()
{
    m_queue.clear();
    m_repeated.reset();
    DropHeld();
    m_overflow = false;
}

void KeyWalker::SendFailed()
{
    m_flightTimer.stop();
    m_inFlight = false;
    m_awaitingLeave = false;
    DropWaiting();
}

void KeyWalker::Scanned(const ScanResult &result)
{
    // A page that is no labyrinth (a fight, a town): the typed keys were meant for the walk.
    if (result.ended && (result.stop == ScanStop::NoTitle || result.stop == ScanStop::TooFewLines)) {
        m_queue.clear();
        DropHeld();
        m_overflow = false;
    }
    if (m_inFlight && m_driver.frameLoadsOfLastScan() > m_loadsAtSend)
        Land();
}

void KeyWalker::FlightTimedOut()
{
    if (!m_inFlight)
        return;
    emit flightExpired();
    if (m_awaitingLeave) {
        // The frame was never left: the engine refused the move, or the game ignored it.
        if (m_pace.ThrottledInWindow() || m_pace.BudgetSpent(Now())) {
            SendAgain();
            return;
        }
        m_flightTimer.stop();
        m_inFlight = false;
        m_awaitingLeave = false;
        DropWaiting();
        emit notice(MoveNotTakenText());
        return;
    }
    m_queue.clear(); // the game did not answer: the keys typed meanwhile are stale
    m_overflow = false;
    Land();
}

void KeyWalker::Land()
{
    m_flightTimer.stop();
    m_inFlight = false;
    m_awaitingLeave = false;
    if (!m_queue.empty()) {
        const int key = m_queue.front();
        m_queue.pop_front();
        Decide(key);
    } else {
        m_overflow = false;
        if (const std::optional<int> key = std::exchange(m_repeated, std::nullopt))
            Decide(*key);
    }
}
