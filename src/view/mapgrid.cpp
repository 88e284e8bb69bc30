#include "view/mapgrid.h"

#include "model/partylayer.h"

#include "view/gridpainter.h"
#include "view/hintpause.h"
#include "view/hints.h"
#include "view/imagelist.h"
#include "view/keymove.h"
#include "view/qpaintercanvas.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <QDateTime>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace
{
// The tooltip shows the hint's carriage returns as line breaks. A hint that
// Qt would take for rich text (a teammate's name may hold any characters) is
// escaped, so that it always shows as plain text.
QString Displayed(const QString &hint)
{
    QString shown = hint;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Escaping comes before the break tags are inserted; the other way round the tags would be
    // escaped too and shown as text.
    if (Qt::mightBeRichText(shown))
        shown = QStringLiteral("<p style='white-space:pre'>") +
                shown.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                QStringLiteral("</p>");
    return shown;
}
} // namespace

MapGrid::MapGrid(MapDocument &document, ViewState &view, const ImageList &images, QWidget *parent)
    : QAbstractScrollArea(parent), m_document(document), m_view(view), m_images(images)
{
    setObjectName(QStringLiteral("sg"));
    setFocusPolicy(Qt::ClickFocus); // not a tab stop
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_texts.assign(std::size_t(m_geo.colCount * m_geo.rowCount), std::string());
    setHintText(QStringLiteral("0 0"));
    layoutChanged();
    m_document.AddObserver(this);
    m_view.AddObserver(this);
}

MapGrid::~MapGrid()
{
    m_view.RemoveObserver(this);
    m_document.RemoveObserver(this);
}

void MapGrid::repaintChanged(const MapChange &change)
{
    const MapModel &m = m_document.model();
    const auto &whole = change.wholeLabyrinths;
    if (std::find(whole.begin(), whole.end(), m.CurLabyrinth) != whole.end()) {
        repaintMap();
        return;
    }
    for (const MapPlace &p : change.cells)
        if (p.labyrinth == m.CurLabyrinth && p.level == m_view.level())
            repaintAround(p.x, p.y);
}

void MapGrid::MapChanged(const MapChange &change)
{
    switch (change.cause) {
    case ChangeCause::ScanMove:
        // The player's old and new cell follow as a position report.
        repaintChanged(change);
        break;
    case ChangeCause::ScanStill:
        break;
    case ChangeCause::HandEdit:  // a stairs partner too, when its level is shown
    case ChangeCause::ListClear: // the pictures the list's marks had
        repaintChanged(change);
        break;
    case ChangeCause::Clear:
    case ChangeCause::ClearAll:
    case ChangeCause::Merge:
    case ChangeCause::Recovery:
    case ChangeCause::Undo:
        repaintMap();
        break;
    }
}

void MapGrid::PositionChanged(const PositionChange &change)
{
    switch (change.kind) {
    case PositionKind::Player: {
        const int shown = m_view.level();
        if (change.previous.level == shown)
            repaintAround(change.previous.x, change.previous.y);
        if (change.place.level == shown)
            repaintAround(change.place.x, change.place.y);
        const int n = MapSize(change.place.labyrinth);
        const MapPlace &p = change.place;
        if (p.x >= 1 && p.x <= n && p.y >= 1 && p.y <= n)
            follow(FollowSteps(p.x, p.y, n));
        break;
    }
    case PositionKind::Labyrinth:
        repaintMap();
        break;
    case PositionKind::PageLevel: // the view reports the level it shows
        break;
    }
}

void MapGrid::ViewChanged(const ViewChange &change)
{
    if (change.kind == ViewKind::Level)
        repaintMap();
}

void MapGrid::setColCount(int count)
{
    count = std::max(2, count);
    if (count == m_geo.colCount)
        return;
    // The column count is part of the row-major index, so the texts have to be moved: cell (1, 2)
    // is at 2 * 101 + 1 = 203 with 101 columns but at 2 * 51 + 1 = 103 with 51.
    std::vector<std::string> texts(std::size_t(count * m_geo.rowCount));
    for (int r = 0; r < m_geo.rowCount; ++r)
        for (int c = 0; c < std::min(count, m_geo.colCount); ++c)
            texts[std::size_t(r * count + c)] = std::move(m_texts[std::size_t(r * m_geo.colCount + c)]);
    m_texts = std::move(texts);
    m_geo.colCount = count;
    m_col = std::min(m_col, count - 1);
    layoutChanged();
}

