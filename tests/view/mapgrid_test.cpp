#include "support/seededstore.h"
#include "view/mapgrid.h"

#include "demomap.h"

#include "view/cellpainter.h"
#include "view/gridpainter.h"
#include "view/hintpause.h"
#include "view/imagelist.h"
#include "view/keymove.h"
#include "view/qpaintercanvas.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
// One QApplication for the whole run, made before the first test.
QApplication &App()
{
    static int argc = 1;
    static char name[] = "view_widget_tests";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the run ends with the process.
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

QImage RenderMap(const MapModel &model, const ImageList &images, int cellSize, int cells)
{
    GridGeometry g;
    g.colCount = g.rowCount = 31;
    g.cellSize = cellSize;
    g.width = g.height = (cells + 1) * g.Pitch();
    QImage image(g.width, g.height, QImage::Format_RGB32);
    QPainter painter(&image);
    QPainterCanvas canvas(painter, images);
    // No header texts: the golden images must not depend on installed fonts.
    PaintGrid(canvas, model, ShownLevelOf(model, 0), g, {0, 0}, {}, {0, 0, g.width, g.height});
    return image;
}

class MapGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        images = std::make_unique<ImageList>();
        grid = std::make_unique<MapGrid>(*document, *view, *images);
        grid->resize(242, 300);
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    void MoveTo(QPoint p)
    {
        QMouseEvent move(QEvent::MouseMove, p, grid->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &move);
    }
    QPoint CenterOf(int col, int row) const { return grid->cellRect(col, row).center(); }

    // The grid's map, set up as a load leaves it (Seed).
    SeededStore *store = nullptr;
    std::unique_ptr<MapDocument> document = SeededDocument(store);
    template <class F> void Seed(F &&fill) { LoadSeeded(*document, *store, fill); }
    std::unique_ptr<ViewState> view = std::make_unique<ViewState>(*document);
    std::unique_ptr<ImageList> images;
    std::unique_ptr<MapGrid> grid;
};

TEST_F(MapGridTest, StartsAsTheWindowDefinitionSays)
{
    EXPECT_EQ(grid->objectName(), "sg");
    EXPECT_EQ(grid->colCount(), 101);
    EXPECT_EQ(grid->rowCount(), 101);
    EXPECT_EQ(grid->cellSize(), 15);
    EXPECT_EQ(grid->col(), 1);
    EXPECT_EQ(grid->row(), 1);
    EXPECT_EQ(grid->hintText(), "0 0");
    EXPECT_EQ(grid->focusPolicy(), Qt::ClickFocus);
}

TEST_F(MapGridTest, SizesAndHeaderNumbers)
{
    const struct {
        int count;
    } cases[] = {{31}, {41}, {101}, {31}};
    for (const auto &c : cases) {
        grid->setColCount(c.count);
        grid->setRowCount(c.count);
        grid->numberHeaders();
        EXPECT_EQ(grid->colCount(), c.count);
        EXPECT_EQ(grid->rowCount(), c.count);
        EXPECT_EQ(grid->cellText(0, 1), "1");
        EXPECT_EQ(grid->cellText(1, 0), "1");
        EXPECT_EQ(grid->cellText(0, c.count - 1), QString::number(c.count - 1));
        EXPECT_EQ(grid->cellText(c.count - 1, 0), QString::number(c.count - 1));
        EXPECT_EQ(grid->cellText(0, 0), "");
        EXPECT_EQ(grid->cellText(c.count, 0), "");
        EXPECT_EQ(grid->cellText(3, 3), "");
    }
}

TEST_F(MapGridTest, CellSizeIsClamped)
{
    const struct {
        int asked, size;
    } cases[] = {{10, 10}, {25, 25}, {9, 10}, {26, 25}, {-3, 10}, {17, 17}};
    for (const auto &c : cases) {
        grid->setCellSize(c.asked);
        EXPECT_EQ(grid->cellSize(), c.size) << c.asked;
        EXPECT_EQ(grid->cellRect(1, 1), QRect(c.size + 1, c.size + 1, c.size, c.size));
    }
}

