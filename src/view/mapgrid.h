#pragma once
// The map grid `sg`: a string grid with one header row and column whose map
// cells are painted by sgDrawCell from the map document: the labyrinth and
// the player's cell are the document's position state, the level it shows is
// the view's. It follows the mouse with its current cell and hint, and tells
// the view which cell is hovered. It watches the document and the view
// itself: what a change or a position report touches is repainted, and the
// grid follows the player.

#include "model/mapdocument.h"
#include "model/mapmodel.h"
#include "model/viewstate.h"
#include "view/cellpainter.h"
#include "view/gridgeometry.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class ImageList;

// One "select row / select column" of the map grid when following the player.
struct GridSelect {
    enum class Axis { Row, Column };
    Axis axis;
    int index; // grid row or column, 1-based like the map coordinates

    bool operator==(const GridSelect &) const = default;
};

// The selections that keep five cells of margin around (curX, curY) on a grid
// of side n, in order; the last two select row curY and column curX.
std::vector<GridSelect> FollowSteps(int curX, int curY, int n);

class MapGrid : public QAbstractScrollArea, public MapObserver, public ViewObserver
{
    Q_OBJECT
public:
    // The document, the view and the image list must outlive the grid. Starts
    // at 101 x 101 cells of 15 px with the current cell (1, 1) and the hint "0 0".
    MapGrid(MapDocument &document, ViewState &view, const ImageList &images, QWidget *parent = nullptr);
    ~MapGrid() override;

    // The level shown and the hovered cell.
    const ViewState &view() const { return m_view; }

    int colCount() const { return m_geo.colCount; }
    int rowCount() const { return m_geo.rowCount; }
    void setColCount(int count); // at least 2: the header and one cell
    void setRowCount(int count);
    // The cell texts; only the headers carry any.
    QString cellText(int col, int row) const;
    void setCellText(int col, int row, const QString &text);
    // Header column cell (0, n) and header row cell (n, 0) get n, n = 1..rowCount-1.
    void numberHeaders();

    // The cell size of the settings, clamped to 10..25; setting it also
    // shows the cells at that size (the zoom goes back to it).
    int cellSize() const { return m_cellSize; }
    void setCellSize(int pixels);
    // The view's own size, which the settings never see: Ctrl+mouse wheel
    // steps it from 2 to 25 pixels a cell, and "Вся карта" (fitToPane)
    // scales the whole level to the viewport. The route, the player, the
    // teammates, the hints and the menu work alike at every size.
    int shownCellSize() const { return m_zoom.ShownCell(); }
    const GridZoom &zoom() const { return m_zoom; }
    void setShownCellSize(int pixels); // ends fitting the pane
    bool fitToPane() const { return m_fit; }
    void setFitToPane(bool fit);
    // The width the viewport needs to show every column of `cells` at `cellSize`.
    int WidthForWhole(int cells, int cellSize) const;

    // The current cell. Setting it moves the highlight there and scrolls just
    // enough to show the cell whole; values are clamped to the map cells.
    int col() const { return m_col; }
    int row() const { return m_row; }
    void setCol(int col);
    void setRow(int row);
    // Replays follow steps; done by itself when the player moved. While the
    // viewport has no room for a whole cell (before the window is laid out,
    // or with the map collapsed) the current cell moves but the view waits:
    // the last follow and the current cell are scrolled to once it has room.
    void follow(const std::vector<GridSelect> &steps);

    int leftCol() const { return m_geo.leftCol; }
    int topRow() const { return m_geo.topRow; }
    const GridGeometry &geometryOfCells() const { return m_geo; }

    // The cell under a point of the viewport as (col, row), -1 where none.
    QPoint cellAt(const QPoint &viewportPos) const;
    QRect cellRect(int col, int row) const;

    // The hint as the map keeps it, lines separated by a carriage return; the
    // tooltip shows the same lines.
    QString hintText() const { return m_hint; }
    void setHintText(const QString &text);

    // Repaints the visible cells (after a scan, a selection or a clearing).
    void repaintMap();
    // Repaints the 3 x 3 block of cells around map cell (x, y): a cell's
    // picture reaches into its neighbours at small cell sizes.
    void repaintAround(int x, int y);
    // The viewport area repaintAround(x, y) repaints; empty when out of view.
    QRect areaAround(int x, int y) const;
    // The whole viewport as the user sees it, painted offscreen.
    QImage renderViewport();

    // The route drawn over the map (none: nothing) and whether the frontier is
    // tinted, doors counting as the door option says; both repaint the view.
    void setRoute(std::optional<RouteOverlay> route);
    const std::optional<RouteOverlay> &route() const { return m_route; }
    void setFrontier(bool shown, bool doorsAllowed);
    bool frontierShown() const { return m_frontier; }

