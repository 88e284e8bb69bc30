#include "storage/writedeadline.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <time.h>
#include <unistd.h>

namespace
{

// The write deadline's state; times are CLOCK_MONOTONIC nanoseconds, 0 for none.
using Nanos = std::int64_t;
std::atomic<Nanos> g_deadline{0};
std::atomic<Nanos> g_longestFlush{0};
std::atomic<Nanos> g_flushDelay{0};
std::atomic<int> g_flushing{0};
// When the flushes under way began: the first of those that overlap.
std::atomic<Nanos> g_flushingSince{0};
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
    // An absolute wake-up time lets the loop retry after a signal without lengthening the sleep.
    const timespec t{time_t(when / 1000000000), long(when % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

} // namespace

int FlushToDisk(int fd)
{
    const Nanos start = Now();
    if (g_flushing.fetch_add(1) == 0)
        g_flushingSince.store(start);
    const int rc = ::fsync(fd);
    const int error = errno;
    if (const Nanos delay = g_flushDelay.load(); delay > 0)
        SleepUntil(Now() + delay);
    const Nanos end = Now();
    Nanos longest = g_longestFlush.load();
    while (end - start > longest && !g_longestFlush.compare_exchange_weak(longest, end - start)) {
    }
    if (g_flushing.fetch_sub(1) == 1)
        g_flushingSince.store(0);
    errno = error;
    return rc;
}

void ArmWriteDeadline(std::chrono::milliseconds budget) noexcept
{
    Nanos none = 0;
    g_deadline.compare_exchange_strong(none, Now() + Nanos(budget.count()) * 1000000);
}

bool WriteWouldPassDeadline(int flushes)
{
    const Nanos deadline = g_deadline.load();
    if (deadline == 0)
        return false;
    const Nanos now = Now();
    // A flush under way has taken at least this long already, measured or not.
    Nanos each = g_longestFlush.load();
    if (const Nanos since = g_flushingSince.load(); since != 0 && g_flushing.load() > 0)
        each = std::max(each, now - since);
    return now + Nanos(flushes) * each > deadline;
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
