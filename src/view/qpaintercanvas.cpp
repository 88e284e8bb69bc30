/*
 * Paints the map's fills, lines, pictures and labels on a QPainter, or stores 32-bit pixels
 * directly when the painter's target allows it. The constructor makes that choice once: it sets
 * the pixel pointer, stride and size, and a null pointer sends later calls to the painter. In
 * direct mode rectangles and axis-aligned lines end in Fill, pictures in Blend and labels in
 * DrawCachedLabel, which clip to the image themselves. Direct writes ignore the painter's clip,
 * transform and opacity, so these must stay neutral for as long as the canvas is used.
 */
#include "view/qpaintercanvas.h"

#include "view/imagelist.h"
#include "view/labelcache.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstring>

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
// The alpha byte is set to 255, so the value is an opaque pixel in both formats DirectFormat
// accepts: red 1, green 2, blue 3 gives 0xff010203.
std::uint32_t ToPixel(Rgb c)
{
    return 0xff000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

// Both formats keep a pixel in one 32-bit word with blue in the lowest byte. Unpremultiplied
// ARGB32 is refused because Blend adds source colours without multiplying them by alpha.
bool DirectFormat(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// The pixel loops below come in a plain x86-64 build and one with 32-byte
// stores, chosen when the program starts by what the processor has.
#if defined(__x86_64__) && defined(__linux__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define TROP_WIDE_STORES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef TROP_WIDE_STORES
#define TROP_WIDE_STORES
#endif

using Pixels4 = std::uint32_t __attribute__((vector_size(16)));
using Pixels8 = std::uint32_t __attribute__((vector_size(32)));

// `height` rows of `width` pixels from `row` on, `stride` pixels apart. The
// narrow bands of cell sides get their stores spelled out, wider rows
// overlapping stores of four or eight pixels.
TROP_WIDE_STORES void FillRows(std::uint32_t *row, std::ptrdiff_t stride, int width, int height,
                               std::uint32_t pixel)
{
    switch (width) {
    case 1:
        for (; height > 0; --height, row += stride)
            row[0] = pixel;
        return;
    case 2:
        for (; height > 0; --height, row += stride)
            row[0] = row[1] = pixel;
        return;
    case 3:
        for (; height > 0; --height, row += stride)
            row[0] = row[1] = row[2] = pixel;
        return;
    default:
        break;
    }
    // Widths 4 to 7 take two stores of four that overlap: for width 6 they cover pixels 0-3 and
    // 2-5. Zero and negative widths would also land here and write before the row, so callers must
    // exclude them.
    if (width < 8) {
        const Pixels4 v = Pixels4{} + pixel;
        for (; height > 0; --height, row += stride) {
            std::memcpy(row, &v, sizeof v);
            std::memcpy(row + width - 4, &v, sizeof v);
        }
        return;
    }
    const Pixels8 v = Pixels8{} + pixel;
    for (; height > 0; --height, row += stride) {
        int x = 0;
        for (; x + 8 <= width; x += 8)
            std::memcpy(row + x, &v, sizeof v);
        // The rest is covered by a store that ends at the row's last pixel: for width 19 the loop
        // stops at 16 and this one writes 11-18. Storing at 16 would run past the row.
        if (x < width)
            std::memcpy(row + width - 8, &v, sizeof v);
    }
}

// `height` rows of a masked picture (ImageList::Masked) drawn whole at `dst`.
TROP_WIDE_STORES void BlendMaskedRows(std::uint32_t *dst, std::ptrdiff_t stride, const std::uint32_t *pixels,
                                      const std::uint32_t *keep, int height)
{
    // The loop's steps of 16 and 8 are tied to this width. Every row writes back all 16 pixels, so
    // no column may lie outside the image.
    static_assert(ImageList::MaskedWidth == 16);
    for (; height > 0; --height, dst += stride, pixels += 16, keep += 16)
        for (int i = 0; i < 16; i += 8) {
            Pixels8 p, d, k;
            std::memcpy(&p, pixels + i, sizeof p);
            std::memcpy(&d, dst + i, sizeof d);
            std::memcpy(&k, keep + i, sizeof k);
            // A keep word of all ones with a zero picture pixel leaves the destination as it was;
            // a zero keep word puts the picture's pixel in its place.
            d = p | (d & k);
            std::memcpy(dst + i, &d, sizeof d);
        }
}
} // namespace

QPainterCanvas::QPainterCanvas(QPainter &painter, const ImageList &images)
    : m_painter(painter), m_images(images)
{
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    QPaintDevice *device = m_painter.device();
    if (device != nullptr && device->devType() == QInternal::Image && !m_painter.hasClipping() &&
        m_painter.deviceTransform().isIdentity() && m_painter.opacity() == 1.0 &&
        m_painter.compositionMode() == QPainter::CompositionMode_SourceOver) {
        auto *image = static_cast<QImage *>(device);
        // bits() copies the pixels when the image shares them, and the pointer would then no
        // longer lead to the memory the painter draws in. Requiring a detached image rules that
        // out.
        if (DirectFormat(image->format()) && image->devicePixelRatio() == 1.0 && image->isDetached()) {
            // The raster engine draws at once into the same memory, so text
            // drawn through the painter and direct writes can interleave.
            m_bits = reinterpret_cast<std::uint32_t *>(image->bits());
            // The stride counts pixels, not bytes, because it is added to a pointer to 32-bit
            // words.
            m_stride = int(image->bytesPerLine() / 4);
            m_width = image->width();
            m_height = image->height();
            m_image = image;
        }
    }
}

QFont HeaderFont()
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(11);
    return font;
}

