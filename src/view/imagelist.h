#pragma once
// The image list `im`: the 14 map pictures of 15 x 15 pixels with
// transparency, embedded in the program from src/view/pictures/.

#include "view/labelcache.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <vector>

class ImageList : public QObject
{
    Q_OBJECT
public:
    explicit ImageList(QObject *parent = nullptr);

    int count() const { return int(m_pictures.size()); }
    // Picture `index`, or a null image outside 0..count()-1.
    const QImage &picture(int index) const;

    // A picture whose pixels are all either opaque or fully transparent (a
    // plain mask) as rows of MaskedWidth pixels: its premultiplied pixels, 0
    // where transparent, and a mask that has all bits set for the pixels
    // under the picture that stay (transparent ones and those past its right
    // edge), so that a row is drawn as dst = pixels | (dst & keep).
    static constexpr int MaskedWidth = 16;
    struct Masked {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
        std::vector<std::uint32_t> keep;
    };
    // The masked rows of picture `index`; nullptr for a picture wider than
    // MaskedWidth or with partly transparent pixels.
    const Masked *masked(int index) const;

    // The header labels drawn so far, kept with the pictures so that they
    // outlive one repaint. A cache: it never changes what is painted.
    LabelCache &labels() const { return m_labels; }

private:
    std::vector<QImage> m_pictures;
    std::vector<Masked> m_masked;
    QImage m_none;
    mutable LabelCache m_labels;
};
