#include "storage/recovery.h"

#include "storage/fd.h"
#include "storage/filewriter.h"
#include "storage/mapfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <system_error>

namespace
{

namespace fs = std::filesystem;

// Reads an open file to its end a piece at a time (a file of any size never
// sits whole in memory), handing each piece to `take` until it returns false.
// 0, or the errno of a read that failed.
int ReadPieces(int fd, const std::function<bool(std::string_view)> &take)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // 0 is also returned when `take` stops the reading early, so a caller that can stop it has
        // to notice that itself, as ReadWhole does by the size it has gathered.
        if (n == 0 || !take(std::string_view(buffer.data(), std::size_t(n))))
            return 0;
    }
}

// Packs a place into one number, labyrinth highest and y lowest, so that sorting groups the cells
// of a level. Keys are sure to differ only while x and y stay under 128: x 3 and y 5 add 3 * 128 +
// 5 = 389 to the level's part.
std::uint32_t CellKey(const MapPlace &p)
{
    return ((std::uint32_t(p.labyrinth) * LevelCount + std::uint32_t(p.level)) * 128 + std::uint32_t(p.x)) *
               128 +
           std::uint32_t(p.y);
}

// The same packing for a note slot, with room for 4 lists and 16 slots; GetSlot lets no slot above
// 9 through from disk.
std::uint32_t SlotKey(const NoteSlotRef &s)
{
    return ((std::uint32_t(s.labyrinth) * LevelCount + std::uint32_t(s.level)) * 4 + std::uint32_t(s.list)) *
               16 +
           std::uint32_t(s.slot);
}

template <class T, class Key> void SortUnique(std::vector<T> &items, Key key)
{
    std::sort(items.begin(), items.end(), [&](const T &a, const T &b) { return key(a) < key(b); });
    // std::unique drops only equal neighbours, so the sort by the same key has to come first.
    items.erase(
        std::unique(items.begin(), items.end(), [&](const T &a, const T &b) { return key(a) == key(b); }),
        items.end());
}

// Opens a file of recovery/ for reading: never through a symbolic link, so
// that a link never carries the recovery out of its data folder.
Fd OpenOwn(const fs::path &path, bool &missing, OpResult &error, struct stat &st)
{
    missing = false;
    // O_NONBLOCK keeps the open from waiting on a named pipe, which the S_ISREG test below then
    // refuses; O_NOFOLLOW makes a link fail with ELOOP.
    Fd fd(OpenRetry(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) {
        // `error` is filled for a missing file as well, so callers look at `missing` before they
        // take the error for a real one.
        missing = errno == ENOENT;
        if (errno == ELOOP)
            error.Fail(path, "символическая ссылка, не читается");
        else
            error.Fail(path, "", errno);
        return fd;
    }
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error.Fail(path, "не обычный файл");
        return Fd();
    }
    return fd;
}

// The whole file, when it is at most `limit` bytes; nullopt when it is missing
// (`missing` set), larger or cannot be read.
std::optional<std::string> ReadWhole(const fs::path &path, bool &missing, OpResult &error,
                                     std::uint64_t limit = 1u << 20)
{
    struct stat st {
    };
    Fd fd = OpenOwn(path, missing, error, st);
    if (!fd.ok())
        return std::nullopt;
    // An oversized file is refused before any of it is read. The size is checked again during the
    // reading, because the file may grow after fstat.
    if (std::uint64_t(st.st_size) > limit) {
        error.Fail(path, "больше, чем бывает");
        return std::nullopt;
    }
    std::string bytes;
    // Stops after the piece that passes the limit, so `bytes` never holds more than one 64 KiB
    // piece too many.
    const int failed = ReadPieces(fd.get(), [&](std::string_view piece) {
        bytes.append(piece);
        return bytes.size() <= limit;
    });
    if (failed != 0 || bytes.size() > limit) {
        error.Fail(path, failed != 0 ? "" : "больше, чем бывает", failed);
        return std::nullopt;
    }
    return bytes;
}

// gzip bytes unpacked, when they unpack whole to at most `limit` bytes.
} // namespace

OpResult RecoveryFolderProblem(const fs::path &dataDir)
{
    const fs::path folder = dataDir / RecoveryFolderName;
    OpResult problem;
    struct stat st {
    };
    // With stat a link would be reported as the folder it leads to, and the test for a link could
    // never succeed.
    if (::lstat(folder.c_str(), &st) != 0)
        return problem;
    if (S_ISLNK(st.st_mode))
        problem.Fail(folder, "символическая ссылка, не используется");
    else if (!S_ISDIR(st.st_mode))
        problem.Fail(folder, "не папка");
    return problem;
}

namespace
{

fs::path In(const fs::path &dataDir, const char *name)
{
    return dataDir / RecoveryFolderName / name;
}

} // namespace

// ---- digests

