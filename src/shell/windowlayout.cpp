#include "shell/windowlayout.h"

#include "shell/splitters.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// How long after showing the window its region sizes follow the window
// manager's resizes (a maximize often arrives after the first show).
constexpr int SettleMs = 2000;

// The map width of earlier versions' first start: stored, it means "none chosen".
constexpr int OldDefaultMapWidth = 242;
// The browser keeps this much beside a map that takes the width it wants.
constexpr int LeastBrowserWidth = 760;
constexpr double MostMapShare = 0.4;

// A region's size in the file: its shown size, or for a collapsed one the
// size a click brings back.
void Store(int size, int saved, int &width, int &collapsed)
{
    // With 242 remembered, a collapsed region is stored as width 242 and collapsed 1; an open one
    // of 300 as 300 and 0.
    collapsed = size <= CollapsedSize ? 1 : 0;
    width = collapsed ? saved : size;
}
} // namespace

WindowLayout::WindowLayout(QMainWindow &window, QWidget *central) : QObject(&window), m_window(window)
{
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    verticalSplit = new ClickSplitter(Qt::Vertical, central);
    verticalSplit->setObjectName(QStringLiteral("verticalSplit"));
    centralLayout->addWidget(verticalSplit);
    horizontalSplit = new ClickSplitter(Qt::Horizontal, verticalSplit);
    horizontalSplit->setObjectName(QStringLiteral("horizontalSplit"));
    // The horizontal splitter becomes region 0 of the vertical one, so the bottom panel has to be
    // added after it, as region 1.
    verticalSplit->addWidget(horizontalSplit);
}

void WindowLayout::Finish()
{
    // Only the middle region and the top area stretch, so resizing the window leaves the side
    // regions' sizes alone.
    horizontalSplit->setStretchFactor(0, 0);
    horizontalSplit->setStretchFactor(1, 1);
    horizontalSplit->setStretchFactor(2, 0);
    // The middle gets what is left of 868: 441 less the two handles. Likewise the top area below
    // gets 707 less one handle.
    horizontalSplit->setSizes({185, 868 - 185 - 242 - 2 * SplitterThickness, 242});
    verticalSplit->setStretchFactor(0, 1);
    verticalSplit->setStretchFactor(1, 0);
    verticalSplit->setSizes({766 - 59 - SplitterThickness, 59});
    // In a QSplitter, handle(i) lies just before widget i, so handle 1 borders the settings pane
    // and handle 2 the map.
    horizontalSplit->handle(1)->setObjectName(QStringLiteral("Splitter2"));
    horizontalSplit->handle(2)->setObjectName(QStringLiteral("Splitter1"));
    verticalSplit->handle(1)->setObjectName(QStringLiteral("Splitter3"));
    for (auto [split, index] : {std::pair{horizontalSplit, 2}, {horizontalSplit, 1}, {verticalSplit, 1}})
        connect(split->clickHandle(index), &ClickSplitterHandle::dragStarted, this,
                &WindowLayout::SplitterCanResize);
    connect(horizontalSplit->clickHandle(2), &ClickSplitterHandle::released, this,
            &WindowLayout::Splitter1Moved);
    connect(horizontalSplit->clickHandle(1), &ClickSplitterHandle::released, this,
            &WindowLayout::Splitter2Moved);
    connect(verticalSplit->clickHandle(1), &ClickSplitterHandle::released, this,
            &WindowLayout::Splitter3Moved);
}

