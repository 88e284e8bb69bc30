#include "storage/fileio.h"

#include "storage/fd.h"
#include "storage/writedeadline.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// The kernel's own limit on links followed in one lookup.
constexpr int MaxLinkHops = 40;
} // namespace

bool AllDigits(std::string_view text)
{
    // all_of is true for an empty range, so emptiness is tested apart.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ParseNumber(const std::string &text, unsigned long long &value)
{
    // from_chars alone would accept "12a" as 12. A number too large for the type also gives false.
    return AllDigits(text) &&
           std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

bool IsFileName(const fs::path &name)
{
    const std::string text = name.string();
    return !text.empty() && text != "." && text != "..";
}

// Follows symbolic links to the file a write replaces. A relative link is read
// from the link's folder; a dangling one gives the path it names, which the
int ResolveTarget(const fs::path &path, fs::path &target)
{
    target = path;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st {
        };
        // A path that does not exist ends the walk as a success, with target holding the last name
        // reached.
        if (::lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        std::error_code ec;
        const fs::path link = fs::read_symlink(target, ec);
        if (ec)
            return ec.value();
        // A link "a/map" that holds "b" leads to "a/b".
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    // Links that form a circle end up here instead of looping forever.
    return ELOOP;
}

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
        // A write of 0 bytes sets no errno and would repeat endlessly, so it is turned into an
        // error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

int SyncDirectory(const fs::path &dir)
{
    const std::string name = dir.empty() ? std::string(".") : dir.string();
    Fd fd(OpenRetry(name.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd.ok())
        return errno;
    if (FlushToDisk(fd.get()) != 0)
        return errno;
    // Closed by hand because the destructor would drop the error.
    return fd.close() == 0 ? 0 : errno;
}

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
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        return false;
    }
    if (std::uint64_t(st.st_size) > Limit) {
        error = EFBIG;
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

std::optional<unsigned long long> ProcessStartTime(pid_t pid)
{
    std::string stat;
    int error = 0;
    if (pid <= 0 || !ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", stat, error))
        return std::nullopt;
    // "pid (name) state ppid ..." where the name may hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    // The search runs from the end, so a ")" inside the name does not cut it short.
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
    // The loop dropped fields 4 to 21, so the next one read is field 22.
    unsigned long long start = 0;
    if (!(fields >> field) || !ParseNumber(field, start))
        return std::nullopt;
    return start;
}
