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
    if (image.format() == format_ && image.dotsPerMeterX() == dotsPerMeterX_ &&
        image.dotsPerMeterY() == dotsPerMeterY_ && painter.renderHints() == hints_ &&
        painter.layoutDirection() == direction_ && painter.font() == font_)
        return;
    labels_.clear();
    format_ = image.format();
    dotsPerMeterX_ = image.dotsPerMeterX();
    dotsPerMeterY_ = image.dotsPerMeterY();
    font_ = painter.font();
    hints_ = painter.renderHints();
    direction_ = painter.layoutDirection();
}

const QImage &LabelCache::Label(std::string_view text, QRgb color, std::uint32_t background, QSize size,
                                QPoint at)
{
    Key key{std::string(text), color, background, size.width(), size.height(), at.x(), at.y()};
    if (auto it = labels_.find(key); it != labels_.end())
        return it->second;
    if (labels_.size() >= MaxLabels)
        labels_.clear();
    QImage label(size, format_);
    label.setDotsPerMeterX(dotsPerMeterX_);
    label.setDotsPerMeterY(dotsPerMeterY_);
    label.fill(background);
    {
        QPainter painter(&label);
        painter.setRenderHints(painter.renderHints() & ~hints_, false);
        painter.setRenderHints(hints_, true);
        painter.setLayoutDirection(direction_);
        painter.setFont(font_);
        painter.setPen(QColor(color));
        DrawLabelText(painter, at.x(), at.y(), text);
    }
    return labels_.emplace(std::move(key), std::move(label)).first->second;
}
