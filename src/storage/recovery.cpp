#include "storage/recovery.h"

#include "model/errortext.h"
#include "model/notes.h"
#include "storage/fd.h"
#include "storage/filewriter.h"
#include "storage/mapfiles.h"
#include "storage/sha256.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <zlib.h>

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
        if (n == 0 || !take(std::string_view(buffer.data(), std::size_t(n))))
            return 0;
    }
}

constexpr std::string_view SnapshotMagic = "TROPSNAP1\n";
constexpr std::string_view JournalMagic = "TROPJRN1";
constexpr std::size_t JournalHeaderSize = 8 + 8 + 4; // magic, snapshot id, CRC32

// Every cell of the four files, and every note slot (19 a level).
std::size_t AllCells()
{
    return (MapFileRecordSize(MapFile::Small) + MapFileRecordSize(MapFile::Medium) +
            MapFileRecordSize(MapFile::Large)) /
           sizeof(TMapCell);
}
constexpr std::size_t AllSlots = std::size_t(LabyrinthCount) * LevelCount * 19;

// The largest record a writer can make: every cell twice over and every slot
// at its largest. Anything longer is damage, not data.
std::size_t MaxRecord()
{
    return 8 + 4 + 2 * AllCells() * (4 + sizeof(TMapCell)) + 4 + AllSlots * (4 + 2 + sizeof(String255));
}
// The smallest: a time and two empty counts.
constexpr std::size_t MinRecord = 8 + 4 + 4;

// The largest snapshot before compression: every cell and slot listed.
std::size_t MaxSnapshot()
{
    std::size_t images = 0;
    for (MapFile file : AllMapFiles)
        images += MapFileRecordSize(file);
    return SnapshotMagic.size() + 8 + 8 + 4 * (8 + 32) + 4 + AllCells() * 4 + 4 + AllSlots * 4 + images;
}
// And after: what zlib needs at worst for it, with the gzip frame.
std::size_t MaxPackedSnapshot()
{
    return std::size_t(::compressBound(uLong(MaxSnapshot()))) + 64;
}

// ---- little-endian fields

