#include "model/viewstate.h"

#include <algorithm>

namespace
{
int Clamped(int level)
{
    return std::clamp(level, 0, MaxLevel);
}
} // namespace

ViewState::ViewState(MapDocument &document) : m_document(document)
{
    m_document.AddObserver(this);
}

ViewState::~ViewState()
{
    m_document.RemoveObserver(this);
}

MapPlace ViewState::hovered() const
{
    return {m_document.model().CurLabyrinth, m_level, m_hoverX, m_hoverY};
}

MapPlace ViewState::shown() const
{
    return {m_document.model().CurLabyrinth, m_level, 0, 0};
}

void ViewState::AddObserver(ViewObserver *observer)
{
    m_observers.push_back(observer);
}

void ViewState::RemoveObserver(ViewObserver *observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void ViewState::SelectLevel(int itemIndex)
{
    m_level = Clamped(itemIndex);
    Report(ViewKind::Level);
}

void ViewState::ShowLevel(int level)
{
    if (Clamped(level) == m_level)
        return;
    m_level = Clamped(level);
    Report(ViewKind::Level);
}

void ViewState::SetHover(int x, int y)
{
    if (m_hoverX == x && m_hoverY == y)
        return;
    m_hoverX = x;
    m_hoverY = y;
    Report(ViewKind::Hover);
}

void ViewState::PositionChanged(const PositionChange &change)
{
    switch (change.kind) {
    case PositionKind::Player:
        break;
    case PositionKind::Labyrinth: // chosen again counts too
    case PositionKind::PageLevel:
        ShowLevel(change.place.level);
        break;
    }
}

void ViewState::Report(ViewKind kind)
{
    ViewChange change{kind, kind == ViewKind::Hover ? hovered() : shown()};
    // A copy: an observer may add or remove observers while it is told.
    const std::vector<ViewObserver *> observers = m_observers;
    for (ViewObserver *o : observers)
        o->ViewChanged(change);
}
