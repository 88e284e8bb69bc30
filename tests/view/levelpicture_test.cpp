// The picture of a level: the grid's own painting of every cell, without the
// player or the highlight, and its size.
#include "view/levelpicture.h"

#include "demomap.h"

#include "view/gridpainter.h"
#include "view/imagelist.h"
#include "view/qpaintercanvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace
{
QGuiApplication &App()
{
    static int argc = 1;
    static char name[] = "view_picture_tests";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    return *app;
}

class LevelPictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        images = std::make_unique<ImageList>();
        DrawDemoMap(*model);
        // The far corner: a door on the grid's last edge and pictures that
        // would reach past it at small cell sizes.
        *model->CellAt(30, 30, 0, 1) = {sideWall, sideOpen, sideOpen, sideDoor2, 1, 'M'};
        model->CellAt(30, 1, 0, 1)->Mark = 'E';
        model->CellAt(1, 30, 0, 1)->Mark = 'F';
    }
    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();
    std::unique_ptr<ImageList> images;
};

// Without header numbers the picture does not depend on the installed fonts.
TEST_F(LevelPictureTest, GoldenImages)
{
    const struct {
        int cellSize;
        const char *file;
    } cases[] = {{15, "level15.png"}, {10, "level10.png"}};
    for (const auto &c : cases) {
        const QImage actual = LevelPicture(*model, 1, 0, *images, {c.cellSize, false});
        actual.save(QStringLiteral(TROP_VIEW_OUT "/actual_") + c.file);
        const QImage golden(QStringLiteral(TROP_VIEW_DATA "/") + c.file);
        EXPECT_FALSE(golden.isNull()) << c.file;
        EXPECT_EQ(actual.convertToFormat(QImage::Format_RGB32), golden.convertToFormat(QImage::Format_RGB32))
            << c.file << ": see " << TROP_VIEW_OUT << "/actual_" << c.file;
    }
}

TEST_F(LevelPictureTest, EveryCellAndItsGridLine)
{
    const struct {
        int labyrinth;
        int cellSize;
        int side;
    } cases[] = {{1, 15, 31 * 16}, {7, 10, 41 * 11}, {20, 25, 101 * 26}};
    for (const auto &c : cases) {
        const QImage image = LevelPicture(*model, c.labyrinth, 16, *images, {c.cellSize, true});
        EXPECT_EQ(image.size(), QSize(c.side, c.side)) << c.labyrinth;
    }
    EXPECT_TRUE(LevelPicture(*model, 0, 0, *images).isNull());
    EXPECT_TRUE(LevelPicture(*model, 21, 0, *images).isNull());
    EXPECT_TRUE(LevelPicture(*model, 1, 17, *images).isNull());
    EXPECT_TRUE(LevelPicture(*model, 1, -1, *images).isNull());
    EXPECT_TRUE(LevelPicture(*model, 1, 0, *images, {9, true}).isNull());
    EXPECT_TRUE(LevelPicture(*model, 1, 0, *images, {26, true}).isNull());
}

// The same pixels as the window's painting of that level with the player and
// the highlight left out; the numbers touch only the header cells.
TEST_F(LevelPictureTest, TheGridsPaintingWithoutPlayerOrHighlight)
{
    const int cellSize = 15;
    const QImage plain = LevelPicture(*model, 1, 0, *images, {cellSize, false});
    GridGeometry g;
    g.colCount = g.rowCount = 31;
    g.cellSize = cellSize;
    g.width = g.height = 31 * g.Pitch();
    QImage window(g.width, g.height, QImage::Format_RGB32);
    {
        QPainter painter(&window);
        QPainterCanvas canvas(painter, *images);
        ShownLevel shown = ShownLevelOf(*model, 0);
        shown.playerX = shown.playerY = 0;
        PaintGrid(canvas, *model, shown, g, {0, 0}, {}, {0, 0, g.width, g.height});
    }
    EXPECT_EQ(plain, window);
    // The player stands on (7, 2): its cell holds the black square alone.
    const CellRect player = g.CellRectOf(7, 2);
    for (int y = player.Top + 2; y < player.Bottom - 1; ++y)
        for (int x = player.Left + 1; x < player.Right - 1; ++x)
            ASSERT_EQ(plain.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;

    const QImage numbered = LevelPicture(*model, 1, 0, *images, {cellSize, true});
    const int header = g.Pitch();
    EXPECT_EQ(numbered.copy(header, header, g.width - header, g.height - header),
              plain.copy(header, header, g.width - header, g.height - header));
    EXPECT_NE(numbered.copy(header, 0, g.width - header, header),
              plain.copy(header, 0, g.width - header, header));
    EXPECT_NE(numbered.copy(0, header, header, g.height - header),
              plain.copy(0, header, header, g.height - header));

    const std::string png = PngBytes(numbered);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(QImage::fromData(reinterpret_cast<const uchar *>(png.data()), int(png.size()), "PNG")
                  .convertToFormat(QImage::Format_RGB32),
              numbered);
}
} // namespace