void QPainterCanvas::SetPenColor(Rgb color)
{
    m_pen = color;
}
void QPainterCanvas::SetPenWidth(int width)
{
    // Widths below 1 become 1, so the bands and pens made from it always have some thickness.
    m_penWidth = width < 1 ? 1 : width;
}
void QPainterCanvas::SetBrushColor(Rgb color)
{
    m_brush = color;
}

void QPainterCanvas::Fill(int left, int top, int width, int height, Rgb color)
{
    if (width <= 0 || height <= 0)
        return;
    if (m_bits == nullptr) {
        m_painter.fillRect(left, top, width, height, ToQColor(color));
        return;
    }
    // Only the part on the image is kept: left -3 and width 10 give columns 0 to 6, seven pixels.
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    const int x1 = std::min(left + width, m_width);
    const int y1 = std::min(top + height, m_height);
    // A rectangle wholly off the image must stop here, as FillRows cannot take a width of zero or
    // less.
    if (x0 >= x1 || y0 >= y1)
        return;
    FillRows(m_bits + std::ptrdiff_t(y0) * m_stride + x0, m_stride, x1 - x0, y1 - y0, ToPixel(color));
}

void QPainterCanvas::Rectangle(const CellRect &rect)
{
    const int w = rect.Right - rect.Left;
    const int h = rect.Bottom - rect.Top;
    if (w <= 0 || h <= 0)
        return;
    // The brush covers the whole rectangle, so the sides have to be painted after it.
    Fill(rect.Left, rect.Top, w, h, m_brush);
    if (m_pen == m_brush)
        return;
    for (const CellRect &side : OutlineOf(rect))
        FillRect(side, m_pen);
}

void QPainterCanvas::FillRect(const CellRect &rect, Rgb color)
{
    Fill(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, color);
}

void QPainterCanvas::MoveTo(int x, int y)
{
    m_x = x;
    m_y = y;
}

void QPainterCanvas::LineTo(int x, int y)
{
    // Slanted lines go through the painter even in direct mode. Equal start and end points count
    // as axis-aligned.
    if (x == m_x || y == m_y) {
        // Sides of cells are axis-aligned: filled as a band.
        FillRect(PenBand(m_x, m_y, x, y, m_penWidth), m_pen);
    } else {
        m_painter.setPen(QPen(ToQColor(m_pen), m_penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        m_painter.drawLine(m_x, m_y, x, y);
    }
    // The end becomes the next start, so successive LineTo calls draw a connected path.
    m_x = x;
    m_y = y;
}

// The four calls, without looking each up in the table of virtual functions.
void QPainterCanvas::DrawLine(int x1, int y1, int x2, int y2, Rgb color, int width)
{
    SetPenColor(color);
    SetPenWidth(width);
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

// Needs direct mode and, for pictures without a mask, premultiplied pixels; DrawPicture checks
// both.
void QPainterCanvas::Blend(int index, const QImage &picture, int x, int y)
{
    if (const ImageList::Masked *m = m_images.masked(index)) {
        // Rows of the picture that fall on the image: with y = -5 and height 16 they are 5 to 15,
        // and the first one lands on image row 0.
        const int py0 = std::max(0, -y);
        const int py1 = std::min(m->height, m_height - y);
        if (py0 >= py1)
            return;
        const std::uint32_t *pixels = m->pixels.data() + std::ptrdiff_t(py0) * ImageList::MaskedWidth;
        const std::uint32_t *keep = m->keep.data() + std::ptrdiff_t(py0) * ImageList::MaskedWidth;
        std::uint32_t *dst = m_bits + std::ptrdiff_t(y + py0) * m_stride + x;
        if (x >= 0 && x + ImageList::MaskedWidth <= m_width) {
            BlendMaskedRows(dst, m_stride, pixels, keep, py1 - py0);
            return;
        }
        // Cut by the image's left or right edge.
        const int px0 = std::max(0, -x);
        // Rows of the masked data are MaskedWidth apart whatever the picture's width, so the loop
        // ends at m->width but steps by MaskedWidth. A picture wholly to one side leaves the range
        // empty.
        const int px1 = std::min(m->width, m_width - x);
        for (int py = py0; py < py1;
             ++py, dst += m_stride, pixels += ImageList::MaskedWidth, keep += ImageList::MaskedWidth)
            for (int px = px0; px < px1; ++px)
                dst[px] = pixels[px] | (dst[px] & keep[px]);
        return;
    }
    // Source over with premultiplied pixels, clipped to the image.
    const int px0 = std::max(0, -x);
    const int py0 = std::max(0, -y);
    const int px1 = std::min(picture.width(), m_width - x);
    const int py1 = std::min(picture.height(), m_height - y);
    for (int py = py0; py < py1; ++py) {
        const auto *src = reinterpret_cast<const std::uint32_t *>(picture.constScanLine(py));
        std::uint32_t *dst = m_bits + std::ptrdiff_t(y + py) * m_stride + x;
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
                    // Adding 127 rounds the division to nearest. With source 64, alpha 128 and
                    // destination 200, keep is 127 and the sum is 64 + 25527 / 255 = 164. The
                    // limit of 255 stops a byte from carrying into the next one.
                    out |= std::min<std::uint32_t>(255, sc + (dc * keep + 127) / 255) << shift;
                }
                dst[px] = out;
            }
        }
    }
}