void MapGrid::setRowCount(int count)
{
    count = std::max(2, count);
    if (count == m_geo.rowCount)
        return;
    // Rows lie one after another, so the texts that stay keep their index and only the end grows
    // or shrinks.
    m_texts.resize(std::size_t(m_geo.colCount * count));
    m_geo.rowCount = count;
    m_row = std::min(m_row, count - 1);
    layoutChanged();
}

QString MapGrid::cellText(int col, int row) const
{
    if (col < 0 || row < 0 || col >= m_geo.colCount || row >= m_geo.rowCount)
        return {};
    return QString::fromStdString(m_texts[textIndex(col, row)]);
}

void MapGrid::setCellText(int col, int row, const QString &text)
{
    if (col < 0 || row < 0 || col >= m_geo.colCount || row >= m_geo.rowCount)
        return;
    m_texts[textIndex(col, row)] = text.toStdString();
    viewport()->update();
}

void MapGrid::numberHeaders()
{
    // Counts by rows for both headers; on a grid with fewer columns, setCellText ignores the (n,
    // 0) cells past the last one.
    for (int n = 1; n < m_geo.rowCount; ++n) {
        setCellText(0, n, QString::number(n));
        setCellText(n, 0, QString::number(n));
    }
}

void MapGrid::setCellSize(int pixels)
{
    m_cellSize = std::clamp(pixels, GridGeometry::MinCellSize, GridGeometry::MaxCellSize);
    if (m_shownCell == m_cellSize && !m_fit && m_geo.cellSize == m_cellSize)
        return;
    m_shownCell = m_cellSize;
    if (m_fit)
        return; // the pane's fit stays; the size shows once fitting ends
    m_zoom = ZoomForCell(m_shownCell);
    layoutChanged();
}

void MapGrid::setShownCellSize(int pixels)
{
    m_shownCell = std::clamp(pixels, GridZoom::MinShownCell, GridZoom::MaxShownCell);
    m_zoom = ZoomForCell(m_shownCell);
    if (m_fit) {
        m_fit = false;
        emit fitToPaneChanged(false);
    }
    layoutChanged();
}

void MapGrid::setFitToPane(bool fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    if (!fit)
        m_zoom = ZoomForCell(m_shownCell);
    layoutChanged();
    emit fitToPaneChanged(fit);
}

int MapGrid::WidthForWhole(int cells, int cellSize) const
{
    // The frame, and the vertical scroll bar when the rows do not all fit.
    return WholeGridExtent(cells, cellSize) + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
}

QPoint MapGrid::Unscaled(const QPoint &p) const
{
    if (m_zoom.scale >= 1.0)
        return p;
    return QPoint(int(p.x() / m_zoom.scale), int(p.y() / m_zoom.scale));
}

QRect MapGrid::Scaled(const CellRect &r) const
{
    if (m_zoom.scale >= 1.0)
        return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    const double s = m_zoom.scale;
    const auto at = [s](int v) { return int(std::lround(v * s)); };
    return QRect(at(r.Left), at(r.Top), std::max(1, at(r.Right) - at(r.Left)),
                 std::max(1, at(r.Bottom) - at(r.Top)));
}

void MapGrid::setCol(int col)
{
    const QPoint old(m_col, m_row);
    m_col = std::clamp(col, 1, m_geo.colCount - 1);
    scrollToCurrent(old);
}

void MapGrid::setRow(int row)
{
    const QPoint old(m_col, m_row);
    m_row = std::clamp(row, 1, m_geo.rowCount - 1);
    scrollToCurrent(old);
}

// The margin cells come first, so that the player's own cell is scrolled to last and ends up as
// the current one. A margin cell outside 1..n gets no step. For (3, 20) with n = 30 the steps are
// row 15, row 25, column 8, row 20 and column 3.
std::vector<GridSelect> FollowSteps(int curX, int curY, int n)
{
    using A = GridSelect::Axis;
    std::vector<GridSelect> steps;
    if (curY > 5)
        steps.push_back({A::Row, curY - 5});
    if (curX > 5)
        steps.push_back({A::Column, curX - 5});
    if (curY < n - 4)
        steps.push_back({A::Row, curY + 5});
    if (curX < n - 4)
        steps.push_back({A::Column, curX + 5});
    steps.push_back({A::Row, curY});
    steps.push_back({A::Column, curX});
    return steps;
}

