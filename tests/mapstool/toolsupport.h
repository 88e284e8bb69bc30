#pragma once
// What the tests of tropinets-maps share: the tool run in-process, and the
// whole content of a folder, to show that a command left it as it was.

#include "mapstool/mapstool.h"
#include "support/files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace toolsupport
{
namespace fs = std::filesystem;

struct Result {
    int code;
    std::string out;
    std::string err;
};

// Runs the tool on `args` with the commands it has built in, and `extra` ones.
inline Result RunTool(const std::vector<std::string> &args, std::span<const Command *const> extra = {})
{
    std::ostringstream out, err;
    const int code = RunMapsTool(args, out, err, extra);
    return {code, out.str(), err.str()};
}

// Every entry under dir: a file's bytes, "<folder>", "<link to …>" or "<other>".
inline std::map<std::string, std::string> Snapshot(const fs::path &dir)
{
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_symlink())
            entries[name] = "<link to " + fs::read_symlink(e.path()).string() + ">";
        else if (e.is_regular_file())
            entries[name] = ReadBytes(e.path());
        else
            entries[name] = e.is_directory() ? "<folder>" : "<other>";
    }
    return entries;
}

} // namespace toolsupport
