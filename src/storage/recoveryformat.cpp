#include "storage/recoveryformat.h"

#include "model/mapedit.h"
#include "model/notes.h"
#include "storage/mapfiles.h"

#include <cstring>
#include <unistd.h>
#include <zlib.h>

namespace
{

// The magic says the kind of the base's digests: SHA-256 in earlier versions' snapshots.
constexpr std::string_view SnapshotMagic = "TROPSNAP2\n";
constexpr std::string_view Sha256SnapshotMagic = "TROPSNAP1\n";
static_assert(SnapshotMagic.size() == Sha256SnapshotMagic.size());
constexpr std::string_view JournalMagic = "TROPJRN1";
constexpr std::size_t JournalHeaderSize = 8 + 8 + 4; // magic, snapshot id, CRC32

// Every cell of the four files, and every note slot (19 a level).
std::size_t AllCells()
{
    return (MapFileRecordSize(MapFile::Small) + MapFileRecordSize(MapFile::Medium) +
            MapFileRecordSize(MapFile::Large)) /
           sizeof(TMapCell);
}
// 19 is the sum of what SlotCount gives for the four lists, 3 + 3 + 3 + 10; the two have to change
// together.
constexpr std::size_t AllSlots = std::size_t(LabyrinthCount) * LevelCount * 19;

// The largest record a writer can make: every cell twice over and every slot
// at its largest. Anything longer is damage, not data.
std::size_t MaxRecord()
{
    // In order: the time, the cell count, the cells with a 4-byte place each, the slot count, and
    // the slots with a 4-byte reference and a 2-byte length each.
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
    // The terms follow EncodeSnapshot: magic, id, time and four digests make 10 + 8 + 8 + 160 =
    // 186 bytes before the first count.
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
    // The lowest byte goes first, so 0x0102 in two bytes becomes 02 01. Bits above the given width
    // are dropped without a word, so the value has to fit.
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// A cursor over bytes it does not own, which must outlive it and the parts it hands out. The first
// read past the end clears `ok`, and every later read then fails too, so a caller may read several
// fields and test `ok` once.
struct Reader {
    std::string_view in;
    std::size_t at = 0;
    bool ok = true;

    std::uint64_t Get(int bytes)
    {
        // `at` never passes the end, so the subtraction cannot wrap, while a sum of `at` and a
        // huge length could.
        if (!ok || in.size() - at < std::size_t(bytes)) {
            ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        // The cast to an unsigned byte matters where char is signed: 0xff would otherwise widen to
        // all ones and spoil the higher bytes.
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

// One byte a field, so a place always takes 4 bytes; the limits and count checks in this format
// rely on that.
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
    // A failed read yields zeros, so `ok` is tested along with the grid. ApplyRecord uses the cell
    // of a returned place without a further check.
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
    // For a value that is none of the lists, 0 makes every slot number too large, and GetSlot
    // refuses it.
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
    // The list number is checked while it is still an int, before it becomes a NoteList. No lower
    // bound is needed for it, as one unsigned byte cannot be negative.
    if (!r.ok || s.labyrinth < 1 || s.labyrinth > LabyrinthCount || s.level < 0 || s.level > MaxLevel ||
        list > int(NoteList::Flags))
        return std::nullopt;
    s.list = NoteList(list);
    // The limit depends on the list: slot 9 is the last of Traps, while in Exits slot 3 is already
    // refused.
    if (s.slot >= SlotCount(s.list))
        return std::nullopt;
    return s;
}

// Reads exactly `size` bytes at `offset`; false at the end of the file or on an error.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string &into)
{
    into.resize(size);
    std::size_t got = 0;
    while (got < size) {
        // pread may return less than asked, hence the loop, and it leaves the descriptor's own
        // position alone, so each call names its offset. After a failure `into` has its full size
        // but only part of the data.
        const ssize_t n = ::pread(fd, into.data() + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

} // namespace

std::size_t MaxSnapshotBytes()
{
    return MaxSnapshot();
}

std::size_t MaxPackedSnapshotBytes()
{
    return MaxPackedSnapshot();
}

// ---- formats

std::string EncodeSnapshot(const SnapshotHeader &header, const MapModel &state,
                           const std::vector<MapPlace> &cells, const std::vector<NoteSlotRef> &slots)
{
    const DigestKind kind = header.base[0].digest.kind;
    std::string out(kind == DigestKind::Sha256 ? Sha256SnapshotMagic : SnapshotMagic);
    Put(out, header.id, 8);
    Put(out, std::uint64_t(header.time), 8);
    for (const FileDigest &d : header.base) {
        Put(out, d.size, 8);
        out.append(reinterpret_cast<const char *>(d.digest.bytes.data()), DigestSize(kind));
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
    // The checksum is computed before Put appends anything, so it covers exactly the 16 bytes of
    // magic and id.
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
        // The length is written although the list already implies it; ApplyRecord compares the two
        // and refuses a record where they differ.
        Put(payload, s.bytes.size(), 2);
        payload += s.bytes;
    }
    std::string out;
    // The length counts the payload alone, without these 8 bytes: a record with no cells and no
    // slots has a payload of 16 and takes 24 bytes in the file.
    Put(out, payload.size(), 4);
    Put(out, Crc32(payload), 4);
    return out + payload;
}

namespace
{
// A count and that many items, each read by `get`; false when the count is
// more than `size` bytes could hold or an item does not read.
template <typename T>
bool GetList(Reader &r, std::size_t size, std::optional<T> (*get)(Reader &), std::vector<T> &into)
{
    const std::uint64_t count = r.Get(4);
    // Both kinds of item take 4 bytes, so a 400-byte snapshot cannot list more than 100; a damaged
    // count is refused here before the loop starts.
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

} // namespace

bool ParseSnapshot(std::string_view bytes, RecoveryData &data)
{
    Reader r{bytes};
    const std::string_view magic = r.Take(SnapshotMagic.size());
    if (magic != SnapshotMagic && magic != Sha256SnapshotMagic)
        return false;
    const DigestKind kind = magic == SnapshotMagic ? DigestKind::Xxh3_128 : DigestKind::Sha256;
    data.snapshot.id = r.Get(8);
    data.snapshot.time = std::int64_t(r.Get(8));
    for (FileDigest &d : data.snapshot.base) {
        d.size = r.Get(8);
        d.digest.kind = kind;
        const std::string_view digest = r.Take(DigestSize(kind));
        if (r.ok)
            std::memcpy(d.digest.bytes.data(), digest.data(), digest.size());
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

namespace
{
// Applies one record's payload; false (nothing applied) when it does not parse.
bool ApplyRecord(std::string_view payload, RecoveryData &data)
{
    Reader r{payload};
    const std::int64_t time = std::int64_t(r.Get(8));
    std::vector<CellBytes> cells;
    const std::uint64_t cellCount = r.Get(4);
    // A cell entry is counted as 10 bytes, its place included, so a payload of 40 bytes is refused
    // if it claims more than 4 cells.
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
    // The shortest slot entry would be a 4-byte reference and a 2-byte length, hence 6.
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
    // The state is touched only from here on, when the whole payload has parsed, so a bad record
    // cannot be half applied. Entries are applied in order, and of two for the same cell the later
    // one wins.
    for (const CellBytes &c : cells) {
        *data.state->CellAt(c.place) = c.bytes;
        data.cells.push_back(c.place);
    }
    for (const SlotBytes &s : slots) {
        SetNoteSlotBytes(*data.state, s.slot, s.bytes);
        data.noteSlots.push_back(s.slot);
    }
    data.lastWrite = time;
    ++data.records;
    return true;
}

} // namespace

void ReadJournal(int fd, std::uint64_t size, RecoveryData &data)
{
    std::string buffer;
    if (!ReadAt(fd, 0, JournalHeaderSize, buffer)) {
        if (size != 0)
            data.dropped.Fail({}, "заголовок журнала обрезан");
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
        data.dropped.Fail({}, "заголовок журнала повреждён");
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
                data.dropped.Fail({}, "запись " + std::to_string(data.records + 1) + ": " + why);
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
    data.tornTail = data.droppedRecords != 0 || !data.dropped.ok();
}