void MapGrid::follow(const std::vector<GridSelect> &steps)
{
    if (!canScroll()) {
        // The cell moves now; the view scrolls once it can.
        for (const GridSelect &s : steps)
            (s.axis == GridSelect::Axis::Row ? m_row : m_col) = std::clamp(
                s.index, 1, (s.axis == GridSelect::Axis::Row ? m_geo.rowCount : m_geo.colCount) - 1);
        // Replaces what an earlier follow left waiting, since only the latest position matters.
        m_deferred = steps;
        return;
    }
    m_firstFollow.reset();
    scrollThrough(steps);
}

void MapGrid::scrollThrough(const std::vector<GridSelect> &steps)
{
    // Each step scrolls as selecting that row or column would; the view is
    // repainted once at the end.
    const QPoint old(m_col, m_row);
    bool scrolled = false;
    for (const GridSelect &s : steps) {
        if (s.axis == GridSelect::Axis::Row)
            m_row = std::clamp(s.index, 1, m_geo.rowCount - 1);
        else
            m_col = std::clamp(s.index, 1, m_geo.colCount - 1);
        // ScrollIntoView stands left of the ||, so that it runs for every step even after an
        // earlier one has scrolled.
        scrolled = m_geo.ScrollIntoView(m_col, m_row) || scrolled;
    }
    if (scrolled) {
        syncScrollBars();
        viewport()->update();
    } else if (old != QPoint(m_col, m_row)) {
        repaintAround(old.x(), old.y());
        repaintAround(m_col, m_row);
    }
}

void MapGrid::scrollToCurrent(QPoint old)
{
    if (!canScroll()) {
        // An empty list means that only the current cell is owed. A waiting follow is kept,
        // because layoutChanged adds the current cell to it anyway.
        if (!m_deferred)
            m_deferred.emplace();
        return;
    }
    m_firstFollow.reset();
    if (m_geo.ScrollIntoView(m_col, m_row)) {
        syncScrollBars();
        viewport()->update();
    } else if (old != QPoint(m_col, m_row)) {
        repaintAround(old.x(), old.y());
        repaintAround(m_col, m_row);
    }
}

QRect MapGrid::areaAround(int x, int y) const
{
    // Scaled, a pixel more each way: smoothing reaches into the next pixel.
    const QRect area = Scaled(m_geo.BlockAround(x, y));
    return (m_zoom.scale >= 1.0 ? area : area.adjusted(-1, -1, 1, 1)).intersected(viewport()->rect());
}

void MapGrid::repaintAround(int x, int y)
{
    const QRect area = areaAround(x, y);
    if (!area.isEmpty())
        viewport()->update(area);
}

QPoint MapGrid::cellAt(const QPoint &p) const
{
    const QPoint at = Unscaled(p);
    return QPoint(m_geo.ColumnAt(at.x()), m_geo.RowAt(at.y()));
}

QRect MapGrid::cellRect(int col, int row) const
{
    return Scaled(m_geo.CellRectOf(col, row));
}

void MapGrid::setHintText(const QString &text)
{
    m_hint = text;
    setToolTip(Displayed(text));
    viewport()->setToolTip(Displayed(text));
}

void MapGrid::repaintMap()
{
    viewport()->update();
}

QImage MapGrid::renderViewport()
{
    QImage image(viewport()->size(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    if (m_zoom.scale >= 1.0) {
        paintInto(image, {0, 0, image.width(), image.height()});
        return image;
    }
    QImage painted(m_geo.width, m_geo.height, QImage::Format_RGB32);
    paintInto(painted, {0, 0, painted.width(), painted.height()});
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, m_geo.width * m_zoom.scale, m_geo.height * m_zoom.scale), painted);
    return image;
}

void MapGrid::setRoute(std::optional<RouteOverlay> route)
{
    m_route = std::move(route);
    viewport()->update();
}

void MapGrid::setFrontier(bool shown, bool doorsAllowed)
{
    if (m_frontier == shown && m_frontierDoors == doorsAllowed)
        return;
    m_frontier = shown;
    m_frontierDoors = doorsAllowed;
    viewport()->update();
}

void MapGrid::setParty(const PartyLayer *layer, const MapModel *combined)
{
    m_party = layer;
    m_combined = combined;
}