void Put(std::string &out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

struct Reader {
    std::string_view in;
    std::size_t at = 0;
    bool ok = true;

    std::uint64_t Get(int bytes)
    {
        if (!ok || in.size() - at < std::size_t(bytes)) {
            ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(std::uint8_t(in[at + std::size_t(i)])) << (8 * i);
        at += std::size_t(bytes);
        return value;
    }
    std::string_view Take(std::size_t n)
    {
        if (!ok || in.size() - at < n) {
            ok = false;
            return {};
        }
        const std::string_view part = in.substr(at, n);
        at += n;
        return part;
    }
    bool AtEnd() const { return at == in.size(); }
};

std::uint32_t Crc32(std::string_view bytes)
{
    return std::uint32_t(
        ::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
}

void PutPlace(std::string &out, const MapPlace &p)
{
    Put(out, std::uint64_t(p.labyrinth), 1);
    Put(out, std::uint64_t(p.level), 1);
    Put(out, std::uint64_t(p.x), 1);
    Put(out, std::uint64_t(p.y), 1);
}

std::optional<MapPlace> GetPlace(Reader &r)
{
    MapPlace p;
    p.labyrinth = int(r.Get(1));
    p.level = int(r.Get(1));
    p.x = int(r.Get(1));
    p.y = int(r.Get(1));
    if (!r.ok || !InGrid(p.labyrinth, p.x, p.y, p.level))
        return std::nullopt;
    return p;
}

void PutSlot(std::string &out, const NoteSlotRef &s)
{
    Put(out, std::uint64_t(s.labyrinth), 1);
    Put(out, std::uint64_t(s.level), 1);
    Put(out, std::uint64_t(s.list), 1);
    Put(out, std::uint64_t(s.slot), 1);
}

int SlotCount(NoteList list)
{
    switch (list) {
    case NoteList::Exits:
    case NoteList::Transitions:
    case NoteList::Flags:
        return 3;
    case NoteList::Traps:
        return 10;
    }
    return 0;
}

std::size_t SlotSize(NoteList list)
{
    return list == NoteList::Exits ? sizeof(String50) : sizeof(String255);
}

std::optional<NoteSlotRef> GetSlot(Reader &r)
{
    NoteSlotRef s;
    s.labyrinth = int(r.Get(1));
    s.level = int(r.Get(1));
    const int list = int(r.Get(1));
    s.slot = int(r.Get(1));
    if (!r.ok || s.labyrinth < 1 || s.labyrinth > LabyrinthCount || s.level < 0 || s.level > MaxLevel ||
        list > int(NoteList::Flags))
        return std::nullopt;
    s.list = NoteList(list);
    if (s.slot >= SlotCount(s.list))
        return std::nullopt;
    return s;
}

std::uint32_t CellKey(const MapPlace &p)
{
    return ((std::uint32_t(p.labyrinth) * LevelCount + std::uint32_t(p.level)) * 128 + std::uint32_t(p.x)) *
               128 +
           std::uint32_t(p.y);
}

std::uint32_t SlotKey(const NoteSlotRef &s)
{
    return ((std::uint32_t(s.labyrinth) * LevelCount + std::uint32_t(s.level)) * 4 + std::uint32_t(s.list)) *
               16 +
           std::uint32_t(s.slot);
}

template <class T, class Key> void SortUnique(std::vector<T> &items, Key key)
{
    std::sort(items.begin(), items.end(), [&](const T &a, const T &b) { return key(a) < key(b); });
    items.erase(
        std::unique(items.begin(), items.end(), [&](const T &a, const T &b) { return key(a) == key(b); }),
        items.end());
}

// Opens a file of recovery/ for reading: never through a symbolic link, so
// that a link never carries the recovery out of its data folder.
Fd OpenOwn(const fs::path &path, bool &missing, OpResult &error, struct stat &st)
{
    missing = false;
    Fd fd(OpenRetry(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) {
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
    if (std::uint64_t(st.st_size) > limit) {
        error.Fail(path, "больше, чем бывает");
        return std::nullopt;
    }
    std::string bytes;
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

// Reads exactly `size` bytes at `offset`; false at the end of the file or on an error.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string &into)
{
    into.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into.data() + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

// gzip bytes unpacked, when they unpack whole to at most `limit` bytes.
std::optional<std::string> Gunzip(std::string_view gz, std::size_t limit)
{
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return std::nullopt;
    std::string out(std::min<std::size_t>(limit + 1, std::max<std::size_t>(gz.size() * 4, 1 << 16)), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.data()));
    zs.avail_in = uInt(gz.size());
    int r = Z_OK;
    while (r == Z_OK) {
        if (zs.total_out == out.size()) {
            if (out.size() > limit)
                break; // more than any snapshot holds
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + zs.total_out);
        zs.avail_out = uInt(out.size() - zs.total_out);
        r = inflate(&zs, Z_NO_FLUSH);
        if (r == Z_BUF_ERROR && zs.avail_in > 0)
            r = Z_OK;
    }
    const bool whole = r == Z_STREAM_END && zs.avail_in == 0 && zs.total_out <= limit;
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return whole ? std::optional(std::move(out)) : std::nullopt;
}

// Why the recovery folder cannot be used: it is a symbolic link (to another
// folder's recovery, say) or not a folder. Empty when it can, or is missing.
} // namespace

OpResult RecoveryFolderProblem(const fs::path &dataDir)
{
    const fs::path folder = dataDir / RecoveryFolderName;
    OpResult problem;
    struct stat st {
    };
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

// ---- processes

// The state and start time of a process (clock ticks since boot), from
// /proc; nullopt when they cannot be read.
struct ProcessStat {
    char state = '?';
    std::uint64_t start = 0;
};
std::optional<ProcessStat> StatOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return std::nullopt;
    ProcessStat result;
    result.state = stat[close + 2];
    // After "pid (comm)": the state is field 3, the start time field 22.
    std::size_t at = close + 1;
    for (int field = 3; field < 22; ++field) {
        at = stat.find(' ', at + 1);
        if (at == std::string::npos)
            return std::nullopt;
    }
    const char *from = stat.data() + at + 1;
    if (std::from_chars(from, stat.data() + stat.size(), result.start).ec != std::errc())
        return std::nullopt;
    return result;
}

std::optional<std::uint64_t> StartTime(pid_t pid)
{
    const std::optional<ProcessStat> stat = StatOf(pid);
    return stat ? std::optional(stat->start) : std::nullopt;
}

// The file name of a process's program, " (deleted)" taken off (an update
// replaced it while it runs); empty when it cannot be read.
std::string ProgramName(const std::string &pid)
{
    std::error_code ec;
    std::string name = fs::read_symlink("/proc/" + pid + "/exe", ec).filename().string();
    if (ec)
        return {};
    constexpr std::string_view deleted = " (deleted)";
    if (name.ends_with(deleted))
        name.resize(name.size() - deleted.size());
    return name;
}

// Only our programs write a data folder; another copy of the program this
// process runs counts too.
bool OneOfOurs(pid_t pid)
{
    const std::string name = ProgramName(std::to_string(pid));
    return !name.empty() && (name == "tropinets" || name == "tropinets-maps" || name == "tropinets-scan" ||
                             name == ProgramName("self"));
}

std::string LockText()
{
    const pid_t me = ::getpid();
    return std::to_string(me) + " " + std::to_string(StartTime(me).value_or(0)) + "\n";
}

// The pid a lock's text names when that process is still running: it exists,
// is no zombie, started when the lock says and runs one of our programs. A
// lock without its start time names no one for sure: stale.
std::optional<pid_t> LiveOwner(std::string_view text)
{
    long long pid = 0;
    std::uint64_t start = 0;
    const char *p = text.data(), *end = text.data() + text.size();
    auto r = std::from_chars(p, end, pid);
    if (r.ec != std::errc() || pid <= 0 || pid > INT_MAX || r.ptr == end || *r.ptr != ' ')
        return std::nullopt;
    if (std::from_chars(r.ptr + 1, end, start).ec != std::errc() || start == 0)
        return std::nullopt;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return std::nullopt;
    const std::optional<ProcessStat> now = StatOf(pid_t(pid));
    if (!now || now->start != start)
        return std::nullopt; // gone meanwhile, or the pid was given to another process since
    if (now->state == 'Z' || now->state == 'X')
        return std::nullopt; // ended, not yet reaped
    if (!OneOfOurs(pid_t(pid)))
        return std::nullopt;
    return pid_t(pid);
}

} // namespace

// ---- digests

std::optional<MapDigests> DigestMapFiles(const fs::path &dataDir, OpResult &error)
{
    MapDigests digests;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
        const fs::path path = dataDir / MapFileName(AllMapFiles[i]);
        Sha256 sha;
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
            sha.Add(piece);
            size += piece.size();
            return true;
        });
        if (failed != 0) {
            error.Fail(path, "", failed);
            return std::nullopt;
        }
        digests[i].size = size;
        digests[i].sha256 = sha.Finish();
    }
    error = {};
    return digests;
}

std::string BaseText(const MapDigests &digests)
{
    std::string text;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
        text += std::string(MapFileName(AllMapFiles[i])) + " " + std::to_string(digests[i].size) + " " +
                HexOf(digests[i].sha256) + "\n";
    return text;
}

// ---- formats

std::string EncodeSnapshot(const SnapshotHeader &header, const MapModel &state,
                           const std::vector<MapPlace> &cells, const std::vector<NoteSlotRef> &slots)
{
    std::string out(SnapshotMagic);
    Put(out, header.id, 8);
    Put(out, std::uint64_t(header.time), 8);
    for (const FileDigest &d : header.base) {
        Put(out, d.size, 8);
        out.append(reinterpret_cast<const char *>(d.sha256.data()), d.sha256.size());
    }
    Put(out, cells.size(), 4);
    for (const MapPlace &p : cells)
        PutPlace(out, p);
    Put(out, slots.size(), 4);
    for (const NoteSlotRef &s : slots)
        PutSlot(out, s);
    for (MapFile file : AllMapFiles)
        out.append(MapFileImage(state, file));
    return out;
}

std::string EncodeJournalHeader(std::uint64_t snapshotId)
{
    std::string out(JournalMagic);
    Put(out, snapshotId, 8);
    Put(out, Crc32(out), 4);
    return out;
}

std::string EncodeJournalRecord(std::int64_t time, const std::vector<CellBytes> &cells,
                                const std::vector<SlotBytes> &slots)
{
    std::string payload;
    payload.reserve(16 + cells.size() * 10);
    Put(payload, std::uint64_t(time), 8);
    Put(payload, cells.size(), 4);
    for (const CellBytes &c : cells) {
        PutPlace(payload, c.place);
        payload.append(reinterpret_cast<const char *>(&c.bytes), sizeof c.bytes);
    }
    Put(payload, slots.size(), 4);
    for (const SlotBytes &s : slots) {
        PutSlot(payload, s.slot);
        Put(payload, s.bytes.size(), 2);
        payload += s.bytes;
    }
    std::string out;
    Put(out, payload.size(), 4);
    Put(out, Crc32(payload), 4);
    return out + payload;
}

std::string SlotBytesOf(const MapModel &model, const NoteSlotRef &slot)
{
    const TLevelNotes *notes = model.NotesAt(slot.labyrinth, slot.level);
    if (!notes)
        return {};
    const NoteSlots slots = SlotsOf(const_cast<TLevelNotes &>(*notes), slot.list);
    if (slot.slot < 0 || slot.slot >= slots.count)
        return {};
    return std::string(reinterpret_cast<const char *>(slots.slot(slot.slot)), slots.slotBytes());
}

void SetSlotBytes(MapModel &model, const NoteSlotRef &slot, std::string_view bytes)
{
    TLevelNotes *notes = model.NotesAt(slot.labyrinth, slot.level);
    if (!notes)
        return;
    const NoteSlots slots = SlotsOf(*notes, slot.list);
    if (slot.slot < 0 || slot.slot >= slots.count || bytes.size() != slots.slotBytes())
        return;
    std::memcpy(slots.slot(slot.slot), bytes.data(), bytes.size());
}

// ---- reading

namespace
{
// A count and that many items, each read by `get`; false when the count is
// more than `size` bytes could hold or an item does not read.
template <typename T>
bool GetList(Reader &r, std::size_t size, std::optional<T> (*get)(Reader &), std::vector<T> &into)
{
    const std::uint64_t count = r.Get(4);
    if (!r.ok || count > size / 4)
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::optional<T> item = get(r);
        if (!item)
            return false;
        into.push_back(*item);
    }
    return true;
}

// Parses the snapshot into `data`; false when it is not one.
bool ParseSnapshot(std::string_view bytes, RecoveryData &data)
{
    Reader r{bytes};
    if (r.Take(SnapshotMagic.size()) != SnapshotMagic)
        return false;
    data.snapshot.id = r.Get(8);
    data.snapshot.time = std::int64_t(r.Get(8));
    for (FileDigest &d : data.snapshot.base) {
        d.size = r.Get(8);
        const std::string_view sha = r.Take(d.sha256.size());
        if (r.ok)
            std::memcpy(d.sha256.data(), sha.data(), sha.size());
    }
    if (!GetList(r, bytes.size(), GetPlace, data.cells) || !GetList(r, bytes.size(), GetSlot, data.noteSlots))
        return false;
    data.state = std::make_unique<MapModel>();
    for (MapFile file : AllMapFiles) {
        const std::string_view image = r.Take(MapFileRecordSize(file));
        if (!r.ok)
            return false;
        std::memcpy(MapFileRecord(*data.state, file), image.data(), image.size());
    }
    data.lastWrite = data.snapshot.time;
    return r.AtEnd();
}

// Applies one record's payload; false (nothing applied) when it does not parse.
bool ApplyRecord(std::string_view payload, RecoveryData &data)
{
    Reader r{payload};
    const std::int64_t time = std::int64_t(r.Get(8));
    std::vector<CellBytes> cells;
    const std::uint64_t cellCount = r.Get(4);
    if (!r.ok || cellCount > payload.size() / 10)
        return false;
    for (std::uint64_t i = 0; i < cellCount; ++i) {
        const std::optional<MapPlace> p = GetPlace(r);
        const std::string_view bytes = r.Take(sizeof(TMapCell));
        if (!p || !r.ok)
            return false;
        CellBytes c{*p, {}};
        std::memcpy(&c.bytes, bytes.data(), sizeof c.bytes);
        cells.push_back(c);
    }
    std::vector<SlotBytes> slots;
    const std::uint64_t slotCount = r.Get(4);
    if (!r.ok || slotCount > payload.size() / 6)
        return false;
    for (std::uint64_t i = 0; i < slotCount; ++i) {
        const std::optional<NoteSlotRef> s = GetSlot(r);
        const std::size_t size = std::size_t(r.Get(2));
        const std::string_view bytes = r.Take(size);
        if (!s || !r.ok || size != SlotSize(s->list))
            return false;
        slots.push_back({*s, std::string(bytes)});
    }
    if (!r.AtEnd())
        return false;
    for (const CellBytes &c : cells) {
        *data.state->CellAt(c.place) = c.bytes;
        data.cells.push_back(c.place);
    }
    for (const SlotBytes &s : slots) {
        SetSlotBytes(*data.state, s.slot, s.bytes);
        data.noteSlots.push_back(s.slot);
    }
    data.lastWrite = time;
    ++data.records;
    return true;
}

// Reads the journal a record at a time, the buffer never larger than one
// record, and stops at the first record that does not check. The records
// after it are only counted, as dropped.
void ReadJournal(int fd, std::uint64_t size, RecoveryData &data)
{
    std::string buffer;
    if (!ReadAt(fd, 0, JournalHeaderSize, buffer)) {
        if (size != 0)
            data.dropReason = "заголовок журнала обрезан";
        return;
    }
    const std::string header = EncodeJournalHeader(data.snapshot.id);
    bool counting = false; // past the first record that did not check
    if (buffer != header) {
        const std::string own = EncodeJournalHeader(Reader{buffer, JournalMagic.size()}.Get(8));
        // A whole header of another snapshot: the journal is older than this
        // snapshot, and all it held is in it.
        if (buffer == own)
            return;
        data.dropReason = "заголовок журнала повреждён";
        counting = true;
    }
    std::uint64_t at = JournalHeaderSize;
    std::string frame;
    while (at < size) {
        std::string why;
        std::uint32_t length = 0;
        if (!ReadAt(fd, at, 8, frame)) {
            why = "запись обрезана";
        } else {
            Reader head{frame};
            length = std::uint32_t(head.Get(4));
            const std::uint32_t crc = std::uint32_t(head.Get(4));
            if (length < MinRecord || length > MaxRecord())
                why = "неверная длина записи";
            else if (size - at - 8 < length || !ReadAt(fd, at + 8, length, buffer))
                why = "запись обрезана";
            else if (Crc32(buffer) != crc)
                why = "не сходится контрольная сумма";
            else if (!counting && !ApplyRecord(buffer, data))
                why = "запись не разбирается";
        }
        if (!why.empty()) {
            if (!counting) {
                data.dropReason = "запись " + std::to_string(data.records + 1) + ": " + why;
                ++data.droppedRecords;
            }
            // Behind a record whose length is wrong or cut off nothing can be told apart.
            if (why != "не сходится контрольная сумма" && why != "запись не разбирается")
                break;
            counting = true;
        } else if (counting) {
            ++data.droppedRecords;
        }
        at += 8 + std::uint64_t(length);
    }
    data.tornTail = data.droppedRecords != 0 || !data.dropReason.empty();
}
} // namespace

