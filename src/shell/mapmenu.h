#pragma once
// The map grid's context menu PopupMenu1: "Добавить" with the marks and the
// chests (N3..N7, N10..N15), "Очистить" (N2) and "Проложить путь сюда"
// (NRouteHere). Each mark item is applied by the document to the hovered
// cell; the route item asks the move controller for the way there.

#include <QObject>

#include <functional>

class MapGrid;
class MoveController;
class QAction;
class QMenu;
class QWidget;
enum class MenuItem;

class MapMenu : public QObject
{
    Q_OBJECT
public:
    // `apply` runs a mark item; the grid asks for the menu. Everything passed
    // must outlive the menu, which `parent` owns.
    MapMenu(QWidget *parent, MoveController &moves, MapGrid &grid, std::function<void(MenuItem)> apply);

    QMenu *PopupMenu1 = nullptr;
    QAction *NRouteHere = nullptr;
};
