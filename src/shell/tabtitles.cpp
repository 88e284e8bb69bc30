/*
 * Keeps titles in an array indexed directly by page number, so slot 0 stays unused.
 */
#include "shell/tabtitles.h"

namespace
{
bool Extra(int k)
{
    return k >= 1 && k <= MaxExtraTabs;
}
} // namespace

const QString &TabTitleList::Title(int k) const
{
    static const QString none;
    return Extra(k) ? m_slots[std::size_t(k)] : none;
}

bool TabTitleList::Set(int k, const QString &title)
{
    if (!Extra(k))
        return false;
    m_slots[std::size_t(k)] = title;
    return true;
}

void TabTitleList::Remove(int k)
{
    if (!Extra(k))
        return;
    // The last step copies slot 250 into 249; without the clear below, that title would stand
    // twice.
    for (int i = k; i < MaxExtraTabs; ++i)
        m_slots[std::size_t(i)] = m_slots[std::size_t(i + 1)];
    m_slots[MaxExtraTabs].clear();
}

QString TabTitleList::Caption(QString title)
{
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