void WindowLayout::ShowWindow(const WindowState &state)
{
    m_state = state;
    const WindowState &s = m_state;
    if (!s.fromFile) {
        // The region sizes follow once the window has its maximized size.
        m_window.showMaximized();
        ApplyRegionSizes();
        m_shownFor.start();
        return;
    }
    QRect place(s.X, s.Y, s.Width, s.Height);
    // A place on a screen that is no longer there keeps only the size.
    bool onScreen = false;
    for (const QScreen *screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(place);
    if (onScreen)
        m_window.setGeometry(place);
    else
        m_window.resize(place.size());
    if (s.Maximized)
        m_window.showMaximized();
    else
        m_window.show();
    ApplyRegionSizes();
    m_shownFor.start();
}

void WindowLayout::WindowResized()
{
    if (m_shownFor.isValid() && m_shownFor.elapsed() < SettleMs)
        ApplyRegionSizes();
}

void WindowLayout::ApplyRegionSizes()
{
    const WindowState &s = m_state;
    if (!s.fromFile) {
        // The start layout: only the map's width is chosen for it.
        m_mapAuto = bool(m_mapWidthWanted);
        MapContentChanged();
        return;
    }
    const auto apply = [](ClickSplitter *split, int index, int absorber, int width, int collapsed,
                          int &saved) {
        if (collapsed)
            saved = std::max(width, CollapsedSize + 1);
        split->setRegionSize(index, collapsed ? CollapsedSize : std::max(width, CollapsedSize + 1), absorber);
    };
    // Widths from a wider window are scaled down so that the game keeps its room.
    // The splitter spans the window; its own width may lag behind a resize.
    const int windowWidth = m_window.width();
    const int available = windowWidth - 2 * horizontalSplit->handleWidth();
    const SideWidths fitted = FitSideWidths(
        {s.SettingsCollapsed ? CollapsedSize : s.SettingsWidth, s.MapCollapsed ? CollapsedSize : s.MapWidth},
        windowWidth, available);
    apply(horizontalSplit, 0, 1, s.SettingsCollapsed ? s.SettingsWidth : fitted.settings, s.SettingsCollapsed,
          m_splitters.SavedSettingsWidth);
    m_mapAuto = !s.MapCollapsed && (!s.fromFile || s.MapWidth == OldDefaultMapWidth) && m_mapWidthWanted;
    const int map =
        m_mapAuto ? AutoMapWidth(s.SettingsCollapsed ? CollapsedSize : fitted.settings) : fitted.map;
    apply(horizontalSplit, 2, 1, s.MapCollapsed ? s.MapWidth : map, s.MapCollapsed,
          m_splitters.SavedMapWidth);
    apply(verticalSplit, 1, 0, s.StatusHeight + (s.StatusCollapsed ? 0 : m_statusExtra), s.StatusCollapsed,
          m_splitters.SavedStatusHeight);
}

int WindowLayout::AutoMapWidth(int settingsWidth) const
{
    const int wanted = m_mapWidthWanted();
    const int windowWidth = m_window.width();
    const int room = windowWidth - settingsWidth - 2 * horizontalSplit->handleWidth() - LeastBrowserWidth;
    const int most = std::min(int(windowWidth * MostMapShare), room);
    // Never narrower than the old default gave it, on a small screen too.
    return std::max({std::min(wanted, most), std::min(wanted, OldDefaultMapWidth), CollapsedSize + 1});
}

void WindowLayout::MapContentChanged()
{
    if (m_mapAuto && mapWidth() > CollapsedSize && m_mapWidthWanted)
        horizontalSplit->setRegionSize(2, AutoMapWidth(settingsWidth()), 1);
}

void WindowLayout::StoreInto(WindowState &s) const
{
    const QRect place = m_window.isMaximized() ? m_window.normalGeometry() : m_window.geometry();
    if (place.isValid()) {
        s.X = place.x();
        s.Y = place.y();
        s.Width = place.width();
        s.Height = place.height();
    }
    s.Maximized = m_window.isMaximized() ? 1 : 0;
    Store(mapWidth(), m_splitters.SavedMapWidth, s.MapWidth, s.MapCollapsed);
    Store(settingsWidth(), m_splitters.SavedSettingsWidth, s.SettingsWidth, s.SettingsCollapsed);
    // The bottom panel's row alone, without the status line's own row.
    const auto row = [this](int height) { return std::max(CollapsedSize + 1, height - m_statusExtra); };
    Store(statusHeight() > CollapsedSize ? row(statusHeight()) : statusHeight(),
          row(m_splitters.SavedStatusHeight), s.StatusHeight, s.StatusCollapsed);
}

void WindowLayout::SetStatusExtra(int height)
{
    const int delta = height - m_statusExtra;
    m_statusExtra = height;
    if (delta == 0)
        return;
    // Collapsed, the panel comes back with the row as it is then.
    if (statusHeight() > CollapsedSize)
        verticalSplit->setRegionSize(1, std::max(CollapsedSize + 1, statusHeight() + delta), 0);
    else
        m_splitters.SavedStatusHeight = std::max(CollapsedSize + 1, m_splitters.SavedStatusHeight + delta);
}

void WindowLayout::CollapseForFight()
{
    // No result from m_splitters means that the region stays as it is.
    const auto collapse = [this](ClickSplitter *split, int index, int absorber, int &saved) {
        if (const auto size = m_splitters.CollapseForFight(split->regionSize(index), saved))
            split->setRegionSize(index, *size, absorber);
    };
    collapse(horizontalSplit, 2, 1, m_splitters.SavedMapWidth);
    collapse(horizontalSplit, 0, 1, m_splitters.SavedSettingsWidth);
    collapse(verticalSplit, 1, 0, m_splitters.SavedStatusHeight);
}

int WindowLayout::mapWidth() const
{
    return horizontalSplit->regionSize(2);
}
int WindowLayout::settingsWidth() const
{
    return horizontalSplit->regionSize(0);
}
int WindowLayout::statusHeight() const
{
    return verticalSplit->regionSize(1);
}

void WindowLayout::SplitterCanResize()
{
    m_splitters.ResizeStarted();
}

void WindowLayout::SplitterMoved(ClickSplitter *split, int index, int absorber, int &saved)
{
    // The release ends either a click or a drag; m_splitters tells from the current and remembered
    // sizes whether to set a new one, and the absorber region takes up the difference.
    if (const auto size = m_splitters.Released(split->regionSize(index), saved))
        split->setRegionSize(index, *size, absorber);
}

void WindowLayout::Splitter1Moved()
{
    m_mapAuto = false; // the user's width from now on
    SplitterMoved(horizontalSplit, 2, 1, m_splitters.SavedMapWidth);
}
void WindowLayout::Splitter2Moved()
{
    SplitterMoved(horizontalSplit, 0, 1, m_splitters.SavedSettingsWidth);
}
void WindowLayout::Splitter3Moved()
{
    SplitterMoved(verticalSplit, 1, 0, m_splitters.SavedStatusHeight);
}
