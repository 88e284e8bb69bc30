/*
 * Loads the numbered pictures from the compiled-in resources and prepares a masked form of those
 * that are small enough and have no partly transparent pixels. Both lists are filled in step, so
 * one index serves both lookups.
 */
#include "view/imagelist.h"

#include "view/cellpainter.h"

#include <QString>

// The resource initialiser lives in this static library: name it so the
// linker keeps it.
static void InitPictures()
{
    // The macro declares an external function, so it has to be expanded outside any namespace.
    Q_INIT_RESOURCE(pictures);
}

namespace
{
// The masked rows of a premultiplied picture; width 0 for none.
ImageList::Masked MaskedRows(const QImage &image)
{
    ImageList::Masked m;
    if (image.isNull() || image.width() > ImageList::MaskedWidth)
        return m;
    const std::size_t size = std::size_t(image.height()) * ImageList::MaskedWidth;
    m.pixels.assign(size, 0);
    // Each position starts as transparent: pixel 0, all keep bits set. An opaque pixel replaces
    // both values.
    m.keep.assign(size, ~std::uint32_t(0));
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            // A single partly transparent pixel rejects the whole picture, as a keep mask cannot
            // express blending.
            if (alpha != 0 && alpha != 255)
                return {};
            if (alpha == 255) {
                const std::size_t i = std::size_t(y) * ImageList::MaskedWidth + std::size_t(x);
                m.pixels[i] = row[x];
                m.keep[i] = 0;
            }
        }
    }
    m.width = image.width();
    m.height = image.height();
    return m;
}
} // namespace

ImageList::ImageList(QObject *parent) : QObject(parent)
{
    // Must come before the loop, which reads from the resource paths.
    InitPictures();
    setObjectName(QStringLiteral("im"));
    m_pictures.reserve(PictureCount);
    for (int i = 0; i < PictureCount; ++i) {
        // The number is padded to two digits: 7 gives 07.xpm.
        QImage image(QStringLiteral(":/view/pictures/%1.xpm").arg(i, 2, 10, QLatin1Char('0')));
        if (!image.isNull())
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A picture that failed to load is stored too, keeping later indexes in place.
        m_pictures.push_back(image);
        m_masked.push_back(MaskedRows(image));
    }
}

const ImageList::Masked *ImageList::masked(int index) const
{
    if (index < 0 || index >= count() || m_masked[std::size_t(index)].width == 0)
        return nullptr;
    return &m_masked[std::size_t(index)];
}

const QImage &ImageList::picture(int index) const
{
    if (index < 0 || index >= count())
        return m_none;
    return m_pictures[std::size_t(index)];
}
