#include "view/mapgrid.h"

#include "view/gridpainter.h"
#include "view/hintpause.h"
#include "view/hints.h"
#include "view/imagelist.h"
#include "view/keymove.h"
#include "view/levelpicture.h"
#include "view/qpaintercanvas.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace
{
// The tooltip shows the hint's carriage returns as line breaks.
QString Displayed(const QString &hint)
{
    QString shown = hint;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}
} // namespace

MapGrid::MapGrid(MapDocument &document, const ImageList &images, QWidget *parent)
    : QAbstractScrollArea(parent), document_(document), images_(images)
{
    setObjectName(QStringLiteral("sg"));
    setFocusPolicy(Qt::ClickFocus); // not a tab stop
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    texts_.assign(std::size_t(geo_.colCount * geo_.rowCount), std::string());
    setHintText(QStringLiteral("0 0"));
    layoutChanged();
}

void MapGrid::setColCount(int count)
{
    count = std::max(2, count);
    if (count == geo_.colCount)
        return;
    std::vector<std::string> texts(std::size_t(count * geo_.rowCount));
    for (int r = 0; r < geo_.rowCount; ++r)
        for (int c = 0; c < std::min(count, geo_.colCount); ++c)
            texts[std::size_t(r * count + c)] = std::move(texts_[std::size_t(r * geo_.colCount + c)]);
    texts_ = std::move(texts);
    geo_.colCount = count;
    col_ = std::min(col_, count - 1);
    layoutChanged();
}

void MapGrid::setRowCount(int count)
{
    count = std::max(2, count);
    if (count == geo_.rowCount)
        return;
    texts_.resize(std::size_t(geo_.colCount * count));
    geo_.rowCount = count;
    row_ = std::min(row_, count - 1);
    layoutChanged();
}

QString MapGrid::cellText(int col, int row) const
{
    if (col < 0 || row < 0 || col >= geo_.colCount || row >= geo_.rowCount)
        return {};
    return QString::fromStdString(texts_[textIndex(col, row)]);
}

void MapGrid::setCellText(int col, int row, const QString &text)
{
    if (col < 0 || row < 0 || col >= geo_.colCount || row >= geo_.rowCount)
        return;
    texts_[textIndex(col, row)] = text.toStdString();
    viewport()->update();
}

void MapGrid::numberHeaders()
{
    for (int n = 1; n < geo_.rowCount; ++n) {
        setCellText(0, n, QString::number(n));
        setCellText(n, 0, QString::number(n));
    }
}

void MapGrid::setCellSize(int pixels)
{
    pixels = std::clamp(pixels, GridGeometry::MinCellSize, GridGeometry::MaxCellSize);
    if (pixels == geo_.cellSize)
        return;
    geo_.cellSize = pixels;
    layoutChanged();
}

void MapGrid::setCol(int col)
{
    const QPoint old(col_, row_);
    col_ = std::clamp(col, 1, geo_.colCount - 1);
    scrollToCurrent(old);
}

void MapGrid::setRow(int row)
{
    const QPoint old(col_, row_);
    row_ = std::clamp(row, 1, geo_.rowCount - 1);
    scrollToCurrent(old);
}

void MapGrid::follow(const std::vector<GridSelect> &steps)
{
    // Each step scrolls as selecting that row or column would; the view is
    // repainted once at the end.
    const QPoint old(col_, row_);
    bool scrolled = false;
    for (const GridSelect &s : steps) {
        if (s.axis == GridSelect::Axis::Row)
            row_ = std::clamp(s.index, 1, geo_.rowCount - 1);
        else
            col_ = std::clamp(s.index, 1, geo_.colCount - 1);
        scrolled = geo_.ScrollIntoView(col_, row_) || scrolled;
    }
    if (scrolled) {
        syncScrollBars();
        viewport()->update();
    } else if (old != QPoint(col_, row_)) {
        repaintAround(old.x(), old.y());
        repaintAround(col_, row_);
    }
}

void MapGrid::scrollToCurrent(QPoint old)
{
    if (geo_.ScrollIntoView(col_, row_)) {
        syncScrollBars();
        viewport()->update();
    } else if (old != QPoint(col_, row_)) {
        repaintAround(old.x(), old.y());
        repaintAround(col_, row_);
    }
}

QRect MapGrid::areaAround(int x, int y) const
{
    const CellRect block = geo_.BlockAround(x, y);
    const QRect area(block.Left, block.Top, block.Right - block.Left, block.Bottom - block.Top);
    return area.intersected(viewport()->rect());
}

void MapGrid::repaintAround(int x, int y)
{
    const QRect area = areaAround(x, y);
    if (!area.isEmpty())
        viewport()->update(area);
}

