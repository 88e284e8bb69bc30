#include "storage/filewriter.h"

#include "model/errortext.h"
#include "storage/fd.h"
#include "storage/sha256.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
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

bool AllDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllDigitsText(const std::string &text)
{
    return AllDigits(text);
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
        result.Fail(f.path, "это не имя файла", 0);
        return false;
    }
    if (const int e = ResolveTarget(f.path, f.target); e != 0) {
        result.Fail(f.path, "не удалось пройти по символической ссылке", e);
        return false;
    }
    if (!IsFileName(f.target.filename())) {
        result.Fail(f.path, "символическая ссылка не указывает на файл", 0);
        return false;
    }
    struct stat st {
    };
    if (::stat(f.target.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true; // a new file
        result.Fail(f.path, "не удалось проверить файл", errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        result.Fail(f.path, "не удалось заменить файл", EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        result.Fail(f.path, "это не обычный файл", 0);
        return false;
    }
    // A file the user made read-only stays as it is, as it would when written in place.
    if (::access(f.target.c_str(), W_OK) != 0) {
        result.Fail(f.path, "не удалось записать файл", errno);
        return false;
    }
    f.mode = st.st_mode & 07777;
    f.keepMode = true;
    return true;
}

// A step of a temporary file's writing: `doing` names the one that failed
// (errno says why) and then the file is told and removed; nullptr when none did.
bool Checked(Pending &f, WriteResult &result, const char *doing)
{
    if (!doing)
        return true;
    result.Fail(f.path, doing, errno);
    f.discard();
    return false;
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
        result.Fail(f.path, "не удалось создать рядом временный файл", error);
        return false;
    }
    const char *doing = nullptr;
    if (f.keepMode && ::fchmod(f.fd.get(), f.mode) != 0)
        doing = "не удалось задать права временного файла";
    else if (!WriteAll(f.fd.get(), f.bytes.data(), f.bytes.size()))
        doing = "не удалось записать файл";
    return Checked(f, result, doing);
}

bool FlushTemporary(Pending &f, WriteResult &result)
{
    const char *doing = nullptr;
    if (FlushToDisk(f.fd.get()) != 0)
        doing = "не удалось сбросить файл на диск";
    else if (f.fd.close() != 0)
        doing = "не удалось закрыть файл";
    return Checked(f, result, doing);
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
    case WriteStep::Commit:
        return "записью списка набора";
    case WriteStep::Rename:
        return "заменой файла";
    }
    return "";
}

// --- The set's manifest --------------------------------------------------

constexpr std::string_view ManifestHeader = "tropinets-set 1";

// A path in a manifest line: bytes that would break the line's fields escaped as %XX.
std::string Escape(const std::string &text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size())
            return std::nullopt;
        if (std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr != text.data() + i + 3)
            return std::nullopt;
        out += char(value);
        i += 2;
    }
    return out;
}

// How a path is kept in the manifest: by its name when it lies in the set's
// folder, so that a moved folder still completes, else whole.
std::string ManifestPath(const fs::path &dir, const fs::path &path)
{
    if (path.parent_path() == dir)
        return path.filename().string();
    std::error_code ec;
    const fs::path whole = fs::absolute(path, ec);
    return ec ? path.string() : whole.string();
}

fs::path FromManifest(const fs::path &dir, const std::string &text)
{
    const fs::path p(text);
    return p.is_absolute() ? p : dir / p;
}

std::string DigestOf(std::string_view bytes)
{
    Sha256 sha;
    sha.Add(bytes);
    return HexOf(sha.Finish());
}

struct ManifestEntry {
    std::string name; // the target as the set names it, inside the folder
    fs::path target;  // the file replaced: links followed at the write
    fs::path temp;
    std::uint64_t size = 0;
    std::string digest;
};

struct Manifest {
    pid_t pid = 0;
    unsigned long long start = 0;
    std::vector<ManifestEntry> entries;
};

std::string ManifestText(const fs::path &dir, const std::vector<Pending> &files)
{
    std::string text(ManifestHeader);
    text += "\nwriter " + std::to_string(::getpid()) + " " +
            std::to_string(ProcessStartTime(::getpid()).value_or(0)) + "\n";
    for (const Pending &f : files) {
        text += "file " + std::to_string(f.bytes.size()) + " " + DigestOf(f.bytes) + " " +
                Escape(f.path.filename().string()) + " " + Escape(ManifestPath(dir, f.target)) + " " +
                Escape(ManifestPath(dir, f.temp)) + "\n";
    }
    text += "end\n";
    return text;
}

