#include "filewriter.h"

#include "errortext.h"
#include "fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <system_error>
#include <time.h>

namespace
{

namespace fs = std::filesystem;

// The kernel's own limit on links followed in one lookup.
constexpr int MaxLinkHops = 40;
// Temporaries of one target tried before giving up ("<name>.tmp-<pid>-0" onwards).
constexpr int MaxTemporaryAttempts = 1000;

// The write deadline's state; times are CLOCK_MONOTONIC nanoseconds, 0 for none.
using Nanos = std::int64_t;
std::atomic<Nanos> g_deadline{0};
std::atomic<Nanos> g_armedAt{0};
std::atomic<Nanos> g_budget{0};
std::atomic<Nanos> g_longestFlush{0};
std::atomic<Nanos> g_flushDelay{0};
std::atomic<int> g_flushing{0};
static_assert(std::atomic<Nanos>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "armed from a signal handler");

Nanos Now() noexcept
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return Nanos(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void SleepUntil(Nanos when)
{
    const timespec t{time_t(when / 1000000000), long(when % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// fsync, timed for the deadline's estimates; returns 0 or -1 with errno set.
int FlushToDisk(int fd)
{
    ++g_flushing;
    const Nanos start = Now();
    const int rc = ::fsync(fd);
    const int error = errno;
    if (const Nanos delay = g_flushDelay.load(); delay > 0)
        SleepUntil(Now() + delay);
    const Nanos end = Now();
    Nanos longest = g_longestFlush.load();
    while (end - start > longest && !g_longestFlush.compare_exchange_weak(longest, end - start)) {
    }
    // Armed while this flush was under way: the budget counts from its end.
    const Nanos armedAt = g_armedAt.load();
    if (g_deadline.load() != 0 && armedAt > start && armedAt <= end) {
        const Nanos moved = end + g_budget.load();
        Nanos deadline = g_deadline.load();
        while (moved > deadline && !g_deadline.compare_exchange_weak(deadline, moved)) {
        }
    }
    --g_flushing;
    errno = error;
    return rc;
}

void Fail(WriteResult &result, const fs::path &path, std::string doing, int error)
{
    if (!result.error.empty())
        result.error += "\n";
    result.error += '"';
    result.error += path.string();
    result.error += "\": ";
    result.error += doing;
    if (error != 0) {
        result.error += ": ";
        result.error += ErrorText(error);
    }
    result.failures.push_back({path, std::move(doing), error});
}

// A name that stands for a file inside its folder, not the folder itself.
bool IsFileName(const fs::path &name)
{
    const std::string text = name.string();
    return !text.empty() && text != "." && text != "..";
}

// One file on its way: checked, then its temporary written and flushed, then renamed.
struct Pending {
    fs::path path; // as the caller named it
    std::string_view bytes;
    fs::path target; // the file replaced: symbolic links followed
    mode_t mode = 0; // the target's permission bits, when it exists
    bool keepMode = false;
    std::string temp; // the temporary beside the target, once made
    Fd fd;

    // Closes and removes the temporary: the target is left as it was.
    void discard()
    {
        fd.reset(-1);
        if (!temp.empty())
            ::unlink(temp.c_str());
        temp.clear();
    }
};

// Follows symbolic links to the file a write replaces. A relative link is read
// from the link's folder; a dangling one gives the path it names, which the
// write then creates.
int ResolveTarget(const fs::path &path, fs::path &target)
{
    target = path;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st {
        };
        if (::lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        std::error_code ec;
        const fs::path link = fs::read_symlink(target, ec);
        if (ec)
            return ec.value();
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return ELOOP;
}

// Checks that the file may be replaced and notes its permission bits.
bool Examine(Pending &f, WriteResult &result)
{
    if (!IsFileName(f.path.filename())) {
        Fail(result, f.path, "это не имя файла", 0);
        return false;
    }
    if (const int e = ResolveTarget(f.path, f.target); e != 0) {
        Fail(result, f.path, "не удалось пройти по символической ссылке", e);
        return false;
    }
    if (!IsFileName(f.target.filename())) {
        Fail(result, f.path, "символическая ссылка не указывает на файл", 0);
        return false;
    }
    struct stat st {
    };
    if (::stat(f.target.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true; // a new file
        Fail(result, f.path, "не удалось проверить файл", errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        Fail(result, f.path, "не удалось заменить файл", EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(result, f.path, "это не обычный файл", 0);
        return false;
    }
    // A file the user made read-only stays as it is, as it would when written in place.
    if (::access(f.target.c_str(), W_OK) != 0) {
        Fail(result, f.path, "не удалось записать файл", errno);
        return false;
    }
    f.mode = st.st_mode & 07777;
    f.keepMode = true;
    return true;
}

// Writes all `size` bytes or fails with errno set.
bool WriteAll(int fd, const char *from, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, from + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// Makes the temporary beside the target and writes the bytes into it.
bool WriteTemporary(Pending &f, WriteResult &result)
{
    const std::string prefix = f.target.string() + ".tmp-" + std::to_string(::getpid()) + "-";
    // A file that keeps its bits is created private first: it may hold what others may not read.
    const mode_t createMode = f.keepMode ? 0600 : 0666;
    int error = EEXIST;
    for (int n = 0; n < MaxTemporaryAttempts && error == EEXIST; ++n) {
        const std::string name = prefix + std::to_string(n);
        f.fd.reset(OpenRetry(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, createMode));
        if (f.fd.ok())
            f.temp = name;
        error = f.fd.ok() ? 0 : errno;
    }
    if (!f.fd.ok()) {
        Fail(result, f.path, "не удалось создать рядом временный файл", error);
        return false;
    }
    const char *doing = nullptr;
    if (f.keepMode && ::fchmod(f.fd.get(), f.mode) != 0)
        doing = "не удалось задать права временного файла";
    else if (!WriteAll(f.fd.get(), f.bytes.data(), f.bytes.size()))
        doing = "не удалось записать файл";
    if (doing) {
        Fail(result, f.path, doing, errno);
        f.discard();
        return false;
    }
    return true;
}

bool FlushTemporary(Pending &f, WriteResult &result)
{
    const char *doing = nullptr;
    if (FlushToDisk(f.fd.get()) != 0)
        doing = "не удалось сбросить файл на диск";
    else if (f.fd.close() != 0)
        doing = "не удалось закрыть файл";
    if (doing) {
        Fail(result, f.path, doing, errno);
        f.discard();
        return false;
    }
    return true;
}

// Flushes a folder so that a rename inside it is on disk; returns 0 or errno.
int SyncDirectory(const fs::path &dir)
{
    const std::string name = dir.empty() ? std::string(".") : dir.string();
    Fd fd(OpenRetry(name.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd.ok())
        return errno;
    if (FlushToDisk(fd.get()) != 0)
        return errno;
    return fd.close() == 0 ? 0 : errno;
}

const char *StepName(WriteStep step)
{
    switch (step) {
    case WriteStep::Write:
        return "записью";
    case WriteStep::Flush:
        return "сбросом на диск";
    case WriteStep::Rename:
        return "заменой файла";
    }
    return "";
}

WriteResult WriteAllOf(std::vector<Pending> &files, const WriteStepHook &hook)
{
    WriteResult result;
    bool refused = false;
    for (Pending &f : files)
        refused |= !Examine(f, result);
    if (refused)
        return result;

    // True when the hook stops the write before `step`: everything stays as it is now.
    const auto stopped = [&](WriteStep step, const Pending &f) {
        if (!hook || hook(step, f.path))
            return false;
        result.interrupted = true;
        Fail(result, f.path, std::string("прервано перед ") + StepName(step), 0);
        for (Pending &each : files)
            each.fd.reset(-1);
        return true;
    };

    // Before the first rename, a write that cannot end before the stop deadline is given up whole.
    const auto outOfTime = [&](int flushesLeft, const Pending &f) {
        if (!WriteWouldPassDeadline(flushesLeft))
            return false;
        Fail(result, f.path, "не хватило времени до выхода", 0);
        for (Pending &each : files)
            each.discard();
        return true;
    };

    // Every temporary is tried, so that one message names every file that cannot be written.
    bool failed = false;
    int flushesLeft = int(files.size()) + 1; // each file, then the folder
    for (Pending &f : files) {
        if (outOfTime(flushesLeft--, f))
            return result;
        if (stopped(WriteStep::Write, f))
            return result;
        if (!WriteTemporary(f, result)) {
            failed = true;
            continue;
        }
        if (stopped(WriteStep::Flush, f))
            return result;
        failed |= !FlushTemporary(f, result);
    }
    if (failed) {
        for (Pending &f : files)
            f.discard();
        return result;
    }

    if (!files.empty() && outOfTime(1, files.front()))
        return result;
    std::vector<fs::path> folders;
    for (Pending &f : files) {
        if (stopped(WriteStep::Rename, f))
            return result;
        if (::rename(f.temp.c_str(), f.target.c_str()) != 0) {
            Fail(result, f.path, "не удалось заменить файл", errno);
            f.discard();
            continue;
        }
        f.temp.clear();
        result.replaced.push_back(f.path);
        const fs::path folder = f.target.parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    for (const fs::path &folder : folders) {
        if (const int e = SyncDirectory(folder); e != 0)
            Fail(result, folder.empty() ? fs::path(".") : folder,
                 "файлы записаны, но папку не удалось сбросить на диск", e);
    }
    return result;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's pid in a name "<name>.tmp-<pid>-<n>", or 0 when the name is not one.
pid_t TemporaryWriter(std::string_view name)
{
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || !AllDigits(name.substr(dash + 1)))
        return 0;
    constexpr std::string_view marker = ".tmp-";
    const std::string_view head = name.substr(0, dash);
    const std::size_t at = head.rfind(marker);
    if (at == std::string_view::npos || at == 0)
        return 0;
    const std::string_view digits = head.substr(at + marker.size());
    long long pid = 0;
    if (!AllDigits(digits) ||
        std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc())
        return 0;
    // kill() reads 0 as the caller's process group: such a name is no writer's.
    return pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

} // namespace

WriteResult WriteFile(const std::filesystem::path &path, std::string_view bytes, const WriteStepHook &hook)
{
    std::vector<Pending> files(1);
    files[0].path = path;
    files[0].bytes = bytes;
    return WriteAllOf(files, hook);
}

WriteResult WriteFileSet(const std::filesystem::path &dir, const std::vector<FileContent> &files,
                         const WriteStepHook &hook)
{
    WriteResult result;
    std::vector<Pending> pending(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path name(files[i].name);
        pending[i].path = dir / name;
        pending[i].bytes = files[i].bytes;
        if (name != name.filename() || !IsFileName(name) || files[i].name.find('\0') != std::string::npos)
            Fail(result, pending[i].path, "это не простое имя файла", 0);
    }
    if (!result.ok())
        return result;
    return WriteAllOf(pending, hook);
}

int RemoveStaleTemporaries(const std::filesystem::path &dir)
{
    const std::string name = dir.empty() ? std::string(".") : dir.string();
    Fd fd(OpenRetry(name.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd.ok())
        return 0;
    DIR *listing = ::fdopendir(fd.get());
    if (!listing)
        return 0;
    const int dirFd = fd.release(); // closed with the listing
    int removed = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const pid_t pid = TemporaryWriter(entry->d_name);
        if (pid == 0 || pid == ::getpid())
            continue;
        // Only a writer that is surely gone: EPERM means the process runs under another user.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {
        };
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

void ArmWriteDeadline(std::chrono::milliseconds budget) noexcept
{
    const Nanos now = Now();
    Nanos none = 0;
    if (g_deadline.load() != 0)
        return;
    g_budget.store(Nanos(budget.count()) * 1000000);
    g_armedAt.store(now);
    g_deadline.compare_exchange_strong(none, now + g_budget.load());
}

bool WriteWouldPassDeadline(int flushes)
{
    const Nanos deadline = g_deadline.load();
    return deadline != 0 && Now() + Nanos(flushes) * g_longestFlush.load() > deadline;
}

std::chrono::milliseconds TimeLeftBeforeDeadline()
{
    const Nanos deadline = g_deadline.load();
    if (deadline == 0)
        return std::chrono::milliseconds::max();
    return std::chrono::milliseconds(std::max<Nanos>(0, deadline - Now()) / 1000000);
}

bool FlushUnderWay() noexcept
{
    return g_flushing.load() > 0;
}

void SetFlushDelay(std::chrono::milliseconds delay)
{
    g_flushDelay.store(Nanos(delay.count()) * 1000000);
}
