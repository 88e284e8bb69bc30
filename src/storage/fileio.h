#pragma once
// The small steps on files that the writer, the set's manifest and the
// recovery share: links followed, whole writes, folder flushes, small reads,
// strict numbers and a process's start time.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// True for a non-empty run of decimal digits.
bool AllDigits(std::string_view text);
// A whole decimal number, nothing else: no sign, no spaces.
bool ParseNumber(const std::string &text, unsigned long long &value);

// A name that stands for a file inside its folder, not the folder itself.
bool IsFileName(const std::filesystem::path &name);

// Follows symbolic links to the file a write replaces. A relative link is read
// from the link's folder; a dangling one gives the path it names, which the
// write then creates. 0 or errno.
int ResolveTarget(const std::filesystem::path &path, std::filesystem::path &target);

// Writes all `size` bytes or fails with errno set.
bool WriteAll(int fd, const char *from, std::size_t size);

// Flushes a folder ("." for an empty path) so that a rename inside it is on
// disk; 0 or errno.
int SyncDirectory(const std::filesystem::path &dir);

// A regular file of at most 64 KiB read whole, never through a link (/proc
// files included, which show a size of 0); false with `error` (errno) else:
// ELOOP for a link, EINVAL for what is no regular file, EFBIG for a longer one.
bool ReadSmallFile(const std::filesystem::path &path, std::string &bytes, int &error);

// The start time of a running process (clock ticks since boot, from
// /proc/PID/stat), or nothing when no such process runs or it is a zombie.
std::optional<unsigned long long> ProcessStartTime(pid_t pid);

// A process as the folder's lock and a set's manifest name their writer: the
// pid and its start time, so that the pid given to another process later is
// not taken for it. A start time of 0 (unknown) names no one.
struct ProcessStamp {
    pid_t pid = 0;
    unsigned long long start = 0;
    bool operator==(const ProcessStamp &) const = default;
};