// A file of at most 64 KiB read whole (/proc files included, which show a size of 0).
bool ReadSmallFile(const fs::path &path, std::string &bytes, int &error)
{
    constexpr std::size_t Limit = 65536;
    Fd fd(OpenRetry(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.ok()) {
        error = errno;
        return false;
    }
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > Limit) {
        error = EINVAL;
        return false;
    }
    bytes.assign(Limit + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    if (done > Limit) {
        error = EFBIG;
        return false;
    }
    bytes.resize(done);
    return true;
}

bool ParseNumber(const std::string &text, unsigned long long &value)
{
    return AllDigitsText(text) &&
           std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

// The writer line alone is enough to tell a manifest still being written by a running program.
std::optional<Manifest> ParseManifest(const fs::path &dir, const std::string &text, bool &writerKnown)
{
    writerKnown = false;
    Manifest m;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != ManifestHeader)
        return std::nullopt;
    {
        if (!std::getline(in, line))
            return std::nullopt;
        std::istringstream words(line);
        std::string word, pid, start, rest;
        unsigned long long p = 0, t = 0;
        if (!(words >> word >> pid >> start) || word != "writer" || (words >> rest) || !ParseNumber(pid, p) ||
            !ParseNumber(start, t) || p == 0 || p > INT_MAX)
            return std::nullopt;
        m.pid = pid_t(p);
        m.start = t;
        writerKnown = true;
    }
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        std::istringstream words(line);
        std::string word, size, digest, name, target, temp, rest;
        unsigned long long n = 0;
        if (!(words >> word >> size >> digest >> name >> target >> temp) || word != "file" ||
            (words >> rest) || !ParseNumber(size, n) || digest.size() != 64)
            return std::nullopt;
        const auto plainName = Unescape(name), targetText = Unescape(target), tempText = Unescape(temp);
        if (!plainName || !targetText || !tempText || !IsFileName(*plainName) ||
            fs::path(*plainName) != fs::path(*plainName).filename())
            return std::nullopt;
        ManifestEntry e{*plainName, FromManifest(dir, *targetText), FromManifest(dir, *tempText), n, digest};
        // Only a temporary of its own target by the manifest's writer is ever renamed or removed.
        const std::string prefix = e.target.string() + ".tmp-" + std::to_string(m.pid) + "-";
        const std::string tempName = e.temp.string();
        if (tempName.compare(0, prefix.size(), prefix) != 0 || !AllDigitsText(tempName.substr(prefix.size())))
            return std::nullopt;
        m.entries.push_back(std::move(e));
    }
    if (!ended || m.entries.empty() || std::getline(in, line))
        return std::nullopt;
    return m;
}

// The size and digest of a file, or nothing when it cannot be read.
std::optional<std::pair<std::uint64_t, std::string>> FileDigest(const fs::path &path)
{
    Fd fd(OpenRetry(path.c_str(), O_RDONLY | O_NONBLOCK));
    if (!fd.ok())
        return std::nullopt;
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Sha256 sha;
    std::uint64_t size = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        sha.Add(buffer.data(), std::size_t(n));
        size += std::uint64_t(n);
    }
    return std::pair(size, HexOf(sha.Finish()));
}

bool Holds(const fs::path &path, const ManifestEntry &e)
{
    const auto found = FileDigest(path);
    return found && found->first == e.size && found->second == e.digest;
}

bool WriterRuns(const Manifest &m)
{
    const std::optional<unsigned long long> start = ProcessStartTime(m.pid);
    return start && *start == m.start;
}

// Writes and flushes the manifest, then flushes its folder, so that it is on
// disk before the first rename; 0 or errno.
int WriteManifest(const fs::path &path, const std::string &text)
{
    Fd fd(OpenRetry(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644));
    if (!fd.ok())
        return errno;
    if (!WriteAll(fd.get(), text.data(), text.size()) || ::fsync(fd.get()) != 0 || fd.close() != 0)
        return errno != 0 ? errno : EIO;
    return SyncDirectory(path.parent_path());
}

