#pragma once
// The one way the program writes a whole file: a temporary file beside the
// target ("<name>.tmp-<pid>-<n>"), written, flushed to disk, then renamed over
// the target, and the folder flushed. A failed or interrupted write leaves the
// previous file as it was.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One file of a set: its name inside the set's folder and its complete contents.
struct FileContent {
    std::string name;
    std::string_view bytes;
};

// The steps a write goes through, in order, for the fault-injection seam. A
// set writes and flushes every temporary (Write, Flush per file) before it
// renames the first one (Rename per file).
enum class WriteStep { Write, Flush, Rename };

// Called before every step of a write with the path the caller named;
// returning false stops the write right there, as a killed process would:
// the temporaries already made stay, nothing is cleaned up, no later step
// runs, and the result says it was interrupted. Tests use it to interrupt a
// write after its k-th step.
using WriteStepHook = std::function<bool(WriteStep step, const std::filesystem::path &target)>;

// One thing that went wrong, for callers that word their own messages.
struct WriteFailure {
    std::filesystem::path path; // as the caller named it (a folder when flushing it failed)
    std::string doing;          // what was being done, or why the file was refused
    int error = 0;              // errno, or 0 when there is no system reason
};

// The outcome of a write: `error` is empty on success, else what went wrong,
// one line per file that failed ("<path>": what was being done: the system's
// reason); `failures` holds the same lines' parts.
struct WriteResult {
    std::string error;
    std::vector<WriteFailure> failures;
    bool interrupted = false; // stopped by the hook; its temporaries are still there
    // The targets already renamed over, as the caller named them: when a set
    // fails with some of them here, the set on disk is part new, part old.
    std::vector<std::filesystem::path> replaced;
    bool ok() const { return error.empty(); }
};

// Writes one file. A symbolic link is followed, so the link stays and its
// target is replaced (a dangling link gets its target created); the target's
// permission bits are kept. A target that is not a regular file, or that the
// user may not write, is refused and left as it is.
WriteResult WriteFile(const std::filesystem::path &path, std::string_view bytes,
                      const WriteStepHook &hook = {});

// Writes several files as one set: every temporary is written and flushed
// before the first rename, so a failure or a kill before the renames leaves
// every old file whole. When any temporary fails, all of them are removed and
// no target is touched. Should a rename itself fail, that file stays as it was
// and the others are still renamed. A name must be a plain file name.
WriteResult WriteFileSet(const std::filesystem::path &dir, const std::vector<FileContent> &files,
                         const WriteStepHook &hook = {});

// Removes the temporaries of this pattern in `dir` whose writer process is no
// longer running (left behind by a kill or a power cut); those of running
// processes, this one included, stay. Returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path &dir);

// ---- A deadline for the writes of this process, and a slow disk for tests.
// Once a deadline is armed, every write first checks that its flushes, each
// timed like the slowest flush seen so far, end before it. One that would not
// is abandoned before its first rename: its temporaries are removed, the old
// files stay whole, and the result names the file with "не хватило времени до
// выхода". A write already renaming is finished. A flush under way when the
// deadline is armed moves the deadline on by the time it still took.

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
// Tests and demonstrations of a slow disk: every flush takes `delay` longer.
void SetFlushDelay(std::chrono::milliseconds delay);
