// tropinets-maps info DIR: the explored cells of every level of a map folder.
// The folder is only read, never created or changed.

#include "mapstool/command.h"
#include "model/errortext.h"

#include "model/mapmodel.h"
#include "storage/mapfiles.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace
{

namespace fs = std::filesystem;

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

} // namespace

std::optional<std::string> NotAFolder(const std::string &dir)
{
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (status.type() == fs::file_type::not_found)
        return "папка «" + dir + "» не существует";
    if (ec)
        return "не удалось открыть папку «" + dir + "»: " + ErrorText(ec.value());
    if (status.type() != fs::file_type::directory)
        return "«" + dir + "» не папка";
    return std::nullopt;
}

namespace
{

int RunInfo(const ParsedArgs &args, std::ostream &out, std::ostream &err)
{
    const std::string &dir = args.operands[0];
    if (const std::optional<std::string> problem = NotAFolder(dir)) {
        Report(err, "info: " + *problem);
        return ExitIoError;
    }
    auto model = std::make_unique<MapModel>();
    std::string note;
    try {
        ReadMaps(*model, dir, &note);
    } catch (const MapFileError &e) {
        Report(err, "info: файлы карт в папке «" + dir + "» не удалось прочитать, ничего не изменено:\n" +
                        e.what());
        return ExitIoError;
    }
    if (!note.empty())
        Report(err, "info: " + note);
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        for (int level = 0; level <= MaxLevel; ++level) {
            const int explored = CountExplored(*model, labyrinth, level);
            if (explored == 0)
                continue;
            out << labyrinth << '\t' << level << '\t' << explored << '\t'
                << ExploredPercent(*model, labyrinth, level).value_or(0) << '\n';
        }
    }
    return ExitDone;
}

constexpr std::string_view InfoOperands[] = {"ПАПКА"};

} // namespace

const Command InfoCommand{
    "info",
    "открытые клетки каждого уровня",
    "Печатает по строке на каждый лабиринт (1..20) и уровень (0..16), где открыта\n"
    "хотя бы одна клетка, по порядку:\n"
    "  лабиринт<TAB>уровень<TAB>открытых клеток<TAB>процент открытия\n"
    "Процент считается от всей сетки уровня, без дробной части. Папка только\n"
    "читается: в ней ничего не создаётся и не меняется; отсутствующий файл\n"
    "читается как пустая карта.\n",
    InfoOperands,
    {},
    RunInfo,
};
