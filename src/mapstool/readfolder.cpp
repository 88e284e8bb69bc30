// Reading a map folder from a subcommand: nothing there is created or changed,
// and a failure is said on err in the command's words.

#include "mapstool/command.h"

#include "model/errortext.h"
#include "model/mapmodel.h"
#include "storage/mapfiles.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

// Returns the problem as text without the command's name, which callers put in front, or nullopt
// when dir is a folder. Links are followed, so a link to a folder passes.
std::optional<std::string> NotAFolder(const std::string &dir)
{
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    // Tested before ec, because a missing path may set ec as well and would then get the general
    // message.
    if (status.type() == fs::file_type::not_found)
        return "папка «" + dir + "» не существует";
    if (ec)
        return "не удалось открыть папку «" + dir + "»: " + ErrorText(ec.value());
    if (status.type() != fs::file_type::directory)
        return "«" + dir + "» не папка";
    return std::nullopt;
}

bool ReadMapFolder(MapModel &model, const std::string &dir, std::string_view command, std::string_view failed,
                   std::ostream &err)
{
    const std::string prefix = std::string(command) + ": ";
    if (const std::optional<std::string> problem = NotAFolder(dir)) {
        Report(err, prefix + *problem);
        return false;
    }
    std::string note;
    if (const MapResult read = ReadMaps(model, dir, &note); !read.ok()) {
        Report(err, prefix + "файлы карт в папке «" + dir + "» не удалось прочитать" + std::string(failed) +
                        ":\n" + read.message());
        return false;
    }
    if (!note.empty())
        Report(err, prefix + note);
    return true;
}

bool ReadOtherFolder(MapModel &model, const std::string &dir, std::string_view command,
                     std::string_view failed, std::ostream &err)
{
    if (const MapResult read = ReadOtherMaps(model, dir); !read.ok()) {
        Report(err, std::string(command) + ": карты папки «" + dir + "» не удалось прочитать" +
                        std::string(failed) + ":\n" + read.message());
        return false;
    }
    return true;
}
