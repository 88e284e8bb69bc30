// Shows the map grid in a window on the demo map, moves the mouse onto a
// marked cell and saves the whole screen, tooltip included, to the PNG named
// on the command line, at the cell size given after it (15 when left out).
// Run under xvfb-run; not a test.

#include "demomap.h"
#include "support/seededstore.h"

#include "view/imagelist.h"
#include "view/mapgrid.h"

#include <QApplication>
#include <QCursor>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: view_snapshot OUT.png [CELL_SIZE]\n");
        return 2;
    }
    SeededStore *store = nullptr;
    auto document = SeededDocument(store);
    ViewState view(*document);
    auto demo = std::make_unique<MapModel>();
    DrawDemoMap(*demo);
    for (int x = 3; x <= 12; ++x) // a corridor towards the player's far cell
        *demo->CellAt(x, 8, 0, 1) = {sideWall, sideWall, sideOpen, sideOpen, 1, 'n'};
    demo->CellAt(12, 8, 0, 1)->East = sideDoor4;
    // The demo map loaded, the player where it puts them.
    LoadSeeded(*document, *store, [&](MapModel &m) { m = *demo; });
    document->SetPlayer(demo->PlayerLevel, demo->CurX, demo->CurY);
    const MapModel *model = &document->model();
    ImageList images;
    MapGrid grid(*document, view, images);
    grid.setColCount(31);
    grid.setRowCount(31);
    grid.numberHeaders();
    grid.setCellSize(argc > 2 ? std::atoi(argv[2]) : 15);
    grid.resize(242, 330);
    grid.move(20, 20);
    grid.show();
    if (!QTest::qWaitForWindowExposed(&grid))
        return 1;
    grid.follow(FollowSteps(model->CurX, model->CurY, 30));
    // The mouse onto the trap at (5, 1), then onto the blue chest at (3, 2).
    QCursor::setPos(grid.viewport()->mapToGlobal(grid.cellRect(5, 1).center()));
    QTest::qWait(200);
    QCursor::setPos(grid.viewport()->mapToGlobal(grid.cellRect(3, 2).center()));
    QTest::qWait(700);
    const QPixmap shot = grid.screen()->grabWindow(0, 0, 0, 300, 380);
    if (!shot.save(QString::fromLocal8Bit(argv[1])))
        return 1;
    std::printf("hint: %s\n", qPrintable(grid.hintText().replace('\r', " | ")));
    return 0;
}
