#pragma once
// The canvas of the map painter on a QPainter: widget, image or pixmap.
//
// On a QImage of 32-bit pixels with no transform and no clipping (the map
// grid's own back buffer) fills and pictures are written straight into the
// pixels and header labels copied from the image list's cache, which paints
// the same pixels as the QPainter calls at a fraction of their cost; any other
// device goes through QPainter.

#include "platform/canvas.h"

#include <cstdint>

class ImageList;
class QFont;
class QImage;
class QPainter;

// The font of the grid's header numbers: "Times New Roman" 11 px, or the
// serif font that stands in for it. The map grid and the level pictures set
// it on the painter before they paint.
QFont HeaderFont();

class QPainterCanvas final : public Canvas
{
public:
    // The painter stays owned by the caller and must be active; antialiasing
    // is switched off so that lines fall on whole pixels.
    QPainterCanvas(QPainter &painter, const ImageList &images);

    // Whether fills and pictures go straight into an image's pixels.
    bool direct() const { return m_bits != nullptr; }

    void SetPenColor(Rgb color) override;
    void SetPenWidth(int width) override;
    void SetBrushColor(Rgb color) override;
    void Rectangle(const CellRect &rect) override;
    void FillRect(const CellRect &rect, Rgb color) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void DrawLine(int x1, int y1, int x2, int y2, Rgb color, int width) override;
    void DrawPicture(int index, int x, int y) override;
    void DrawText(const CellRect &clip, int x, int y, std::string_view text, Rgb color) override;

private:
    void Fill(int left, int top, int width, int height, Rgb color);
    // Picture `index` of the image list, which is `picture`, blended into the pixels.
    void Blend(int index, const QImage &picture, int x, int y);
    // A text drawn by copying its label from the cache; false where the
    // label cannot stand for drawing it.
    bool DrawCachedLabel(const CellRect &clip, int x, int y, std::string_view text, Rgb color);

    QPainter &m_painter;
    const ImageList &m_images;
    // Direct access: the first pixel row, the row length in pixels, the size.
    std::uint32_t *m_bits = nullptr;
    int m_stride = 0;
    int m_width = 0;
    int m_height = 0;
    const QImage *m_image = nullptr; // the image of direct access

    Rgb m_pen{};
    int m_penWidth = 1;
    Rgb m_brush{255, 255, 255};
    int m_x = 0;
    int m_y = 0;
};
