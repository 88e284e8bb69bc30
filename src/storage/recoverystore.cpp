#include "storage/recoverystore.h"

#include "model/errortext.h"
#include "storage/fd.h"
#include "storage/filewriter.h"
#include "storage/mapfiles.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every cell of a labyrinth's levels, [level][y-1][x-1].
struct LabyrinthCells {
    int labyrinth = 0;
    std::vector<TMapCell> cells;
};

std::size_t Index(int side, int x, int y, int level)
{
    return (std::size_t(level) * std::size_t(side) + std::size_t(y - 1)) * std::size_t(side) +
           std::size_t(x - 1);
}

bool Same(const TMapCell &a, const TMapCell &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

struct RecoveryStore::Command {
    enum class Kind { Begin, Change, Discard } kind = Kind::Change;
    Clock::time_point queued = Clock::now();
    // Begin
    std::unique_ptr<MapModel> state;
    bool removeOld = false;
    // Change
    std::int64_t time = 0;
    std::vector<CellBytes> cells;
    std::vector<LabyrinthCells> labyrinths;
    std::vector<SlotBytes> slots;
};

struct RecoveryStore::Writer {
    fs::path dataDir;
    fs::path folder;
    std::unique_ptr<MapModel> state; // the map as the changes so far left it
    std::unique_ptr<MapModel> base;  // the map as the files held it at Begin
    std::optional<MapDigests> digests;
    bool active = false;
    bool needSnapshot = true;
    bool baseWritten = false;
    bool failed = false;
    Fd journal;
    std::int64_t lastSnapshot = 0;
    std::atomic<std::uint64_t> bytes{0};
    std::mt19937_64 ids{std::random_device{}() ^ std::uint64_t(std::time(nullptr))};
};

RecoveryStore::RecoveryStore(const MapModel &model, fs::path dataDir, RecoveryOptions options)
    : m_model(model), m_writer(std::make_unique<Writer>()), m_options(std::move(options))
{
    m_writer->dataDir = std::move(dataDir);
    m_writer->folder = m_writer->dataDir / RecoveryFolderName;
    m_thread = std::thread([this] { Run(); });
}

RecoveryStore::~RecoveryStore()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RecoveryStore::setFailureHandler(std::function<void(const std::string &)> handler)
{
    std::lock_guard lock(m_mutex);
    m_onFailure = std::move(handler);
}

std::uint64_t RecoveryStore::bytesWritten() const
{
    return m_writer->bytes.load();
}

void RecoveryStore::Push(std::unique_ptr<Command> command)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(command));
        ++m_pushed;
    }
    m_wake.notify_all();
}

void RecoveryStore::Begin(bool removeOld)
{
    auto command = std::make_unique<Command>();
    command->kind = Command::Kind::Begin;
    command->state = std::make_unique<MapModel>(m_model);
    command->removeOld = removeOld;
    Push(std::move(command));
}

void RecoveryStore::Hold(bool held)
{
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_all();
}

void RecoveryStore::Discard()
{
    std::unique_lock lock(m_mutex);
    // What is still queued would only be written to be removed.
    for (auto it = m_queue.begin(); it != m_queue.end();)
        if ((*it)->kind == Command::Kind::Change) {
            it = m_queue.erase(it);
            ++m_finished;
        } else {
            ++it;
        }
    auto command = std::make_unique<Command>();
    command->kind = Command::Kind::Discard;
    m_queue.push_back(std::move(command));
    const std::uint64_t target = ++m_pushed;
    m_dirty = false;
    lock.unlock();
    m_wake.notify_all();
    lock.lock();
    m_done.wait_for(lock, std::chrono::seconds(5), [&] { return m_finished >= target; });
}

bool RecoveryStore::Flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_pushed;
    m_hurry = true;
    lock.unlock();
    m_wake.notify_all();
    lock.lock();
    auto done = [&] {
        if (m_held)
            return std::all_of(m_queue.begin(), m_queue.end(),
                               [](const auto &c) { return c->kind == Command::Kind::Change; });
        return m_finished >= target && !m_dirty;
    };
    const bool flushed = m_done.wait_for(lock, timeout, done);
    m_hurry = false;
    return flushed;
}

