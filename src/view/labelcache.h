#pragma once
// Header labels drawn once and then copied as pixels. A label is what a clip
// rectangle holds after a text was drawn into it over a plain background, the
// way DrawLabelText draws it; labels are kept per text, colour, background and
// place in the rectangle, for one image format, resolution, font and set of
// render hints at a time.

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// A single line of UTF-8 text whose top-left is (x, y), in the painter's font
// and pen.
void DrawLabelText(QPainter &painter, int x, int y, std::string_view text);

class LabelCache
{
public:
    // Labels for drawing into `image` with `painter`: starts over when the
    // image's format or resolution, or the painter's font, render hints or
    // layout direction differ from those the kept labels were drawn with.
    void Use(const QImage &image, const QPainter &painter);

    // The label of `size` pixels with `text` drawn at `at` in `color` over
    // `background`, a pixel of the format in use.
    const QImage &Label(std::string_view text, QRgb color, std::uint32_t background, QSize size, QPoint at);

private:
    struct Key {
        std::string text;
        QRgb color;
        std::uint32_t background;
        int width, height, x, y;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key &k) const;
    };

    QImage::Format m_format = QImage::Format_Invalid;
    int m_dotsPerMeterX = 0;
    int m_dotsPerMeterY = 0;
    QFont m_font;
    QPainter::RenderHints m_hints;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    std::unordered_map<Key, QImage, KeyHash> m_labels;
};
