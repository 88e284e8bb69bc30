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

private:
    std::vector<QImage> pictures_;
    QImage none_;
};
