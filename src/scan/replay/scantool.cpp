#include "scan/replay/scantool.h"

#include "model/cp1251.h"
#include "model/errortext.h"
#include "model/mapdocument.h"
#include "model/notes.h"
#include "model/selection.h"
#include "model/viewstate.h"
#include "scan/replay/json.h"
#include "scan/scanner.h"
#include "storage/backup.h"
#include "storage/datafolder.h"
#include "storage/lock.h"
#include "storage/mapfiles.h"
#include "storage/recovery.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace
{

namespace fs = std::filesystem;

constexpr const char *Usage =
    "использование: tropinets-scan [--labyrinth N] [--sounds] [--follow] СТРАНИЦА...\n"
    "  Страницы — шаги одной прогулки по порядку; карты папки обновляются, как в окне.\n"
    "  --labyrinth N  выбранный лабиринт, 1..20 (по умолчанию 1)\n"
    "  --sounds       как с отмеченной галочкой «Проигрывать звуки»\n"
    "  --follow       если прогулка узнана в другом лабиринте, перенести её туда, как кнопка «Перейти»\n"
    "  --help         эта справка\n";

struct Options {
    int labyrinth = 1;
    bool sounds = false;
    bool follow = false;
    bool help = false;
    std::vector<std::string> pages;
};

int BadArguments(std::FILE *err, const std::string &message)
{
    std::fprintf(err, "tropinets-scan: %s\n%s", message.c_str(), Usage);
    return ScanBadArguments;
}

// A labyrinth number: plain decimal digits only, 1..20.
std::optional<int> ParseLabyrinth(std::string_view text)
{
    int value = 0;
    const char *end = text.data() + text.size();
    // The empty test comes first because text[0] is read right after it.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is not a digit, so "5x" leaves ptr short of end
    // and is refused. A number too big for int sets ec. Leading zeros pass: "07" gives 7.
    if (ec != std::errc() || ptr != end || value < 1 || value > LabyrinthCount)
        return std::nullopt;
    return value;
}

// Parses the command line; returns an exit code when the run cannot start.
std::optional<int> ParseArguments(const std::vector<std::string> &args, Options &options, std::FILE *err)
{
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            options.pages.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--sounds") {
            options.sounds = true;
        } else if (arg == "--follow") {
            options.follow = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--labyrinth") {
            if (i + 1 >= args.size())
                return BadArguments(err, "после --labyrinth нужно число от 1 до 20");
            const std::optional<int> n = ParseLabyrinth(args[++i]);
            if (!n)
                return BadArguments(err, "лабиринт — число от 1 до 20, а не «" + args[i] + "»");
            options.labyrinth = *n;
        } else {
            return BadArguments(err, "неизвестный параметр «" + arg + "»");
        }
    }
    if (options.help)
        return std::nullopt;
    if (options.pages.empty())
        return BadArguments(err, "не указана ни одна страница");
    return std::nullopt;
}

// The whole file, or nullopt with a message on err.
std::optional<std::string> ReadPage(const std::string &path, std::FILE *err)
{
    // Binary mode keeps the Windows-1251 bytes and line ends as they are; Scanner::SetPage splits
    // the lines itself.
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(err, "tropinets-scan: не удалось прочитать страницу «%s»: %s\n", path.c_str(),
                     ErrorText(errno).c_str());
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells them
    // apart. errno is copied before fclose can change it.
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        std::fprintf(err, "tropinets-scan: не удалось прочитать страницу «%s»: %s\n", path.c_str(),
                     ErrorText(error).c_str());
        return std::nullopt;
    }
    // An empty file is a valid result here, not nullopt. Its scan then stops for having too few
    // lines, and the page still gets its JSON line.
    return bytes;
}

std::string ListText(const MapModel &model, NoteList list)
{
    // Converted to UTF-8 because JsonString would replace Windows-1251 letters that do not form
    // valid sequences.
    return Cp1251ToUtf8(DisplayText(model, list, model.CurLabyrinth));
}

