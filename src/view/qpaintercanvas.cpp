#include "view/qpaintercanvas.h"

#include "view/imagelist.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace
{
QColor ToQColor(Rgb c)
{
    return QColor(c.r, c.g, c.b);
}
QRect ToQRect(const CellRect &r)
{
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}
std::uint32_t ToPixel(Rgb c)
{
    return 0xff000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

bool DirectFormat(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
}
} // namespace

QPainterCanvas::QPainterCanvas(QPainter &painter, const ImageList &images)
    : painter_(painter), images_(images)
{
    painter_.setRenderHint(QPainter::Antialiasing, false);
    QPaintDevice *device = painter_.device();
    if (device != nullptr && device->devType() == QInternal::Image && !painter_.hasClipping() &&
        painter_.deviceTransform().isIdentity() && painter_.opacity() == 1.0 &&
        painter_.compositionMode() == QPainter::CompositionMode_SourceOver) {
        auto *image = static_cast<QImage *>(device);
        if (DirectFormat(image->format()) && image->devicePixelRatio() == 1.0 && image->isDetached()) {
            // The raster engine draws at once into the same memory, so text
            // drawn through the painter and direct writes can interleave.
            bits_ = reinterpret_cast<std::uint32_t *>(image->bits());
            stride_ = int(image->bytesPerLine() / 4);
            width_ = image->width();
            height_ = image->height();
        }
    }
}

void QPainterCanvas::SetPenColor(Rgb color)
{
    pen_ = color;
}
void QPainterCanvas::SetPenWidth(int width)
{
    penWidth_ = width < 1 ? 1 : width;
}
void QPainterCanvas::SetBrushColor(Rgb color)
{
    brush_ = color;
}

void QPainterCanvas::Fill(int left, int top, int width, int height, Rgb color)
{
    if (width <= 0 || height <= 0)
        return;
    if (bits_ == nullptr) {
        painter_.fillRect(left, top, width, height, ToQColor(color));
        return;
    }
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    const int x1 = std::min(left + width, width_);
    const int y1 = std::min(top + height, height_);
    if (x0 >= x1 || y0 >= y1)
        return;
    const std::uint32_t pixel = ToPixel(color);
    for (int y = y0; y < y1; ++y)
        std::fill(bits_ + std::ptrdiff_t(y) * stride_ + x0, bits_ + std::ptrdiff_t(y) * stride_ + x1, pixel);
}

void QPainterCanvas::Rectangle(const CellRect &rect)
{
    const int w = rect.Right - rect.Left;
    const int h = rect.Bottom - rect.Top;
    if (w <= 0 || h <= 0)
        return;
    Fill(rect.Left, rect.Top, w, h, brush_);
    if (pen_ == brush_)
        return;
    // A 1-px outline on the outermost pixels of the rectangle.
    Fill(rect.Left, rect.Top, w, 1, pen_);
    Fill(rect.Left, rect.Bottom - 1, w, 1, pen_);
    Fill(rect.Left, rect.Top, 1, h, pen_);
    Fill(rect.Right - 1, rect.Top, 1, h, pen_);
}

void QPainterCanvas::FillRect(const CellRect &rect, Rgb color)
{
    Fill(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, color);
}

void QPainterCanvas::MoveTo(int x, int y)
{
    x_ = x;
    y_ = y;
}

void QPainterCanvas::LineTo(int x, int y)
{
    if (x == x_ || y == y_) {
        // Sides of cells are axis-aligned: a band of penWidth_ pixels centred
        // on the line (one more above or left for even widths), its ends
        // extended by the same amount so that the corners of a cell close.
        const int before = penWidth_ / 2;
        const int after = penWidth_ - 1 - before;
        const int left = std::min(x, x_) - before;
        const int right = std::max(x, x_) + after;
        const int top = std::min(y, y_) - before;
        const int bottom = std::max(y, y_) + after;
        Fill(left, top, right - left + 1, bottom - top + 1, pen_);
    } else {
        painter_.setPen(QPen(ToQColor(pen_), penWidth_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter_.drawLine(x_, y_, x, y);
    }
    x_ = x;
    y_ = y;
}

void QPainterCanvas::Blend(int index, const QImage &picture, int x, int y)
{
    if (const auto *runs = images_.opaqueRuns(index)) {
        // A plain mask: copy the opaque runs.
        const auto *src = reinterpret_cast<const std::uint32_t *>(picture.constBits());
        const int srcStride = int(picture.bytesPerLine() / 4);
        for (const ImageList::Run &run : *runs) {
            const int dy = y + run.y;
            if (dy < 0 || dy >= height_)
                continue;
            const int x0 = std::max(x + run.x0, 0);
            const int x1 = std::min(x + run.x1, width_);
            if (x0 < x1)
                std::copy(src + std::ptrdiff_t(run.y) * srcStride + (x0 - x),
                          src + std::ptrdiff_t(run.y) * srcStride + (x1 - x),
                          bits_ + std::ptrdiff_t(dy) * stride_ + x0);
        }
        return;
    }
    // Source over with premultiplied pixels, clipped to the image.
    const int px0 = std::max(0, -x);
    const int py0 = std::max(0, -y);
    const int px1 = std::min(picture.width(), width_ - x);
    const int py1 = std::min(picture.height(), height_ - y);
    for (int py = py0; py < py1; ++py) {
        const auto *src = reinterpret_cast<const std::uint32_t *>(picture.constScanLine(py));
        std::uint32_t *dst = bits_ + std::ptrdiff_t(y + py) * stride_ + x;
        for (int px = px0; px < px1; ++px) {
            const std::uint32_t s = src[px];
            const std::uint32_t alpha = s >> 24;
            if (alpha == 255) {
                dst[px] = s;
            } else if (alpha != 0) {
                const std::uint32_t d = dst[px];
                const std::uint32_t keep = 255 - alpha;
                std::uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const std::uint32_t sc = (s >> shift) & 0xff;
                    const std::uint32_t dc = (d >> shift) & 0xff;
                    out |= std::min<std::uint32_t>(255, sc + (dc * keep + 127) / 255) << shift;
                }
                dst[px] = out;
            }
        }
    }
}

void QPainterCanvas::DrawPicture(int index, int x, int y)
{
    const QImage &picture = images_.picture(index);
    if (picture.isNull())
        return;
    if (bits_ != nullptr && picture.format() == QImage::Format_ARGB32_Premultiplied)
        Blend(index, picture, x, y);
    else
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