WriteResult WriteAllOf(std::vector<Pending> &files, const WriteStepHook &hook, const fs::path &dir = {},
                       std::string_view manifest = {})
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
        result.Fail(f.path, std::string("прервано перед ") + StepName(step), 0);
        for (Pending &each : files)
            each.fd.reset(-1);
        return true;
    };

    // Before the first rename, a write that cannot end before the stop deadline is given up whole.
    const auto outOfTime = [&](int flushesLeft, const Pending &f) {
        if (!WriteWouldPassDeadline(flushesLeft))
            return false;
        result.Fail(f.path, "не хватило времени до выхода", 0);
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

    const fs::path manifestPath = manifest.empty() ? fs::path() : dir / fs::path(manifest);
    if (!manifest.empty()) {
        if (!hook || hook(WriteStep::Commit, manifestPath)) {
            if (const int e = WriteManifest(manifestPath, ManifestText(dir, files)); e != 0) {
                result.Fail(manifestPath, "не удалось записать список набора", e);
                ::unlink(manifestPath.c_str());
                for (Pending &f : files)
                    f.discard();
                return result;
            }
        } else {
            result.interrupted = true;
            result.Fail(manifestPath, std::string("прервано перед ") + StepName(WriteStep::Commit), 0);
            return result;
        }
    }

    std::vector<fs::path> folders;
    for (Pending &f : files) {
        if (stopped(WriteStep::Rename, f))
            return result;
        if (::rename(f.temp.c_str(), f.target.c_str()) != 0) {
            result.Fail(f.path, "не удалось заменить файл", errno);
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
            result.Fail(folder.empty() ? fs::path(".") : folder,
                        "файлы записаны, но папку не удалось сбросить на диск", e);
    }
    // Once the renames are on disk the set needs no completing; a manifest left by a
    // failed removal only leads the next writer to find every target done.
    if (!manifest.empty() && ::unlink(manifestPath.c_str()) == 0)
        SyncDirectory(dir);
    return result;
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
                         const WriteStepHook &hook, std::string_view manifest)
{
    WriteResult result;
    std::vector<Pending> pending(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path name(files[i].name);
        pending[i].path = dir / name;
        pending[i].bytes = files[i].bytes;
        if (name != name.filename() || !IsFileName(name) || files[i].name.find('\0') != std::string::npos)
            result.Fail(pending[i].path, "это не простое имя файла", 0);
    }
    if (!manifest.empty() && !IsFileName(fs::path(manifest)))
        result.Fail(dir / fs::path(manifest), "это не простое имя файла", 0);
    if (!result.ok())
        return result;
    return WriteAllOf(pending, hook, dir, manifest);
}

int RemoveStaleTemporaries(const std::filesystem::path &dir, bool folders)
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
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && folders) {
            std::error_code ec;
            if (fs::remove_all(fs::path(name) / entry->d_name, ec) > 0)
                ++removed;
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

std::string TemporaryName(const std::string &name, int n)
{
    return name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n);
}

