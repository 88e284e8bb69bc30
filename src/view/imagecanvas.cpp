#include "view/imagecanvas.h"

#include <algorithm>

ImageCanvas::ImageCanvas(int width, int height, Rgb background)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), background_(background),
      pixels_(std::size_t(width_) * std::size_t(height_), background)
{
}

Rgb ImageCanvas::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return background_;
    return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
}

bool ImageCanvas::Untouched() const
{
    return pictures.empty() && texts.empty() && slantedLines == 0 &&
           std::all_of(pixels_.begin(), pixels_.end(), [&](Rgb p) { return p == background_; });
}

// [left, right) x [top, bottom), cut to the image.
void ImageCanvas::Fill(int left, int top, int right, int bottom, Rgb color)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    for (int y = top; y < bottom; ++y)
        std::fill_n(pixels_.begin() + std::ptrdiff_t(y) * width_ + left, std::max(right - left, 0), color);
}

void ImageCanvas::Rectangle(const CellRect &rect)
{
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    Fill(rect.Left, rect.Top, rect.Right, rect.Bottom, brush_);
    // A 1-px outline on the outermost pixels.
    Fill(rect.Left, rect.Top, rect.Right, rect.Top + 1, pen_);
    Fill(rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom, pen_);
    Fill(rect.Left, rect.Top, rect.Left + 1, rect.Bottom, pen_);
    Fill(rect.Right - 1, rect.Top, rect.Right, rect.Bottom, pen_);
}

void ImageCanvas::FillRect(const CellRect &rect, Rgb color)
{
    Fill(rect.Left, rect.Top, rect.Right, rect.Bottom, color);
}

void ImageCanvas::MoveTo(int x, int y)
{
    x_ = x;
    y_ = y;
}

void ImageCanvas::LineTo(int x, int y)
{
    if (x == x_ || y == y_) {
        // A band of the pen's width centred on the line (one pixel more above
        // or left for even widths), its ends extended by as much.
        const int before = penWidth_ / 2;
        const int after = penWidth_ - 1 - before;
        Fill(std::min(x, x_) - before, std::min(y, y_) - before, std::max(x, x_) + after + 1,
             std::max(y, y_) + after + 1, pen_);
    } else {
        ++slantedLines;
    }
    x_ = x;
    y_ = y;
}

void ImageCanvas::DrawPicture(int index, int x, int y)
{
    pictures.push_back({index, x, y});
}

void ImageCanvas::DrawText(const CellRect &, int, int, std::string_view text, Rgb)
{
    texts.emplace_back(text);
}
