#pragma once
// The manifest of a set of files (WriteFileSet with a manifest name): written
// and flushed before the set's first rename, removed after the last, so that
// a set cut off between its renames can be finished by the next writer, or
// read whole by a reader that changes nothing.
//
// "tropinets-set 1", then "writer <pid> <start time>", then per file
// "file <size> <digest> <name> <target> <temporary>" (paths %XX-escaped,
// relative to the set's folder when inside it), then "end". The digest is
// XXH3-128 written "xxh128:<32 hex digits>"; a manifest of an earlier version
// holds SHA-256 as 64 hex digits alone and is checked with SHA-256.

#include "model/opresult.h"
#include "storage/fileio.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What a writer found of a set whose writer was killed between its renames.
struct InterruptedSet {
    enum class Outcome {
        None,       // no manifest
        Running,    // its writer still runs: left alone
        Completed,  // the remaining temporaries renamed: the set is the new one
        RolledBack, // nothing had been renamed and a temporary was not whole: the old set stays
        Mixed,      // some renamed, the rest not whole: the set is part new, part old
        Damaged,    // the manifest could not be read, or names what is not the set's: nothing else touched
    };
    Outcome outcome = Outcome::None;
    std::string note;    // Completed, RolledBack: one line (Russian) saying what was done
    OpResult result;     // Mixed, Damaged: what could not be finished, in one line
    ProcessStamp writer; // the program that wrote the set, when its manifest could be read
    // The line a writer reports: the failure or the note; "" for None and Running.
    std::string line() const { return result.ok() ? note : result.line(); }
};

// Looks for "dir/<manifest>" left by a writer that is gone and finishes its
// set: a target that already has the listed digest counts as done; when the
// remaining temporaries are whole they are renamed over their targets; when
// none had been renamed they are removed. Then the manifest goes. Call it
// before RemoveStaleTemporaries, which would remove the temporaries it needs.
//
// Only what a writer of this folder could have listed is ever touched: files
// of `names`, each at most once, each at the path that `dir/<name>` leads to
// now (links followed as the writer follows them), with a temporary
// "<that path>.tmp-<pid>-<n>" of the manifest's writer beside it. A manifest
// that lists anything else, or that is no small regular file, is Damaged and
// changes nothing, itself included; one cut short while it was written is
// removed.
InterruptedSet CompleteInterruptedSet(const std::filesystem::path &dir, std::string_view manifest,
                                      const std::vector<std::string> &names);

// For a reader that changes nothing: the file that holds the set's version of
// each file `dir/<name>` while "dir/<manifest>" names an unfinished set, the
// name itself otherwise. A manifest that lists anything else than `names` as
// CompleteInterruptedSet checks them is damaged and the names are read as
// they are. `note` gets one line (Russian) when a manifest was found, and
// stays empty otherwise.
std::vector<std::filesystem::path> SetFilesToRead(const std::filesystem::path &dir,
                                                  const std::vector<std::string> &names,
                                                  std::string_view manifest, std::string &note);

// One file of a set as its manifest lists it.
struct SetMember {
    std::filesystem::path path;   // as the caller named it
    std::filesystem::path target; // the file replaced: links followed
    std::filesystem::path temp;   // its temporary, written and flushed
    std::string_view bytes;
};

// The manifest of `members` written by this process.
std::string ManifestText(const std::filesystem::path &dir, const std::vector<SetMember> &members);
// Writes and flushes the manifest, then flushes its folder, so that it is on
// disk before the first rename; 0 or errno.
int WriteManifest(const std::filesystem::path &path, const std::string &text);