std::optional<MapDigests> DigestMapFiles(const fs::path &dataDir, OpResult &error, DigestKind kind)
{
    MapDigests digests;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
        const fs::path path = dataDir / MapFileName(AllMapFiles[i]);
        Digester digester(kind);
        std::uint64_t size = 0;
        // Read a piece at a time: a file of any size never sits whole in memory.
        Fd fd(OpenRetry(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd.ok() && errno != ENOENT) {
            error.Fail(path, "", errno);
            return std::nullopt;
        }
        struct stat st {
        };
        if (fd.ok() && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
            error.Fail(path, "не обычный файл");
            return std::nullopt;
        }
        const int failed = !fd.ok() ? 0 : ReadPieces(fd.get(), [&](std::string_view piece) {
            digester.Add(piece);
            size += piece.size();
            return true;
        });
        if (failed != 0) {
            error.Fail(path, "", failed);
            return std::nullopt;
        }
        digests[i].size = size;
        digests[i].digest = digester.Finish();
    }
    error = {};
    return digests;
}

std::string BaseText(const MapDigests &digests)
{
    std::string text;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
        text += std::string(MapFileName(AllMapFiles[i])) + " " + std::to_string(digests[i].size) + " " +
                DigestText(digests[i].digest) + "\n";
    return text;
}

namespace
{

// recovery/snapshot read into `read.data` (status Found), or why not: None
// when there is none, Damaged with the error.
void ReadSnapshot(const fs::path &dataDir, RecoveryRead &read)
{
    if (OpResult problem = RecoveryFolderProblem(dataDir); !problem.ok()) {
        read.status = RecoveryRead::Status::Damaged;
        read.error = std::move(problem);
        return;
    }
    bool missing = false;
    OpResult error;
    const std::optional<std::string> packed =
        ReadWhole(In(dataDir, "snapshot"), missing, error, MaxPackedSnapshotBytes());
    if (!packed) {
        // A missing snapshot leaves the status as it was, which is None for a fresh RecoveryRead.
        if (!missing) {
            read.status = RecoveryRead::Status::Damaged;
            read.error = error;
        }
        return;
    }
    // The unpacked size has a limit of its own, since a few packed bytes can unpack into very
    // many.
    const std::optional<std::string> bytes = GunzipBytes(*packed, MaxSnapshotBytes());
    if (!bytes || !ParseSnapshot(*bytes, read.data)) {
        read.status = RecoveryRead::Status::Damaged;
        read.error.Fail(In(dataDir, "snapshot"), "повреждён, не читается");
        // ParseSnapshot fills the data as it goes, so a failure halfway leaves parts of it behind
        // that must not be used.
        read.data = {};
        return;
    }
    read.status = RecoveryRead::Status::Found;
}

} // namespace

RecoveryRead ReadRecovery(const fs::path &dataDir)
{
    RecoveryRead read;
    // The snapshot has to come first: the journal is matched against its id, and the records are
    // applied to the map it holds. A journal without a snapshot is therefore not read at all.
    ReadSnapshot(dataDir, read);
    if (read.status != RecoveryRead::Status::Found)
        return read;
    bool missing = false;
    OpResult error;
    struct stat st {
    };
    // A missing journal is normal and leaves the snapshot's own state as the result.
    if (const Fd journal = OpenOwn(In(dataDir, "journal"), missing, error, st); journal.ok()) {
        ReadJournal(journal.get(), std::uint64_t(st.st_size), read.data);
    } else if (!missing) {
        // A link, say: not followed, and not taken for a journal of no records.
        read.status = RecoveryRead::Status::Damaged;
        read.error = error;
        read.data = {};
        return read;
    }
    // A cell can be listed by the snapshot and again by several records. The state already holds
    // its last bytes, so one mention is enough.
    SortUnique(read.data.cells, CellKey);
    SortUnique(read.data.noteSlots, SlotKey);
    read.status = RecoveryRead::Status::Found;
    return read;
}

RecoveredChanges ChangesOver(const RecoveryData &recovery, const MapModel &files)
{
    RecoveredChanges changes;
    if (!recovery.state)
        return changes;
    for (const MapPlace &p : recovery.cells) {
        // Both pointers are used unchecked, so each listed place must exist in the grid; places
        // read from disk have passed InGrid in GetPlace.
        const TMapCell &now = *recovery.state->CellAt(p);
        const TMapCell &before = *files.CellAt(p);
        // A cell that was changed and then changed back has the files' bytes again and drops out
        // here. The two pushes stay paired, because BytesOver matches the lists by index.
        if (std::memcmp(&now, &before, sizeof now) != 0) {
            changes.cells.push_back({p, now});
            changes.fileCells.push_back({p, before});
        }
    }
    for (const NoteSlotRef &s : recovery.noteSlots) {
        std::string now = NoteSlotBytes(*recovery.state, s);
        std::string before = NoteSlotBytes(files, s);
        if (now != before) {
            changes.noteSlots.push_back({s, std::move(now)});
            changes.fileSlots.push_back({s, std::move(before)});
        }
    }
    return changes;
}

