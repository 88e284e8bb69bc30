/*
 * Renders one level offscreen and encodes images as PNG. LevelPicture sizes the geometry to hold
 * the whole grid, so that nothing needs scrolling, and runs PaintGrid over it with the highlight,
 * player and overlays left out. The image goes back by value, and PngBytes can turn it into file
 * bytes.
 */
#include "view/levelpicture.h"

#include "view/gridpainter.h"
#include "view/imagelist.h"
#include "view/qpaintercanvas.h"

#include <QBuffer>
#include <QPainter>

#include <string_view>
#include <vector>

QImage LevelPicture(const MapModel &model, int labyrinth, int level, const ImageList &images,
                    const LevelPictureOptions &options)
{
    const int n = MapSize(labyrinth);
    if (n == 0 || level < 0 || level > MaxLevel || options.cellSize < GridGeometry::MinCellSize ||
        options.cellSize > GridGeometry::MaxCellSize)
        return {};
    GridGeometry g;
    // One more than the map side, for the header: a side of 10 at cell size 15 gives 11 x 16 = 176
    // pixels.
    g.colCount = g.rowCount = n + 1;
    g.cellSize = options.cellSize;
    g.width = g.height = g.colCount * g.Pitch();

    // Owns the strings that the lambda below returns views of, so it must live until PaintGrid is
    // done.
    std::vector<std::string> numbers(std::size_t(n) + 1);
    if (options.headerNumbers)
        for (int i = 1; i <= n; ++i)
            numbers[std::size_t(i)] = QByteArray::number(i).toStdString();
    const auto text = [&numbers](int col, int row) -> std::string_view {
        if (col == 0 && row > 0)
            return numbers[std::size_t(row)];
        if (row == 0 && col > 0)
            return numbers[std::size_t(col)];
        return {};
    };

    GridPaintState state;
    state.highlight = false;
    state.player = false;
    QImage image(g.width, g.height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(HeaderFont());
    QPainterCanvas canvas(painter, images);
    const MapOverlays none; // no route, no frontier
    PaintGrid(canvas, model, ShownLevel{labyrinth, level, 0, 0}, g, state, text, {0, 0, g.width, g.height},
              none);
    painter.end();
    return image;
}

std::string PngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return bytes.toStdString();
}
