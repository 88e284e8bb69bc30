#pragma once
// The titles of the extra tabs, kept apart from the captions the tab strip
// shows: slot k holds the exact title of the extra tab at page index k (the
// game tab at 0 has none), slots after the last extra tab are empty.

#include <QString>

#include <array>

inline constexpr int MaxExtraTabs = 250;

class TabTitleList
{
public:
    // The title of the extra tab at page k; empty outside 1..MaxExtraTabs.
    const QString &Title(int k) const;
    // Keeps `title` for page k; false (nothing kept) outside 1..MaxExtraTabs.
    bool Set(int k, const QString &title);
    // The tab at page k went: the titles after it move down by one and the
    // last slot empties.
    void Remove(int k);

    // A title as the tab strip shows it: "&" stands for itself, not for a shortcut.
    static QString Caption(QString title);

private:
    std::array<QString, MaxExtraTabs + 1> m_slots;
};
