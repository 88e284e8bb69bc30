#pragma once
// What a subcommand of tropinets-maps declares: its name, its help, the options
// and operands it takes, and the function that runs it once the dispatcher has
// checked the arguments against them. A new subcommand is one more Command and
// one more line in the dispatcher's table.

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The exit codes every subcommand shares.
enum ExitCode : int {
    ExitDone = 0,
    ExitNothing = 1, // nothing to do or nothing found
    ExitBadArguments = 2,
    ExitIoError = 3, // an I/O error or a file that could not be read; nothing changed
};

struct OptionSpec {
    std::string_view name; // with its dashes: "--labyrinth"
    bool takesValue = false;
};

// The arguments of one run, options already taken out wherever they stood.
struct ParsedArgs {
    std::vector<std::string> operands;
    std::map<std::string, std::string, std::less<>> options; // a flag maps to ""

    bool has(std::string_view name) const { return options.find(name) != options.end(); }
};

struct Command {
    std::string_view name;
    std::string_view summary;                   // one line in the tool's own help
    std::string_view details;                   // its --help after the usage line
    std::span<const std::string_view> operands; // the operands it needs, in order ("ПАПКА")
    std::span<const OptionSpec> options;        // besides --help, which every command takes
    int (*run)(const ParsedArgs &args, std::ostream &out, std::ostream &err);
};

extern const Command InfoCommand;
extern const Command RecoverCommand;
extern const Command MergeCommand;
extern const Command RouteCommand;
extern const Command PublishCommand;
extern const Command PartyCommand;

struct MapModel;
struct MapFilesState;
class FolderLock;

// The one way a subcommand writes the four files of a map folder: a backup of
// them as they are, then the save. Returns ExitDone, or ExitIoError with the
// reason on err ("<command>: ..."); when the backup fails, or while a running
// program holds the folder's lock, nothing is written.
int SaveMapFolder(const MapModel &model, const MapFilesState &state, const std::filesystem::path &dir,
                  std::string_view command, std::ostream &err);

// What a subcommand that writes a map folder does before it reads the maps:
// completes a save a kill cut off there and removes the temporaries of gone
// writers (PrepareDataFolder; `held`: the folder's lock, when the subcommand
// took it already), saying in one line of err what it found.
void PrepareMapFolder(const std::filesystem::path &dir, std::string_view command, std::ostream &err,
                      const FolderLock *held = nullptr);

// Why the tools must not write a map folder now: a running program holds it
// (its recovery lock names a live process); nothing when it is free.
std::optional<std::string> FolderInUse(const std::filesystem::path &dir);

// Nothing when dir is a folder (or a link to one), else why not (Russian).
std::optional<std::string> NotAFolder(const std::string &dir);

// Reads the four files of `dir` into `model` without creating or changing
// anything there (ReadMaps). False when it could not, after saying on err
// "<command>: " and why: the folder is none, or "файлы карт в папке «dir» не
// удалось прочитать<failed>:" and the files' reasons. A save cut off there is
// said too ("<command>: " and the reader's note).
bool ReadMapFolder(MapModel &model, const std::string &dir, std::string_view command, std::string_view failed,
                   std::ostream &err);
// The same through ReadOtherMaps, for a folder that may not be one: on a
// failure "<command>: карты папки «dir» не удалось прочитать<failed>:" and
// the reasons. `failed` says what that means: ", ничего не изменено".
bool ReadOtherFolder(MapModel &model, const std::string &dir, std::string_view command,
                     std::string_view failed, std::ostream &err);

struct MergeCounts;
// A line per labyrinth with changed cells: "labyrinth<TAB>cells".
void PrintChangedCells(std::ostream &out, const MergeCounts &counts);

// The usage line of a command, its summary and its details, as --help prints
// them; the labyrinths' numbers and names after a command that takes one.
void PrintCommandUsage(std::ostream &to, const Command &command);

// An argument the command refuses: its one line on err ("<command>: <text>"),
// then "Справка: tropinets-maps <command> --help". Returns ExitBadArguments.
int RefuseArguments(std::ostream &err, const Command &command, std::string_view text);

// A labyrinth given by its number (1..20, digits only) or by its name as the
// window's selector shows it (letter case aside). Nothing for any other text.
std::optional<int> LabyrinthArgument(std::string_view text);
// Why a labyrinth argument was refused, naming it.
std::string NotALabyrinthText(std::string_view text);
// "лабиринт<TAB>название" lines for every labyrinth, as the help lists them.
void PrintLabyrinths(std::ostream &to);

// A number argument, parsed strictly: decimal digits only (no sign, no
// spaces, no exponent), within [low, high]. Nothing for any other text.
std::optional<int> NumberArgument(std::string_view text, int low, int high);
// Why a number argument was refused, naming it: "уровень «-1» не число от 0 до 16".
std::string NotANumberText(std::string_view name, std::string_view text, int low, int high);

// Writes "tropinets-maps: <text>" as one line of err.
void Report(std::ostream &err, std::string_view text);
