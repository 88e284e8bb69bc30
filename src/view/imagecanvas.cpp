/*
 * Paints rectangles and straight lines into a row-by-row pixel array, with Fill as the one place
 * that cuts to the image and writes. Pictures, texts and slanted lines are recorded instead, so a
 * caller can inspect what was drawn.
 */
#include "view/imagecanvas.h"

#include <algorithm>

ImageCanvas::ImageCanvas(int width, int height, Rgb background)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)), m_background(background),
      m_pixels(std::size_t(m_width) * std::size_t(m_height), background)
{
}

Rgb ImageCanvas::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return m_background;
    return m_pixels[std::size_t(y) * std::size_t(m_width) + std::size_t(x)];
}

bool ImageCanvas::Untouched() const
{
    // Painting in the background colour still counts as untouched, while a listed picture or a
    // slanted line does not.
    return pictures.empty() && texts.empty() && slantedLines == 0 &&
           std::all_of(m_pixels.begin(), m_pixels.end(), [&](Rgb p) { return p == m_background; });
}

// The rectangle cut to the image.
void ImageCanvas::Fill(const CellRect &rect, Rgb color)
{
    const int left = std::max(rect.Left, 0);
    const int top = std::max(rect.Top, 0);
    const int right = std::min(rect.Right, m_width);
    const int bottom = std::min(rect.Bottom, m_height);
    // A rectangle beside the image can give right below left; the count then becomes 0.
    for (int y = top; y < bottom; ++y)
        std::fill_n(m_pixels.begin() + std::ptrdiff_t(y) * m_width + left, std::max(right - left, 0), color);
}

void ImageCanvas::Rectangle(const CellRect &rect)
{
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    // The brush goes first so that the pen's outline stays on top of it.
    Fill(rect, m_brush);
    for (const CellRect &side : OutlineOf(rect))
        Fill(side, m_pen);
}

void ImageCanvas::FillRect(const CellRect &rect, Rgb color)
{
    Fill(rect, color);
}

void ImageCanvas::MoveTo(int x, int y)
{
    m_x = x;
    m_y = y;
}

void ImageCanvas::LineTo(int x, int y)
{
    if (x == m_x || y == m_y) {
        Fill(PenBand(m_x, m_y, x, y, m_penWidth), m_pen);
    } else {
        ++slantedLines;
    }
    // The pen moves even after a slanted line, so the next line starts from the right point.
    m_x = x;
    m_y = y;
}

void ImageCanvas::DrawPicture(int index, int x, int y)
{
    pictures.push_back({index, x, y});
    if (pictureStamp > 0)
        Fill({x, y, x + pictureStamp, y + pictureStamp}, StampColor(index));
}

void ImageCanvas::DrawText(const CellRect &, int x, int y, std::string_view text, Rgb color)
{
    // The text is copied because the view may not outlive the call.
    texts.push_back({x, y, std::string(text), color});
}