void QPainterCanvas::DrawPicture(int index, int x, int y)
{
    const QImage &picture = m_images.picture(index);
    if (picture.isNull())
        return;
    if (m_bits != nullptr && picture.format() == QImage::Format_ARGB32_Premultiplied)
        Blend(index, picture, x, y);
    else
        m_painter.drawImage(QPoint(x, y), picture);
}

void QPainterCanvas::DrawText(const CellRect &clip, int x, int y, std::string_view text, Rgb color)
{
    if (m_bits != nullptr && DrawCachedLabel(clip, x, y, text, color))
        return;
    // The clip and pen set for this text are undone afterwards; a clip left behind would cut later
    // painter calls.
    m_painter.save();
    m_painter.setClipRect(ToQRect(clip), Qt::IntersectClip);
    m_painter.setPen(ToQColor(color));
    DrawLabelText(m_painter, x, y, text);
    m_painter.restore();
}

bool QPainterCanvas::DrawCachedLabel(const CellRect &clip, int x, int y, std::string_view text, Rgb color)
{
    // Labels are kept for header-sized rectangles over a plain background.
    constexpr int MaxSide = 64;
    const int w = clip.Right - clip.Left;
    const int h = clip.Bottom - clip.Top;
    // A label holds text over one plain colour, so an opaque background mode, which paints behind
    // the letters, is left to the painter.
    if (w <= 0 || h <= 0 || w > MaxSide || h > MaxSide || m_painter.backgroundMode() != Qt::TransparentMode)
        return false;
    const int x0 = std::max(clip.Left, 0);
    const int y0 = std::max(clip.Top, 0);
    const int x1 = std::min(clip.Right, m_width);
    const int y1 = std::min(clip.Bottom, m_height);
    if (x0 >= x1 || y0 >= y1)
        return true; // nothing of it on the image
    // The copy replaces every pixel under it, background included, so the visible part of the
    // rectangle must be one colour. One differing pixel sends the text back to DrawText's painter
    // calls.
    const std::uint32_t background = m_bits[std::ptrdiff_t(y0) * m_stride + x0];
    for (int py = y0; py < y1; ++py) {
        const std::uint32_t *row = m_bits + std::ptrdiff_t(py) * m_stride;
        if (std::any_of(row + x0, row + x1, [&](std::uint32_t p) { return p != background; }))
            return false;
    }
    LabelCache &labels = m_images.labels();
    labels.Use(*m_image, m_painter);
    // The label has the full size of the rectangle, uncut, and the text position is relative to
    // its corner: a clip at (40, 20) with text at (43, 31) gives (3, 11).
    const QImage &label = labels.Label(text, qRgb(color.r, color.g, color.b), background, QSize(w, h),
                                       QPoint(x - clip.Left, y - clip.Top));
    // Only the visible part is copied: with clip.Left = -5, x0 is 0 and reading starts at the
    // label's column 5.
    for (int py = y0; py < y1; ++py) {
        const auto *src = reinterpret_cast<const std::uint32_t *>(label.constScanLine(py - clip.Top));
        std::copy(src + (x0 - clip.Left), src + (x1 - clip.Left),
                  m_bits + std::ptrdiff_t(py) * m_stride + x0);
    }
    return true;
}