RecoveryRead ReadRecovery(const fs::path &dataDir)
{
    RecoveryRead read;
    if (OpResult problem = RecoveryFolderProblem(dataDir); !problem.ok()) {
        read.status = RecoveryRead::Status::Damaged;
        read.error = std::move(problem);
        return read;
    }
    bool missing = false;
    OpResult error;
    const std::optional<std::string> packed =
        ReadWhole(In(dataDir, "snapshot"), missing, error, MaxPackedSnapshot());
    if (!packed) {
        if (!missing) {
            read.status = RecoveryRead::Status::Damaged;
            read.error = error;
        }
        return read;
    }
    const std::optional<std::string> bytes = Gunzip(*packed, MaxSnapshot());
    if (!bytes || !ParseSnapshot(*bytes, read.data)) {
        read.status = RecoveryRead::Status::Damaged;
        read.error.Fail(In(dataDir, "snapshot"), "damaged");
        read.data = {};
        return read;
    }
    struct stat st {
    };
    if (const Fd journal = OpenOwn(In(dataDir, "journal"), missing, error, st); journal.ok()) {
        ReadJournal(journal.get(), std::uint64_t(st.st_size), read.data);
    } else if (!missing) {
        // A link, say: not followed, and not taken for a journal of no records.
        read.status = RecoveryRead::Status::Damaged;
        read.error = error;
        read.data = {};
        return read;
    }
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
        const TMapCell &now = *recovery.state->CellAt(p);
        const TMapCell &before = *files.CellAt(p);
        if (std::memcmp(&now, &before, sizeof now) != 0) {
            changes.cells.push_back({p, now});
            changes.fileCells.push_back({p, before});
        }
    }
    for (const NoteSlotRef &s : recovery.noteSlots) {
        std::string now = SlotBytesOf(*recovery.state, s);
        std::string before = SlotBytesOf(files, s);
        if (now != before) {
            changes.noteSlots.push_back({s, std::move(now)});
            changes.fileSlots.push_back({s, std::move(before)});
        }
    }
    return changes;
}

