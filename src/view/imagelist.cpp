#include "view/imagelist.h"

#include "view/cellpainter.h"

#include <QString>

// The resource initialiser lives in this static library: name it so the
// linker keeps it.
static void InitPictures() { Q_INIT_RESOURCE(pictures); }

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
    }
}

const QImage &ImageList::picture(int index) const
{
    if (index < 0 || index >= count())
        return none_;
    return pictures_[std::size_t(index)];
}
