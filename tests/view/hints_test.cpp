#include "view/hints.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Any mark without a word, 0 and 'n' included, gives an empty string, which lets the hint end
// after the coordinates.
TEST(Hints, MarkWords)
{
    const struct {
        char mark;
        const char *word;
    } cases[] = {{'E', "Выход"},
                 {'r', "Лут"},
                 {'u', "Подъем"},
                 {'d', "Спуск"},
                 {'M', "Моб"},
                 {'L', "Ловушка"},
                 {'F', "Флаг"},
                 {'1', "Красный сундук"},
                 {'2', "Зеленый сундук"},
                 {'3', "Синий сундук"},
                 {'4', "Белый сундук"},
                 {'5', "Железный сундук"},
                 {'6', "Золотой сундук"},
                 {'n', ""},
                 {0, ""},
                 {'7', ""},
                 {'x', ""}};
    for (const auto &c : cases)
        EXPECT_EQ(MarkWord(c.mark), c.word) << int(c.mark);
}

TEST(Hints, Text)
{
    auto model = std::make_unique<MapModel>();
    model->CellAt(5, 9, 0, 2)->Mark = 'L'; // unexplored trap
    model->CellAt(30, 30, 0, 2)->Mark = '5';
    model->CellAt(12, 7, 1, 2)->Mark = 'F'; // on level 1 only
    model->CellAt(12, 7, 0, 15)->Mark = 'E';
    const struct {
        int labyrinth, level, col, row;
        const char *hint;
    } cases[] = {
        {2, 0, 3, 4, "3x4"},     {2, 0, 5, 9, "5x9\rЛовушка"}, {2, 0, 30, 30, "30x30\rЖелезный сундук"},
        {2, 0, 12, 7, "12x7"},   {2, 1, 12, 7, "12x7\rФлаг"},  {15, 0, 12, 7, "12x7\rВыход"},
        {2, 0, 31, 31, "31x31"},                       // past the map
        {0, 0, 5, 9, "5x9"},                           // labyrinth outside 1..20
        {21, 0, 12, 7, "12x7"},  {2, 17, 5, 9, "5x9"}, // level past the storage
    };
    for (const auto &c : cases) {
        model->CurLabyrinth = c.labyrinth;
        EXPECT_EQ(HintText(*model, model->CurLabyrinth, c.level, c.col, c.row), c.hint)
            << c.labyrinth << " " << c.col << "x" << c.row;
    }
}
} // namespace