BytesBack BytesOver(const RecoveredChanges &changes)
{
    BytesBack back;
    for (std::size_t i = 0; i < changes.cells.size() && i < changes.fileCells.size(); ++i)
        back.Add(CellBack{changes.cells[i].place, changes.fileCells[i].bytes, changes.cells[i].bytes});
    for (std::size_t i = 0; i < changes.noteSlots.size() && i < changes.fileSlots.size(); ++i)
        back.Add(SlotBack{changes.noteSlots[i].slot, changes.fileSlots[i].bytes, changes.noteSlots[i].bytes});
    return back;
}

void ApplyChanges(MapModel &model, const RecoveredChanges &changes)
{
    for (const CellBytes &c : changes.cells)
        if (TMapCell *cell = model.CellAt(c.place))
            *cell = c.bytes;
    for (const SlotBytes &s : changes.noteSlots)
        SetSlotBytes(model, s.slot, s.bytes);
}

BackupResult BackupRecovered(const fs::path &dataDir, const RecoveredChanges &changes,
                             const BackupOptions &options)
{
    BackupResult result;
    auto model = std::make_unique<MapModel>();
    try {
        ReadMaps(*model, dataDir);
    } catch (const MapFileError &e) {
        if (!e.heading().empty())
            result.Fail({}, e.heading());
        result.Add(e.result());
        return result;
    }
    ApplyChanges(*model, changes);
    std::vector<FileContent> files;
    for (MapFile file : AllMapFiles)
        files.push_back({MapFileName(file), MapFileImage(*model, file)});
    return WriteBackupSet(dataDir, files, BackupKind::Recovery, options);
}

