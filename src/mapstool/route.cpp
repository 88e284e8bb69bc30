// tropinets-maps route DIR LAB LEVEL X Y TARGET [--doors]: the moves of the
// shortest recorded way from a cell, as the window's route finds it. The
// folder is only read, never created or changed.

#include "mapstool/command.h"

#include "model/mapfiles.h"
#include "model/mapmodel.h"
#include "model/route.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string>

namespace
{

// A decimal number of digits only, or nothing.
std::optional<int> Number(std::string_view text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

int Bad(std::ostream &err, const std::string &text)
{
    Report(err, "route: " + text);
    PrintCommandUsage(err, RouteCommand);
    return ExitBadArguments;
}

// "X,Y" inside the labyrinth's grid.
std::optional<MapCoord> CellOf(std::string_view text, int labyrinth)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::optional<int> x = Number(text.substr(0, comma));
    const std::optional<int> y = Number(text.substr(comma + 1));
    const int n = MapSize(labyrinth);
    if (!x || !y || *x < 1 || *x > n || *y < 1 || *y > n)
        return std::nullopt;
    return MapCoord{*x, *y};
}

int RunRoute(const ParsedArgs &args, std::ostream &out, std::ostream &err)
{
    const std::string &dir = args.operands[0];
    const std::optional<int> labyrinth = Number(args.operands[1]);
    if (!labyrinth || MapSize(*labyrinth) == 0)
        return Bad(err, "лабиринт «" + args.operands[1] + "» не число от 1 до 20");
    const std::optional<int> level = Number(args.operands[2]);
    if (!level || *level > MaxLevel)
        return Bad(err, "уровень «" + args.operands[2] + "» не число от 0 до 16");
    const std::string startText = args.operands[3] + "," + args.operands[4];
    const std::optional<MapCoord> start = CellOf(startText, *labyrinth);
    if (!start)
        return Bad(err, "клетка «" + startText + "» вне сетки лабиринта " + std::to_string(*labyrinth) +
                            " (1.." + std::to_string(MapSize(*labyrinth)) + ")");
    const std::string &targetText = args.operands[5];
    RouteTarget target;
    if (targetText == "exit") {
        target.kind = RouteTargetKind::Exit;
    } else if (targetText == "stairs") {
        target.kind = RouteTargetKind::Stairs;
    } else if (targetText == "unexplored") {
        target.kind = RouteTargetKind::Unexplored;
    } else if (const std::optional<MapCoord> cell = CellOf(targetText, *labyrinth)) {
        target = {RouteTargetKind::Cell, cell->x, cell->y};
    } else {
        return Bad(err, "цель «" + targetText + "» не X,Y внутри сетки и не exit, stairs или unexplored");
    }

    if (const std::optional<std::string> problem = NotAFolder(dir)) {
        Report(err, "route: " + *problem);
        return ExitIoError;
    }
    auto model = std::make_unique<MapModel>();
    std::string note;
    try {
        ReadMaps(*model, dir, &note);
    } catch (const MapFileError &e) {
        Report(err, "route: файлы карт в папке «" + dir + "» не удалось прочитать:\n" + e.what());
        return ExitIoError;
    }
    if (!note.empty())
        Report(err, "route: " + note);
    const std::optional<MapRoute> route =
        FindRoute(*model, {*labyrinth, *level, start->x, start->y}, target, args.has("--doors"));
    if (!route) {
        Report(err, "route: путь не найден");
        return ExitNothing;
    }
    std::string line;
    for (int move : route->moves)
        (line += line.empty() ? "" : " ") += std::to_string(move);
    out << line << '\n';
    return ExitDone;
}

constexpr std::string_view RouteOperands[] = {"ПАПКА", "ЛАБИРИНТ", "УРОВЕНЬ", "X", "Y", "ЦЕЛЬ"};
constexpr OptionSpec RouteOptions[] = {{"--doors", false}};

} // namespace

const Command RouteCommand{
    "route",
    "кратчайший известный путь от клетки",
    "Ищет по записанной карте уровня кратчайший путь от клетки (X, Y) уровня\n"
    "УРОВЕНЬ (0..16) лабиринта ЛАБИРИНТ (1..20) и печатает его ходы одной строкой\n"
    "через пробел: 1 запад, 2 восток, 3 север, 4 юг (как goTo на странице игры).\n"
    "Пустая строка: клетка уже цель. ЦЕЛЬ:\n"
    "  X,Y          эта клетка (два числа через запятую, без пробелов)\n"
    "  exit         ближайший выход\n"
    "  stairs       ближайшая лестница (спуск или подъём)\n"
    "  unexplored   ближайшая неисследованная клетка\n"
    "Из равных путей берётся первый в порядке запад, восток, север, юг.\n"
    "Параметры:\n"
    "  --doors      проходить через двери\n"
    "Код выхода 1, когда путь не найден. Папка только читается: в ней ничего не\n"
    "создаётся и не меняется; отсутствующий файл читается как пустая карта.\n",
    RouteOperands,
    RouteOptions,
    RunRoute,
};
