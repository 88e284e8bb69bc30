#include "shell/keywalker.h"

KeyWalker::KeyWalker(ScanDriver &driver, Check check, Send send, Refuse refuse, QObject *parent)
    : QObject(parent), m_driver(driver), m_check(std::move(check)), m_send(std::move(send)),
      m_refuse(std::move(refuse))
{
    m_flightTimer.setSingleShot(true);
    m_flightTimer.setInterval(FlightLimitMs);
    connect(&m_flightTimer, &QTimer::timeout, this, &KeyWalker::FlightTimedOut);
    connect(&m_driver, &ScanDriver::scanned, this, &KeyWalker::Scanned);
    // A fight ends the walk: what was typed for the labyrinth is not sent into it.
    connect(&m_driver, &ScanDriver::fightFrameLoaded, this, [this] { m_queue.clear(); });
    connect(&m_driver, &ScanDriver::gameLoadStarted, this, &KeyWalker::PageLoadStarted);
}

std::optional<int> KeyWalker::pendingKey() const
{
    if (!m_queue.empty())
        return m_queue.front();
    return m_repeated;
}

void KeyWalker::KeyPressed(int virtualKey, bool autoRepeat)
{
    if (!m_inFlight) {
        Decide(virtualKey);
        return;
    }
    if (autoRepeat) {
        if (m_queue.empty())
            m_repeated = virtualKey;
        return;
    }
    // A typed key outranks a held one: the hold has ended or is being overtaken.
    m_repeated.reset();
    if (static_cast<int>(m_queue.size()) < QueueLimit)
        m_queue.push_back(virtualKey);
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
    StartFlight();
    // The sender may fail at once and call SendFailed before returning.
    m_send(QString::fromStdString(move.script));
}

void KeyWalker::StartFlight()
{
    m_inFlight = true;
    m_loadsAtSend = m_driver.frameLoads();
    m_flightTimer.start();
}

void KeyWalker::PageLoadStarted()
{
    // A move's own page load (its form being posted) belongs to its flight.
    if (!m_inFlight)
        StartFlight();
}

void KeyWalker::DropWaiting()
{
    m_queue.clear();
    m_repeated.reset();
}

void KeyWalker::SendFailed()
{
    m_flightTimer.stop();
    m_inFlight = false;
    DropWaiting();
}

void KeyWalker::Scanned(const ScanResult &result)
{
    // A page that is no labyrinth (a fight, a town): the typed keys were meant for the walk.
    if (result.ended && (result.stop == ScanStop::NoTitle || result.stop == ScanStop::TooFewLines))
        m_queue.clear();
    if (m_inFlight && m_driver.frameLoadsOfLastScan() > m_loadsAtSend)
        Land();
}

void KeyWalker::FlightTimedOut()
{
    if (!m_inFlight)
        return;
    m_queue.clear(); // the game did not answer: the keys typed meanwhile are stale
    Land();
}

void KeyWalker::Land()
{
    m_flightTimer.stop();
    m_inFlight = false;
    if (!m_queue.empty()) {
        const int key = m_queue.front();
        m_queue.pop_front();
        Decide(key);
    } else if (const std::optional<int> key = std::exchange(m_repeated, std::nullopt)) {
        Decide(*key);
    }
}
