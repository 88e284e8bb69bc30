#pragma once
// The canvas of the map painter on a QPainter: widget, image or pixmap.

#include "view/canvas.h"

class ImageList;
class QPainter;

class QPainterCanvas : public Canvas
{
public:
    // The painter stays owned by the caller; antialiasing is switched off so
    // that lines fall on whole pixels.
    QPainterCanvas(QPainter &painter, const ImageList &images);

    void SetPenColor(Rgb color) override;
    void SetPenWidth(int width) override;
    void SetBrushColor(Rgb color) override;
    void Rectangle(const CellRect &rect) override;
    void FillRect(const CellRect &rect, Rgb color) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void DrawPicture(int index, int x, int y) override;
    void DrawText(const CellRect &clip, int x, int y, std::string_view text, Rgb color) override;

private:
    void ApplyPen();

    QPainter &painter_;
    const ImageList &images_;
    Rgb pen_{};
    int penWidth_ = 1;
    Rgb brush_{255, 255, 255};
    int x_ = 0;
    int y_ = 0;
};
