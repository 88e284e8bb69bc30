#pragma once
// The recovery's writer: listens to the map document and runs a
// RecoveryJournal (recoveryjournal.h) on a thread of its own, so the window
// never waits for the disk. The thread gets copies of the changed bytes and
// never touches the model.
//
// Nothing is written before the first change after Begin: the first write
// puts down the base, a snapshot and an empty journal; each later change is
// appended to the journal and flushed (fdatasync) within `delay` of being
// reported, changes that come together in one write. A new snapshot replaces
// the journal every `snapshotEvery` while changes come, and whenever a change
// is too big for the journal (a clear).

#include "model/mapdocument.h"
#include "storage/recovery.h"
#include "storage/recoveryjournal.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class RecoveryStore : public MapObserver
{
public:
    RecoveryStore(const MapModel &model, std::filesystem::path dataDir, RecoveryOptions options = {});
    // Writes what is pending (unless held) and stops the thread, waiting
    // for it at most the options' stopWithin; a write still under way then
    // finishes on its own. The recovery stays on disk.
    ~RecoveryStore() override;
    RecoveryStore(const RecoveryStore &) = delete;
    RecoveryStore &operator=(const RecoveryStore &) = delete;

    // Starts a recovery on the files as they are now, the model being their
    // image (just loaded or saved). With removeOld the previous recovery is
    // removed at once; without, it stays until the first write replaces it.
    void Begin(bool removeOld);
    // While held, changes are kept in memory and nothing is written: a
    // recovery on disk the user has not decided about stays as it is.
    void Hold(bool held);
    // Waits until every change reported so far is written and flushed, at
    // most `timeout`; true when it is. Held changes do not count.
    bool Flush(std::chrono::milliseconds timeout);
    // Removes the recovery from disk and writes nothing more until Begin.
    void Discard();

    // Told on the writer's thread after each write that failed (what failed)
    // and after the first write that went through again (ok()).
    void setFailureHandler(std::function<void(const OpResult &written)> handler);
    // Bytes written to recovery/ so far (the benchmark).
    std::uint64_t bytesWritten() const;

    void MapChanged(const MapChange &change) override;
    void PositionChanged(const PositionChange &) override {}
    // A load or a save: the files are the map now, the recovery starts anew on them.
    void MapStored(StoreEvent) override { Begin(true); }

private:
    struct Command;
    struct Shared; // what the thread and the store both reach
    void Push(std::unique_ptr<Command> command);
    static void Run(const std::shared_ptr<Shared> &shared);
    // The changes at the queue's front, up to the next other command (mutex held).
    static std::vector<RecoveryChange> TakeChanges(Shared &shared);

    const MapModel &m_model;
    RecoveryOptions m_options;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
