/*
 * Times each flush and uses the slowest one so far to judge whether further writes can end before
 * a process-wide deadline. FlushToDisk feeds that estimate, ArmWriteDeadline sets the deadline,
 * and WriteWouldPassDeadline compares the two. The state they share is a handful of lock-free
 * atomics, so threads need no mutex and a signal handler can arm the deadline. Once set, the
 * deadline only moves later.
 */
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
    // An absolute wake-up time lets the loop retry after a signal without lengthening the sleep.
    const timespec t{time_t(when / 1000000000), long(when % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

} // namespace

int FlushToDisk(int fd)
{
    // A count, not a flag, since several threads may flush at once. It drops only after the
    // deadline has been moved, so whoever sees no flush under way also sees the final deadline.
    ++g_flushing;
    const Nanos start = Now();
    const int rc = ::fsync(fd);
    const int error = errno;
    if (const Nanos delay = g_flushDelay.load(); delay > 0)
        SleepUntil(Now() + delay);
    const Nanos end = Now();
    Nanos longest = g_longestFlush.load();
    // A failed exchange reloads `longest`, so the loop ends as soon as another thread has stored a
    // longer time.
    while (end - start > longest && !g_longestFlush.compare_exchange_weak(longest, end - start)) {
    }
    // Armed while this flush was under way: the budget counts from its end.
    const Nanos armedAt = g_armedAt.load();
    if (g_deadline.load() != 0 && armedAt > start && armedAt <= end) {
        // Armed at 10 s with a budget of 5 s, during a flush that ends at 12 s: the deadline goes
        // from 15 s to 17 s.
        const Nanos moved = end + g_budget.load();
        Nanos deadline = g_deadline.load();
        while (moved > deadline && !g_deadline.compare_exchange_weak(deadline, moved)) {
        }
    }
    --g_flushing;
    // The clock and sleep calls may overwrite errno, and the caller needs the one fsync left.
    errno = error;
    return rc;
}

void ArmWriteDeadline(std::chrono::milliseconds budget) noexcept
{
    const Nanos now = Now();
    Nanos none = 0;
    if (g_deadline.load() != 0)
        return;
    // Budget and arming time go in before the deadline, because FlushToDisk acts on them once it
    // sees a nonzero deadline.
    g_budget.store(Nanos(budget.count()) * 1000000);
    g_armedAt.store(now);
    g_deadline.compare_exchange_strong(none, now + g_budget.load());
}

bool WriteWouldPassDeadline(int flushes)
{
    const Nanos deadline = g_deadline.load();
    // With a slowest flush of 300 ms, two flushes need 600 ms and are refused when 500 ms remain.
    // Before the first flush the estimate is zero, so only a deadline already passed refuses.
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
