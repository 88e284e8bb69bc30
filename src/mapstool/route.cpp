// tropinets-maps route DIR LAB LEVEL X Y TARGET [--doors]: the steps of the
// shortest recorded way from a cell over the labyrinth's levels, as the
// window's route finds it. The folder is only read, never created or changed.

#include "mapstool/command.h"

#include "model/mapmodel.h"
#include "model/route.h"
#include "storage/mapfiles.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

int Bad(std::ostream &err, const std::string &text)
{
    return RefuseArguments(err, RouteCommand, text);
}

// The target's text: exit, stairs, unexplored, X,Y (on the start's level) or
// X,Y,LEVEL. Nothing, with the reason in `why`, for anything else.
std::optional<RouteTarget> TargetOf(const std::string &text, int labyrinth, int startLevel, std::string &why)
{
    if (text == "exit")
        return RouteTarget{RouteTargetKind::Exit};
    if (text == "stairs")
        return RouteTarget{RouteTargetKind::Stairs};
    if (text == "unexplored")
        return RouteTarget{RouteTargetKind::Unexplored};
    // The list starts with one empty part and each comma opens another, so "5,7" gives {"5", "7"}
    // and "5,,7" gives three parts with an empty middle one. Empty parts are kept here and left
    // for NumberArgument to judge.
    std::vector<std::string> parts{{}};
    for (char c : text)
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    // The count must be settled before the loop below, which uses the part's index in two arrays
    // of three elements.
    if (parts.size() != 2 && parts.size() != 3) {
        why = "цель «" + text + "» не exit, stairs, unexplored, X,Y или X,Y,УРОВЕНЬ";
        return std::nullopt;
    }
    const int n = MapSize(labyrinth);
    const struct {
        const char *name;
        int high;
    } fields[] = {{"X", n}, {"Y", n}, {"уровень", MaxLevel}};
    // The third value starts as the start's level and is overwritten only by a third part: from
    // level 2, "5,7" gives {5, 7, 2} and "5,7,3" gives {5, 7, 3}.
    int values[3] = {0, 0, startLevel};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // X and Y count from 1, levels from 0.
        const int low = i == 2 ? 0 : 1;
        const std::optional<int> value = NumberArgument(parts[i], low, fields[i].high);
        if (!value) {
            why = "цель «" + text + "»: " + NotANumberText(fields[i].name, parts[i], low, fields[i].high);
            return std::nullopt;
        }
        values[i] = *value;
    }
    return RouteTarget{RouteTargetKind::Cell, values[0], values[1], values[2]};
}

// A step as the route prints it: the goTo number, or d and u for the stairs.
std::string StepText(int step)
{
    if (step == StairsDownStep)
        return "d";
    if (step == StairsUpStep)
        return "u";
    return std::to_string(step);
}

int RunRoute(const ParsedArgs &args, std::ostream &out, std::ostream &err)
{
    const std::string &dir = args.operands[0];
    const std::optional<int> labyrinth = LabyrinthArgument(args.operands[1]);
    if (!labyrinth)
        return Bad(err, NotALabyrinthText(args.operands[1]));
    const std::optional<int> level = NumberArgument(args.operands[2], 0, MaxLevel);
    if (!level)
        return Bad(err, NotANumberText("уровень", args.operands[2], 0, MaxLevel));
    const int n = MapSize(*labyrinth);
    const std::optional<int> x = NumberArgument(args.operands[3], 1, n);
    if (!x)
        return Bad(err, NotANumberText("X", args.operands[3], 1, n));
    const std::optional<int> y = NumberArgument(args.operands[4], 1, n);
    if (!y)
        return Bad(err, NotANumberText("Y", args.operands[4], 1, n));
    std::string why;
    const std::optional<RouteTarget> target = TargetOf(args.operands[5], *labyrinth, *level, why);
    if (!target)
        return Bad(err, why);

    auto model = std::make_unique<MapModel>();
    if (!ReadMapFolder(*model, dir, "route", "", err))
        return ExitIoError;
    const MapPlace start{*labyrinth, *level, *x, *y};
    const std::optional<MapRoute> route = FindRoute(*model, start, *target, args.has("--doors"));
    if (!route) {
        // As the window's buttons say when only the doors' check box stands in the way.
        if (!args.has("--doors") && FindRoute(*model, start, *target, true))
            Report(err, "route: путь не найден; путь есть через двери: --doors");
        else
            Report(err, "route: путь не найден");
        return ExitNothing;
    }
    std::string line;
    for (int step : route->moves)
        (line += line.empty() ? "" : " ") += StepText(step);
    out << line << '\n';
    return ExitDone;
}

// RunRoute reads the operands by position, so this order must match its indices 0 to 5.
constexpr std::string_view RouteOperands[] = {"ПАПКА", "ЛАБИРИНТ", "УРОВЕНЬ", "X", "Y", "ЦЕЛЬ"};
// The name must stay the same text that RunRoute passes to args.has.
constexpr OptionSpec RouteOptions[] = {{"--doors", false}};

} // namespace

const Command RouteCommand{
    "route",
    "кратчайший известный путь от клетки",
    "Ищет по записанной карте лабиринта кратчайший путь от клетки (X, Y) уровня\n"
    "УРОВЕНЬ (0..16) лабиринта ЛАБИРИНТ (номер 1..20 или название) и печатает его\n"
    "ходы одной строкой через пробел: 1 запад, 2 восток, 3 север, 4 юг (как goTo\n"
    "на странице игры), d спуск по лестнице на уровень ниже (+1), u подъём на\n"
    "уровень выше (-1).\n"
    "Путь идёт только по лестницам, записанным на карте.\n"
    "Пустая строка: клетка уже цель. ЦЕЛЬ:\n"
    "  X,Y          эта клетка уровня УРОВЕНЬ (числа через запятую, без пробелов)\n"
    "  X,Y,УР       клетка (X, Y) уровня УР\n"
    "  exit         ближайший выход на любом уровне\n"
    "  stairs       ближайшая лестница (спуск или подъём) на уровне УРОВЕНЬ\n"
    "  unexplored   ближайшая неисследованная клетка на любом уровне\n"
    "Из равных путей берётся первый в порядке запад, восток, север, юг, лестница.\n"
    "Числа пишутся только цифрами.\n"
    "Параметры:\n"
    "  --doors      проходить через двери\n"
    "Код выхода 1, когда путь не найден (если путь есть через двери, об этом\n"
    "говорится: --doors). Папка только читается: в ней ничего не создаётся и не\n"
    "меняется; отсутствующий файл читается как пустая карта.\n",
    RouteOperands,
    RouteOptions,
    RunRoute,
};
