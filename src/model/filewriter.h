#pragma once
// The one way the program writes a whole file: a temporary file beside the
// target ("<name>.tmp-<pid>-<n>"), written, flushed to disk, then renamed over
// the target, and the folder flushed. A failed or interrupted write leaves the
// previous file as it was.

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

// The steps a write goes through, in order, for the fault-injection seam.
enum class WriteStep { Write, Flush, Rename };

// Called before every step of a write; returning false stops the write right
// there, as a killed process would: nothing is cleaned up and no error is
// raised. Tests use it to interrupt a write after its k-th step.
using WriteStepHook = std::function<bool(WriteStep step, const std::filesystem::path &target)>;

// The outcome of a write: empty on success, else what went wrong, one line per
// file that failed ("<path>": what was being done: the system's reason).
struct WriteResult {
    std::string error;
    bool ok() const { return error.empty(); }
};

// Writes one file. A symbolic link is followed, so the link stays and its
// target is replaced; the target's permission bits are kept. A target that is
// not a regular file, or that the user may not write, is refused.
WriteResult WriteFile(const std::filesystem::path &path, std::string_view bytes,
                      const WriteStepHook &hook = {});

// Writes several files as one set: every temporary is written and flushed
// before the first rename, so a failure or a kill before the renames leaves
// every old file whole. When any temporary fails, all of them are removed and
// no target is touched.
WriteResult WriteFileSet(const std::filesystem::path &dir, const std::vector<FileContent> &files,
                         const WriteStepHook &hook = {});

// Removes the temporaries of this pattern in `dir` whose writer process is no
// longer running (left behind by a kill or a power cut). Returns how many.
int RemoveStaleTemporaries(const std::filesystem::path &dir);
