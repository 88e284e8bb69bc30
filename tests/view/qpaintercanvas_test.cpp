#include "view/qpaintercanvas.h"

#include "view/cellpainter.h"
#include "view/gridpainter.h"
#include "view/imagecanvas.h"
#include "view/imagelist.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
QApplication &App()
{
    static int argc = 1;
    static char name[] = "view_canvas_tests";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// Passes on only the elementary operations, so that whatever a canvas does in
// one step (a whole side, say) arrives as the calls it stands for.
class ElementaryCanvas : public Canvas
{
public:
    explicit ElementaryCanvas(Canvas &inner) : inner_(inner) {}
    void SetPenColor(Rgb color) override { inner_.SetPenColor(color); }
    void SetPenWidth(int width) override { inner_.SetPenWidth(width); }
    void SetBrushColor(Rgb color) override { inner_.SetBrushColor(color); }
    void Rectangle(const CellRect &rect) override { inner_.Rectangle(rect); }
    void FillRect(const CellRect &rect, Rgb color) override { inner_.FillRect(rect, color); }
    void MoveTo(int x, int y) override { inner_.MoveTo(x, y); }
    void LineTo(int x, int y) override { inner_.LineTo(x, y); }
    void DrawPicture(int index, int x, int y) override { inner_.DrawPicture(index, x, y); }
    void DrawText(const CellRect &clip, int x, int y, std::string_view text, Rgb color) override
    {
        inner_.DrawText(clip, x, y, text, color);
    }

private:
    Canvas &inner_;
};

// Labyrinth 1 with every cell explored, sides of every code (a damaged byte
// past the last door among them), every mark and some unknown ones, a few
// unexplored cells with and without a picture, and the player.
std::unique_ptr<MapModel> BusyMap()
{
    auto m = std::make_unique<MapModel>();
    m->CurLabyrinth = 1;
    const char marks[] = {'E', 'r', 'u', 'd', 'L', 'M', 'F', '1', '2', '3', '4', '5', '6', 'n', 'x', 0};
    for (int x = 1; x <= 30; ++x)
        for (int y = 1; y <= 30; ++y) {
            const int k = x * 7 + y * 3;
            const auto side = [](int n) { return std::uint8_t(n % 11 == 10 ? 200 : n % 11); };
            *m->CellAt(x, y, 0, 1) = {side(k),
                                      side(k / 11),
                                      side(k / 3),
                                      side(k / 5),
                                      std::uint8_t(k % 13 != 0),
                                      marks[(x + y * 5) % 16]};
        }
    m->CurX = 5;
    m->CurY = 6;
    return m;
}

std::string_view HeaderText(int col, int row)
{
    static const std::vector<std::string> numbers = [] {
        std::vector<std::string> n;
        for (int i = 0; i <= 100; ++i)
            n.push_back(std::to_string(i));
        return n;
    }();
    if (col == 0 && row > 0)
        return numbers[std::size_t(row)];
    if (row == 0 && col > 0)
        return numbers[std::size_t(col)];
    return {};
}

// "" for equal images, else how many pixels differ and the first of them.
std::string Difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return "different sizes or formats";
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = " from (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return count == 0 ? "" : std::to_string(count) + " pixels differ" + first;
}

enum class Path { Fast, Elementary, Painter };

QImage Paint(Path path, const MapModel &model, const ImageList &images, const GridGeometry &g,
             QImage::Format format, const QFont &font, const CellRect &region)
{
    QImage image(g.width, g.height, format);
    image.fill(0xff102030u);
    QPainter painter(&image);
    painter.setFont(font);
    // A clip sends everything through QPainter's own drawing.
    if (path == Path::Painter)
        painter.setClipRect(0, 0, g.width, g.height);
    QPainterCanvas canvas(painter, images);
    EXPECT_EQ(canvas.direct(), path != Path::Painter);
    ElementaryCanvas elementary(canvas);
    Canvas &target = path == Path::Elementary ? static_cast<Canvas &>(elementary) : canvas;
    PaintGrid(target, model, ShownLevelOf(model, 0), g, {6, 4}, HeaderText, region);
    return image;
}

