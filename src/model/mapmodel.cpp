#include "model/mapmodel.h"

#include <cstring>

MapModel::MapModel()
{
    // Loading leaves the bytes beyond a short file's end untouched, so these zeros are what
    // remains there.
    std::memset(SmallMaps, 0, sizeof SmallMaps);
    std::memset(MediumMaps, 0, sizeof MediumMaps);
    std::memset(LargeMaps, 0, sizeof LargeMaps);
    std::memset(LevelNotes, 0, sizeof LevelNotes);
}

TMapCell *MapModel::CellAt(int x, int y, int level, int labyrinth)
{
    if (!InGrid(labyrinth, x, y, level))
        return nullptr;
    // The three arrays share one run of labyrinth numbers: 1 to 6, 7 to 13, then 14 onwards.
    // Labyrinth 9 at x 3, y 5, level 2 is MediumMaps[2][4][2][2].
    if (labyrinth <= 6)
        return &SmallMaps[x - 1][y - 1][level][labyrinth - 1];
    if (labyrinth <= 13)
        return &MediumMaps[x - 1][y - 1][level][labyrinth - 7];
    return &LargeMaps[x - 1][y - 1][level][labyrinth - 14];
}

const TMapCell *MapModel::CellAt(int x, int y, int level, int labyrinth) const
{
    return const_cast<MapModel *>(this)->CellAt(x, y, level, labyrinth);
}

TLevelNotes *MapModel::NotesAt(int labyrinth, int level)
{
    if (labyrinth < 1 || labyrinth > LabyrinthCount || level < 0 || level > MaxLevel)
        return nullptr;
    return &LevelNotes[labyrinth - 1][level];
}

const TLevelNotes *MapModel::NotesAt(int labyrinth, int level) const
{
    return const_cast<MapModel *>(this)->NotesAt(labyrinth, level);
}

std::string_view LabyrinthName(int labyrinth)
{
    static constexpr std::string_view names[LabyrinthCount] = {
        "Башня Хаоса",
        "Долина Магов",
        "Пещеры Драконов",
        "Замок Паладинов",
        "Башня Смерти",
        "Призрачная Башня",
        "Лабиринт Наемников",
        "Канализация Столицы",
        "Канализация Илдиора",
        "Горный Замок (Штурм)",
        "Болотный Замок (Штурм)",
        "Лесной Замок (Штурм)",
        "Песчаный Замок (Штурм)",
        "Лагденойский Лес",
        "Болото",
        "Столичный Лес",
        "Илдиорский Лес",
        "Горный Замок",
        "Болотный Замок",
        "Лесной Замок",
    };
    if (labyrinth < 1 || labyrinth > LabyrinthCount)
        return {};
    return names[labyrinth - 1];
}

bool CountedCellChange(const TMapCell &before, const TMapCell &after)
{
    return (before.Explored != 0 || after.Explored != 0) && std::memcmp(&before, &after, sizeof before) != 0;
}

std::optional<int> ExploredPercent(const MapModel &model, int labyrinth, int level)
{
    const int n = MapSize(labyrinth);
    // A size of 0 must leave here, as it would divide by zero below.
    if (n == 0 || level < 0 || level > MaxLevel)
        return std::nullopt;
    int count = 0;
    for (int x = 1; x <= n; ++x)
        for (int y = 1; y <= n; ++y)
            if (model.CellAt(x, y, level, labyrinth)->Explored != 0)
                ++count;
    // Integer division rounds down: 899 of 900 cells give 99, so 100 means that every cell is
    // explored.
    return count * 100 / (n * n);
}
