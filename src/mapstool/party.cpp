// tropinets-maps party DIR PARTY: every teammate's publication in the party
// folder merged into DIR's maps by the merge rules, teammates in the order of
// their ids. DIR's own publication (the id in its window.ini) is left out, as
// the window leaves it out: merged back, it would bring back cells cleared
// since it was written. PARTY is only read; DIR is written through the backup and
// WriteFileSet, and only when the merge changed something.

#include "mapstool/command.h"

#include "account/windowstate.h"

#include "model/mapmodel.h"
#include "model/merge.h"
#include "storage/mapfiles.h"
#include "storage/partyfolder.h"

#include <memory>
#include <optional>
#include <string>

namespace
{

int RunParty(const ParsedArgs &args, std::ostream &out, std::ostream &err)
{
    const std::string &dir = args.operands[0];
    const std::string &party = args.operands[1];
    for (const std::string *folder : {&dir, &party})
        if (const std::optional<std::string> problem = NotAFolder(*folder)) {
            Report(err, "party: " + *problem);
            return ExitIoError;
        }
    if (const std::optional<std::string> user = FolderInUse(dir)) {
        Report(err, "party: " + *user + ", ничего не изменено");
        return ExitIoError;
    }
    // A save a kill cut off is completed first: read from its temporaries,
    // the maps would be merged into and written back beside them.
    PrepareMapFolder(dir, "party", err);
    auto ours = std::make_unique<MapModel>();
    if (!ReadOtherFolder(*ours, dir, "party", ", ничего не изменено", err))
        return ExitIoError;
    // One teammate's labyrinth at a time, merged as it is read: the memory is
    // our map, one file and one labyrinth of theirs, however many publish.
    // A refused file is left out, as the window leaves it out of the layer.
    auto theirs = std::make_unique<MapModel>();
    MergeCounts total;
    ForEachPublication(
        party, LoadWindowState(std::filesystem::path(dir) / WindowStateFileName).PartyId,
        [&](const PartyPlayer &, const LabyrinthCopy &lab) {
            PutLabyrinth(*theirs, lab);
            const MergeCounts counts = MergeLabyrinth(*ours, *theirs, lab.labyrinth());
            for (std::size_t i = 0; i < total.cells.size(); ++i)
                total.cells[i] += counts.cells[i];
            total.notes += counts.notes;
        },
        [&](const std::string &problem) { Report(err, "party: " + problem); });
    if (!total.any()) {
        Report(err, "party: в папке «" + party + "» нет ничего, чего нет в картах, ничего не изменено");
        return ExitNothing;
    }
    if (const int code = SaveMapFolder(*ours, MapFilesState{}, dir, "party", err); code != ExitDone)
        return code;
    PrintChangedCells(out, total);
    return ExitDone;
}

constexpr std::string_view PartyOperands[] = {"ПАПКА", "ОБЩАЯ"};

} // namespace

const Command PartyCommand{
    "party",
    "добавить карты всех игроков из папки общей карты",
    "Добавляет в карты ПАПКИ то, что опубликовали игроки в папке общей карты\n"
    "ОБЩАЯ (она только читается), по тем же правилам, что merge, игроков по\n"
    "порядку их номеров; своя публикация ПАПКИ (номер из её window.ini)\n"
    "пропускается. Файлы, которые не удалось проверить (ссылки, неверный\n"
    "заголовок или контрольная сумма), пропускаются с сообщением. Печатает по\n"
    "строке на каждый лабиринт с изменёнными клетками:\n"
    "  лабиринт<TAB>изменено клеток\n"
    "Перед записью файлы ПАПКИ копируются в backups/. Код 1, если ничего не\n"
    "изменилось (ПАПКА не записывается), 3, если карты не удалось прочитать или\n"
    "ПАПКА открыта в запущенной программе (ничего не изменено).\n",
    PartyOperands,
    {},
    RunParty,
};