void MapGrid::setTeammates(std::vector<TeammateMark> marks)
{
    // The old marks are visited before they are replaced, as their places are lost afterwards. The
    // updates are only queued, so the paint that follows already sees the new marks.
    for (const TeammateMark &m : m_teammates)
        repaintAround(m.x, m.y);
    m_teammates = std::move(marks);
    for (const TeammateMark &m : m_teammates)
        repaintAround(m.x, m.y);
}

std::string PartyHintLines(const MapModel &model, int level, const PartyLayer *layer,
                           const std::vector<TeammateMark> &marks, int x, int y, std::int64_t now)
{
    std::string lines;
    if (layer) {
        const TMapCell *ours = model.CellAt(x, y, level, model.CurLabyrinth);
        if (ours && ours->Explored == 0) {
            const PartyCellView view = layer->CellAt(model, {model.CurLabyrinth, level, x, y});
            if (view.owner)
                lines += "\rпо данным " + view.owner->name;
        }
    }
    for (const TeammateMark &m : marks) {
        if (m.x != x || m.y != y)
            continue;
        const std::int64_t ago = std::max<std::int64_t>(0, now - m.time);
        lines += "\r" + m.name + ", " +
                 (ago < 60 ? std::to_string(ago) + " с назад" : std::to_string(ago / 60) + " мин назад");
    }
    return lines;
}

void MapGrid::paintInto(QImage &image, const CellRect &region)
{
    QPainter painter(&image);
    painter.setFont(HeaderFont());
    QPainterCanvas canvas(painter, m_images);
    const MapModel &model = m_document.model();
    const MapOverlays overlays{m_route ? &*m_route : nullptr,
                               m_frontier,
                               m_frontierDoors,
                               m_party,
                               m_combined,
                               m_teammates.empty() ? nullptr : &m_teammates};
    PaintGrid(
        canvas, model, ShownLevelOf(model, m_view.level()), m_geo, {m_col, m_row},
        [this](int c, int r) -> std::string_view { return m_texts[textIndex(c, r)]; }, region, overlays);
}

QSize MapGrid::sizeHint() const
{
    return QSize(242, 400);
}

void MapGrid::paintEvent(QPaintEvent *event)
{
    // Painted into a back buffer of plain pixels, then copied to the screen.
    const QSize size = viewport()->size();
    if (m_buffer.size() != size)
        m_buffer = QImage(size, QImage::Format_RGB32);
    const QRegion exposed = event->region().intersected(QRect(QPoint(0, 0), size));
    if (exposed.isEmpty())
        return;
    QPainter screen(viewport());
    if (m_zoom.scale < 1.0) {
        // Painted at the painted size (the parts exposed, with the pixels
        // the smoothing reads around them), then shown scaled.
        const QRect whole(0, 0, m_geo.width, m_geo.height);
        if (m_scaled.size() != whole.size()) {
            m_scaled = QImage(whole.size(), QImage::Format_RGB32);
            paintInto(m_scaled, {0, 0, whole.width(), whole.height()});
        } else {
            const double s = m_zoom.scale;
            for (const QRect &r : exposed) {
                const QRect part =
                    QRect(QPoint(int(std::floor(r.left() / s)) - 2, int(std::floor(r.top() / s)) - 2),
                          QPoint(int(std::ceil((r.right() + 1) / s)) + 2,
                                 int(std::ceil((r.bottom() + 1) / s)) + 2))
                        .intersected(whole);
                if (!part.isEmpty())
                    paintInto(m_scaled, {part.left(), part.top(), part.right() + 1, part.bottom() + 1});
            }
        }
        screen.setRenderHint(QPainter::SmoothPixmapTransform);
        screen.drawImage(QRectF(0, 0, m_geo.width * m_zoom.scale, m_geo.height * m_zoom.scale), m_scaled);
        return;
    }
    for (const QRect &r : exposed) {
        paintInto(m_buffer, {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        screen.drawImage(r, m_buffer, r);
    }
}

void MapGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutChanged();
}

void MapGrid::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    layoutChanged(); // what the view owes, now that it is shown
}

void MapGrid::mouseMoveEvent(QMouseEvent *event)
{
    sgMouseMove(event->position().toPoint(), event->globalPosition().toPoint());
}

void MapGrid::contextMenuEvent(QContextMenuEvent *event)
{
    emit popupRequested(event->globalPos());
}

