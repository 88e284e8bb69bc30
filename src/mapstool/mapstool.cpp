// The dispatcher of tropinets-maps: finds the subcommand, checks the options
// and operands it declares, answers --help and runs it.

#include "mapstool/mapstool.h"

#include "mapstool/command.h"

#include "model/mapmodel.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>

namespace
{

constexpr std::string_view Program = "tropinets-maps";

// Every subcommand, in the order of the tool's help.
const Command *const Commands[] = {
    &InfoCommand, &RecoverCommand, &RouteCommand, &MergeCommand, &PublishCommand, &PartyCommand,
};

// The core's subcommands and those the program adds.
using CommandList = std::vector<const Command *>;

constexpr OptionSpec HelpOption{"--help", false};

const Command *FindCommand(const CommandList &commands, std::string_view name)
{
    for (const Command *command : commands)
        if (command->name == name)
            return command;
    return nullptr;
}

// A lone "-" is an operand (a name), as "--" is the end of the options. No
// option starts with a digit: "-1" is an operand, a number the command refuses.
bool IsOption(std::string_view arg)
{
    return arg.size() >= 2 && arg[0] == '-' && arg != "--" && !(arg[1] >= '0' && arg[1] <= '9');
}

std::string_view OptionName(std::string_view arg)
{
    return arg.substr(0, arg.find('='));
}

// Whether an option given as "--name value" takes the next argument. Before the
// subcommand is known, any subcommand's option counts.
bool TakesValue(std::string_view name, const Command *command, const CommandList &commands)
{
    auto takes = [name](const Command &c) {
        return std::any_of(c.options.begin(), c.options.end(),
                           [name](const OptionSpec &o) { return o.name == name && o.takesValue; });
    };
    if (command)
        return takes(*command);
    return std::any_of(commands.begin(), commands.end(), [&](const Command *c) { return takes(*c); });
}

// The index of the first operand, which names the subcommand, if there is one.
std::optional<std::size_t> CommandIndex(const std::vector<std::string> &args, const CommandList &commands)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--")
            return i + 1 < args.size() ? std::optional(i + 1) : std::nullopt;
        if (!IsOption(args[i]))
            return i;
        if (args[i].find('=') == std::string::npos && TakesValue(OptionName(args[i]), nullptr, commands))
            ++i;
    }
    return std::nullopt;
}

// The labyrinths where a command takes one: numbers and names.
void PrintLabyrinthList(std::ostream &to)
{
    to << "Лабиринт указывается номером или названием (в кавычках, если в нём пробелы):\n";
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        to << (labyrinth < 10 ? "   " : "  ") << labyrinth << "  " << LabyrinthName(labyrinth) << "\n";
}

// Lower case of ASCII and Russian letters in UTF-8; other bytes stay.
std::string LowerRussian(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c >= 'A' && c <= 'Z') {
            out += char(c - 'A' + 'a');
        } else if (c == 0xD0 && next >= 0x90 && next <= 0x9F) { // А..П
            out += char(0xD0);
            out += char(next + 0x20);
            ++i;
        } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) { // Р..Я
            out += char(0xD1);
            out += char(next - 0x20);
            ++i;
        } else if (c == 0xD0 && next == 0x81) { // Ё
            out += "\xD1\x91";
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

void PrintToolUsage(std::ostream &to, const CommandList &commands)
{
    to << "Использование: " << Program << " КОМАНДА [ПАРАМЕТРЫ] АРГУМЕНТЫ...\n"
       << "Команды для папки с файлами карт (map1.map, map2.map, map3.map, map.crd):\n";
    for (const Command *command : commands) {
        std::string line = "  ";
        line += command->name;
        for (std::string_view operand : command->operands)
            (line += " ") += operand;
        line.resize(std::max<std::size_t>(line.size() + 2, 20), ' ');
        to << line << command->summary << "\n";
    }
    to << "Справка по команде: " << Program << " КОМАНДА --help\n"
       << "Параметры можно ставить где угодно среди аргументов; после «--» параметров нет.\n"
       << "Коды выхода: 0 готово; 1 нечего делать или ничего не найдено; 2 неверные аргументы;\n"
       << "3 ошибка ввода-вывода, файл не удалось прочитать или папка открыта в Тропинце\n"
       << "(ничего не изменено).\n";
    PrintLabyrinthList(to);
}

} // namespace

void PrintCommandUsage(std::ostream &to, const Command &command)
{
    to << "Использование: " << Program << " " << command.name;
    if (!command.options.empty())
        to << " [ПАРАМЕТРЫ]";
    for (std::string_view operand : command.operands)
        to << " " << operand;
    to << "\n" << command.summary << "\n" << command.details;
    if (std::find(command.operands.begin(), command.operands.end(), "ЛАБИРИНТ") != command.operands.end())
        PrintLabyrinthList(to);
}

void PrintLabyrinths(std::ostream &to)
{
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        to << labyrinth << '\t' << LabyrinthName(labyrinth) << '\n';
}