// The fast drawing into an image's pixels gives exactly the pixels of plain
// QPainter drawing and of the elementary canvas calls, repaint after repaint.
TEST(QPainterCanvas, FastPathPaintsThePlainPixels)
{
    App();
    const ImageList images;
    const auto model = BusyMap();
    QFont times(QStringLiteral("Times New Roman"));
    times.setPixelSize(11);
    QFont large = times;
    large.setPixelSize(16);
    const struct {
        int cellSize, leftCol, topRow, width, height;
    } geometries[] = {
        {10, 1, 1, 31 * 11, 31 * 11},       // the whole grid
        {10, 20, 22, 7 * 11 + 5, 5 * 11},   // the last cells, pictures cut at the grid's edge
        {15, 3, 2, 8 * 16 + 7, 6 * 16 + 9}, // partly shown cells at the right and bottom
        {25, 4, 1, 6 * 26 + 13, 5 * 26 + 1},
    };
    for (const auto &geometry : geometries) {
        GridGeometry g;
        g.colCount = g.rowCount = 31;
        g.cellSize = geometry.cellSize;
        g.leftCol = geometry.leftCol;
        g.topRow = geometry.topRow;
        g.width = geometry.width;
        g.height = geometry.height;
        const CellRect whole{0, 0, g.width, g.height};
        for (const CellRect &region : {whole, CellRect{g.Pitch() + 3, 2, g.width - 7, g.height / 2}})
            for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
                for (const QFont &font : {times, large, times}) {
                    const QImage painted = Paint(Path::Painter, *model, images, g, format, font, region);
                    const QImage elementary =
                        Paint(Path::Elementary, *model, images, g, format, font, region);
                    const QImage fast = Paint(Path::Fast, *model, images, g, format, font, region);
                    const std::string what = "cell size " + std::to_string(g.cellSize) + ", left " +
                                             std::to_string(region.Left) + ", format " +
                                             std::to_string(int(format)) + ", font " +
                                             std::to_string(font.pixelSize());
                    EXPECT_EQ(Difference(fast, painted), "") << what;
                    EXPECT_EQ(Difference(fast, elementary), "") << what;
                }
    }
}
// A text drawn directly or through QPainter gives the same pixels, whether its
// label can come from the cache or not.
TEST(QPainterCanvas, TextsAsQPainterDrawsThem)
{
    App();
    const ImageList images;
    const struct {
        const char *name;
        CellRect clip;
        bool twoColours; // the clip's background split in two
        bool opaqueMode; // the painter fills behind texts
    } cases[] = {
        {"plain background", {10, 10, 25, 25}, false, false},
        {"two colours under the text", {10, 10, 25, 25}, true, false},
        {"partly past the image", {30, 30, 45, 45}, false, false},
        {"wholly past the image", {40, 40, 55, 55}, false, false},
        {"opaque background mode", {10, 10, 25, 25}, false, true},
    };
    for (const auto &c : cases) {
        const auto paint = [&](bool clip) {
            QImage image(40, 40, QImage::Format_RGB32);
            QPainter painter(&image);
            QFont font(QStringLiteral("Times New Roman"));
            font.setPixelSize(11);
            painter.setFont(font);
            if (c.opaqueMode) {
                painter.setBackgroundMode(Qt::OpaqueMode);
                painter.setBackground(QColor(0, 200, 0));
            }
            if (clip)
                painter.setClipRect(0, 0, 40, 40);
            QPainterCanvas canvas(painter, images);
            canvas.FillRect({0, 0, 40, 40}, {180, 180, 180});
            if (c.twoColours)
                canvas.FillRect({c.clip.Left + 4, c.clip.Top, c.clip.Right, c.clip.Bottom}, {0, 120, 215});
            canvas.DrawText(c.clip, c.clip.Left + 2, c.clip.Top + 2, "47", {0, 0, 0});
            // Once more, now from the cache.
            canvas.DrawText(c.clip, c.clip.Left + 2, c.clip.Top + 2, "47", {255, 255, 255});
            return image;
        };
        EXPECT_EQ(Difference(paint(false), paint(true)), "") << c.name;
    }
}

// Everything but pictures and texts, which the plain pixel canvas only lists.
class ShapesOnly : public ElementaryCanvas
{
public:
    using ElementaryCanvas::ElementaryCanvas;
    void DrawPicture(int, int, int) override {}
    void DrawText(const CellRect &, int, int, std::string_view, Rgb) override {}
};

// The canvas of plain pixels that the core's tests paint on fills exactly the
// pixels QPainter fills for the same squares, fills and sides.
TEST(QPainterCanvas, ThePlainPixelCanvasPaintsAsQPainterDoes)
{
    App();
    const ImageList images;
    const auto model = BusyMap();
    for (int cellSize : {10, 15, 25}) {
        GridGeometry g;
        g.colCount = g.rowCount = 31;
        g.cellSize = cellSize;
        g.leftCol = 2;
        g.topRow = 3;
        g.width = 9 * (cellSize + 1) + 4;
        g.height = 7 * (cellSize + 1) + 9;
        const CellRect whole{0, 0, g.width, g.height};

        QImage image(g.width, g.height, QImage::Format_RGB32);
        image.fill(0xff102030u);
        {
            QPainter painter(&image);
            painter.setClipRect(0, 0, g.width, g.height); // QPainter's own drawing
            QPainterCanvas canvas(painter, images);
            ShapesOnly shapes(canvas);
            PaintGrid(shapes, *model, ShownLevelOf(*model, 0), g, {6, 4}, HeaderText, whole);
        }
        ImageCanvas plain(g.width, g.height, {0x10, 0x20, 0x30});
        PaintGrid(plain, *model, ShownLevelOf(*model, 0), g, {6, 4}, HeaderText, whole);

        int differ = 0;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const Rgb p = plain.At(x, y);
                if (image.pixel(x, y) != qRgb(p.r, p.g, p.b) && differ++ == 0)
                    ADD_FAILURE() << "cell size " << cellSize << ": first difference at " << x << "," << y;
            }
        EXPECT_EQ(differ, 0) << "cell size " << cellSize;
        EXPECT_EQ(plain.slantedLines, 0);
    }
}
} // namespace