std::optional<unsigned long long> ProcessStartTime(pid_t pid)
{
    std::string stat;
    int error = 0;
    if (pid <= 0 || !ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", stat, error))
        return std::nullopt;
    // "pid (name) state ppid ..." where the name may hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string state, field;
    if (!(fields >> state) || state == "Z" || state == "X")
        return std::nullopt;
    // The start time is field 22; the state was field 3.
    for (int i = 4; i < 22; ++i)
        if (!(fields >> field))
            return std::nullopt;
    unsigned long long start = 0;
    if (!(fields >> field) || !ParseNumber(field, start))
        return std::nullopt;
    return start;
}

InterruptedSet CompleteInterruptedSet(const std::filesystem::path &dir, std::string_view manifest)
{
    InterruptedSet found;
    const fs::path path = dir / fs::path(manifest);
    const std::string where = "«" + dir.string() + "»";
    std::string text;
    int error = 0;
    if (!ReadSmallFile(path, text, error)) {
        if (error == ENOENT)
            return found;
        found.outcome = InterruptedSet::Outcome::Damaged;
        found.message = "Прерванная запись карт в " + where + ": список набора «" + std::string(manifest) +
                        "» не удалось прочитать (" + ErrorText(error) + "), файлы не тронуты";
        return found;
    }
    bool writerKnown = false;
    std::optional<Manifest> m = ParseManifest(dir, text, writerKnown);
    if (!m) {
        // Cut short while it was written: no rename had started. Unless its writer still writes it.
        Manifest writer;
        if (writerKnown) {
            std::istringstream in(text);
            std::string line, word;
            std::getline(in, line);
            std::getline(in, line);
            std::istringstream(line) >> word >> writer.pid >> writer.start;
            if (WriterRuns(writer)) {
                found.outcome = InterruptedSet::Outcome::Running;
                return found;
            }
        }
        ::unlink(path.c_str());
        SyncDirectory(dir);
        found.outcome = InterruptedSet::Outcome::Damaged;
        found.message = "Прерванная запись карт в " + where +
                        ": список набора повреждён и удалён, файлы остались прежними";
        return found;
    }
    if (WriterRuns(*m)) {
        found.outcome = InterruptedSet::Outcome::Running;
        return found;
    }

    std::size_t done = 0;
    std::vector<const ManifestEntry *> remaining;
    bool whole = true;
    for (const ManifestEntry &e : m->entries) {
        fs::path now;
        // A target whose link now leads elsewhere is not this set's any more.
        const bool same = ResolveTarget(dir / e.name, now) == 0 && now == e.target;
        if (same && Holds(e.target, e)) {
            ++done;
            continue;
        }
        remaining.push_back(&e);
        whole = whole && same && Holds(e.temp, e);
    }

    std::vector<std::string> failed;
    if (whole) {
        std::vector<fs::path> folders;
        for (const ManifestEntry *e : remaining) {
            if (::rename(e->temp.c_str(), e->target.c_str()) != 0) {
                failed.push_back(e->name + ": " + ErrorText(errno));
                continue;
            }
            if (std::find(folders.begin(), folders.end(), e->target.parent_path()) == folders.end())
                folders.push_back(e->target.parent_path());
        }
        for (const fs::path &folder : folders)
            SyncDirectory(folder);
    } else if (done == 0) {
        for (const ManifestEntry &e : m->entries)
            ::unlink(e.temp.c_str());
    }
    if (!failed.empty()) {
        // The manifest stays, so that the next writer tries again.
        found.outcome = InterruptedSet::Outcome::Mixed;
        std::string names;
        for (const std::string &f : failed)
            names += (names.empty() ? "" : "; ") + f;
        found.message = "Прерванную запись карт в " + where + " не удалось завершить: " + names;
        return found;
    }
    ::unlink(path.c_str());
    SyncDirectory(dir);
    const std::string count = std::to_string(m->entries.size());
    if (whole) {
        found.outcome = InterruptedSet::Outcome::Completed;
        found.message = "Прерванная запись карт в " + where + " завершена: заменено файлов " +
                        std::to_string(remaining.size()) + " из " + count;
    } else if (done == 0) {
        found.outcome = InterruptedSet::Outcome::RolledBack;
        found.message = "Прерванная запись карт в " + where +
                        " отменена: временные файлы неполные, файлы карт остались прежними";
    } else {
        found.outcome = InterruptedSet::Outcome::Mixed;
        std::string names;
        for (const ManifestEntry *e : remaining)
            names += (names.empty() ? "" : ", ") + e->name;
        found.message = "Прерванную запись карт в " + where + " не удалось завершить: новых файлов " +
                        std::to_string(done) + " из " + count + ", прежними остались " + names;
    }
    return found;
}

std::vector<std::filesystem::path> SetFilesToRead(const std::filesystem::path &dir,
                                                  const std::vector<std::string> &names,
                                                  std::string_view manifest, std::string &note)
{
    note.clear();
    std::vector<fs::path> paths;
    for (const std::string &name : names)
        paths.push_back(dir / name);
    std::string text;
    int error = 0;
    if (!ReadSmallFile(dir / fs::path(manifest), text, error))
        return paths;
    bool writerKnown = false;
    const std::optional<Manifest> m = ParseManifest(dir, text, writerKnown);
    if (!m) {
        note = "В папке «" + dir.string() + "» неполный список набора «" + std::string(manifest) +
               "» прерванной записи: прочитаны файлы как есть";
        return paths;
    }
    std::size_t fromTemporaries = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (const ManifestEntry &e : m->entries) {
            if (e.name != names[i] || Holds(e.target, e) || !Holds(e.temp, e))
                continue;
            paths[i] = e.temp;
            ++fromTemporaries;
        }
    }
    note = "В папке «" + dir.string() +
           "» запись карт была прервана: прочитан новый набор (из временных файлов: " +
           std::to_string(fromTemporaries) + "), в папке ничего не изменено";
    return paths;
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
