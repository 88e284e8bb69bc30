#pragma once
// tropinets-scan: runs the page scanner on saved pages of the labyrinth frame
// and updates the map files of a folder, as the window would.
//
//   tropinets-scan [--labyrinth N] [--sounds] [--follow] PAGE...
//
// Each PAGE holds the frame's markup in Windows-1251, one page of a walk in
// order. One JSON line per page tells what the window would show after that
// page's scan. When the walk tells another labyrinth than the one given, a
// line on standard error names it; --follow then moves the walk there, as
// the window's "Перейти" does. The map files are
// backed up into backups/ before they are overwritten, as the window does,
// and written as one set.

#include "storage/filewriter.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Exit codes of the tool.
enum ScanToolExit {
    ScanSaved = 0,        // the pages were scanned and all four map files are new
    ScanNotSaved = 1,     // nothing was written, the old set is whole: an unreadable page or map
                          // file, a failed backup or output, a folder in use, a write that failed
                          // before the first file was replaced
    ScanBadArguments = 2, // nothing read or written
    ScanMixedSet = 3,     // the save failed while replacing the files: some are new, some old
                          // (named on standard error); with --follow also a folder in use
};

// Runs the tool with `args` (without the program's name) on the map files of
// `dir`; page paths are taken as given. JSON lines go to `out`, messages to
// `err`. `hook` is the writers' fault-injection seam (the backup's and the
// save's steps in turn), for tests.
int RunScanTool(const std::vector<std::string> &args, const std::filesystem::path &dir, std::FILE *out,
                std::FILE *err, const WriteStepHook &hook = {});
