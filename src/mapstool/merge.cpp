// tropinets-maps merge DIR OTHER: another player's maps merged into a folder.
// OTHER is only read; DIR is written through the backup and WriteFileSet, and
// only when the merge changed something.

#include "mapstool/command.h"

#include "model/mapmodel.h"
#include "model/merge.h"
#include "storage/mapfiles.h"

#include <memory>
#include <optional>
#include <string>

void PrintChangedCells(std::ostream &out, const MergeCounts &counts)
{
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        if (const int n = counts.cells[std::size_t(labyrinth)]; n != 0)
            out << labyrinth << '\t' << n << '\n';
}

namespace
{

int RunMerge(const ParsedArgs &args, std::ostream &out, std::ostream &err)
{
    const std::string &dir = args.operands[0];
    const std::string &other = args.operands[1];
    if (const std::optional<std::string> user = FolderInUse(dir)) {
        Report(err, "merge: " + *user + ", ничего не изменено");
        return ExitIoError;
    }
    PrepareMapFolder(dir, "merge", err);
    auto ours = std::make_unique<MapModel>();
    auto theirs = std::make_unique<MapModel>();
    if (!ReadOtherFolder(*ours, dir, "merge", ", ничего не изменено", err) ||
        !ReadOtherFolder(*theirs, other, "merge", ", ничего не изменено", err))
        return ExitIoError;
    const MergeCounts counts = MergeMaps(*ours, *theirs);
    if (counts.changed)
        if (const int code = SaveMapFolder(*ours, MapFilesState{}, dir, "merge", err); code != ExitDone)
            return code;
    PrintChangedCells(out, counts);
    if (counts.skipped != 0)
        out << SkippedCellsText(counts.skipped) << '\n';
    if (!counts.changed) {
        Report(err, "merge: в папке «" + other + "» нет ничего, чего нет в картах, ничего не изменено");
        return ExitNothing;
    }
    return ExitDone;
}

constexpr std::string_view MergeOperands[] = {"ПАПКА", "ДРУГАЯ"};

} // namespace

const Command MergeCommand{
    "merge",
    "добавить карты другого игрока",
    "Добавляет в карты ПАПКИ то, что открыл другой игрок, чьи четыре файла карт\n"
    "лежат в папке ДРУГАЯ (она только читается). Клетки, открытые в ПАПКЕ,\n"
    "остаются как есть; открытые только в ДРУГОЙ берутся оттуда целиком (своя\n"
    "метка остаётся, если там метки нет); у клеток, не открытых нигде, неизвестные\n"
    "стороны и пустая метка берутся из ДРУГОЙ. Записи списков (выходы, переходы,\n"
    "ловушки, флаги) добавляются, если их ещё нет и на уровне есть место.\n"
    "Печатает по строке на каждый лабиринт, где добавлены открытые клетки:\n"
    "  лабиринт<TAB>изменено клеток\n"
    "(считаются только клетки, открытые в ДРУГОЙ и не открытые в ПАПКЕ; стороны,\n"
    "записанные неоткрытым клеткам, клетками не считаются).\n"
    "Клетки ДРУГОЙ, каких не бывает в карте (сторона больше 8, Explored не 0\n"
    "и не 1, неизвестная метка), не берутся; их число печатается последней\n"
    "строкой: «Пропущено неверных клеток: N».\n"
    "Перед записью файлы ПАПКИ копируются в backups/. Код 1, если ничего не\n"
    "изменилось (ПАПКА не записывается), 3, если папку ДРУГАЯ не удалось\n"
    "прочитать или ПАПКА занята запущенной программой (ничего не изменено).\n",
    MergeOperands,
    {},
    RunMerge,
};