OpResult RemoveRecovery(const fs::path &dataDir)
{
    if (OpResult problem = RecoveryFolderProblem(dataDir); !problem.ok())
        return problem; // another folder's recovery is not ours to remove
    OpResult error;
    for (const char *name : {"journal", "snapshot", "base"}) {
        const fs::path path = In(dataDir, name);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error.Fail(path, "", errno);
            break; // the rest stays, so that a journal never outlives its snapshot
        }
    }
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
        const std::string aside = std::string(name) + ".damaged-" + BackupStamp(now);
        std::error_code ec;
        if (fs::exists(from, ec)) {
            fs::rename(from, In(dataDir, aside.c_str()), ec);
            if (!ec)
                names.push_back(aside);
        }
    }
    return names;
}

// ---- the lock

FolderLock::FolderLock(FolderLock &&other) noexcept : m_path(std::move(other.m_path))
{
    other.m_path.clear();
}

FolderLock &FolderLock::operator=(FolderLock &&other) noexcept
{
    if (this != &other) {
        Release();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

void FolderLock::Release()
{
    if (m_path.empty())
        return;
    ::unlink(m_path.c_str());
    m_path.clear();
}

FolderLock::Result FolderLock::Acquire(const fs::path &dataDir)
{
    Result result;
    const fs::path folder = dataDir / RecoveryFolderName;
    if (OpResult problem = RecoveryFolderProblem(dataDir); !problem.ok()) {
        result.error = std::move(problem);
        return result;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        result.error.Fail(folder, "", ec.value());
        return result;
    }
    const fs::path lock = folder / "lock";
    // The lock is written whole under a name of its own and then linked to
    // "lock": link() fails when a lock is there, so two programs never both win.
    const fs::path mine = folder / ("lock-" + std::to_string(::getpid()));
    const WriteResult written = WriteFile(mine, LockText());
    if (!written.ok()) {
        result.error = written;
        return result;
    }
    // Taking over the lock of a program that is gone is read, unlink, link:
    // one program at a time, or two could each unlink the other's new lock.
    const Fd guard(OpenRetry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (guard.ok() && ::flock(guard.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::link(mine.c_str(), lock.c_str()) == 0) {
            ::unlink(mine.c_str());
            result.lock.m_path = lock;
            return result;
        }
        if (errno != EEXIST) {
            result.error.Fail(lock, "", errno);
            break;
        }
        bool missing = false;
        OpResult error;
        const std::optional<std::string> text = ReadWhole(lock, missing, error);
        if (text) {
            if (const std::optional<pid_t> owner = LiveOwner(*text)) {
                result.owner = *owner;
                break;
            }
        }
        ::unlink(lock.c_str()); // left by a program that is gone
    }
    ::unlink(mine.c_str());
    if (!result.owner && result.error.ok())
        result.error.Fail(lock, "не удалось занять");
    return result;
}

std::optional<pid_t> LiveLockOwner(const fs::path &dataDir)
{
    bool missing = false;
    OpResult error;
    const std::optional<std::string> text = ReadWhole(In(dataDir, "lock"), missing, error);
    return text ? LiveOwner(*text) : std::nullopt;
}
