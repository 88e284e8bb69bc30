#pragma once
// The data folder's lock, "recovery/lock": "<pid> <start time> <device>
// <inode>" of the one running program that writes the folder, and of the
// folder it was made in. A lock copied with the folder to another place
// holds nothing there; one of the older form without the folder's part holds
// wherever it is.

#include "model/opresult.h"
#include "storage/fileio.h"

#include <filesystem>
#include <optional>
#include <sys/types.h>

// The folder's lock, held by one running program. The lock names the pid and
// the process's start time, so a pid reused after a crash is not mistaken for
// the writer.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock() { Release(); }
    FolderLock(FolderLock &&other) noexcept;
    FolderLock &operator=(FolderLock &&other) noexcept;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    struct Result;
    // Takes dataDir/recovery/lock (making the folder when needed). A lock
    // whose process is gone is taken over.
    static Result Acquire(const std::filesystem::path &dataDir);
    bool held() const { return !m_path.empty(); }
    // Removes the lock file, if held.
    void Release();
    // The program gone whose lock Acquire took over: the one that wrote the
    // folder's recovery, if there is one.
    const std::optional<ProcessStamp> &replaced() const { return m_replaced; }

private:
    std::filesystem::path m_path;
    std::optional<ProcessStamp> m_replaced;
};

struct FolderLock::Result {
    FolderLock lock; // held on success
    pid_t owner = 0; // when another running process holds it
    OpResult error;  // when the lock could not be written or read
    bool ok() const { return lock.held(); }
};

// The pid of the running process whose lock the folder has, if any (this
// process too, when another part of it holds the lock).
std::optional<pid_t> LiveLockOwner(const std::filesystem::path &dataDir);
// The program the folder's lock names, running or gone; nothing without a
// readable lock that names its start time.
std::optional<ProcessStamp> LockWriter(const std::filesystem::path &dataDir);
