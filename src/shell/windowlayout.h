#pragma once
// The window's regions: the settings pane, the browser tabs and the map grid
// side by side (horizontalSplit) over the status panel (verticalSplit). The
// splitters collapse a region on a click and bring it back on the next, a
// fight collapses the three side regions, and "window.ini" keeps the place
// of the window and the sizes of the regions.

#include "account/windowstate.h"
#include "shell/splitterstate.h"

#include <QElapsedTimer>
#include <QObject>

class ClickSplitter;
class QMainWindow;
class QWidget;

class WindowLayout : public QObject
{
    Q_OBJECT
public:
    // Puts the two splitters into `central`, a widget of `window`.
    WindowLayout(QMainWindow &window, QWidget *central);

    ClickSplitter *verticalSplit = nullptr;   // top area over Panel1; its handle is Splitter3
    ClickSplitter *horizontalSplit = nullptr; // ScrollBox1 | PageControl2 | sg

    // Once the four regions are in: the starting sizes (settings pane
    // 185 px, map 242 px, bottom panel 59 px), the handles' names and
    // their click and drag handlers.
    void Finish();
    // Forgets what the splitters remembered of collapsed regions.
    void Reset() { m_splitters = SplitterState{}; }

    // Shows the window as `state` (from "window.ini") left it, maximized
    // when it comes from no file.
    void ShowWindow(const WindowState &state);
    // The window was resized: while the window manager settles its size
    // after the first show, the region sizes follow.
    void WindowResized();
    // The window's place and the region sizes into `state`; a collapsed
    // region keeps the size a click brings back.
    void StoreInto(WindowState &state) const;
    // The bottom panel needs `height` more than its row for the status
    // line's own row: its region grows (or shrinks back) by the difference.
    // The height kept in "window.ini" is the row's.
    void SetStatusExtra(int height);
    // A fight began: the map grid, the settings pane and the bottom panel
    // collapse, in that order.
    void CollapseForFight();

    // The sizes of the three regions the splitters size.
    int mapWidth() const;
    int settingsWidth() const;
    int statusHeight() const;
    int savedMapWidth() const { return m_splitters.SavedMapWidth; }
    int savedSettingsWidth() const { return m_splitters.SavedSettingsWidth; }
    int savedStatusHeight() const { return m_splitters.SavedStatusHeight; }

public slots:
    void SplitterCanResize();
    void Splitter1Moved();
    void Splitter2Moved();
    void Splitter3Moved();

private:
    // The region sizes of m_state, the middle region taking the rest.
    void ApplyRegionSizes();
    void SplitterMoved(ClickSplitter *split, int index, int absorber, int &saved);

    QMainWindow &m_window;
    SplitterState m_splitters; // SavedMapWidth, …, SplitterDragging, SplitterSkipNext
    WindowState m_state;
    int m_statusExtra = 0;
    // Region sizes are applied again while the window manager settles its size.
    QElapsedTimer m_shownFor;
};
