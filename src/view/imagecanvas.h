#pragma once
// A canvas that paints into plain pixels, without Qt: rectangles and the
// axis-aligned lines of cell sides exactly as the Qt canvas fills them.
// Pictures and texts are listed in drawing order; a picture may also stand as
// a plain square of its own colour, so that a test sees what covers what.

#include "platform/canvas.h"

#include <string>
#include <vector>

class ImageCanvas final : public Canvas
{
public:
    struct Picture {
        int index = 0;
        int x = 0;
        int y = 0;
        bool operator==(const Picture &) const = default;
    };

    // width x height pixels, all `background`.
    ImageCanvas(int width, int height, Rgb background);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The pixel at (x, y); `background` outside the image.
    Rgb At(int x, int y) const;
    // True when no pixel differs from the background and nothing was listed.
    bool Untouched() const;

    struct Text {
        int x = 0;
        int y = 0;
        std::string text;
        Rgb color;
        bool operator==(const Text &) const = default;
    };

    // The square a picture stands as, from its top-left corner: no pixels at 0.
    int pictureStamp = 0;
    // The colour of picture `index`'s square.
    static constexpr Rgb StampColor(int index) { return {std::uint8_t(10 + 10 * index), 77, 99}; }

    std::vector<Picture> pictures;
    std::vector<Text> texts;
    // Lines that are neither horizontal nor vertical, which this canvas does not paint.
    int slantedLines = 0;

    void SetPenColor(Rgb color) override { m_pen = color; }
    void SetPenWidth(int width) override { m_penWidth = width < 1 ? 1 : width; }
    void SetBrushColor(Rgb color) override { m_brush = color; }
    void Rectangle(const CellRect &rect) override;
    void FillRect(const CellRect &rect, Rgb color) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void DrawPicture(int index, int x, int y) override;
    void DrawText(const CellRect &clip, int x, int y, std::string_view text, Rgb color) override;

private:
    void Fill(const CellRect &rect, Rgb color);

    int m_width;
    int m_height;
    Rgb m_background;
    std::vector<Rgb> m_pixels;
    Rgb m_pen{};
    Rgb m_brush{};
    int m_penWidth = 1;
    int m_x = 0;
    int m_y = 0;
};
