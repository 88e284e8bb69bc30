#include "shell/mapmenu.h"

#include "model/editing.h"
#include "shell/movecontroller.h"
#include "view/mapgrid.h"

#include <QAction>
#include <QMenu>

namespace
{
struct Item {
    // Used directly as the index into `menus` in the constructor, so a new value needs a slot
    // there.
    int menu; // 0: the menu itself, 1: "Добавить", 2: "Сундук"
    const char *name;
    const char *caption;
    MenuItem which;
};

// In the order the menu shows them.
const Item Items[] = {
    {1, "N3", "Ловушку", MenuItem::N3Trap},         {1, "N4", "Флаг", MenuItem::N4Flag},
    {1, "N5", "Спуск", MenuItem::N5Descent},        {1, "N6", "Подъем", MenuItem::N6Ascent},
    {1, "N7", "Выход", MenuItem::N7Exit},           {2, "N10", "Красный", MenuItem::N10ChestRed},
    {2, "N11", "Зеленый", MenuItem::N11ChestGreen}, {2, "N12", "Синий", MenuItem::N12ChestBlue},
    {2, "N13", "Белый", MenuItem::N13ChestWhite},   {2, "N14", "Железный", MenuItem::N14ChestIron},
    {2, "N15", "Золотой", MenuItem::N15ChestGold},  {0, "N2", "Очистить", MenuItem::N2Clear},
};

QMenu *Submenu(QMenu *parent, const char *name, const char *caption)
{
    QMenu *menu = parent->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QString::fromLatin1(name));
    // A submenu's entry in its parent is a separate QAction, so it gets the name too and either
    // object can be found by it.
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}
} // namespace

MapMenu::MapMenu(QWidget *parent, MoveController &moves, MapGrid &grid, std::function<void(MenuItem)> apply,
                 std::function<void()> redo)
    : QObject(parent)
{
    PopupMenu1 = new QMenu(parent);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu *n1 = Submenu(PopupMenu1, "N1", "Добавить");
    QMenu *menus[] = {PopupMenu1, n1, nullptr};
    for (const Item &item : Items) {
        if (item.menu == 2 && menus[2] == nullptr)
            menus[2] = Submenu(n1, "N8", "Сундук");
        QAction *a = menus[item.menu]->addAction(QString::fromUtf8(item.caption));
        a->setObjectName(QString::fromLatin1(item.name));
        connect(a, &QAction::triggered, this, [apply, which = item.which] { apply(which); });
    }
    NRouteHere = PopupMenu1->addAction(QString::fromUtf8("Проложить путь сюда"));
    NRouteHere->setObjectName(QStringLiteral("NRouteHere"));
    connect(NRouteHere, &QAction::triggered, &moves, &MoveController::RouteToHoveredCell);
    PopupMenu1->addSeparator();
    NRedo = PopupMenu1->addAction(QString());
    NRedo->setObjectName(QStringLiteral("NRedo"));
    connect(NRedo, &QAction::triggered, this, [redo = std::move(redo)] { redo(); });
    SetRedoName({});
    connect(&grid, &MapGrid::popupRequested, PopupMenu1,
            [menu = PopupMenu1](const QPoint &pos) { menu->popup(pos); });
}

void MapMenu::SetRedoName(const std::string &name)
{
    NRedo->setText(name.empty() ? QString::fromUtf8("Вернуть")
                                : QString::fromUtf8("Вернуть: ") + QString::fromStdString(name));
    NRedo->setEnabled(!name.empty());
}
