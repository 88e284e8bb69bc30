#include "storage/recoverystore.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
} // namespace

struct RecoveryStore::Command {
    enum class Kind { Begin, Change, Discard } kind = Kind::Change;
    // Stamped when the command is created, so the delay counts from the report of the change and
    // not from when the thread sees it.
    Clock::time_point queued = Clock::now();
    // Begin
    std::unique_ptr<MapModel> state;
    bool removeOld = false;
    // Change
    RecoveryChange change;
};

// Owned by the store and its thread together, so that a thread still in a
// write after the destructor gave up on it finds everything it touches.
struct RecoveryStore::Shared {
    Shared(fs::path dataDir, const RecoveryOptions &givenOptions)
        : options(givenOptions), journal(std::move(dataDir), givenOptions)
    {
    }
    const RecoveryOptions options;
    RecoveryJournal journal; // the thread's alone
    std::atomic<std::uint64_t> bytes{0};

    std::mutex mutex;
    std::condition_variable wake; // the thread: something to do
    std::condition_variable done; // Flush, Discard and the destructor: something was done
    std::deque<std::unique_ptr<Command>> queue;
    std::uint64_t pushed = 0;   // commands queued so far
    std::uint64_t finished = 0; // commands done so far
    bool held = false;
    bool hurry = false; // write without waiting for `delay`
    bool stop = false;
    bool exited = false;
    bool dirty = false; // the thread holds changes not yet on disk
    bool failed = false;
    std::function<void(const OpResult &)> onFailure;
};

RecoveryStore::RecoveryStore(const MapModel &model, fs::path dataDir, RecoveryOptions options)
    : m_model(model), m_options(std::move(options)),
      m_shared(std::make_shared<Shared>(std::move(dataDir), m_options))
{
    // The thread captures a share of the state and not `this`, so it can outlive the store.
    m_thread = std::thread([shared = m_shared] { Run(shared); });
}

RecoveryStore::~RecoveryStore()
{
    std::unique_lock lock(m_shared->mutex);
    // Stopping overrides the delay, so pending changes are written at once; held ones are dropped
    // with the queue.
    m_shared->stop = true;
    m_shared->onFailure = nullptr; // whoever set it may be gone once we return
    m_shared->wake.notify_all();
    const bool exited = m_shared->done.wait_for(lock, m_options.stopWithin, [&] { return m_shared->exited; });
    lock.unlock();
    if (exited)
        m_thread.join();
    else
        m_thread.detach(); // it holds its share of the state and ends after its write
}

void RecoveryStore::setFailureHandler(std::function<void(const OpResult &)> handler)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->onFailure = std::move(handler);
}

std::uint64_t RecoveryStore::bytesWritten() const
{
    return m_shared->bytes.load();
}

void RecoveryStore::Push(std::unique_ptr<Command> command)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(std::move(command));
        ++m_shared->pushed;
    }
    m_shared->wake.notify_all();
}

void RecoveryStore::Begin(bool removeOld)
{
    auto command = std::make_unique<Command>();
    command->kind = Command::Kind::Begin;
    // The model is copied on the caller's thread, because the writer must not read it while it may
    // be changing.
    command->state = std::make_unique<MapModel>(m_model);
    command->removeOld = removeOld;
    Push(std::move(command));
}

void RecoveryStore::Hold(bool held)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->held = held;
    }
    // While held, the thread may sleep without a deadline even though changes are queued, so a
    // release has to wake it.
    m_shared->wake.notify_all();
}

void RecoveryStore::Discard()
{
    Shared &s = *m_shared;
    std::unique_lock lock(s.mutex);
    // What is still queued would only be written to be removed.
    for (auto it = s.queue.begin(); it != s.queue.end();)
        if ((*it)->kind == Command::Kind::Change) {
            it = s.queue.erase(it);
            // Erased commands count as finished, otherwise a Flush waiting for them would run into
            // its timeout.
            ++s.finished;
        } else {
            ++it;
        }
    auto command = std::make_unique<Command>();
    command->kind = Command::Kind::Discard;
    s.queue.push_back(std::move(command));
    const std::uint64_t target = ++s.pushed;
    // A failed write waiting for its retry would also only be written to be removed.
    s.dirty = false;
    lock.unlock();
    s.wake.notify_all();
    lock.lock();
    // After five seconds the caller goes on even if the disk is stuck; the command stays with the
    // thread and is still carried out in its turn.
    s.done.wait_for(lock, std::chrono::seconds(5), [&] { return s.finished >= target; });
}

