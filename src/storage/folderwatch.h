#pragma once
// Linux inotify on a few folders, read without blocking: what PartyFolder's
// poll asks first, so that a poll in which nothing happened costs one read.
// A folder is watched through its open descriptor (/proc/self/fd/N), so the
// watch is on the folder that was opened, whatever its name points to since.

#include "storage/fd.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string_view>

class FolderWatch
{
public:
    // What a watched folder tells: a change of an entry (`name` set) or of
    // the folder itself (`name` empty: its attributes, moved, deleted).
    struct Event {
        int watch = -1;
        std::string_view name;
        bool self = false; // the folder itself changed, moved or went away
        bool gone = false; // the watch has ended (IN_IGNORED)
    };

    // `on` false watches nothing; `maxWatches` caps the folders watched
    // besides the system's own limit (both for tests).
    explicit FolderWatch(bool on = true, std::size_t maxWatches = std::size_t(-1));

    // False when the system gives no inotify: every poll is a stat poll.
    bool ok() const { return m_fd.ok(); }
    int fd() const { return m_fd.get(); }

    // Watches the open folder `dirFd`; the watch's number, the same for the
    // same folder, or -1 when it cannot be watched (the limit reached).
    int Add(int dirFd);
    void Remove(int watch);

    enum class Drained { Nothing, Events, Overflow };
    // Reads every event pending, without waiting. Overflow: events were lost
    // (or the read failed); what was read is still given to `each`.
    Drained Drain(const std::function<void(const Event &)> &each);

private:
    Fd m_fd;
    std::size_t m_maxWatches;
    std::set<int> m_watches; // live, until their IN_IGNORED is read
};
