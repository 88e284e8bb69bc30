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

#include <functional>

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
    // when it comes from no file. Without a stored map width (or with the
    // old default of 242 px) the map gets the width `mapWidthWanted` asks
    // for, up to 40% of the window and leaving the browser 760 px.
    void ShowWindow(const WindowState &state);
    void setMapWidthWanted(std::function<int()> wanted) { m_mapWidthWanted = std::move(wanted); }
    // What the map shows has changed (the labyrinth, the cell size): while
    // its width is the one chosen for it, it follows.
    void MapContentChanged();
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
    // The map's width when none was chosen, next to a settings pane this wide.
    int AutoMapWidth(int settingsWidth) const;
    void SplitterMoved(ClickSplitter *split, int index, int absorber, int &saved);

    QMainWindow &m_window;
    SplitterState m_splitters; // SavedMapWidth, …, SplitterDragging, SplitterSkipNext
    WindowState m_state;
    int m_statusExtra = 0;
    std::function<int()> m_mapWidthWanted;
    bool m_mapAuto = false; // the map's width is AutoMapWidth until the user sets one
    // Region sizes are applied again while the window manager settles its size.
    QElapsedTimer m_shownFor;
};