int RecoveredCellCount(const RecoveredChanges &changes)
{
    int count = 0;
    for (std::size_t i = 0; i < changes.cells.size() && i < changes.fileCells.size(); ++i)
        count += CountedCellChange(changes.fileCells[i].bytes, changes.cells[i].bytes);
    return count;
}

BytesBack BytesOver(const RecoveredChanges &changes)
{
    BytesBack back;
    // Each entry takes the place, then the files' bytes, then the recovered ones; the double bound
    // stops at the shorter list should a caller's lists differ in length.
    for (std::size_t i = 0; i < changes.cells.size() && i < changes.fileCells.size(); ++i)
        back.Add(CellBack{changes.cells[i].place, changes.fileCells[i].bytes, changes.cells[i].bytes});
    for (std::size_t i = 0; i < changes.noteSlots.size() && i < changes.fileSlots.size(); ++i)
        back.Add(SlotBack{changes.noteSlots[i].slot, changes.fileSlots[i].bytes, changes.noteSlots[i].bytes});
    return back;
}

void ApplyChanges(MapModel &model, const RecoveredChanges &changes)
{
    // Only the recovered bytes are used, not the files' ones, and a place the model does not have
    // is skipped.
    for (const CellBytes &c : changes.cells)
        if (TMapCell *cell = model.CellAt(c.place))
            *cell = c.bytes;
    for (const SlotBytes &s : changes.noteSlots)
        SetNoteSlotBytes(model, s.slot, s.bytes);
}

BackupResult BackupRecovered(const fs::path &dataDir, const RecoveredChanges &changes,
                             const BackupOptions &options)
{
    BackupResult result;
    auto model = std::make_unique<MapModel>();
    if (const MapResult read = ReadMaps(*model, dataDir); !read.ok()) {
        if (!read.heading.empty())
            result.Fail({}, read.heading);
        result.Add(read);
        return result;
    }
    ApplyChanges(*model, changes);
    std::vector<FileContent> files;
    for (MapFile file : AllMapFiles)
        files.push_back({MapFileName(file), MapFileImage(*model, file)});
    return WriteBackupSet(dataDir, files, BackupKind::Recovery, options);
}

OpResult RebaseRecovery(const fs::path &dataDir, const MapDigests &files)
{
    RecoveryRead read;
    // ReadRecovery would not do here, since it merges the journal's records into the state and the
    // lists, and these would then be written into the snapshot.
    ReadSnapshot(dataDir, read);
    if (read.status != RecoveryRead::Status::Found || read.data.snapshot.base == files)
        return {};
    // The snapshot alone, as it was written: its lists and map stay, only the base changes.
    RecoveryData &snapshot = read.data;
    snapshot.snapshot.base = files;
    // The snapshot goes first, as its header is where reading takes the base from; when this write
    // fails, recovery/base is left as it was.
    OpResult result = WriteFile(
        In(dataDir, "snapshot"),
        GzipBytes(EncodeSnapshot(snapshot.snapshot, *snapshot.state, snapshot.cells, snapshot.noteSlots)));
    if (!result.ok())
        return result;
    // Like the snapshot, never written through a link.
    struct stat st {
    };
    if (::lstat(In(dataDir, "base").c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        result.Fail(In(dataDir, "base"), "символическая ссылка, не используется");
    else
        result = WriteFile(In(dataDir, "base"), BaseText(files));
    return result;
}

OpResult RemoveRecovery(const fs::path &dataDir)
{
    if (OpResult problem = RecoveryFolderProblem(dataDir); !problem.ok())
        return problem; // another folder's recovery is not ours to remove
    OpResult error;
    for (const char *name : {"journal", "snapshot", "base"}) {
        const fs::path path = In(dataDir, name);
        // A file that is already gone counts as removed, so a removal that stopped halfway can
        // simply be run again.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error.Fail(path, "", errno);
            break; // the rest stays, so that a journal never outlives its snapshot
        }
    }
    // Unlinking changes the folder, so the folder is what must be synced for the removal to
    // outlast a power cut. This is an extra effort whose failure is not reported.
    Fd dir(OpenRetry((dataDir / RecoveryFolderName).c_str(), O_RDONLY | O_DIRECTORY));
    if (dir.ok())
        ::fsync(dir.get());
    return error;
}

std::vector<std::string> SetDamagedRecoveryAside(const fs::path &dataDir, std::time_t now)
{
    std::vector<std::string> names;
    for (const char *name : {"snapshot", "journal", "base"}) {
        const fs::path from = In(dataDir, name);
        // All three names get the stamp of the same `now`, which shows that they belong together.
        const std::string aside = std::string(name) + ".damaged-" + BackupStamp(now);
        std::error_code ec;
        if (fs::exists(from, ec)) {
            fs::rename(from, In(dataDir, aside.c_str()), ec);
            // A file that could not be renamed is left out of the returned names, and the loop
            // goes on with the next one.
            if (!ec)
                names.push_back(aside);
        }
    }
    return names;
}
