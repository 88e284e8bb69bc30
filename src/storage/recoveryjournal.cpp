#include "storage/recoveryjournal.h"

#include "storage/filewriter.h"
#include "storage/mapfiles.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

bool Same(const TMapCell &a, const TMapCell &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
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
                // The number of slots is not known here, so empty bytes mark the end of a list. A
                // slot without text still has its length byte and does not end the loop early.
                for (int i = 0;; ++i) {
                    const NoteSlotRef slot{labyrinth, level, list, i};
                    const std::string before = NoteSlotBytes(base, slot);
                    if (before.empty())
                        break;
                    if (before != NoteSlotBytes(now, slot))
                        slots.push_back(slot);
                }
            }
        }
    }
}

OpResult Failed(const fs::path &path, int error)
{
    OpResult result;
    result.Fail(path, "", error);
    return result;
}

// Puts a whole labyrinth's cells into `state` and lists those that changed.
void TakeLabyrinth(MapModel &state, const LabyrinthCopy &all, std::vector<CellBytes> &changed)
{
    // `state` is the model the copy is compared with: each cell is written after its comparison.
    all.ForEachChangedCell(state, [&](const MapPlace &p, const TMapCell &taken, const TMapCell &) {
        *state.CellAt(p) = taken;
        changed.push_back({p, taken});
    });
}
} // namespace

bool AppendAndSync(int fd, std::string_view bytes, int &error)
{
    while (!bytes.empty()) {
        // write may take fewer bytes than asked; the loop then goes on with the rest.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so EIO is reported instead of a stale or zero code.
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

// m_folder is built from the member m_dataDir because the parameter has already been moved from;
// this needs m_dataDir to stay declared before m_folder.
RecoveryJournal::RecoveryJournal(fs::path dataDir, RecoveryOptions options)
    : m_dataDir(std::move(dataDir)), m_folder(m_dataDir / RecoveryFolderName), m_options(std::move(options)),
      m_ids(std::random_device{}() ^ std::uint64_t(std::time(nullptr)))
{
}

std::int64_t RecoveryJournal::Now() const
{
    return std::int64_t(m_options.now ? m_options.now() : std::time(nullptr));
}

OpResult RecoveryJournal::Begin(std::unique_ptr<MapModel> state, bool removeOld)
{
    // The copy has to be made before `state` is moved away on the next line.
    m_base = std::make_unique<MapModel>(*state);
    m_state = std::move(state);
    // The first Snapshot after this takes the digests afresh, and later ones reuse them.
    m_digests.reset();
    m_active = true;
    m_needSnapshot = true;
    m_baseWritten = false;
    m_journal.reset(-1);
    return removeOld ? RemoveRecovery(m_dataDir) : OpResult();
}

OpResult RecoveryJournal::Discard()
{
    m_active = false;
    m_journal.reset(-1);
    m_state.reset();
    m_base.reset();
    return RemoveRecovery(m_dataDir);
}

OpResult RecoveryJournal::Snapshot()
{
    if (!m_active)
        return {};
    if (!m_digests) {
        OpResult error;
        m_digests = DigestMapFiles(m_dataDir, error);
        if (!m_digests)
            return error;
    }
    std::vector<MapPlace> cells;
    std::vector<NoteSlotRef> slots;
    Differences(*m_base, *m_state, cells, slots);
    // Each snapshot draws a new id. If the program stops before the journal is replaced below, the
    // old journal still names the earlier id and cannot pass for a continuation of this snapshot.
    SnapshotHeader header{m_ids(), Now(), *m_digests};
    const std::string packed = GzipBytes(EncodeSnapshot(header, *m_state, cells, slots));
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    OpResult r = WriteFile(m_folder / "snapshot", packed);
    if (!r.ok())
        return r;
    m_bytes += packed.size();
    if (!m_baseWritten) {
        const std::string text = BaseText(*m_digests);
        r = WriteFile(m_folder / "base", text);
        if (!r.ok())
            return r;
        m_bytes += text.size();
        m_baseWritten = true;
    }
    m_journal.reset(-1);
    const std::string head = EncodeJournalHeader(header.id);
    r = WriteFile(m_folder / "journal", head);
    if (!r.ok())
        return r;
    m_bytes += head.size();
    // Opened for appending, so records land after the header just written.
    m_journal.reset(OpenRetry((m_folder / "journal").c_str(), O_WRONLY | O_APPEND));
    if (!m_journal.ok())
        return Failed(m_folder / "journal", errno);
    m_lastSnapshot = header.time;
    m_needSnapshot = false;
    return {};
}

OpResult RecoveryJournal::Write(std::vector<RecoveryChange> &changes)
{
    if (!m_active)
        return {};
    std::string records;
    bool tooBig = false;
    for (RecoveryChange &c : changes) {
        std::vector<CellBytes> cells = std::move(c.cells);
        for (const CellBytes &cell : cells)
            *m_state->CellAt(cell.place) = cell.bytes;
        for (const LabyrinthCopy &all : c.labyrinths)
            TakeLabyrinth(*m_state, all, cells);
        for (const SlotBytes &s : c.noteSlots)
            SetNoteSlotBytes(*m_state, s.slot, s.bytes);
        if (tooBig || cells.size() * 10 > m_options.snapshotAbove) {
            tooBig = true;
            continue;
        }
        records += EncodeJournalRecord(c.time, cells, c.noteSlots);
        tooBig = records.size() > m_options.snapshotAbove;
    }
    if (tooBig)
        m_needSnapshot = true; // until a snapshot that holds it is on disk
    if (m_needSnapshot || Now() - m_lastSnapshot >= std::int64_t(m_options.snapshotEvery.count()))
        return Snapshot();
    if (m_options.beforeAppend)
        m_options.beforeAppend();
    int error = 0;
    if (!AppendAndSync(m_journal.get(), records, error)) {
        m_needSnapshot = true; // a torn tail is dropped by the reader; the next write starts afresh
        return Failed(m_folder / "journal", error);
    }
    m_bytes += records.size();
    return {};
}
