#pragma once
// Hand correction of marks from the map grid's context menu. Every item acts
// on one target cell (the hovered cell of the level shown) and does nothing
// when that cell lies outside the labyrinth's grid.

#include "model/mapmodel.h"

// The menu's commands, named after their items; the chests stay together, red to gold.
enum class MenuItem {
    N2Clear,
    N3Trap,
    N4Flag,
    N5Descent,
    N6Ascent,
    N7Exit,
    N10ChestRed,
    N11ChestGreen,
    N12ChestBlue,
    N13ChestWhite,
    N14ChestIron,
    N15ChestGold,
};

// Applies one command to the target cell. Returns true when the notes may have
// changed, so the caller knows to refresh the list boxes.
bool ApplyMenuItem(MapModel &model, MenuItem item, const MapPlace &target);
// The item as a command's name (UTF-8): "Добавить ловушку", "Очистить клетку".
const char *MenuItemName(MenuItem item);
