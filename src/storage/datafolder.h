#pragma once
// What every writer of a data folder does before it reads the maps to write
// them. Above the backups and the recovery: it finishes what both left.

#include "model/opresult.h"
#include "storage/lock.h"
#include "storage/setmanifest.h"

#include <filesystem>
#include <string>

// What PrepareDataFolder found and did.
struct PreparedFolder {
    std::filesystem::path dir;
    InterruptedSet set;         // the save a kill cut off there, and what became of it
    OpResult rebase;            // the recovery could not be moved onto the completed files
    int removedTemporaries = 0; // of writers that are gone
    bool ok() const { return set.result.ok() && rebase.ok(); }
    // Everything on one line (Russian), as the writers report it; "" when
    // there was nothing to find.
    std::string line() const;
};

// Completes a save there that a kill cut off between its renames, then
// removes the temporaries of writers that are gone in the folder, in backups/
// (half-written sets included) and in recovery/. When the completed save was
// the one of the program that wrote the folder's recovery (the program its
// lock names), the recovery is made to start from the completed files: only
// that program changed them since. `held` is the folder's lock for a caller
// that took it already; the program whose lock it took over is then that
// program.
PreparedFolder PrepareDataFolder(const std::filesystem::path &dataDir, const FolderLock *held = nullptr);
