/*
 * Turns the kernel's inotify queue into callbacks and keeps the numbers of the live watches. Add
 * puts a number into the set, and only Drain takes it out, on reading its IN_IGNORED, so a removed
 * watch still counts towards the cap until the next Drain. Without inotify, Add gives -1 and Drain
 * reports Overflow, so silence is not taken for "nothing changed".
 */
#include "storage/folderwatch.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace
{
// A sync engine writes a temporary and renames it into place; a writer that
// changes a file in place is seen when it closes it.
constexpr std::uint32_t WatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
} // namespace

FolderWatch::FolderWatch(bool on, std::size_t maxWatches)
    : m_fd(on ? ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1), m_maxWatches(maxWatches)
{
}

int FolderWatch::Add(int dirFd)
{
    if (!m_fd.ok() || dirFd < 0)
        return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(dirFd);
    const int watch = ::inotify_add_watch(m_fd.get(), path.c_str(), WatchMask);
    if (watch < 0 || m_watches.count(watch))
        return watch; // a folder watched already keeps its watch
    // The kernel has already made the watch by now, so going over the cap means undoing it, not
    // just refusing.
    if (m_watches.size() >= m_maxWatches) {
        ::inotify_rm_watch(m_fd.get(), watch);
        return -1;
    }
    m_watches.insert(watch);
    return watch;
}

void FolderWatch::Remove(int watch)
{
    // Its IN_IGNORED, read by the next Drain, ends it here too.
    if (m_fd.ok() && watch >= 0)
        ::inotify_rm_watch(m_fd.get(), watch);
}

FolderWatch::Drained FolderWatch::Drain(const std::function<void(const Event &)> &each)
{
    if (!m_fd.ok())
        return Drained::Overflow;
    Drained drained = Drained::Nothing;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN ? drained : Drained::Overflow;
        if (n == 0)
            return Drained::Overflow;
        if (drained == Drained::Nothing)
            drained = Drained::Events;
        // Records vary in length: a 16-byte header with `len` 16 puts the next one 32 bytes on.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event e;
            std::memcpy(&e, buffer + at, sizeof e);
            const char *name = buffer + at + sizeof e;
            at += ssize_t(sizeof e + e.len);
            // The mark stays through later reads, since only Nothing is ever turned into Events.
            if (e.mask & IN_Q_OVERFLOW) {
                drained = Drained::Overflow;
                continue;
            }
            Event event;
            event.watch = e.wd;
            // The name is padded with zero bytes, hence strnlen. It points into `buffer`, so
            // `each` must copy it to keep it.
            event.name = e.len ? std::string_view(name, ::strnlen(name, e.len)) : std::string_view();
            event.self = event.name.empty();
            event.gone = (e.mask & IN_IGNORED) != 0;
            if (event.gone)
                m_watches.erase(e.wd);
            each(event);
        }
    }
}
