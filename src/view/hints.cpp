/*
 * Builds the hint from the cell's coordinates, then looks up the cell and adds the word for its
 * mark if there is one.
 */
#include "view/hints.h"

std::string_view MarkWord(char mark)
{
    switch (mark) {
    case mark::Exit:
        return "Выход";
    case mark::Loot:
        return "Лут";
    case mark::Up:
        return "Подъем";
    case mark::Down:
        return "Спуск";
    case mark::Monster:
        return "Моб";
    case mark::Trap:
        return "Ловушка";
    case mark::Flag:
        return "Флаг";
    case mark::ChestRed:
        return "Красный сундук";
    case mark::ChestGreen:
        return "Зеленый сундук";
    case mark::ChestBlue:
        return "Синий сундук";
    case mark::ChestWhite:
        return "Белый сундук";
    case mark::ChestIron:
        return "Железный сундук";
    case mark::ChestGold:
        return "Золотой сундук";
    default:
        // An empty view tells HintText to leave out the carriage return as well.
        return {};
    }
}

std::string HintText(const MapModel &model, int labyrinth, int level, int aCol, int aRow)
{
    std::string hint = std::to_string(aCol) + "x" + std::to_string(aRow);
    // CellAt takes column, row, level, labyrinth, the reverse of this function's order; a null
    // cell leaves just the coordinates.
    if (const TMapCell *c = model.CellAt(aCol, aRow, level, labyrinth)) {
        const std::string_view word = MarkWord(c->Mark);
        if (!word.empty()) {
            hint += '\r';
            hint += word;
        }
    }
    return hint;
}