TEST_F(MapGridTest, FollowingThePlayerScrollsTheGrid)
{
    grid->follow(FollowSteps(60, 70, 100));
    EXPECT_EQ(grid->col(), 60);
    EXPECT_EQ(grid->row(), 70);
    // The cell five to the right and below is wholly visible.
    const QRect seen = grid->viewport()->rect();
    EXPECT_TRUE(seen.contains(grid->cellRect(65, 75)));
    EXPECT_TRUE(seen.contains(grid->cellRect(60, 70)));
    EXPECT_EQ(grid->horizontalScrollBar()->value(), grid->leftCol());
    EXPECT_EQ(grid->verticalScrollBar()->value(), grid->topRow());
    // Scrolling by the bar moves the cells; the current cell stays.
    grid->horizontalScrollBar()->setValue(1);
    EXPECT_EQ(grid->leftCol(), 1);
    EXPECT_EQ(grid->col(), 60);
    // A smaller grid clamps the current cell and the scroll position.
    grid->setColCount(31);
    grid->setRowCount(31);
    EXPECT_EQ(grid->col(), 30);
    EXPECT_EQ(grid->row(), 30);
    EXPECT_LE(grid->topRow(), 30);
}

TEST_F(MapGridTest, HoverSetsHintCurrentCellAndHoverCell)
{
    document->SelectLabyrinth(1); // labyrinth 2
    Seed([](MapModel &m) { m.CellAt(5, 9, 0, 2)->Mark = 'L'; });
    QSignalSpy hovered(grid.get(), &MapGrid::hoverChanged);

    MoveTo(CenterOf(5, 9));
    EXPECT_EQ(grid->hintText(), "5x9\rЛовушка");
    EXPECT_EQ(grid->toolTip(), "5x9\nЛовушка");
    EXPECT_EQ(grid->col(), 5);
    EXPECT_EQ(grid->row(), 9);
    EXPECT_EQ(view->hoverX(), 5);
    EXPECT_EQ(view->hoverY(), 9);
    EXPECT_EQ(hovered.count(), 1);

    MoveTo(CenterOf(3, 4));
    EXPECT_EQ(grid->hintText(), "3x4");
    EXPECT_EQ(view->hoverX(), 3);

    // Within the same cell, over a header, or past the last cell: nothing changes.
    MoveTo(CenterOf(3, 4) + QPoint(2, 2));
    MoveTo(CenterOf(0, 6));
    MoveTo(CenterOf(6, 0));
    grid->setColCount(5);
    grid->setRowCount(5);
    MoveTo(QPoint(200, 200));
    EXPECT_EQ(hovered.count(), 2);
    EXPECT_EQ(grid->hintText(), "3x4");
    EXPECT_EQ(view->hoverX(), 3);
    EXPECT_EQ(view->hoverY(), 4);
}

// The first hover sets the hint pause of the whole application to 1 ms.
TEST_F(MapGridTest, HoverSetsTheHintPause)
{
    MoveTo(CenterOf(2, 3));
    EXPECT_EQ(HintPause(), 1);
    const QString styleName = QApplication::style()->name();
    MoveTo(CenterOf(3, 3));
    EXPECT_EQ(QApplication::style()->name(), styleName); // wrapped only once
    EXPECT_EQ(HintPause(), 1);
}

// After a scan has made the player's cell current, entering it changes nothing.
TEST_F(MapGridTest, EnteringTheCurrentCellKeepsTheOldHint)
{
    MoveTo(CenterOf(2, 2));
    grid->follow(FollowSteps(4, 4, 30));
    MoveTo(CenterOf(4, 4));
    EXPECT_EQ(grid->hintText(), "2x2");
    EXPECT_EQ(view->hoverX(), 2);
    MoveTo(CenterOf(5, 4));
    EXPECT_EQ(grid->hintText(), "5x4");
}

TEST_F(MapGridTest, HoverRecordedForAnUnknownLabyrinth)
{
    // No selection gives that: only a load set up so.
    store->loadPosition = true;
    Seed([](MapModel &m) { m.CurLabyrinth = 0; });
    MoveTo(CenterOf(7, 3));
    EXPECT_EQ(grid->hintText(), "7x3");
    EXPECT_EQ(view->hoverX(), 7);
    EXPECT_EQ(view->hoverY(), 3);
}

TEST_F(MapGridTest, ContextMenuRequest)
{
    QSignalSpy popup(grid.get(), &MapGrid::popupRequested);
    const QPoint at = CenterOf(2, 3);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    ASSERT_EQ(popup.count(), 1);
    EXPECT_EQ(popup.at(0).at(0).toPoint(), grid->viewport()->mapToGlobal(at));
}

