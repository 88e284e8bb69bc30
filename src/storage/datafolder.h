#pragma once
// What every writer of a data folder does before it reads the maps to write
// them. Above the backups and the recovery: it finishes what both left.

#include "storage/lock.h"

#include <filesystem>
#include <string>

// Completes a save there that a kill cut off between its renames, then
// removes the temporaries of writers that are gone in the folder, in backups/
// (half-written sets included) and in recovery/. When the completed save was
// the one of the program that wrote the folder's recovery (the program its
// lock names), the recovery is made to start from the completed files: only
// that program changed them since. `held` is the folder's lock for a caller
// that took it already; the program whose lock it took over is then that
// program. Returns one line (Russian) saying what it found, "" when there was
// nothing.
std::string PrepareDataFolder(const std::filesystem::path &dataDir, const FolderLock *held = nullptr);
