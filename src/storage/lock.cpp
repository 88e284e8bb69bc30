#include "storage/lock.h"

#include "storage/fd.h"
#include "storage/fileio.h"
#include "storage/filewriter.h"
#include "storage/recovery.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The file name of a process's program, " (deleted)" taken off (an update
// replaced it while it runs); empty when it cannot be read.
std::string ProgramName(const std::string &pid)
{
    std::error_code ec;
    std::string name = fs::read_symlink("/proc/" + pid + "/exe", ec).filename().string();
    if (ec)
        return {};
    constexpr std::string_view deleted = " (deleted)";
    if (name.ends_with(deleted))
        name.resize(name.size() - deleted.size());
    return name;
}

// Only our programs write a data folder; another copy of the program this
// process runs counts too.
bool OneOfOurs(pid_t pid)
{
    const std::string name = ProgramName(std::to_string(pid));
    return !name.empty() && (name == "tropinets" || name == "tropinets-maps" || name == "tropinets-scan" ||
                             name == ProgramName("self"));
}

// The folder a lock was made in, by device and inode: a lock copied with the
// folder belongs to the folder it came from, not to the copy.
struct FolderId {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FolderId &) const = default;
};

std::optional<FolderId> IdOf(const fs::path &dataDir)
{
    struct stat st {
    };
    if (::stat(dataDir.c_str(), &st) != 0)
        return std::nullopt;
    return FolderId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// "<pid> <start time> <device> <inode>"; the folder's part is left out when
// it cannot be found.
std::string LockText(const fs::path &dataDir)
{
    const pid_t me = ::getpid();
    std::string text = std::to_string(me) + " " + std::to_string(ProcessStartTime(me).value_or(0));
    if (const std::optional<FolderId> id = IdOf(dataDir))
        text += " " + std::to_string(id->device) + " " + std::to_string(id->inode);
    return text + "\n";
}

struct LockLine {
    ProcessStamp writer;
    std::optional<FolderId> folder; // none in a lock of the older "<pid> <start time>" form
};

// What a lock's text says. A lock without its start time names no one for sure.
std::optional<LockLine> ParseLock(std::string_view text)
{
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    std::vector<std::string> words;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        words.emplace_back(text.substr(at, space - at));
        at = space + 1;
    }
    unsigned long long pid = 0, start = 0, device = 0, inode = 0;
    if ((words.size() != 2 && words.size() != 4) || !ParseNumber(words[0], pid) || pid == 0 ||
        pid > INT_MAX || !ParseNumber(words[1], start) || start == 0)
        return std::nullopt;
    LockLine line{{pid_t(pid), start}, std::nullopt};
    if (words.size() == 4) {
        if (!ParseNumber(words[2], device) || !ParseNumber(words[3], inode))
            return std::nullopt;
        line.folder = FolderId{device, inode};
    }
    return line;
}

std::optional<ProcessStamp> LockStamp(std::string_view text)
{
    const std::optional<LockLine> line = ParseLock(text);
    return line ? std::optional(line->writer) : std::nullopt;
}

// The pid a lock's text names when that process is still running and the
// lock was made in `dataDir`: it exists, is no zombie, started when the lock
// says and runs one of our programs; nothing for a stale lock, or for one
// copied here with the folder.
std::optional<pid_t> LiveOwner(std::string_view text, const fs::path &dataDir)
{
    const std::optional<LockLine> line = ParseLock(text);
    if (!line)
        return std::nullopt;
    if (line->folder && IdOf(dataDir) != line->folder)
        return std::nullopt;
    const ProcessStamp stamp = line->writer;
    if (::kill(stamp.pid, 0) != 0 && errno != EPERM)
        return std::nullopt;
    // Nothing for a process gone meanwhile or ended and not yet reaped; another
    // start time for a pid given to another process since.
    if (ProcessStartTime(stamp.pid) != stamp.start)
        return std::nullopt;
    if (!OneOfOurs(stamp.pid))
        return std::nullopt;
    return stamp.pid;
}

} // namespace

FolderLock::FolderLock(FolderLock &&other) noexcept
    : m_path(std::move(other.m_path)), m_replaced(std::move(other.m_replaced))
{
    other.m_path.clear();
    other.m_replaced.reset();
}

FolderLock &FolderLock::operator=(FolderLock &&other) noexcept
{
    if (this != &other) {
        Release();
        m_path = std::move(other.m_path);
        m_replaced = std::move(other.m_replaced);
        other.m_path.clear();
        other.m_replaced.reset();
    }
    return *this;
}

void FolderLock::Release()
{
    if (m_path.empty())
        return;
    ::unlink(m_path.c_str());
    m_path.clear();
}

FolderLock::Result FolderLock::Acquire(const fs::path &dataDir)
{
    Result result;
    const fs::path folder = dataDir / RecoveryFolderName;
    if (OpResult problem = RecoveryFolderProblem(dataDir); !problem.ok()) {
        result.error = std::move(problem);
        return result;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        result.error.Fail(folder, "", ec.value());
        return result;
    }
    const fs::path lock = folder / "lock";
    // The lock is written whole under a name of its own and then linked to
    // "lock": link() fails when a lock is there, so two programs never both win.
    const fs::path mine = folder / ("lock-" + std::to_string(::getpid()));
    const WriteResult written = WriteFile(mine, LockText(dataDir));
    if (!written.ok()) {
        result.error = written;
        return result;
    }
    // Taking over the lock of a program that is gone is read, unlink, link:
    // one program at a time, or two could each unlink the other's new lock.
    const Fd guard(OpenRetry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (guard.ok() && ::flock(guard.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    std::optional<ProcessStamp> replaced;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::link(mine.c_str(), lock.c_str()) == 0) {
            ::unlink(mine.c_str());
            result.lock.m_path = lock;
            result.lock.m_replaced = replaced;
            return result;
        }
        if (errno != EEXIST) {
            result.error.Fail(lock, "", errno);
            break;
        }
        std::string text;
        int error = 0;
        if (ReadSmallFile(lock, text, error)) {
            if (const std::optional<pid_t> owner = LiveOwner(text, dataDir)) {
                result.owner = *owner;
                break;
            }
            replaced = LockStamp(text);
        }
        ::unlink(lock.c_str()); // left by a program that is gone
    }
    ::unlink(mine.c_str());
    if (!result.owner && result.error.ok())
        result.error.Fail(lock, "не удалось занять");
    return result;
}

std::optional<pid_t> LiveLockOwner(const fs::path &dataDir)
{
    std::string text;
    int error = 0;
    return ReadSmallFile(dataDir / RecoveryFolderName / "lock", text, error) ? LiveOwner(text, dataDir)
                                                                             : std::nullopt;
}

std::optional<ProcessStamp> LockWriter(const fs::path &dataDir)
{
    std::string text;
    int error = 0;
    return ReadSmallFile(dataDir / RecoveryFolderName / "lock", text, error) ? LockStamp(text) : std::nullopt;
}
