/*
 * Keeps header labels as ready pixels, so that a text is drawn once per key and looked up
 * afterwards. Use must run before Label: it records the format, resolution, font, hints and
 * direction that new labels are drawn with, and until then the format is invalid. A label that is
 * not found is drawn with DrawLabelText into an image of its own.
 */
#include "view/labelcache.h"

#include <QString>

#include <functional>

namespace
{
// More than the header numbers of every grid size in a few colours: a cache
// that grows past it starts over.
constexpr std::size_t MaxLabels = 4096;
} // namespace

void DrawLabelText(QPainter &painter, int x, int y, std::string_view text)
{
    painter.drawText(QRect(x, y, 1000, 1000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromUtf8(text.data(), qsizetype(text.size())));
}

std::size_t LabelCache::KeyHash::operator()(const Key &k) const
{
    std::size_t h = std::hash<std::string>()(k.text);
    for (std::size_t v : {std::size_t(k.color), std::size_t(k.background), std::size_t(k.width),
                          std::size_t(k.height), std::size_t(k.x), std::size_t(k.y)})
        h = h * 1000003u ^ v;
    return h;
}

void LabelCache::Use(const QImage &image, const QPainter &painter)
{
    if (image.format() == m_format && image.dotsPerMeterX() == m_dotsPerMeterX &&
        image.dotsPerMeterY() == m_dotsPerMeterY && painter.renderHints() == m_hints &&
        painter.layoutDirection() == m_direction && painter.font() == m_font)
        return;
    // These settings are not part of Key, so labels drawn under the old ones would still be found
    // and must go.
    m_labels.clear();
    m_format = image.format();
    m_dotsPerMeterX = image.dotsPerMeterX();
    m_dotsPerMeterY = image.dotsPerMeterY();
    m_font = painter.font();
    m_hints = painter.renderHints();
    m_direction = painter.layoutDirection();
}

const QImage &LabelCache::Label(std::string_view text, QRgb color, std::uint32_t background, QSize size,
                                QPoint at)
{
    Key key{std::string(text), color, background, size.width(), size.height(), at.x(), at.y()};
    if (auto it = m_labels.find(key); it != m_labels.end())
        return it->second;
    // Clearing destroys the kept images, and with them any reference returned by an earlier call.
    // The 4097th distinct label triggers it.
    if (m_labels.size() >= MaxLabels)
        m_labels.clear();
    QImage label(size, m_format);
    label.setDotsPerMeterX(m_dotsPerMeterX);
    label.setDotsPerMeterY(m_dotsPerMeterY);
    label.fill(background);
    {
        QPainter painter(&label);
        // A new painter may start with hints of its own, so those missing from m_hints are
        // switched off first.
        painter.setRenderHints(painter.renderHints() & ~m_hints, false);
        painter.setRenderHints(m_hints, true);
        painter.setLayoutDirection(m_direction);
        painter.setFont(m_font);
        painter.setPen(QColor(color));
        DrawLabelText(painter, at.x(), at.y(), text);
    }
    return m_labels.emplace(std::move(key), std::move(label)).first->second;
}
