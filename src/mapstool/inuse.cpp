// Whether a running program holds a map folder: its recovery lock names the
// process id of the window that works on the folder.

#include "mapstool/command.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sys/types.h>

std::optional<std::string> FolderInUse(const std::filesystem::path &dir)
{
    std::ifstream lock(dir / "recovery" / "lock");
    long long pid = 0;
    if (!(lock >> pid) || pid <= 0 || pid != static_cast<pid_t>(pid))
        return std::nullopt;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return std::nullopt;
    return "папку «" + dir.string() + "» сейчас использует программа (процесс " + std::to_string(pid) + ")";
}
