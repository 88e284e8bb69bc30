#include "view/qpaintercanvas.h"

#include "view/imagelist.h"

#include <QPainter>
#include <QPen>

namespace
{
QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }
QRect ToQRect(const CellRect &r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
} // namespace

QPainterCanvas::QPainterCanvas(QPainter &painter, const ImageList &images) : painter_(painter), images_(images)
{
    painter_.setRenderHint(QPainter::Antialiasing, false);
    ApplyPen();
}

void QPainterCanvas::ApplyPen()
{
    // Square caps close the corners where two sides of a cell meet.
    painter_.setPen(QPen(ToQColor(pen_), penWidth_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
}

void QPainterCanvas::SetPenColor(Rgb color)
{
    pen_ = color;
    ApplyPen();
}

void QPainterCanvas::SetPenWidth(int width)
{
    penWidth_ = width < 1 ? 1 : width;
    ApplyPen();
}

void QPainterCanvas::SetBrushColor(Rgb color) { brush_ = color; }

void QPainterCanvas::Rectangle(const CellRect &rect)
{
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    painter_.fillRect(ToQRect(rect), ToQColor(brush_));
    painter_.setBrush(Qt::NoBrush);
    // A 1-px outline on the outermost pixels of the rectangle.
    painter_.drawRect(QRect(rect.Left, rect.Top, rect.Right - rect.Left - 1, rect.Bottom - rect.Top - 1));
}

void QPainterCanvas::FillRect(const CellRect &rect, Rgb color) { painter_.fillRect(ToQRect(rect), ToQColor(color)); }

void QPainterCanvas::MoveTo(int x, int y)
{
    x_ = x;
    y_ = y;
}

void QPainterCanvas::LineTo(int x, int y)
{
    painter_.drawLine(x_, y_, x, y);
    x_ = x;
    y_ = y;
}

void QPainterCanvas::DrawPicture(int index, int x, int y)
{
    const QImage &picture = images_.picture(index);
    if (!picture.isNull())
        painter_.drawImage(QPoint(x, y), picture);
}

void QPainterCanvas::DrawText(const CellRect &clip, int x, int y, std::string_view text, Rgb color)
{
    painter_.save();
    painter_.setClipRect(ToQRect(clip), Qt::IntersectClip);
    painter_.setPen(ToQColor(color));
    painter_.drawText(QRect(x, y, 1000, 1000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QString::fromUtf8(text.data(), qsizetype(text.size())));
    painter_.restore();
}
