#include "shell/keywalker.h"

KeyWalker::KeyWalker(ScanDriver &driver, Check check, Send send, Refuse refuse, QObject *parent)
    : QObject(parent), m_driver(driver), m_check(std::move(check)), m_send(std::move(send)),
      m_refuse(std::move(refuse))
{
    m_flightTimer.setSingleShot(true);
    m_flightTimer.setInterval(FlightLimitMs);
    connect(&m_flightTimer, &QTimer::timeout, this, &KeyWalker::FlightTimedOut);
    connect(&m_driver, &ScanDriver::scanned, this, &KeyWalker::Scanned);
}

void KeyWalker::KeyPressed(int virtualKey)
{
    if (m_inFlight) {
        m_pending = virtualKey;
        return;
    }
    Decide(virtualKey);
}

void KeyWalker::Decide(int virtualKey)
{
    const KeyMove move = m_check(virtualKey);
    if (move.refusal != KeyRefusal::None) {
        if (m_refuse)
            m_refuse(move.refusal);
        return;
    }
    m_inFlight = true;
    m_loadsAtSend = m_driver.frameLoads();
    m_flightTimer.start();
    // The sender may fail at once and call SendFailed before returning.
    m_send(QString::fromStdString(move.script));
}

void KeyWalker::SendFailed()
{
    m_flightTimer.stop();
    m_inFlight = false;
    m_pending.reset();
}

void KeyWalker::Scanned()
{
    if (m_inFlight && m_driver.frameLoadsOfLastScan() > m_loadsAtSend)
        Land();
}

void KeyWalker::FlightTimedOut()
{
    if (m_inFlight)
        Land();
}

void KeyWalker::Land()
{
    m_flightTimer.stop();
    m_inFlight = false;
    if (const std::optional<int> key = std::exchange(m_pending, std::nullopt))
        Decide(*key);
}
