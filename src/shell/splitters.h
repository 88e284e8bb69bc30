#pragma once
// The three splitters of the main window. A click on a splitter toggles its
// region between collapsed (5 px) and the size it had before; a drag resizes
// the region and toggles nothing. Each handle reports a release once, so one
// click is one toggle.

#include <QSplitter>
#include <QSplitterHandle>

#include <algorithm>

// Sizes below this count as collapsed; collapsing sets CollapsedSize.
inline constexpr int CollapsedSize = 5;
inline constexpr int SplitterThickness = 7;

// The click toggle: a collapsed region (below 6 px) returns to its remembered
// size; any other size is remembered and the region collapses.
constexpr int ToggledSize(int size, int &saved)
{
    if (size <= CollapsedSize)
        return saved;
    saved = size;
    return CollapsedSize;
}

// Remembered widths of the two side regions that leave the browser between
// them less than its least width (400 px, half the window below 800 px) are
// scaled down in proportion until it has that width. `available` is what the
// three regions share; a collapsed region (CollapsedSize) keeps its width.
struct SideWidths {
    int settings;
    int map;
    bool operator==(const SideWidths &) const = default;
};
constexpr SideWidths FitSideWidths(SideWidths wanted, int windowWidth, int available)
{
    const int leastBrowser = windowWidth < 800 ? windowWidth / 2 : 400;
    const int room = available - leastBrowser;
    if (wanted.settings + wanted.map <= room)
        return wanted;
    const bool settingsShown = wanted.settings > CollapsedSize;
    const bool mapShown = wanted.map > CollapsedSize;
    const int fixed = (settingsShown ? 0 : wanted.settings) + (mapShown ? 0 : wanted.map);
    const int scalable = wanted.settings + wanted.map - fixed;
    const int share = room - fixed;
    if (scalable <= 0)
        return wanted;
    if (share <= 2 * (CollapsedSize + 1)) // no room to speak of: both shown at their least
        return {settingsShown ? CollapsedSize + 1 : wanted.settings,
                mapShown ? CollapsedSize + 1 : wanted.map};
    SideWidths fitted = wanted;
    if (settingsShown)
        fitted.settings =
            std::max(CollapsedSize + 1, int(static_cast<long long>(wanted.settings) * share / scalable));
    if (mapShown)
        fitted.map = std::max(CollapsedSize + 1, settingsShown ? share - fitted.settings : share);
    return fitted;
}

// A handle that tells a drag from a click: dragStarted when the pointer first
// moves with the button held, released when the button goes up. While dragged
// the splitter draws a line and resizes on release.
class ClickSplitterHandle : public QSplitterHandle
{
    Q_OBJECT
public:
    ClickSplitterHandle(Qt::Orientation orientation, QSplitter *parent);

signals:
    void dragStarted();
    void released();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPos;
};

class ClickSplitter : public QSplitter
{
    Q_OBJECT
public:
    explicit ClickSplitter(Qt::Orientation orientation, QWidget *parent = nullptr);

    ClickSplitterHandle *clickHandle(int index) const;
    // The size of widget `index` along the splitter, and setting it while the
    // widget `absorber` takes up the difference.
    int regionSize(int index) const;
    void setRegionSize(int index, int size, int absorber);

protected:
    QSplitterHandle *createHandle() override;
};
