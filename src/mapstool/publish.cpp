// tropinets-maps publish DIR PARTY ID NAME: DIR's maps published into the
// party folder as the teammate ID would publish them. DIR is only read; only
// PARTY/ID/ is written, and no position.

#include "mapstool/command.h"

#include "model/mapmodel.h"
#include "model/merge.h"
#include "storage/mapfiles.h"
#include "storage/partyformat.h"
#include "storage/partypublisher.h"

#include <memory>
#include <optional>
#include <string>

namespace
{

int RunPublish(const ParsedArgs &args, std::ostream &out, std::ostream &err)
{
    const std::string &dir = args.operands[0];
    const std::string &party = args.operands[1];
    const std::string &id = args.operands[2];
    const std::string &name = args.operands[3];
    if (!IsPartyId(id)) {
        return RefuseArguments(err, PublishCommand,
                               "«" + id +
                                   "» не номер игрока: нужны 8 шестнадцатеричных цифр строчными буквами");
    }
    if (!IsPartyName(name)) {
        return RefuseArguments(err, PublishCommand,
                               "имя игрока должно быть текстом UTF-8 от 1 до " +
                                   std::to_string(MaxPartyNameBytes) + " байт без управляющих символов");
    }
    for (const std::string *folder : {&dir, &party})
        if (const std::optional<std::string> problem = NotAFolder(*folder)) {
            Report(err, "publish: " + *problem);
            return ExitIoError;
        }
    auto model = std::make_unique<MapModel>();
    if (!ReadOtherFolder(*model, dir, "publish", ", ничего не изменено", err))
        return ExitIoError;
    PartyPublisher publisher(party, {id, name, PartyFormatVersion});
    const PartyPublishResult result = publisher.Start(*model, PartyClock::now());
    for (const std::string &file : result.written)
        out << file << '\n';
    for (const std::string &file : result.removed)
        out << '-' << file << '\n';
    for (const OpResult::Failure &f : result.failures)
        Report(err, "publish: " + f.text());
    if (!result.ok())
        return ExitIoError;
    return result.written.empty() && result.removed.empty() ? ExitNothing : ExitDone;
}

// RunPublish indexes the operands in this order, 0 to 3. Given three of them, Dispatch names ИМЯ
// as the missing one and does not run the command.
constexpr std::string_view PublishOperands[] = {"ПАПКА", "ОБЩАЯ", "НОМЕР", "ИМЯ"};

} // namespace

const Command PublishCommand{
    "publish",
    "опубликовать карты в папке общей карты",
    "Записывает карты ПАПКИ в папку общей карты ОБЩАЯ так, как их опубликовал бы\n"
    "Тропинец игрока с номером НОМЕР (8 шестнадцатеричных цифр строчными буквами)\n"
    "и именем ИМЯ: ОБЩАЯ/НОМЕР/player.ini и по файлу labyrinth-NN.gz на каждый\n"
    "лабиринт, где открыта хоть одна клетка; файл лабиринта без открытых клеток\n"
    "удаляется, место игрока (position) не пишется. Записывается только папка\n"
    "ОБЩАЯ/НОМЕР, ПАПКА только читается. Печатает имена записанных файлов, по\n"
    "одному в строке, и удалённых — с «-» впереди; файлы, которые уже совпадают с\n"
    "картами, не переписываются. Код 1, если записывать нечего, 2 при неверном\n"
    "номере или имени, 3, если карты не удалось прочитать или файл не удалось\n"
    "записать.\n",
    PublishOperands,
    {},
    RunPublish,
};
