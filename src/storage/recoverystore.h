#pragma once
// The recovery's writer: listens to the map document and keeps recovery/ (see
// recovery.h) up to date on a thread of its own, so the window never waits
// for the disk. The thread gets copies of the changed bytes and never touches
// the model; it keeps a copy of its own of the map and of the files' state.
//
// Nothing is written before the first change after Begin: the first write
// puts down the base, a snapshot and an empty journal; each later change is
// appended to the journal and flushed (fdatasync) within `delay` of being
// reported, changes that come together in one write. A new snapshot replaces
// the journal every `snapshotEvery` while changes come, and whenever a change
// is too big for the journal (a clear).

#include "model/mapdocument.h"
#include "storage/recovery.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct RecoveryOptions {
    // How long a change may wait for others to join its write.
    std::chrono::milliseconds delay{500};
    std::chrono::seconds snapshotEvery{600};
    // A change whose record would be larger goes into a new snapshot instead.
    std::size_t snapshotAbove = 256 * 1024;
    // After a failed write, how long before it is tried again on its own.
    std::chrono::milliseconds retryAfter{5000};
    std::function<std::time_t()> now; // empty: the system clock
};

class RecoveryStore : public MapObserver
{
public:
    RecoveryStore(const MapModel &model, std::filesystem::path dataDir, RecoveryOptions options = {});
    // Writes what is pending (unless held) and stops the thread; the
    // recovery stays on disk.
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

    // Told on the writer's thread after each write that failed (the error
    // text) and after the first write that went through again ("").
    void setFailureHandler(std::function<void(const std::string &error)> handler);
    // Bytes written to recovery/ so far (the benchmark).
    std::uint64_t bytesWritten() const;

    void MapChanged(const MapChange &change) override;
    void PositionChanged(const PositionChange &) override {}
    // A load or a save: the files are the map now, the recovery starts anew on them.
    void MapStored(StoreEvent) override { Begin(true); }

private:
    struct Command;
    struct Writer;
    void Push(std::unique_ptr<Command> command);
    void Run();

    const MapModel &m_model;
    std::unique_ptr<Writer> m_writer; // the thread's own state
    RecoveryOptions m_options;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // the thread: something to do
    std::condition_variable m_done; // Flush and Discard: something was done
    std::deque<std::unique_ptr<Command>> m_queue;
    std::uint64_t m_pushed = 0;   // commands queued so far
    std::uint64_t m_finished = 0; // commands done so far
    bool m_held = false;
    bool m_hurry = false; // write without waiting for `delay`
    bool m_stop = false;
    bool m_dirty = false; // the thread holds changes not yet on disk
    std::function<void(const std::string &)> m_onFailure;
    std::thread m_thread;
};
