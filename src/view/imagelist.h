#pragma once
// The image list `im`: the 14 map pictures of 15 x 15 pixels with
// transparency, embedded in the program from src/view/pictures/.

#include <QImage>
#include <QObject>

#include <vector>

class ImageList : public QObject
{
    Q_OBJECT
public:
    explicit ImageList(QObject *parent = nullptr);

    int count() const { return int(pictures_.size()); }
    // Picture `index`, or a null image outside 0..count()-1.
    const QImage &picture(int index) const;

    // A run of fully opaque pixels [x0, x1) on row y of a picture.
    struct Run {
        int y, x0, x1;
    };
    // The opaque runs of a picture whose pixels are all either opaque or
    // fully transparent (a plain mask); nullptr for any other picture.
    const std::vector<Run> *opaqueRuns(int index) const;

private:
    std::vector<QImage> pictures_;
    std::vector<std::vector<Run>> runs_;
    std::vector<bool> masked_;
    QImage none_;
};
