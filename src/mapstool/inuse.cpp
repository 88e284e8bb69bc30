// Whether a running program holds a map folder: its recovery lock names the
// process id of the window that works on the folder.

#include "mapstool/command.h"

#include "storage/lock.h"

std::optional<std::string> FolderInUse(const std::filesystem::path &dir)
{
    // The lock also names the process's start time, so a reused pid does not count.
    const std::optional<pid_t> pid = LiveLockOwner(dir);
    if (!pid)
        return std::nullopt;
    return "папку «" + dir.string() + "» сейчас использует программа (процесс " + std::to_string(*pid) + ")";
}