// Names the new and the old files of a save that failed while replacing them.
void ReportMixedSet(std::FILE *err, const fs::path &dir, const std::vector<fs::path> &replaced)
{
    std::string fresh, old;
    for (const MapFile file : AllMapFiles) {
        const fs::path path = dir / MapFileName(file);
        std::string &list = std::find(replaced.begin(), replaced.end(), path) != replaced.end() ? fresh : old;
        list.append(list.empty() ? "" : ", ").append(path.string());
    }
    std::fprintf(err,
                 "tropinets-scan: файлы карт теперь из разных наборов: новые: %s; старые: %s\n"
                 "tropinets-scan: верните последний набор из backups/ или запустите программу ещё раз\n",
                 fresh.c_str(), old.c_str());
}

// Every page read into `pages` before the maps are touched; false, with a
// message on err, at the first that cannot be read.
bool ReadPages(const std::vector<std::string> &paths, std::FILE *err, std::vector<std::string> &pages)
{
    for (const std::string &path : paths) {
        std::optional<std::string> bytes = ReadPage(path, err);
        if (!bytes)
            return false;
        pages.push_back(std::move(*bytes));
    }
    return true;
}

// One page's JSON line: what the window would show after it.
void PrintPageLine(std::FILE *out, const std::string &page, int exhaustion, const MapModel &model,
                   int levelShown, const std::string &coordsCaption, const std::string &percentCaption,
                   const std::optional<std::string> &sound)
{
    JsonObject line;
    line.Add("page", page)
        .Add("exhaustion", exhaustion)
        .Add("level", levelShown)
        .Add("x", model.CurX)
        .Add("y", model.CurY)
        .Add("coords", coordsCaption)
        .Add("percent", percentCaption);
    if (sound)
        line.Add("sound", *sound);
    else
        line.AddNull("sound");
    line.Add("exits", ListText(model, NoteList::Exits))
        .Add("transitions", ListText(model, NoteList::Transitions))
        .Add("traps", ListText(model, NoteList::Traps))
        .Add("flags", ListText(model, NoteList::Flags));
    std::fputs((line.Text() + "\n").c_str(), out);
}

// Completes a save a kill cut off and removes dead writers' temporaries, then
// reads the maps; false, with the message on err, when they cannot be read.
bool LoadFolder(const fs::path &dir, MapModel &model, MapFilesState &files, std::FILE *err)
{
    if (const std::string found = PrepareDataFolder(dir).line(); !found.empty())
        std::fprintf(err, "tropinets-scan: %s\n", found.c_str());
    if (const MapResult loaded = LoadMaps(model, files, dir); !loaded.ok()) {
        std::fprintf(err, "tropinets-scan: %s\n", loaded.message().c_str());
        return false;
    }
    return true;
}

// Saves after a backup, as the window does; the tool's exit status.
int SaveScanned(const MapModel &model, const MapFilesState &files, const fs::path &dir,
                const BackupOptions &backup, std::FILE *err)
{
    try {
        const MapSaveOutcome saved = SaveMapsAfterBackup(model, files, dir, backup, backup.hook);
        if (saved.ok())
            return ScanSaved;
        std::fprintf(err, "tropinets-scan: %s\n", saved.result.message().c_str());
        if (saved.replaced.empty())
            return ScanNotSaved;
        if (saved.replaced.size() == AllMapFiles.size())
            return ScanSaved; // all four are new; only flushing the folder failed
        ReportMixedSet(err, dir, saved.replaced);
        return ScanMixedSet;
    } catch (const std::exception &e) {
        std::fprintf(err, "tropinets-scan: %s\n", e.what());
        return ScanNotSaved;
    }
}

