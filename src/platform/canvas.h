#pragma once
// The few drawing operations the map painter needs, so that the painter runs
// on a widget, an offscreen image or a recording for tests alike.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    constexpr bool operator==(const Rgb &) const = default;
};

// A cell rectangle in grid pixels. Right and Bottom are the first pixels after
// the cell, where the grid line lies, so the cell covers [Left, Right) x [Top, Bottom).
struct CellRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    constexpr bool operator==(const CellRect &) const = default;
    constexpr bool Intersects(const CellRect &o) const
    {
        return Left < o.Right && o.Left < Right && Top < o.Bottom && o.Top < Bottom;
    }
};

// The pixels an axis-aligned line from (x1, y1) to (x2, y2) covers with a pen
// `width` wide (at least 1): a band centred on the line, one pixel more above
// or left for even widths, its ends extended by as much so that the corners
// of a cell close. Every canvas paints lines of cell sides this way.
constexpr CellRect PenBand(int x1, int y1, int x2, int y2, int width)
{
    width = std::max(width, 1);
    const int before = width / 2;
    const int after = width - 1 - before;
    return {std::min(x1, x2) - before, std::min(y1, y2) - before, std::max(x1, x2) + after + 1,
            std::max(y1, y2) + after + 1};
}

// The 1-pixel outline of a rectangle: its top, bottom, left and right rows of
// pixels, inside [Left, Right) x [Top, Bottom).
constexpr std::array<CellRect, 4> OutlineOf(const CellRect &r)
{
    return {CellRect{r.Left, r.Top, r.Right, r.Top + 1}, CellRect{r.Left, r.Bottom - 1, r.Right, r.Bottom},
            CellRect{r.Left, r.Top, r.Left + 1, r.Bottom}, CellRect{r.Right - 1, r.Top, r.Right, r.Bottom}};
}

class Canvas
{
public:
    virtual ~Canvas() = default;
    virtual void SetPenColor(Rgb color) = 0;
    virtual void SetPenWidth(int width) = 0;
    virtual void SetBrushColor(Rgb color) = 0;
    // Filled with the brush and outlined with the pen, inside [Left, Right) x [Top, Bottom).
    virtual void Rectangle(const CellRect &rect) = 0;
    // Plain fill of [Left, Right) x [Top, Bottom) with no outline; the pen and
    // brush stay as they were.
    virtual void FillRect(const CellRect &rect, Rgb color) = 0;
    virtual void MoveTo(int x, int y) = 0;
    // A straight line from the pen position to (x, y), which becomes the pen position.
    virtual void LineTo(int x, int y) = 0;
    // Pen colour, pen width, a move to (x1, y1) and a line to (x2, y2): those
    // four calls in that order, which is what this default makes. A canvas
    // may do it in one step that leaves the same pixels and the same pen.
    virtual void DrawLine(int x1, int y1, int x2, int y2, Rgb color, int width)
    {
        SetPenColor(color);
        SetPenWidth(width);
        MoveTo(x1, y1);
        LineTo(x2, y2);
    }
    // Picture `index` of the image list with its top-left corner at (x, y),
    // through its transparency mask and never scaled.
    virtual void DrawPicture(int index, int x, int y) = 0;
    // UTF-8 text whose top-left is (x, y), clipped to `clip`.
    virtual void DrawText(const CellRect &clip, int x, int y, std::string_view text, Rgb color) = 0;
};
