#pragma once
// The recovery: what the running program has changed in the map since the
// files were last loaded or saved, kept in the data folder's "recovery/" so
// that a crash, a kill or a power cut loses nothing that was mapped.
//
//   recovery/base      the four files it started from: name, size, digest (text;
//                      XXH3-128, SHA-256 in an earlier version's recovery)
//   recovery/snapshot  gzip: the whole map at one moment and the cells and note
//                      noteSlots that differed from the base then
//   recovery/journal   cells and note noteSlots changed after the snapshot, one
//                      record per change, each with its CRC32; appended in place
//   recovery/lock      "<pid> <start time>" of the program that writes it
//
// A recovery is read as the snapshot with the journal's records over it; a
// record that is torn or damaged ends the journal, it and everything after it
// are dropped (and counted). Neither recovery/ nor its files are followed
// through a symbolic link; a snapshot larger than a whole map's is damage. Its changes are the cells and
// noteSlots the snapshot lists and those of the records, with their bytes in that state.

#include "model/mapedit.h"
#include "model/mapmodel.h"
#include "storage/backup.h"
#include "storage/recoveryformat.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

inline constexpr const char *RecoveryFolderName = "recovery";

// The four files of dataDir as they are now, read from the disk; nullopt with
// a failure in `error` when one exists but cannot be read. To compare them with
// a recovery's base, digest them with the base's kind (BaseKind).
std::optional<MapDigests> DigestMapFiles(const std::filesystem::path &dataDir, OpResult &error,
                                         DigestKind kind = NewDigestKind);
inline DigestKind BaseKind(const MapDigests &base)
{
    return base[0].digest.kind;
}
// The text of recovery/base.
std::string BaseText(const MapDigests &digests);

// ---- reading a recovery

struct RecoveryRead {
    enum class Status {
        None, // no recovery (no snapshot)
        Found,
        Damaged, // a snapshot that cannot be read
    };
    Status status = Status::None;
    RecoveryData data;
    OpResult error; // Damaged: why
};
RecoveryRead ReadRecovery(const std::filesystem::path &dataDir);
// Why dataDir/recovery must not be used: a symbolic link (to another folder's
// recovery, say) or no folder. ok() when it may, or when it is missing.
OpResult RecoveryFolderProblem(const std::filesystem::path &dataDir);

// What applying a recovery over the files changes: the cells and noteSlots it
// lists whose bytes differ from `files`, with the recovered bytes.
struct RecoveredChanges {
    std::vector<CellBytes> cells;
    std::vector<SlotBytes> noteSlots;
    std::vector<CellBytes> fileCells; // the same cells' bytes in the files
    std::vector<SlotBytes> fileSlots;
    bool empty() const { return cells.empty() && noteSlots.empty(); }
};
RecoveredChanges ChangesOver(const RecoveryData &recovery, const MapModel &files);
// The changed cells as the window and the tools count them (CountedCellChange):
// those explored in the files or in the recovered state.
int RecoveredCellCount(const RecoveredChanges &changes);
// The changes as bytes to put back over the files' bytes (MapDocument::ApplyRecovered).
BytesBack BytesOver(const RecoveredChanges &changes);
// Writes the changes into a model (no report: tools and backups).
void ApplyChanges(MapModel &model, const RecoveredChanges &changes);

// Writes the recovered state (the files of dataDir with the changes over them)
// as a "-recovery" backup set.
BackupResult BackupRecovered(const std::filesystem::path &dataDir, const RecoveredChanges &changes,
                             const BackupOptions &options = {});
// Makes the recovery start from `files`, the four files as they are now: for
// a recovery whose own program's save was cut off between its renames and
// then completed, so that the files changed by nothing but that program.
// The snapshot is written again with `files` as its base and the same id (its
// journal still continues it), then recovery/base. Nothing is done when there
// is no snapshot or it cannot be read, and ok() is returned; what failed else.
OpResult RebaseRecovery(const std::filesystem::path &dataDir, const MapDigests &files);
// Removes recovery/snapshot, journal and base (journal first, so that a
// partial removal never leaves a journal without its snapshot). The lock stays.
OpResult RemoveRecovery(const std::filesystem::path &dataDir);
// Renames a recovery that cannot be read out of the way ("snapshot.damaged-<stamp>"
// and so on) so that nothing new overwrites it. Returns the names it gave.
std::vector<std::string> SetDamagedRecoveryAside(const std::filesystem::path &dataDir, std::time_t now);
