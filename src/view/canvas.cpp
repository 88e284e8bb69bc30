/*
 * Turns each drawing call into one line of text appended to `ops`, so a test can compare what was
 * painted, and in what order, without a screen. Three helpers format colours, rectangles and
 * points the same way for every operation. Nothing is drawn, clipped or checked, and pen and brush
 * settings appear as lines of their own.
 */
#include "view/canvas.h"

namespace
{
std::string Color(Rgb c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

std::string Rect(const CellRect &r)
{
    // Four edges, not a corner with width and height.
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

std::string Point(int x, int y)
{
    return std::to_string(x) + "," + std::to_string(y);
}
} // namespace

void RecordingCanvas::SetPenColor(Rgb color)
{
    ops.push_back("pen " + Color(color));
}
void RecordingCanvas::SetPenWidth(int width)
{
    ops.push_back("width " + std::to_string(width));
}
void RecordingCanvas::SetBrushColor(Rgb color)
{
    ops.push_back("brush " + Color(color));
}
void RecordingCanvas::Rectangle(const CellRect &rect)
{
    ops.push_back("rect " + Rect(rect));
}
void RecordingCanvas::FillRect(const CellRect &rect, Rgb color)
{
    ops.push_back("fill " + Rect(rect) + " " + Color(color));
}
void RecordingCanvas::MoveTo(int x, int y)
{
    ops.push_back("move " + Point(x, y));
}
void RecordingCanvas::LineTo(int x, int y)
{
    ops.push_back("line " + Point(x, y));
}
void RecordingCanvas::DrawPicture(int index, int x, int y)
{
    ops.push_back("picture " + std::to_string(index) + " " + Point(x, y));
}
void RecordingCanvas::DrawText(const CellRect &clip, int x, int y, std::string_view text, Rgb color)
{
    // Position, quoted text, colour, then the clip: `text 11,20 "A" 0,0,0 in 10,20,30,40`. Quotes
    // inside the text are not escaped.
    ops.push_back("text " + Point(x, y) + " \"" + std::string(text) + "\" " + Color(color) + " in " +
                  Rect(clip));
}
