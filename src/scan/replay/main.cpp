// tropinets-scan: runs the page scanner on saved pages of the labyrinth frame
// and updates the map files of the current directory, as the window would.
//
//   tropinets-scan [--labyrinth N] [--sounds] PAGE...
//
// Each PAGE holds the frame's markup in Windows-1251. One JSON line per page
// tells what the window would show after that page's scan. The map files are
// backed up into backups/ before they are overwritten, as the window does.
// Exit codes: 0 done and the maps saved; 1 a page, a map file, the backup or
// the output failed (the maps are not saved); 2 bad arguments (nothing is
// read or written).

#include "model/backup.h"
#include "model/cp1251.h"
#include "model/mapfiles.h"
#include "model/notes.h"
#include "model/selection.h"
#include "scan/recordingsound.h"
#include "scan/replay/json.h"
#include "scan/scanner.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr const char *Usage = "usage: tropinets-scan [--labyrinth N] [--sounds] PAGE...\n"
                              "  --labyrinth N  the labyrinth the pages belong to, 1..20 (default 1)\n"
                              "  --sounds       as with \"Проигрывать звуки\" ticked\n";

struct Options {
    int labyrinth = 1;
    bool sounds = false;
    std::vector<std::string> pages;
};

int BadArguments(const std::string &message)
{
    std::fprintf(stderr, "tropinets-scan: %s\n%s", message.c_str(), Usage);
    return 2;
}

// A labyrinth number: plain decimal digits only, 1..20.
std::optional<int> ParseLabyrinth(std::string_view text)
{
    int value = 0;
    const char *end = text.data() + text.size();
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 1 || value > LabyrinthCount)
        return std::nullopt;
    return value;
}

// Parses the command line; returns an exit code when the run cannot start.
std::optional<int> ParseArguments(int argc, char **argv, Options &options)
{
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            options.pages.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--sounds") {
            options.sounds = true;
        } else if (arg == "--labyrinth") {
            if (i + 1 >= argc)
                return BadArguments("--labyrinth needs a number from 1 to 20");
            const std::optional<int> n = ParseLabyrinth(argv[++i]);
            if (!n)
                return BadArguments(std::string("labyrinth must be a number from 1 to 20, not '") + argv[i] +
                                    "'");
            options.labyrinth = *n;
        } else {
            return BadArguments("unknown option '" + arg + "'");
        }
    }
    if (options.pages.empty())
        return BadArguments("no page given");
    return std::nullopt;
}

// The whole file, or nullopt with a message on stderr.
std::optional<std::string> ReadPage(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "tropinets-scan: cannot read page '%s': %s\n", path.c_str(),
                     std::strerror(errno));
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "tropinets-scan: cannot read page '%s': %s\n", path.c_str(),
                     std::strerror(error));
        return std::nullopt;
    }
    return bytes;
}

std::string ListText(const MapModel &model, NoteList list)
{
    return Cp1251ToUtf8(DisplayText(model, list, model.CurLabyrinth));
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (const std::optional<int> code = ParseArguments(argc, argv, options))
        return *code;

    // Every page is read before the maps are touched, so an unreadable page
    // leaves the map files exactly as they were.
    std::vector<std::string> pages;
    for (const std::string &path : options.pages) {
        std::optional<std::string> bytes = ReadPage(path);
        if (!bytes)
            return 1;
        pages.push_back(std::move(*bytes));
    }

    auto model = std::make_unique<MapModel>();
    MapFilesState files;
    try {
        LoadMaps(*model, files, ".");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tropinets-scan: %s\n", e.what());
        return 1;
    }
    SelectLabyrinth(*model, options.labyrinth - 1);

    // The window's state right after start-up.
    Scanner scanner;
    RecordingSound sound;
    std::string coordsCaption;
    std::string percentCaption = PercentCaptionStart;

    for (std::size_t i = 0; i < pages.size(); ++i) {
        scanner.SetPage(pages[i]);
        const ScanResult result = scanner.ScanPage(*model, options.sounds, sound);
        if (result.coords)
            coordsCaption = *result.coords;
        if (result.percent)
            percentCaption = *result.percent;

        JsonObject line;
        line.Add("page", options.pages[i])
            .Add("exhaustion", scanner.Exhaustion)
            .Add("level", model->CurLevel)
            .Add("x", model->CurX)
            .Add("y", model->CurY)
            .Add("coords", coordsCaption)
            .Add("percent", percentCaption);
        if (result.sound)
            line.Add("sound", *result.sound);
        else
            line.AddNull("sound");
        line.Add("exits", ListText(*model, NoteList::Exits))
            .Add("transitions", ListText(*model, NoteList::Transitions))
            .Add("traps", ListText(*model, NoteList::Traps))
            .Add("flags", ListText(*model, NoteList::Flags));
        std::fputs((line.Text() + "\n").c_str(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tropinets-scan: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }

    try {
        SaveMapsAfterBackup(*model, files, ".");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tropinets-scan: %s\n", e.what());
        return 1;
    }
    return 0;
}
