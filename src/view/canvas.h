#pragma once
// A canvas that records its calls, for tests of what the painters draw.

#include "platform/canvas.h"

#include <string>
#include <string_view>
#include <vector>

// Remembers every call as one line of text, e.g. "pen 206,206,0", "width 2",
// "move 10,20", "line 30,20", "rect 10,20,30,40", "picture 4 10,20".
class RecordingCanvas : public Canvas
{
public:
    std::vector<std::string> ops;

    void SetPenColor(Rgb color) override;
    void SetPenWidth(int width) override;
    void SetBrushColor(Rgb color) override;
    void Rectangle(const CellRect &rect) override;
    void FillRect(const CellRect &rect, Rgb color) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void DrawPicture(int index, int x, int y) override;
    void DrawText(const CellRect &clip, int x, int y, std::string_view text, Rgb color) override;

    void Clear() { ops.clear(); }
};
