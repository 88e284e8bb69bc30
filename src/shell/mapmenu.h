#pragma once
// The map grid's context menu PopupMenu1: "Добавить" with the marks and the
// chests (N3..N7, N10..N15), "Очистить" (N2) and "Проложить путь сюда"
// (NRouteHere), and «Вернуть: ИМЯ» (NRedo) for the last change undone. Each
// mark item is applied by the document to the hovered cell; the route item
// asks the move controller for the way there.

#include <QObject>

#include <functional>
#include <string>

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
    // `apply` runs a mark item, `redo` the redo item; the grid asks for the
    // menu. Everything passed must outlive the menu, which `parent` owns.
    MapMenu(QWidget *parent, MoveController &moves, MapGrid &grid, std::function<void(MenuItem)> apply,
            std::function<void()> redo);

    // The redo item's text for the command the next redo brings back (UTF-8,
    // "" when none: the item is disabled).
    void SetRedoName(const std::string &name);

    QMenu *PopupMenu1 = nullptr;
    QAction *NRouteHere = nullptr;
    QAction *NRedo = nullptr;
};
