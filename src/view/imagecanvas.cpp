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
    return pictures.empty() && texts.empty() && slantedLines == 0 &&
           std::all_of(m_pixels.begin(), m_pixels.end(), [&](Rgb p) { return p == m_background; });
}

// [left, right) x [top, bottom), cut to the image.
void ImageCanvas::Fill(int left, int top, int right, int bottom, Rgb color)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, m_width);
    bottom = std::min(bottom, m_height);
    for (int y = top; y < bottom; ++y)
        std::fill_n(m_pixels.begin() + std::ptrdiff_t(y) * m_width + left, std::max(right - left, 0), color);
}

void ImageCanvas::Rectangle(const CellRect &rect)
{
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    Fill(rect.Left, rect.Top, rect.Right, rect.Bottom, m_brush);
    // A 1-px outline on the outermost pixels.
    Fill(rect.Left, rect.Top, rect.Right, rect.Top + 1, m_pen);
    Fill(rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom, m_pen);
    Fill(rect.Left, rect.Top, rect.Left + 1, rect.Bottom, m_pen);
    Fill(rect.Right - 1, rect.Top, rect.Right, rect.Bottom, m_pen);
}

void ImageCanvas::FillRect(const CellRect &rect, Rgb color)
{
    Fill(rect.Left, rect.Top, rect.Right, rect.Bottom, color);
}

void ImageCanvas::MoveTo(int x, int y)
{
    m_x = x;
    m_y = y;
}

void ImageCanvas::LineTo(int x, int y)
{
    if (x == m_x || y == m_y) {
        // A band of the pen's width centred on the line (one pixel more above
        // or left for even widths), its ends extended by as much.
        const int before = m_penWidth / 2;
        const int after = m_penWidth - 1 - before;
        Fill(std::min(x, m_x) - before, std::min(y, m_y) - before, std::max(x, m_x) + after + 1,
             std::max(y, m_y) + after + 1, m_pen);
    } else {
        ++slantedLines;
    }
    m_x = x;
    m_y = y;
}

void ImageCanvas::DrawPicture(int index, int x, int y)
{
    pictures.push_back({index, x, y});
}

void ImageCanvas::DrawText(const CellRect &, int, int, std::string_view text, Rgb)
{
    texts.emplace_back(text);
}