TEST_F(MapGridTest, PicturesAreFifteenPixelsWithTransparency)
{
    ASSERT_EQ(images->count(), PictureCount);
    EXPECT_EQ(images->objectName(), "im");
    for (int i = 0; i < PictureCount; ++i) {
        const QImage &p = images->picture(i);
        ASSERT_FALSE(p.isNull()) << i;
        EXPECT_EQ(p.size(), QSize(PictureSize, PictureSize)) << i;
        EXPECT_TRUE(p.hasAlphaChannel()) << i;
    }
    EXPECT_TRUE(images->picture(-1).isNull());
    EXPECT_TRUE(images->picture(PictureCount).isNull());
}

TEST(FollowSteps, KeepsFiveCellsOfMargin)
{
    using A = GridSelect::Axis;
    const struct {
        int x, y, n;
        std::vector<GridSelect> steps;
    } cases[] = {
        {1, 1, 30, {{A::Row, 6}, {A::Column, 6}, {A::Row, 1}, {A::Column, 1}}},
        {13, 5, 30, {{A::Column, 8}, {A::Row, 10}, {A::Column, 18}, {A::Row, 5}, {A::Column, 13}}},
        {6, 6, 30, {{A::Row, 1}, {A::Column, 1}, {A::Row, 11}, {A::Column, 11}, {A::Row, 6}, {A::Column, 6}}},
        {25,
         25,
         30,
         {{A::Row, 20}, {A::Column, 20}, {A::Row, 30}, {A::Column, 30}, {A::Row, 25}, {A::Column, 25}}},
        {26, 26, 30, {{A::Row, 21}, {A::Column, 21}, {A::Row, 26}, {A::Column, 26}}},
        {30, 30, 30, {{A::Row, 25}, {A::Column, 25}, {A::Row, 30}, {A::Column, 30}}},
        {36, 5, 40, {{A::Column, 31}, {A::Row, 10}, {A::Row, 5}, {A::Column, 36}}},
        {100, 95, 100, {{A::Row, 90}, {A::Column, 95}, {A::Row, 100}, {A::Row, 95}, {A::Column, 100}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FollowSteps(c.x, c.y, c.n), c.steps) << c.x << "," << c.y << " of " << c.n;
}

// The grid hands the arrow keys on as the key table's codes; no other key walks.
TEST_F(MapGridTest, VirtualKeysOfTheArrows)
{
    const struct {
        int qtKey, virtualKey;
    } cases[] = {{Qt::Key_Left, VkLeft}, {Qt::Key_Up, VkUp}, {Qt::Key_Right, VkRight}, {Qt::Key_Down, VkDown},
                 {Qt::Key_Shift, 0},     {Qt::Key_A, 0},     {Qt::Key_PageUp, 0},      {Qt::Key_Space, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(VirtualKeyOf(c.qtKey), c.virtualKey) << c.qtKey;
}

// The painted map, pixel for pixel, against images judged right by eye.
TEST_F(MapGridTest, GoldenImages)
{
    const auto owned = std::make_unique<MapModel>(); // painted alone, without the grid
    MapModel &map = *owned;
    DrawDemoMap(map);
    const struct {
        int cellSize;
        const char *file;
    } cases[] = {{15, "map15.png"}, {10, "map10.png"}, {25, "map25.png"}};
    for (const auto &c : cases) {
        const QImage actual = RenderMap(map, *images, c.cellSize, 8);
        actual.save(QStringLiteral(TROP_VIEW_OUT "/actual_") + c.file);
        // An enlarged copy for looking at by eye.
        actual.scaled(actual.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .save(QStringLiteral(TROP_VIEW_OUT "/large_") + c.file);
        const QImage golden(QStringLiteral(TROP_VIEW_DATA "/") + c.file);
        EXPECT_FALSE(golden.isNull()) << c.file;
        EXPECT_EQ(actual.convertToFormat(QImage::Format_RGB32), golden.convertToFormat(QImage::Format_RGB32))
            << c.file << ": see " << TROP_VIEW_OUT << "/actual_" << c.file;
    }
}

// Pixels written straight into an image and painted through QPainter (here
// forced by a clip) are the same, header texts included.
TEST_F(MapGridTest, DirectAndPainterPathsAgree)
{
    const auto owned = std::make_unique<MapModel>();
    MapModel &map = *owned;
    DrawDemoMap(map);
    *map.CellAt(8, 8, 0, 1) = {sideDoor2, sideWall, sideDoor6, sideDoor4, 1, '5'};
    for (int cellSize : {10, 15, 25}) {
        GridGeometry g;
        g.colCount = g.rowCount = 31;
        g.cellSize = cellSize;
        g.width = g.height = 10 * g.Pitch() + 3;
        const auto paint = [&](bool clip) {
            QImage image(g.width, g.height, QImage::Format_RGB32);
            QPainter painter(&image);
            if (clip)
                painter.setClipRect(0, 0, g.width, g.height);
            QPainterCanvas canvas(painter, *images);
            EXPECT_EQ(canvas.direct(), !clip);
            PaintGrid(canvas, map, ShownLevelOf(map, 0), g, {4, 6},
                      [](int c, int r) -> std::string_view { return c == 0 && r == 3 ? "3" : ""; },
                      {0, 0, g.width, g.height});
            return image;
        };
        EXPECT_EQ(paint(false), paint(true)) << "cell size " << cellSize;
    }
}

// A move repaints the blocks around the cells the scan changed and around the
// player's old and new cell; painted over the old picture they give exactly
// the picture of a whole repaint.
TEST_F(MapGridTest, ARepaintAroundAMoveEqualsAWholeRepaint)
{
    for (int cellSize : {10, 15, 25}) {
        SCOPED_TRACE(testing::Message() << "cell size " << cellSize);
        const auto owned = std::make_unique<MapModel>(); // painted alone, without the grid
        MapModel &map = *owned;
        DrawDemoMap(map);
        // Pictures everywhere, so that every neighbour reaches into its cells.
        for (int x = 1; x <= 12; ++x)
            for (int y = 1; y <= 12; ++y)
                if (map.CellAt(x, y, 0, 1)->Mark == 0 || map.CellAt(x, y, 0, 1)->Mark == 'n')
                    map.CellAt(x, y, 0, 1)->Mark = (x + y) % 2 ? 'M' : '3';
        map.CurX = 5;
        map.CurY = 5;
        GridGeometry g;
        g.colCount = g.rowCount = 31;
        g.cellSize = cellSize;
        g.width = g.height = 11 * g.Pitch() + 4;
        const auto paint = [&](QImage &image, GridPaintState state, const CellRect &region) {
            QPainter painter(&image);
            QPainterCanvas canvas(painter, *images);
            PaintGrid(
                canvas, map, ShownLevelOf(map, 0), g, state,
                [](int c, int r) -> std::string_view { return c == 0 || r == 0 ? "7" : ""; }, region);
        };
        const CellRect whole{0, 0, g.width, g.height};
        QImage image(g.width, g.height, QImage::Format_RGB32);
        paint(image, {5, 5}, whole);

        // The scan at (6, 5): the cell, its neighbours' facing sides, its mark.
        *map.CellAt(6, 5, 0, 1) = {sideDoor3, sideOpen, sideOpen, sideWall, 1, 'F'};
        map.CellAt(6, 4, 0, 1)->South = sideDoor3;
        map.CellAt(6, 6, 0, 1)->North = sideOpen;
        map.CellAt(7, 5, 0, 1)->West = sideWall;
        map.CurX = 6;
        // As the widget does it: each area painted into a back buffer (which
        // may change outside it) and only the area copied to the screen.
        for (auto [x, y] : {std::pair{6, 5}, {6, 4}, {6, 6}, {7, 5}, {5, 5}}) {
            const CellRect area = g.BlockAround(x, y);
            QImage buffer = image.copy();
            paint(buffer, {6, 5}, area);
            QPainter screen(&image);
            const QRect r(area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top);
            screen.drawImage(r, buffer, r);
        }

        QImage expected(g.width, g.height, QImage::Format_RGB32);
        paint(expected, {6, 5}, whole);
        int differing = 0;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (image.pixel(x, y) != expected.pixel(x, y) && differing++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        EXPECT_EQ(differing, 0);
    }
}

// Spot checks of what a player sees, independent of the golden files.
TEST_F(MapGridTest, PaintedColours)
{
    const auto owned = std::make_unique<MapModel>();
    MapModel &map = *owned;
    DrawDemoMap(map);
    const QImage image = RenderMap(map, *images, 25, 8);
    auto at = [&](int col, int row, int dx, int dy) {
        const QRect r(col * 26, row * 26, 25, 25);
        return QColor(image.pixel(r.left() + dx, r.top() + dy));
    };
    EXPECT_EQ(at(7, 3, 20, 20), QColor(0, 0, 0));        // explored, no picture there
    EXPECT_EQ(at(8, 8, 12, 12), QColor(128, 128, 128));  // unexplored
    EXPECT_EQ(at(3, 3, 20, 25), QColor(255, 0, 0));      // red door on the south side
    EXPECT_EQ(at(7, 3, 24, 12), QColor(206, 206, 0));    // wall on the east side
    EXPECT_EQ(at(1, 1, 7, 0), QColor(0x40, 0xb0, 0xc0)); // the exit picture covers the wall
    EXPECT_EQ(at(1, 1, 20, 0), QColor(206, 206, 0));     // right of the 15 px picture
}

// At the grid's last column and row a picture larger than the cell does not
// reach into the grey area past the grid: that area is filled after the cells.
TEST_F(MapGridTest, PicturesStopAtTheGridsEdge)
{
    const auto owned = std::make_unique<MapModel>();
    MapModel &map = *owned;
    map.CurLabyrinth = 1; // 30 x 30
    *map.CellAt(30, 30, 0, 1) = {sideOpen, sideOpen, sideOpen, sideOpen, 1, 'E'};
    map.CellAt(30, 27, 0, 1)->Mark = 'E';
    map.CellAt(27, 30, 0, 1)->Mark = '1';
    map.CurX = 27;
    map.CurY = 30;
    GridGeometry g;
    g.colCount = g.rowCount = 31;
    g.cellSize = 10;
    g.leftCol = g.topRow = 25;        // cells 25..30 shown
    g.width = g.height = 7 * 11 + 20; // and 20 px past the last grid line
    QImage image(g.width, g.height, QImage::Format_RGB32);
    QPainter painter(&image);
    QPainterCanvas canvas(painter, *images);
    PaintGrid(canvas, map, ShownLevelOf(map, 0), g, {0, 0}, {}, {0, 0, g.width, g.height});
    image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QStringLiteral(TROP_VIEW_OUT "/large_edge.png"));
    const int edge = 7 * 11; // the first pixel past the last grid line
    const QColor grey(128, 128, 128);
    for (int d : {0, 2, 4}) {
        EXPECT_EQ(QColor(image.pixel(edge + d, 6 * 11 + 2)), grey) << d; // right of (30, 30)
        EXPECT_EQ(QColor(image.pixel(6 * 11 + 2, edge + d)), grey) << d; // below (30, 30)
        EXPECT_EQ(QColor(image.pixel(edge + d, edge + d)), grey) << d;
        EXPECT_EQ(QColor(image.pixel(edge + d, 3 * 11 + 2)), grey) << d; // right of (30, 27)
        EXPECT_EQ(QColor(image.pixel(3 * 11 + 2, edge + d)), grey) << d; // below (27, 30)
    }
    // Inside the grid the pictures are drawn as usual.
    EXPECT_EQ(QColor(image.pixel(6 * 11, 6 * 11)), QColor(0x40, 0xb0, 0xc0));
}

TEST_F(MapGridTest, WidgetPaintsTheMap)
{
    Seed(DrawDemoMap);
    document->SetPlayer(0, 7, 2); // where the demo map puts the player
    grid->setColCount(31);
    grid->setRowCount(31);
    grid->numberHeaders();
    const QImage shot = grid->renderViewport();
    shot.save(QStringLiteral(TROP_VIEW_OUT "/widget.png"));
    shot.scaled(shot.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QStringLiteral(TROP_VIEW_OUT "/large_widget.png"));
    const QRect r = grid->cellRect(7, 3);
    EXPECT_EQ(QColor(shot.pixel(r.center())), QColor(0, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(grid->cellRect(10, 10).center())), QColor(128, 128, 128));
}
} // namespace

// Ctrl+wheel and "Вся карта" change how big the cells show, never the cell
// size of the settings; at every size the hint and the menu find the cell
// under the pointer, and the player, the route and a teammate are drawn.
TEST_F(MapGridTest, ZoomAndFitKeepTheMapUsable)
{
    document->SelectLabyrinth(0); // labyrinth 1
    grid->setColCount(31);
    grid->setRowCount(31);
    grid->setCellSize(15);
    Seed([](MapModel &m) { m.CellAt(5, 9, 0, 1)->Mark = 'L'; });
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPoint at(40, 40);
        QWheelEvent event(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid->viewport(), &event);
    };
    const auto drawnAt = [&](int col, int row, const std::function<void(bool)> &put) {
        put(false);
        const QImage without = grid->renderViewport();
        put(true);
        const QImage with = grid->renderViewport();
        put(false);
        const QRect cell = grid->cellRect(col, row).adjusted(-1, -1, 1, 1);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (with.valid(x, y) && with.pixel(x, y) != without.pixel(x, y))
                    return true;
        return false;
    };
    RouteOverlay route;
    route.labyrinth = 1;
    route.size = 30;
    route.links.assign(std::size_t(LevelCount * 30 * 30), 0);
    route.links[std::size_t((0 * 30 + 4 - 1) * 30 + (5 - 1))] = 0x3;

    struct Step {
        const char *what;
        std::function<void()> act;
        int shows;  // pixels a cell; 0: fitted to the viewport; -1: larger than before
        int stored; // the settings' cell size
    };
    const Step steps[] = {
        {"a plain wheel scrolls, no zoom", [&] { wheel(120, Qt::NoModifier); }, 15, 15},
        {"Ctrl+wheel up", [&] { wheel(120, Qt::ControlModifier); }, 18, 15},
        {"up to the largest",
         [&] {
             for (int i = 0; i < 5; ++i)
                 wheel(120, Qt::ControlModifier);
         },
         25, 15},
        {"down", [&] { wheel(-120, Qt::ControlModifier); }, 21, 15},
        {"down to 8",
         [&] {
             for (int i = 0; i < 5; ++i)
                 wheel(-120, Qt::ControlModifier);
         },
         8, 15},
        {"down to the smallest",
         [&] {
             for (int i = 0; i < 9; ++i)
                 wheel(-120, Qt::ControlModifier);
         },
         2, 15},
        {"fit", [&] { grid->setFitToPane(true); }, 0, 15},
        {"a new cell size while fitted", [&] { grid->setCellSize(20); }, 0, 20},
        {"Ctrl+wheel ends the fit", [&] { wheel(120, Qt::ControlModifier); }, -1, 20},
        {"the settings' size again", [&] { grid->setCellSize(12); }, 12, 12},
    };
    QSignalSpy fitChanged(grid.get(), &MapGrid::fitToPaneChanged);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        const int before = grid->shownCellSize();
        s.act();
        EXPECT_EQ(grid->cellSize(), s.stored);
        if (s.shows > 0) {
            EXPECT_EQ(grid->shownCellSize(), s.shows);
            EXPECT_NEAR(grid->cellRect(1, 1).width(), s.shows, 1);
        } else if (s.shows == 0) {
            // The whole level and its headers in the viewport.
            EXPECT_TRUE(grid->fitToPane());
            EXPECT_TRUE(grid->viewport()->rect().contains(grid->cellRect(30, 30)));
            EXPECT_GT(grid->cellRect(30, 30).right(), grid->viewport()->width() * 3 / 4);
            EXPECT_EQ(grid->leftCol(), 1);
            EXPECT_EQ(grid->topRow(), 1);
        } else {
            EXPECT_FALSE(grid->fitToPane());
            EXPECT_GT(grid->shownCellSize(), before);
        }
        // The hint and the menu find the cell under the pointer.
        MoveTo(CenterOf(5, 9));
        EXPECT_EQ(grid->hintText(), "5x9\rЛовушка");
        MoveTo(CenterOf(3, 4));
        EXPECT_EQ(view->hoverX(), 3);
        EXPECT_EQ(view->hoverY(), 4);
        QSignalSpy popup(grid.get(), &MapGrid::popupRequested);
        const QPoint at = CenterOf(3, 4);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &menu);
        EXPECT_EQ(popup.count(), 1);
        // What is drawn over the map.
        grid->follow({{GridSelect::Axis::Row, 1}, {GridSelect::Axis::Column, 1}});
        EXPECT_TRUE(drawnAt(2, 3, [&](bool on) { document->SetPlayer(0, on ? 2 : 0, on ? 3 : 0); }))
            << "the player";
        EXPECT_TRUE(drawnAt(5, 4, [&](bool on) { grid->setRoute(on ? std::optional(route) : std::nullopt); }))
            << "the route";
        EXPECT_TRUE(drawnAt(4, 6, [&](bool on) {
            grid->setTeammates(on ? std::vector<TeammateMark>{{4, 6, Rgb{200, 0, 0}, "В", false, "Вася", 0}}
                                  : std::vector<TeammateMark>{});
        })) << "a teammate";
    }
    EXPECT_EQ(fitChanged.count(), 2);
}