bool RecoveryStore::Flush(std::chrono::milliseconds timeout)
{
    Shared &s = *m_shared;
    std::unique_lock lock(s.mutex);
    // Changes queued after this point do not raise the target.
    const std::uint64_t target = s.pushed;
    s.hurry = true;
    lock.unlock();
    s.wake.notify_all();
    lock.lock();
    auto done = [&] {
        // Held changes will not be written, so it is enough that no Begin or Discard is left in
        // the queue.
        if (s.held)
            return std::all_of(s.queue.begin(), s.queue.end(),
                               [](const auto &c) { return c->kind == Command::Kind::Change; });
        // A failed write counts as finished too; `dirty` keeps it from passing for flushed.
        return s.finished >= target && !s.dirty;
    };
    const bool flushed = s.done.wait_for(lock, timeout, done);
    s.hurry = false;
    return flushed;
}

void RecoveryStore::MapChanged(const MapChange &change)
{
    auto command = std::make_unique<Command>();
    RecoveryChange &c = command->change;
    c.time = std::int64_t(m_options.now ? m_options.now() : std::time(nullptr));
    for (const MapPlace &p : change.cells)
        if (const TMapCell *cell = m_model.CellAt(p))
            c.cells.push_back({p, *cell});
    for (int labyrinth : change.wholeLabyrinths)
        c.labyrinths.emplace_back(m_model, labyrinth, LabyrinthCopy::Part::Cells);
    for (const NoteSlotRef &s : change.noteSlots)
        c.noteSlots.push_back({s, NoteSlotBytes(m_model, s)});
    Push(std::move(command));
}

std::vector<RecoveryChange> RecoveryStore::TakeChanges(Shared &s)
{
    std::vector<RecoveryChange> batch;
    while (!s.queue.empty() && s.queue.front()->kind == Command::Kind::Change) {
        batch.push_back(std::move(s.queue.front()->change));
        s.queue.pop_front();
    }
    return batch;
}

void RecoveryStore::Run(const std::shared_ptr<Shared> &shared)
{
    Shared &s = *shared;
    RecoveryJournal &journal = s.journal;
    std::unique_lock lock(s.mutex);
    Clock::time_point retryAt{};

    // Everything that touches the disk runs with the mutex released.
    auto report = [&](const OpResult &error) {
        s.bytes = journal.bytesWritten();
        const bool was = s.failed;
        s.failed = !error.ok();
        s.dirty = s.failed;
        if (s.failed)
            retryAt = Clock::now() + s.options.retryAfter;
        if ((s.failed || was) && s.onFailure) {
            auto handler = s.onFailure;
            lock.unlock();
            handler(error);
            lock.lock();
        }
    };

    for (;;) {
        if (!s.queue.empty() && s.queue.front()->kind != Command::Kind::Change) {
            std::unique_ptr<Command> c = std::move(s.queue.front());
            s.queue.pop_front();
            lock.unlock();
            const OpResult error = c->kind == Command::Kind::Begin
                                       ? journal.Begin(std::move(c->state), c->removeOld)
                                       : journal.Discard();
            lock.lock();
            ++s.finished;
            if (c->kind == Command::Kind::Discard || !error.ok() || s.failed)
                report(error);
            s.done.notify_all();
            continue;
        }
        if (!s.queue.empty() && !s.held) {
            const Clock::time_point due = s.queue.front()->queued + s.options.delay;
            if (s.hurry || s.stop || Clock::now() >= due) {
                std::vector<RecoveryChange> batch = TakeChanges(s);
                lock.unlock();
                const bool active = journal.active();
                const OpResult error = journal.Write(batch);
                lock.lock();
                s.finished += batch.size();
                if (active)
                    report(error);
                s.done.notify_all();
                continue;
            }
            s.wake.wait_until(lock, due);
            continue;
        }
        if (s.dirty && !s.held && journal.active()) {
            if (s.hurry || s.stop || Clock::now() >= retryAt) {
                lock.unlock();
                const OpResult error = journal.Snapshot();
                lock.lock();
                report(error);
                s.done.notify_all();
                if (s.stop && s.failed)
                    break; // no endless retries on the way out
                continue;
            }
            s.wake.wait_until(lock, retryAt);
            continue;
        }
        if (s.stop)
            break;
        s.wake.wait(lock);
    }
    s.exited = true;
    s.done.notify_all();
}
