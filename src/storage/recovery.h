#pragma once
// The recovery: what the running program has changed in the map since the
// files were last loaded or saved, kept in the data folder's "recovery/" so
// that a crash, a kill or a power cut loses nothing that was mapped.
//
//   recovery/base      the four files it started from: name, size, SHA-256 (text)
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

// A map file as the recovery saw it: a missing file is size 0 with the digest of no bytes.
struct FileDigest {
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> sha256{};
    bool operator==(const FileDigest &) const = default;
};
using MapDigests = std::array<FileDigest, 4>; // in AllMapFiles order

// The four files of dataDir as they are now; nullopt with a failure in `error`
// when one exists but cannot be read.
std::optional<MapDigests> DigestMapFiles(const std::filesystem::path &dataDir, OpResult &error);
// The text of recovery/base.
std::string BaseText(const MapDigests &digests);

// One note slot's bytes: its length byte and its text bytes.
struct SlotBytes {
    NoteSlotRef slot;
    std::string bytes;
};
struct CellBytes {
    MapPlace place;
    TMapCell bytes;
};

// ---- the two file formats, also for tests and the benchmark

// The snapshot's bytes before compression: `state`'s four file images and the
// lists of what differs from the base.
struct SnapshotHeader {
    std::uint64_t id = 0;  // the journal that continues it names the same id
    std::int64_t time = 0; // when it was made, seconds since the epoch
    MapDigests base{};     // the files the recovery started from
};
std::string EncodeSnapshot(const SnapshotHeader &header, const MapModel &state,
                           const std::vector<MapPlace> &cells, const std::vector<NoteSlotRef> &noteSlots);
// One journal record: a change's cells and noteSlots with their new bytes.
std::string EncodeJournalHeader(std::uint64_t snapshotId);
std::string EncodeJournalRecord(std::int64_t time, const std::vector<CellBytes> &cells,
                                const std::vector<SlotBytes> &noteSlots);

// The slot's bytes in a model, and writing them back.
std::string SlotBytesOf(const MapModel &model, const NoteSlotRef &slot);
void SetSlotBytes(MapModel &model, const NoteSlotRef &slot, std::string_view bytes);

// ---- reading a recovery

struct RecoveryData {
    SnapshotHeader snapshot;
    std::int64_t lastWrite = 0;      // the last record's time, or the snapshot's
    std::unique_ptr<MapModel> state; // the snapshot with the journal over it
    std::vector<MapPlace> cells;     // changed since the base, each once
    std::vector<NoteSlotRef> noteSlots;
    int records = 0;        // journal records read
    int droppedRecords = 0; // records at and after the first that did not check
    std::string dropReason; // why (Russian), empty when the whole journal was read
    bool tornTail = false;  // the journal ended in a record that was cut off or damaged
};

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
// The changes as bytes to put back over the files' bytes (MapDocument::ApplyRecovered).
BytesBack BytesOver(const RecoveredChanges &changes);
// Writes the changes into a model (no report: tools and backups).
void ApplyChanges(MapModel &model, const RecoveredChanges &changes);

// Writes the recovered state (the files of dataDir with the changes over them)
// as a "-recovery" backup set.
BackupResult BackupRecovered(const std::filesystem::path &dataDir, const RecoveredChanges &changes,
                             const BackupOptions &options = {});
// Removes recovery/snapshot, journal and base (journal first, so that a
// partial removal never leaves a journal without its snapshot). The lock stays.
OpResult RemoveRecovery(const std::filesystem::path &dataDir);
// Renames a recovery that cannot be read out of the way ("snapshot.damaged-<stamp>"
// and so on) so that nothing new overwrites it. Returns the names it gave.
std::vector<std::string> SetDamagedRecoveryAside(const std::filesystem::path &dataDir, std::time_t now);

// ---- the lock

// The folder's lock, held by one running program. The lock names the pid and
// the process's start time, so a pid reused after a crash is not mistaken for
// the writer.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock() { Release(); }
    FolderLock(FolderLock &&other) noexcept;
    FolderLock &operator=(FolderLock &&other) noexcept;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    struct Result;
    // Takes dataDir/recovery/lock (making the folder when needed). A lock
    // whose process is gone is taken over.
    static Result Acquire(const std::filesystem::path &dataDir);
    bool held() const { return !m_path.empty(); }
    // Removes the lock file, if held.
    void Release();

private:
    std::filesystem::path m_path;
};

struct FolderLock::Result {
    FolderLock lock; // held on success
    pid_t owner = 0; // when another running process holds it
    OpResult error;  // when the lock could not be written or read
    bool ok() const { return lock.held(); }
};

// The pid of the running process whose lock the folder has, if any (this
// process too, when another part of it holds the lock).
std::optional<pid_t> LiveLockOwner(const std::filesystem::path &dataDir);
