// tropinets-maps info DIR: the explored cells of every level of a map folder.
// The folder is only read, never created or changed.

#include "mapstool/command.h"

#include "model/mapmodel.h"
#include "storage/mapfiles.h"

#include <memory>
#include <optional>
#include <string>

namespace
{

// Only cells with a nonzero Explored count. Both axes run from 1 to MapSize(labyrinth), so the
// grid is square and 1-based.
int CountExplored(const MapModel &model, int labyrinth, int level)
{
    const int n = MapSize(labyrinth);
    int count = 0;
    for (int x = 1; x <= n; ++x)
        for (int y = 1; y <= n; ++y)
            if (model.CellAt(x, y, level, labyrinth)->Explored != 0)
                ++count;
    return count;
}

int RunInfo(const ParsedArgs &args, std::ostream &out, std::ostream &err)
{
    auto model = std::make_unique<MapModel>();
    if (!ReadMapFolder(*model, args.operands[0], "info", ", ничего не изменено", err))
        return ExitIoError;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        for (int level = 0; level <= MaxLevel; ++level) {
            const int explored = CountExplored(*model, labyrinth, level);
            if (explored == 0)
                continue;
            out << labyrinth << '\t' << LabyrinthName(labyrinth) << '\t' << level << '\t' << explored << '\t'
                << ExploredPercent(*model, labyrinth, level).value_or(0) << '\n';
        }
    }
    return ExitDone;
}

// Dispatch compares the number of operands with this array before the run, so args.operands[0]
// exists in RunInfo.
constexpr std::string_view InfoOperands[] = {"ПАПКА"};

} // namespace

const Command InfoCommand{
    "info",
    "открытые клетки каждого уровня",
    "Печатает по строке на каждый лабиринт (1..20) и уровень (0..16), где открыта\n"
    "хотя бы одна клетка, по порядку:\n"
    "  лабиринт<TAB>название<TAB>уровень<TAB>открытых клеток<TAB>процент открытия\n"
    "Процент считается от всей сетки уровня, без дробной части. Папка только\n"
    "читается: в ней ничего не создаётся и не меняется; отсутствующий файл\n"
    "читается как пустая карта.\n",
    InfoOperands,
    {},
    RunInfo,
};