// The maps as the tool read them, for the document it scans through; the
// tool saves them itself, after its own backup.
class LoadedMaps : public MapStore
{
public:
    LoadedMaps(fs::path dir, std::unique_ptr<MapModel> loaded)
        : m_dir(std::move(dir)), m_loaded(std::move(loaded))
    {
    }
    const fs::path &dataDir() const override { return m_dir; }
    MapResult Load(MapModel &model) override
    {
        model = *m_loaded;
        return {};
    }
    MapSaveOutcome Save(const MapModel &) override { return {}; }
    std::string wrongSizeMessage() const override { return {}; } // the tool reads the sizes itself

private:
    fs::path m_dir;
    std::unique_ptr<MapModel> m_loaded;
};
} // namespace

int RunScanTool(const std::vector<std::string> &args, const std::filesystem::path &dir, std::FILE *out,
                std::FILE *err, const WriteStepHook &hook)
{
    Options options;
    if (const std::optional<int> code = ParseArguments(args, options, err))
        return *code;
    if (options.help) {
        std::fputs(Usage, out);
        return std::fflush(out) == 0 ? ScanSaved : ScanNotSaved;
    }

    // Every page is read before the maps are touched, so an unreadable page
    // leaves the map files exactly as they were.
    std::vector<std::string> pages;
    if (!ReadPages(options.pages, err, pages))
        return ScanNotSaved;

    // The window that holds the folder's lock would save over what this writes.
    if (const std::optional<pid_t> pid = LiveLockOwner(dir)) {
        std::fprintf(err, "tropinets-scan: папка карт «%s» занята работающей программой (pid %ld)\n",
                     dir.string().c_str(), long(*pid));
        return options.follow ? ScanMixedSet : ScanNotSaved;
    }
    auto model = std::make_unique<MapModel>();
    MapFilesState files;
    if (!LoadFolder(dir, *model, files, err))
        return ScanNotSaved;
    MapDocument document(std::make_unique<LoadedMaps>(dir, std::move(model)));
    const ViewState view(document); // the level the window would show
    (void)document.Load();          // the maps LoadFolder read: nothing to fail
    document.SelectLabyrinth(options.labyrinth - 1);
    const MapModel *const map = &document.model();

    // The window's state right after start-up.
    Scanner scanner;
    std::string coordsCaption;
    std::string percentCaption = PercentCaptionStart;

    for (std::size_t i = 0; i < pages.size(); ++i) {
        scanner.SetPage(pages[i]);
        // One change of the document, joining its walk, as in the window.
        const ScanResult result = scanner.ScanPage(document, options.sounds);
        if (result.coords)
            coordsCaption = *result.coords;
        if (result.moved)
            if (std::optional<std::string> percent =
                    PercentCaption(*map, map->CurLabyrinth, map->PlayerLevel))
                percentCaption = std::move(*percent);

        PrintPageLine(out, options.pages[i], scanner.memory().Exhaustion, *map, view.level(), coordsCaption,
                      percentCaption, result.sound);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "tropinets-scan: не удалось вывести результат: %s\n", ErrorText(errno).c_str());
        return ScanNotSaved;
    }

    // The walk's labyrinth, as the window names it.
    const WalkProposal proposal = document.walk().Propose();
    if (proposal.kind == WalkProposal::One) {
        std::fprintf(err, "Похоже, это «%s» (лабиринт %d, совпало клеток: %d)\n",
                     std::string(LabyrinthName(proposal.labyrinth)).c_str(), proposal.labyrinth,
                     proposal.agreeing);
        if (options.follow) {
            document.FollowWalk(proposal.labyrinth, [](MapEdit &e, const ScanReading &r, int labyrinth) {
                WriteReading(e, r, labyrinth);
            });
        }
    } else if (proposal.kind == WalkProposal::Several) {
        std::fputs("подходят несколько лабиринтов\n", err);
    }

    BackupOptions backup;
    backup.hook = hook;
    return SaveScanned(*map, files, dir, backup, err);
}