void MapGrid::keyPressEvent(QKeyEvent *event)
{
    // Arrows are taken before the base class, which would scroll with them. The signal carries the
    // Qt key code, not the virtual one tested here.
    if (VirtualKeyOf(event->key()) != 0) {
        event->accept();
        emit arrowKeyPressed(event->key(), event->isAutoRepeat());
        return;
    }
    if (event->key() == Qt::Key_Space) {
        event->accept();
        emit routeStepPressed(event->isAutoRepeat());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MapGrid::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    const int next = NextZoomStep(shownCellSize(), delta > 0 ? 1 : -1);
    if (next != shownCellSize() || m_fit)
        setShownCellSize(next);
}

void MapGrid::scrollContentsBy(int, int)
{
    // syncScrollBars sets the horizontal bar before the vertical one. Without this guard the first
    // change would come back here and overwrite m_geo.topRow with the old value of the vertical
    // bar.
    if (m_syncing)
        return;
    // If kept, the follow would be replayed on the next resize and undo the user's scrolling.
    m_firstFollow.reset(); // the user scrolled
    m_geo.leftCol = horizontalScrollBar()->value();
    m_geo.topRow = verticalScrollBar()->value();
    m_geo.Clamp();
    viewport()->update();
}

void MapGrid::sgMouseMove(const QPoint &pos, const QPoint &globalPos)
{
    const QPoint cell = cellAt(pos);
    const int aCol = cell.x();
    const int aRow = cell.y();
    if (aCol <= 0 || aRow <= 0)
        return;
    if (aCol == m_col && aRow == m_row)
        return;
    setRow(aRow);
    setCol(aCol);
    SetHintPause(1); // wraps the style on the first hover only
    QToolTip::hideText();
    const MapModel &model = m_document.model();
    setHintText(QString::fromStdString(HintText(model, model.CurLabyrinth, m_view.level(), aCol, aRow) +
                                       PartyHintLines(model, m_view.level(), m_party, m_teammates, aCol, aRow,
                                                      QDateTime::currentSecsSinceEpoch())));
    QToolTip::showText(globalPos, Displayed(m_hint), viewport());
    m_view.SetHover(aCol, aRow);
    emit hoverChanged(aCol, aRow);
}

void MapGrid::layoutChanged()
{
    if (m_fit)
        m_zoom = ZoomToFit(std::max(m_geo.colCount, m_geo.rowCount) - 1, viewport()->width(),
                           viewport()->height());
    m_geo.cellSize = m_zoom.paintCell;
    m_geo.width = int(std::ceil(viewport()->width() / m_zoom.scale));
    m_geo.height = int(std::ceil(viewport()->height() / m_zoom.scale));
    m_geo.Clamp();
    if (m_deferred && canScroll()) {
        // What the view owes: the last follow, then the current cell as it is now.
        m_firstFollow = std::move(*m_deferred);
        m_deferred.reset();
        m_firstFollow->push_back({GridSelect::Axis::Row, m_row});
        m_firstFollow->push_back({GridSelect::Axis::Column, m_col});
    }
    if (m_firstFollow && canScroll()) {
        // Made again from the top-left corner while the window settles its
        // sizes, so that the view is scrolled just as far as the follow needs.
        m_geo.leftCol = m_geo.topRow = 1;
        scrollThrough(*m_firstFollow);
    }
    syncScrollBars();
    viewport()->update();
}

void MapGrid::syncScrollBars()
{
    m_syncing = true;
    QScrollBar *h = horizontalScrollBar();
    QScrollBar *v = verticalScrollBar();
    // The range is set before the value, because a scroll bar limits its value to the range in
    // force. It starts at 1, since the header at 0 does not scroll, and so a bar's value is
    // leftCol or topRow itself.
    h->setRange(1, m_geo.MaxLeftCol());
    h->setPageStep(m_geo.FullColumns());
    h->setSingleStep(1);
    v->setRange(1, m_geo.MaxTopRow());
    v->setPageStep(m_geo.FullRows());
    v->setSingleStep(1);
    h->setValue(m_geo.leftCol);
    v->setValue(m_geo.topRow);
    m_syncing = false;
}

// keyPressEvent relies on 0 for any other key to tell arrows from the rest.
int VirtualKeyOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Left:
        return VkLeft;
    case Qt::Key_Up:
        return VkUp;
    case Qt::Key_Right:
        return VkRight;
    case Qt::Key_Down:
        return VkDown;
    default:
        return 0;
    }
}
