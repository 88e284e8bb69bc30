#include "view/imagelist.h"

#include "view/cellpainter.h"

#include <QString>

// The resource initialiser lives in this static library: name it so the
// linker keeps it.
static void InitPictures()
{
    Q_INIT_RESOURCE(pictures);
}

ImageList::ImageList(QObject *parent) : QObject(parent)
{
    InitPictures();
    setObjectName(QStringLiteral("im"));
    pictures_.reserve(PictureCount);
    for (int i = 0; i < PictureCount; ++i) {
        QImage image(QStringLiteral(":/view/pictures/%1.xpm").arg(i, 2, 10, QLatin1Char('0')));
        if (!image.isNull())
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        pictures_.push_back(image);
        std::vector<Run> runs;
        bool masked = !image.isNull();
        for (int y = 0; masked && y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width();) {
                const int alpha = qAlpha(row[x]);
                if (alpha != 0 && alpha != 255) {
                    masked = false;
                    break;
                }
                int end = x + 1;
                while (end < image.width() && qAlpha(row[end]) == alpha)
                    ++end;
                if (alpha == 255)
                    runs.push_back({y, x, end});
                x = end;
            }
        }
        runs_.push_back(masked ? std::move(runs) : std::vector<Run>());
        masked_.push_back(masked);
    }
}

const std::vector<ImageList::Run> *ImageList::opaqueRuns(int index) const
{
    if (index < 0 || index >= count() || !masked_[std::size_t(index)])
        return nullptr;
    return &runs_[std::size_t(index)];
}

const QImage &ImageList::picture(int index) const
{
    if (index < 0 || index >= count())
        return none_;
    return pictures_[std::size_t(index)];
}
