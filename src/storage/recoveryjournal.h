#pragma once
// The recovery's journal writer on one thread: it keeps its own copy of the
// map and of the files' state and puts changes into recovery/ (see
// recovery.h) when told to. It knows no threads and no clock of its own;
// RecoveryStore runs it on a thread, tests call it directly.

#include "model/labyrinthcopy.h"
#include "model/mapmodel.h"
#include "storage/fd.h"
#include "storage/recovery.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

struct RecoveryOptions {
    // How long a change may wait for others to join its write.
    std::chrono::milliseconds delay{500};
    std::chrono::seconds snapshotEvery{600};
    // A change whose record would be larger goes into a new snapshot instead.
    std::size_t snapshotAbove = 256 * 1024;
    // After a failed write, how long before it is tried again on its own.
    std::chrono::milliseconds retryAfter{5000};
    // How long the store's destructor waits for a write under way; a write
    // that takes longer finishes on its own after the destructor returned.
    std::chrono::milliseconds stopWithin{2000};
    std::function<std::time_t()> now; // empty: the system clock
    // Called before each journal append, on the writer's thread (a slow or
    // stuck disk in tests).
    std::function<void()> beforeAppend;
};

// One reported change as bytes: its cells, whole labyrinths (a clear) and note slots.
struct RecoveryChange {
    std::int64_t time = 0;
    std::vector<CellBytes> cells;
    std::vector<LabyrinthCopy> labyrinths; // their cells
    std::vector<SlotBytes> noteSlots;
};

class RecoveryJournal
{
public:
    RecoveryJournal(std::filesystem::path dataDir, RecoveryOptions options);

    // Each returns what failed; ok() on success.
    // Starts on the files as they are now, `state` being their image.
    OpResult Begin(std::unique_ptr<MapModel> state, bool removeOld);
    // Removes the recovery and writes nothing more until Begin.
    OpResult Discard();
    // Takes the changes into its map and appends them to the journal, or
    // writes a new snapshot when one is due, the changes are too big or an
    // earlier write failed.
    OpResult Write(std::vector<RecoveryChange> &changes);
    // A snapshot of the map as it is now, replacing the journal.
    OpResult Snapshot();

    bool active() const { return m_active; }
    std::uint64_t bytesWritten() const { return m_bytes; }

private:
    std::int64_t Now() const;

    std::filesystem::path m_dataDir;
    std::filesystem::path m_folder;
    RecoveryOptions m_options;
    std::unique_ptr<MapModel> m_state; // the map as the changes so far left it
    std::unique_ptr<MapModel> m_base;  // the map as the files held it at Begin
    std::optional<MapDigests> m_digests;
    bool m_active = false;
    bool m_needSnapshot = true;
    bool m_baseWritten = false;
    Fd m_journal;
    std::int64_t m_lastSnapshot = 0;
    std::uint64_t m_bytes = 0;
    std::mt19937_64 m_ids;
};

// Writes all of `bytes` at the end of an open file and flushes them
// (fdatasync); false with `error` (errno) when it could not.
bool AppendAndSync(int fd, std::string_view bytes, int &error);
