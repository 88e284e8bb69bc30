#pragma once
// A deadline for the writes of this process, and a slow disk for tests.
// Once a deadline is armed, no write starts whose flushes, each timed like
// the slowest flush seen so far (or a flush still under way, for as long as it
// has taken yet), cannot end before it; before each further file and before
// its first rename it checks again. One that would not end in time is
// abandoned before its first rename: its temporaries are removed, the old
// files stay whole, and the result names the file with "не хватило времени до
// выхода". A write already renaming is finished. The deadline never moves: a
// flush under way when it is armed counts against it.

#include <chrono>

// Arms the deadline `budget` from now; a later call changes nothing. Safe to
// call from a signal handler.
void ArmWriteDeadline(std::chrono::milliseconds budget) noexcept;
// Whether a write with `flushes` flushes begun now would end after the deadline.
bool WriteWouldPassDeadline(int flushes);
// The time left before the deadline: zero when it has passed, max() with none.
std::chrono::milliseconds TimeLeftBeforeDeadline();
// Whether some thread is flushing a file or folder now. Safe in a signal handler.
bool FlushUnderWay() noexcept;
// Flushes of a whole file plus its folder: what WriteFile costs.
inline constexpr int FlushesPerFile = 2;
// Flushes a set's manifest adds after its temporaries: the manifest and its
// folder before the renames, the folder once it is removed.
inline constexpr int FlushesPerManifest = 3;
// Tests and demonstrations of a slow disk: every flush takes `delay` longer.
void SetFlushDelay(std::chrono::milliseconds delay);

// fsync, timed for the deadline's estimates (and slowed by SetFlushDelay);
// returns 0 or -1 with errno set. Every flush of the writer goes through it.
int FlushToDisk(int fd);
