#pragma once
// The one way the program writes a whole file: a temporary file beside the
// target ("<name>.tmp-<pid>-<n>"), written, flushed to disk, then renamed over
// the target, and the folder flushed. A failed or interrupted write leaves the
// previous file as it was.

#include "model/opresult.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// One file of a set: its name inside the set's folder and its complete contents.
struct FileContent {
    std::string name;
    std::string_view bytes;
};

// The steps a write goes through, in order, for the fault-injection seam. A
// set writes and flushes every temporary (Write, Flush per file) before it
// renames the first one (Rename per file); a set with a manifest writes and
// flushes it (Commit, named by the manifest's path) between the two.
enum class WriteStep { Write, Flush, Commit, Rename };

// Called before every step of a write with the path the caller named;
// returning false stops the write right there, as a killed process would:
// the temporaries already made stay, nothing is cleaned up, no later step
// runs, and the result says it was interrupted. Tests use it to interrupt a
// write after its k-th step.
using WriteStepHook = std::function<bool(WriteStep step, const std::filesystem::path &target)>;

// The outcome of a write: a failure per file that failed (its path as the
// caller named it, or the folder when flushing it failed), with the writer's
// own facts beside them.
struct WriteResult : OpResult {
    bool interrupted = false; // stopped by the hook; its temporaries are still there
    // The targets already renamed over, as the caller named them: when a set
    // fails with some of them here, the set on disk is part new, part old.
    std::vector<std::filesystem::path> replaced;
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
//
// With a `manifest` name, a kill between the renames can be completed later:
// before the first rename the manifest "dir/<manifest>" is written and flushed,
// listing each target with its temporary, size and digest and the writer's pid
// and start time; it is removed after the last rename and the folder flush.
// CompleteInterruptedSet (setmanifest.h) finishes the set when its writer is gone.
WriteResult WriteFileSet(const std::filesystem::path &dir, const std::vector<FileContent> &files,
                         const WriteStepHook &hook = {}, std::string_view manifest = {});

// Removes the temporaries of this pattern in `dir` whose writer process is no
// longer running (left behind by a kill or a power cut); those of running
// processes, this one included, stay. With `folders`, a temporary folder of
// the pattern goes too, with all it holds. Returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path &dir, bool folders = false);

// The name of a temporary of `name` for this process: "<name>.tmp-<pid>-<n>".
std::string TemporaryName(const std::string &name, int n);