    // The teammates' maps drawn under ours and our map with their cells
    // filled in (for the frontier); both must outlive the grid or be set
    // back to nullptr. Neither repaints: the caller knows what changed.
    void setParty(const PartyLayer *layer, const MapModel *combined);
    const PartyLayer *party() const { return m_party; }
    // The teammates standing on the level shown; repaints their old and new cells.
    void setTeammates(std::vector<TeammateMark> marks);
    const std::vector<TeammateMark> &teammates() const { return m_teammates; }

    QSize sizeHint() const override;

signals:
    // The context menu (PopupMenu1) is asked for at a global position.
    void popupRequested(const QPoint &globalPos);
    // The hovered cell changed to (x, y).
    void hoverChanged(int x, int y);
    // An arrow key (a Qt key code) was pressed on the grid: it walks the
    // player instead of scrolling the grid. autoRepeat: the key is held.
    void arrowKeyPressed(int qtKey, bool autoRepeat);
    // Space was pressed on the grid: the next step of the route.
    void routeStepPressed(bool autoRepeat);
    // Fitting the pane was switched on or off (off also by a Ctrl+wheel step).
    void fitToPaneChanged(bool fit);

public:
    // What the document reports: a scan on which the player moved repaints
    // the cells it changed (standing still it does not), a hand edit or a
    // list's clearing the cells it changed, anything wider the whole view.
    void MapChanged(const MapChange &change) override;
    // The player's old and new cell are repainted and the grid follows the
    // player; another labyrinth repaints the view.
    void PositionChanged(const PositionChange &change) override;
    // Another level shown repaints the view.
    void ViewChanged(const ViewChange &change) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void sgMouseMove(const QPoint &viewportPos, const QPoint &globalPos);
    void layoutChanged();
    // Viewport pixels to the painted grid's and back.
    QPoint Unscaled(const QPoint &viewportPos) const;
    QRect Scaled(const CellRect &r) const;
    void syncScrollBars();
    // Brings the current cell into view after it moved from `old`: the whole
    // view repaints when it scrolled, else the blocks around both cells.
    void scrollToCurrent(QPoint old);
    // The steps of a follow scrolled through.
    void scrollThrough(const std::vector<GridSelect> &steps);
    // Whether the grid is shown and its viewport has room for a whole cell each way.
    bool canScroll() const { return isVisible() && m_geo.FullColumns() > 0 && m_geo.FullRows() > 0; }
    // Repaints the cells of the level shown that a change touched; the whole
    // view when it names the labyrinth shown as a whole.
    void repaintChanged(const MapChange &change);
    // Paints the part `region` of the grid into an image of the viewport's size.
    void paintInto(QImage &image, const CellRect &region);
    std::size_t textIndex(int col, int row) const { return std::size_t(row * m_geo.colCount + col); }

    MapDocument &m_document;
    ViewState &m_view;
    const ImageList &m_images;
    GridGeometry m_geo; // in painted pixels: m_zoom.scale times the viewport's
    int m_cellSize = 15;
    int m_shownCell = 15;
    bool m_fit = false;
    GridZoom m_zoom;
    QImage m_scaled; // the painted grid before scaling
    int m_col = 1;
    int m_row = 1;
    QString m_hint;
    std::vector<std::string> m_texts; // row-major, UTF-8
    QImage m_buffer;                  // the back buffer of paintEvent
    bool m_syncing = false;
    // The follow steps (possibly none) the view still owes, while it cannot scroll.
    std::optional<std::vector<GridSelect>> m_deferred;
    // Those steps once made, until the user scrolls or the cell moves again.
    std::optional<std::vector<GridSelect>> m_firstFollow;
    std::optional<RouteOverlay> m_route;
    bool m_frontier = false;
    bool m_frontierDoors = false;
    const PartyLayer *m_party = nullptr;
    const MapModel *m_combined = nullptr;
    std::vector<TeammateMark> m_teammates;
};

// The hint's lines about the party on map (x, y) of `level` (the level shown): "по
// данным NAME" for a teammate's cell, and each teammate standing there with
// how long ago (`now` in Unix seconds); "" for none. Each line starts with a
// carriage return.
std::string PartyHintLines(const MapModel &model, int level, const PartyLayer *layer,
                           const std::vector<TeammateMark> &marks, int x, int y, std::int64_t now);

// The virtual key code of an arrow key (modifiers ignored), or 0.
int VirtualKeyOf(int qtKey);