int RefuseArguments(std::ostream &err, const Command &command, std::string_view text)
{
    Report(err, std::string(command.name) + ": " + std::string(text));
    err << "Справка: " << Program << " " << command.name << " --help\n";
    return ExitBadArguments;
}

std::optional<int> LabyrinthArgument(std::string_view text)
{
    if (const std::optional<int> number = NumberArgument(text, 1, LabyrinthCount))
        return number;
    const std::string wanted = LowerRussian(text);
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        if (LowerRussian(LabyrinthName(labyrinth)) == wanted)
            return labyrinth;
    return std::nullopt;
}

std::string NotALabyrinthText(std::string_view text)
{
    return "лабиринт «" + std::string(text) + "» не номер от 1 до " + std::to_string(LabyrinthCount) +
           " и не название лабиринта";
}

namespace
{

// The message on err, then where the help is: the command's, or the tool's
// when no command is known.
int BadArguments(std::ostream &err, const Command *command, std::string_view text)
{
    if (command)
        return RefuseArguments(err, *command, text);
    Report(err, text);
    err << "Справка: " << Program << " --help\n";
    return ExitBadArguments;
}

std::string Quoted(std::string_view text)
{
    return "«" + std::string(text) + "»";
}

// Splits everything but the subcommand's own name into options and operands.
// Returns an exit code when the arguments do not fit the command.
std::optional<int> Parse(const std::vector<std::string> &args, std::optional<std::size_t> skip,
                         const Command *command, const CommandList &commands, ParsedArgs &parsed,
                         std::ostream &err)
{
    const auto bad = [&](std::string_view text) { return BadArguments(err, command, text); };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i == skip)
            continue;
        const std::string &arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !IsOption(arg)) {
            parsed.operands.push_back(arg);
            continue;
        }
        const std::string_view name = OptionName(arg);
        const bool help = name == HelpOption.name || name == "-h";
        const bool known =
            help || (command && std::any_of(command->options.begin(), command->options.end(),
                                            [name](const OptionSpec &o) { return o.name == name; }));
        if (!known)
            return bad("неизвестный параметр " + Quoted(name));
        const bool inlineValue = name.size() != arg.size();
        std::string value;
        if (!TakesValue(name, command, commands)) {
            if (inlineValue)
                return bad("параметр " + Quoted(name) + " не принимает значения");
        } else if (inlineValue) {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < args.size() && i + 1 != skip) {
            value = args[++i];
        } else {
            return bad("параметру " + Quoted(name) + " нужно значение");
        }
        parsed.options[std::string(help ? HelpOption.name : name)] = value;
    }
    return std::nullopt;
}

int Dispatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
             std::span<const Command *const> extra)
{
    CommandList commands(std::begin(Commands), std::end(Commands));
    commands.insert(commands.end(), extra.begin(), extra.end());
    const std::optional<std::size_t> at = CommandIndex(args, commands);
    const Command *command = at ? FindCommand(commands, args[*at]) : nullptr;
    const auto bad = [&](std::string_view text) { return BadArguments(err, command, text); };
    if (at && !command)
        return bad("неизвестная команда " + Quoted(args[*at]));

    ParsedArgs parsed;
    if (const std::optional<int> code = Parse(args, at, command, commands, parsed, err))
        return *code;
    const bool help = parsed.has(HelpOption.name);
    if (!command) {
        if (!help)
            return bad("не указана команда");
        PrintToolUsage(out, commands);
        return ExitDone;
    }
    if (help) {
        PrintCommandUsage(out, *command);
        return ExitDone;
    }
    if (parsed.operands.size() < command->operands.size())
        return bad("не указан аргумент " + std::string(command->operands[parsed.operands.size()]));
    if (parsed.operands.size() > command->operands.size())
        return bad("лишний аргумент " + Quoted(parsed.operands[command->operands.size()]));
    return command->run(parsed, out, err);
}

} // namespace

std::optional<int> NumberArgument(std::string_view text, int low, int high)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Leading zeros are digits too; past ten digits no int range is met.
    const std::size_t digits = text.find_first_not_of('0');
    if (digits != std::string_view::npos && text.size() - digits > 9)
        return std::nullopt;
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

std::string NotANumberText(std::string_view name, std::string_view text, int low, int high)
{
    return std::string(name) + " " + Quoted(text) + " не число от " + std::to_string(low) + " до " +
           std::to_string(high);
}

void Report(std::ostream &err, std::string_view text)
{
    err << Program << ": " << text << "\n";
}

int RunMapsTool(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
                std::span<const Command *const> extra)
{
    int code = ExitIoError;
    try {
        code = Dispatch(args, out, err, extra);
    } catch (const std::bad_alloc &) {
        Report(err, "не хватает памяти; ничего не изменено");
        return ExitIoError;
    } catch (const std::exception &e) {
        Report(err, std::string("ошибка: ") + e.what() + "; ничего не изменено");
        return ExitIoError;
    }
    // A result that did not reach its reader is no result: a full disk or a closed pipe.
    out.flush();
    if (!out && code != ExitBadArguments && code != ExitIoError) {
        Report(err, "не удалось записать результат на стандартный вывод");
        return ExitIoError;
    }
    return code;
}
