#include "view/navigationpace.h"

#include <algorithm>

void NavigationPace::Touch(Ms now)
{
    if (m_known)
        return;
    // The frame was made a moment before its first report, by a load of its own.
    m_known = true;
    m_windowStart = now;
    m_count = 1;
    m_throttled = false;
}

void NavigationPace::Count(Ms now)
{
    Touch(now);
    // The engine's own rule, on the navigations the program knows of; the
    // margin is left to the decisions.
    if (++m_count <= EngineLimit)
        return;
    if (now - m_windowStart > EngineWindowMs) {
        m_windowStart = now;
        m_count = 1;
        m_throttled = false;
    }
}

void NavigationPace::FrameReported(Ms now)
{
    Touch(now);
}

void NavigationPace::FrameReplaced()
{
    m_known = false;
    m_throttled = false;
}

void NavigationPace::Departed(Ms now)
{
    Count(now);
    m_departed = true;
    m_lastDeparture = std::max(m_lastDeparture, now);
}

void NavigationPace::OwnDeparted(Ms now)
{
    Touch(now);
    m_departed = true;
    m_lastDeparture = std::max(m_lastDeparture, now);
}

void NavigationPace::Sent(Ms now)
{
    Count(now);
    m_departed = true;
    m_lastDeparture = std::max(m_lastDeparture, now);
}

void NavigationPace::Throttled(Ms now)
{
    Touch(now);
    m_throttled = true;
    // The engine is past its limit, whatever the program counted, and its
    // window began less than its length ago.
    m_count = std::max(m_count, EngineLimit);
    m_windowStart = std::max(m_windowStart, now - EngineWindowMs);
}

bool NavigationPace::BudgetSpent(Ms now) const
{
    if (!m_known)
        return false;
    const bool full = m_throttled || m_count + 1 + Margin > EngineLimit;
    return full && now - m_windowStart <= EngineWindowMs + WindowSlackMs;
}

NavigationPace::Ms NavigationPace::NextSendAt(Ms now) const
{
    Ms at = now;
    if (m_departed)
        at = std::max(at, m_lastDeparture + EvenPaceMs);
    if (BudgetSpent(at))
        at = std::max(at, m_windowStart + EngineWindowMs + WindowSlackMs + 1);
    return at;
}