void RecoveryStore::MapChanged(const MapChange &change)
{
    auto command = std::make_unique<Command>();
    command->time = std::int64_t(m_options.now ? m_options.now() : std::time(nullptr));
    for (const MapPlace &p : change.cells)
        if (const TMapCell *cell = m_model.CellAt(p))
            command->cells.push_back({p, *cell});
    for (int labyrinth : change.wholeLabyrinths) {
        const int side = MapSize(labyrinth);
        LabyrinthCells all{labyrinth, std::vector<TMapCell>(std::size_t(LevelCount) * side * side)};
        for (int level = 0; level <= MaxLevel; ++level)
            for (int y = 1; y <= side; ++y)
                for (int x = 1; x <= side; ++x)
                    all.cells[Index(side, x, y, level)] = *m_model.CellAt(x, y, level, labyrinth);
        command->labyrinths.push_back(std::move(all));
    }
    for (const NoteSlotRef &s : change.noteSlots)
        command->slots.push_back({s, SlotBytesOf(m_model, s)});
    Push(std::move(command));
}

namespace
{
bool AppendAll(int fd, std::string_view bytes, int &error)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    if (::fdatasync(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// The cells and slots where two maps differ.
void Differences(const MapModel &base, const MapModel &now, std::vector<MapPlace> &cells,
                 std::vector<NoteSlotRef> &slots)
{
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const int side = MapSize(labyrinth);
        for (int level = 0; level <= MaxLevel; ++level) {
            for (int x = 1; x <= side; ++x)
                for (int y = 1; y <= side; ++y)
                    if (!Same(*base.CellAt(x, y, level, labyrinth), *now.CellAt(x, y, level, labyrinth)))
                        cells.push_back({labyrinth, level, x, y});
            for (NoteList list : AllNoteLists) {
                for (int i = 0;; ++i) {
                    const NoteSlotRef slot{labyrinth, level, list, i};
                    const std::string before = SlotBytesOf(base, slot);
                    if (before.empty())
                        break;
                    if (before != SlotBytesOf(now, slot))
                        slots.push_back(slot);
                }
            }
        }
    }
}
} // namespace

void RecoveryStore::Run()
{
    Writer &w = *m_writer;
    std::unique_lock lock(m_mutex);
    Clock::time_point retryAt{};

    // Everything that touches the disk runs with the mutex released.
    auto report = [&](const std::string &error) {
        const bool was = w.failed;
        w.failed = !error.empty();
        m_dirty = w.failed;
        if (w.failed)
            retryAt = Clock::now() + m_options.retryAfter;
        if ((w.failed || was) && m_onFailure) {
            auto handler = m_onFailure;
            lock.unlock();
            handler(error);
            lock.lock();
        }
    };
    auto now = [&] { return std::int64_t(m_options.now ? m_options.now() : std::time(nullptr)); };

    auto writeSnapshot = [&]() -> std::string {
        if (!w.digests) {
            std::string error;
            w.digests = DigestMapFiles(w.dataDir, error);
            if (!w.digests)
                return error;
        }
        std::vector<MapPlace> cells;
        std::vector<NoteSlotRef> slots;
        Differences(*w.base, *w.state, cells, slots);
        SnapshotHeader header{w.ids(), now(), *w.digests};
        const std::string packed = GzipBytes(EncodeSnapshot(header, *w.state, cells, slots));
        std::error_code ec;
        fs::create_directories(w.folder, ec);
        WriteResult r = WriteFile(w.folder / "snapshot", packed);
        if (!r.ok())
            return r.error;
        w.bytes += packed.size();
        if (!w.baseWritten) {
            const std::string text = BaseText(*w.digests);
            r = WriteFile(w.folder / "base", text);
            if (!r.ok())
                return r.error;
            w.bytes += text.size();
            w.baseWritten = true;
        }
        w.journal.reset(-1);
        const std::string head = EncodeJournalHeader(header.id);
        r = WriteFile(w.folder / "journal", head);
        if (!r.ok())
            return r.error;
        w.bytes += head.size();
        w.journal.reset(OpenRetry((w.folder / "journal").c_str(), O_WRONLY | O_APPEND));
        if (!w.journal.ok())
            return PathError((w.folder / "journal"), ErrorText(errno));
        w.lastSnapshot = header.time;
        w.needSnapshot = false;
        return {};
    };

    auto writeChanges = [&](std::vector<std::unique_ptr<Command>> &batch) -> std::string {
        std::string records;
        bool tooBig = false;
        for (auto &c : batch) {
            std::vector<CellBytes> cells = std::move(c->cells);
            for (const CellBytes &cell : cells)
                *w.state->CellAt(cell.place) = cell.bytes;
            for (const LabyrinthCells &all : c->labyrinths) {
                const int side = MapSize(all.labyrinth);
                for (int level = 0; level <= MaxLevel; ++level)
                    for (int y = 1; y <= side; ++y)
                        for (int x = 1; x <= side; ++x) {
                            TMapCell &mine = *w.state->CellAt(x, y, level, all.labyrinth);
                            const TMapCell &now = all.cells[Index(side, x, y, level)];
                            if (!Same(mine, now)) {
                                mine = now;
                                cells.push_back({{all.labyrinth, level, x, y}, now});
                            }
                        }
            }
            for (const SlotBytes &s : c->slots)
                SetSlotBytes(*w.state, s.slot, s.bytes);
            if (tooBig || cells.size() * 10 > m_options.snapshotAbove) {
                tooBig = true;
                continue;
            }
            records += EncodeJournalRecord(c->time, cells, c->slots);
            tooBig = records.size() > m_options.snapshotAbove;
        }
        if (tooBig)
            w.needSnapshot = true; // until a snapshot that holds it is on disk
        if (w.needSnapshot || now() - w.lastSnapshot >= std::int64_t(m_options.snapshotEvery.count()))
            return writeSnapshot();
        int error = 0;
        if (!AppendAll(w.journal.get(), records, error)) {
            w.needSnapshot = true; // a torn tail is dropped by the reader; the next write starts afresh
            return PathError((w.folder / "journal"), ErrorText(error));
        }
        w.bytes += records.size();
        return {};
    };

    for (;;) {
        if (!m_queue.empty() && m_queue.front()->kind != Command::Kind::Change) {
            std::unique_ptr<Command> c = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            std::string error;
            if (c->kind == Command::Kind::Begin) {
                w.base = std::make_unique<MapModel>(*c->state);
                w.state = std::move(c->state);
                w.digests.reset();
                w.active = true;
                w.needSnapshot = true;
                w.baseWritten = false;
                w.journal.reset(-1);
                if (c->removeOld)
                    error = RemoveRecovery(w.dataDir);
            } else {
                w.active = false;
                w.journal.reset(-1);
                w.state.reset();
                w.base.reset();
                error = RemoveRecovery(w.dataDir);
            }
            lock.lock();
            ++m_finished;
            if (c->kind == Command::Kind::Discard || !error.empty() || w.failed)
                report(error);
            m_done.notify_all();
            continue;
        }
        if (!m_queue.empty() && !m_held) {
            const Clock::time_point due = m_queue.front()->queued + m_options.delay;
            if (m_hurry || m_stop || Clock::now() >= due) {
                std::vector<std::unique_ptr<Command>> batch;
                while (!m_queue.empty() && m_queue.front()->kind == Command::Kind::Change) {
                    batch.push_back(std::move(m_queue.front()));
                    m_queue.pop_front();
                }
                lock.unlock();
                std::string error;
                if (w.active)
                    error = writeChanges(batch);
                lock.lock();
                m_finished += batch.size();
                if (w.active)
                    report(error);
                m_done.notify_all();
                continue;
            }
            m_wake.wait_until(lock, due);
            continue;
        }
        if (m_dirty && !m_held && w.active) {
            if (m_hurry || m_stop || Clock::now() >= retryAt) {
                lock.unlock();
                const std::string error = writeSnapshot();
                lock.lock();
                report(error);
                m_done.notify_all();
                if (m_stop && w.failed)
                    break; // no endless retries on the way out
                continue;
            }
            m_wake.wait_until(lock, retryAt);
            continue;
        }
        if (m_stop)
            break;
        m_wake.wait(lock);
    }
}