QPoint MapGrid::cellAt(const QPoint &p) const
{
    return QPoint(geo_.ColumnAt(p.x()), geo_.RowAt(p.y()));
}

QRect MapGrid::cellRect(int col, int row) const
{
    const CellRect r = geo_.CellRectOf(col, row);
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

void MapGrid::setHintText(const QString &text)
{
    hint_ = text;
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
    paintInto(image, {0, 0, image.width(), image.height()});
    return image;
}

void MapGrid::setRoute(std::optional<RouteOverlay> route)
{
    route_ = std::move(route);
    viewport()->update();
}

void MapGrid::setFrontier(bool shown, bool doorsAllowed)
{
    if (frontier_ == shown && frontierDoors_ == doorsAllowed)
        return;
    frontier_ = shown;
    frontierDoors_ = doorsAllowed;
    viewport()->update();
}

void MapGrid::paintInto(QImage &image, const CellRect &region)
{
    QPainter painter(&image);
    painter.setFont(HeaderFont());
    QPainterCanvas canvas(painter, images_);
    const MapModel &model = document_.model();
    const MapOverlays overlays{route_ ? &*route_ : nullptr, frontier_, frontierDoors_};
    PaintGrid(
        canvas, model, ShownLevelOf(model), geo_, {col_, row_},
        [this](int c, int r) -> std::string_view { return texts_[textIndex(c, r)]; }, region, overlays);
}

QSize MapGrid::sizeHint() const
{
    return QSize(242, 400);
}

void MapGrid::paintEvent(QPaintEvent *event)
{
    // Painted into a back buffer of plain pixels, then copied to the screen.
    const QSize size = viewport()->size();
    if (buffer_.size() != size)
        buffer_ = QImage(size, QImage::Format_RGB32);
    const QRegion exposed = event->region().intersected(QRect(QPoint(0, 0), size));
    if (exposed.isEmpty())
        return;
    QPainter screen(viewport());
    for (const QRect &r : exposed) {
        paintInto(buffer_, {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        screen.drawImage(r, buffer_, r);
    }
}

void MapGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutChanged();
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
    if (VirtualKeyOf(event->key()) != 0) {
        event->accept();
        emit arrowKeyPressed(event->key());
        return;
    }
    if (event->key() == Qt::Key_Space) {
        event->accept();
        emit routeStepPressed();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MapGrid::scrollContentsBy(int, int)
{
    if (syncing_)
        return;
    geo_.leftCol = horizontalScrollBar()->value();
    geo_.topRow = verticalScrollBar()->value();
    geo_.Clamp();
    viewport()->update();
}

void MapGrid::sgMouseMove(const QPoint &pos, const QPoint &globalPos)
{
    const int aCol = geo_.ColumnAt(pos.x());
    const int aRow = geo_.RowAt(pos.y());
    if (aCol <= 0 || aRow <= 0)
        return;
    if (aCol == col_ && aRow == row_)
        return;
    setRow(aRow);
    setCol(aCol);
    SetHintPause(1); // wraps the style on the first hover only
    QToolTip::hideText();
    const MapModel &model = document_.model();
    setHintText(QString::fromStdString(HintText(model, model.CurLabyrinth, model.CurLevel, aCol, aRow)));
    QToolTip::showText(globalPos, Displayed(hint_), viewport());
    document_.SetHover(aCol, aRow);
    emit hoverChanged(aCol, aRow);
}

void MapGrid::layoutChanged()
{
    geo_.width = viewport()->width();
    geo_.height = viewport()->height();
    geo_.Clamp();
    syncScrollBars();
    viewport()->update();
}

void MapGrid::syncScrollBars()
{
    syncing_ = true;
    QScrollBar *h = horizontalScrollBar();
    QScrollBar *v = verticalScrollBar();
    h->setRange(1, geo_.MaxLeftCol());
    h->setPageStep(geo_.FullColumns());
    h->setSingleStep(1);
    v->setRange(1, geo_.MaxTopRow());
    v->setPageStep(geo_.FullRows());
    v->setSingleStep(1);
    h->setValue(geo_.leftCol);
    v->setValue(geo_.topRow);
    syncing_ = false;
}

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

std::optional<QString> KeyScript(int qtKey, const MapModel &model, const MapPlace &player, int exhaustion,
                                 bool doorsAllowed)
{
    const int vk = VirtualKeyOf(qtKey);
    if (vk == 0)
        return std::nullopt;
    const std::optional<std::string> script = KeyMoveScript(vk, model, player, exhaustion, doorsAllowed);
    if (!script)
        return std::nullopt;
    return QString::fromStdString(*script);
}
