// Arbitrary bytes as a data folder with a recovery (fuzz/folderinput.h): the
// map files and "recovery/snapshot", "journal" and "base", read as the start
// (the document's load, the offer and "Да") and "tropinets-maps recover" read
// them. A recovery that cannot be read is
// an error, and once set aside no longer stands in the way; one that can
// changes the map files' cells and note slots only where its snapshot lists
// a change or a journal record names one, with the bytes it holds for them.
#include "check.h"
#include "folderinput.h"

#include "model/mapdocument.h"
#include "model/notes.h"
#include "storage/backup.h"
#include "storage/mapfiles.h"
#include "storage/mapfolder.h"
#include "storage/recovery.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>
#include <zlib.h>

namespace
{

using Key = std::tuple<int, int, int, int>;

std::uint64_t Get(std::string_view bytes, std::size_t at, int n)
{
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i)
        value |= std::uint64_t(std::uint8_t(bytes[at + std::size_t(i)])) << (8 * i);
    return value;
}

std::uint32_t Crc(std::string_view bytes)
{
    return std::uint32_t(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
}

void Put32(std::string &bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xff);
}

constexpr std::size_t JournalHeader = 20; // magic, snapshot id, CRC32
constexpr std::size_t MinRecord = 16;     // time and two empty counts

// The journal's CRCs put right: the header's and each record's, as far as
// the record lengths lead.
void FixJournal(std::string &journal)
{
    if (journal.size() < JournalHeader)
        return;
    Put32(journal, 16, Crc(std::string_view(journal).substr(0, 16)));
    std::size_t at = JournalHeader;
    while (journal.size() - at >= 8) {
        const std::size_t length = Get(journal, at, 4);
        if (length < MinRecord || journal.size() - at - 8 < length)
            break;
        Put32(journal, at + 4, Crc(std::string_view(journal).substr(at + 8, length)));
        at += 8 + length;
    }
}

// What the recovery's files name, read on their own: the places and slots the
// snapshot lists, and those of every record of its journal whose CRC checks
// (a reader may take fewer, never more).
struct Named {
    std::set<Key> cells;
    std::set<Key> slots;
};

// Also the map the recovery holds, when it reads whole: the snapshot's
// images with every record over them, in order.
struct Expected {
    std::unique_ptr<MapModel> state;
};

void NameSnapshot(std::string_view snapshot, Named &named, Expected &expected)
{
    constexpr std::size_t lists = 10 + 8 + 8 + 4 * (8 + 32);
    if (snapshot.size() < lists + 4)
        return;
    std::size_t at = lists;
    for (std::set<Key> *into : {&named.cells, &named.slots}) {
        if (snapshot.size() - at < 4)
            return;
        const std::uint64_t count = Get(snapshot, at, 4);
        at += 4;
        for (std::uint64_t i = 0; i < count && snapshot.size() - at >= 4; ++i, at += 4)
            into->insert({int(Get(snapshot, at, 1)), int(Get(snapshot, at + 1, 1)),
                          int(Get(snapshot, at + 2, 1)), int(Get(snapshot, at + 3, 1))});
    }
    expected.state = std::make_unique<MapModel>();
    for (MapFile file : AllMapFiles) {
        const std::size_t size = MapFileRecordSize(file);
        if (snapshot.size() - std::min(at, snapshot.size()) < size) {
            expected.state.reset();
            return;
        }
        std::memcpy(MapFileRecord(*expected.state, file), snapshot.data() + at, size);
        at += size;
    }
}

// `state`: the record's bytes go into it too (a record that is torn or names
// no stored place leaves it as it was part-way: the reader then drops it,
// and the state is not compared).
void NameRecord(std::string_view payload, Named &named, MapModel *state)
{
    std::size_t at = 8;
    if (payload.size() < at + 4)
        return;
    const std::uint64_t cells = Get(payload, at, 4);
    at += 4;
    for (std::uint64_t i = 0; i < cells && payload.size() - at >= 10; ++i, at += 10) {
        const MapPlace place{int(Get(payload, at, 1)), int(Get(payload, at + 1, 1)),
                             int(Get(payload, at + 2, 1)), int(Get(payload, at + 3, 1))};
        named.cells.insert({place.labyrinth, place.level, place.x, place.y});
        if (TMapCell *cell = state ? state->CellAt(place) : nullptr)
            std::memcpy(cell, payload.data() + at + 4, sizeof *cell);
    }
    if (payload.size() - at < 4)
        return;
    const std::uint64_t slots = Get(payload, at, 4);
    at += 4;
    for (std::uint64_t i = 0; i < slots && payload.size() - at >= 6; ++i) {
        const NoteSlotRef slot{int(Get(payload, at, 1)), int(Get(payload, at + 1, 1)),
                               NoteList(Get(payload, at + 2, 1)), int(Get(payload, at + 3, 1))};
        named.slots.insert({slot.labyrinth, slot.level, int(slot.list), slot.slot});
        const std::size_t size = Get(payload, at + 4, 2);
        at += 6;
        if (payload.size() - at < size)
            return;
        if (state && int(slot.list) <= int(NoteList::Flags))
            SetNoteSlotBytes(*state, slot, std::string(payload.substr(at, size)));
        at += size;
    }
}

// `snapshotId`: the snapshot's id when it was read. Only the records of its
// own journal count; a reader ignores those of another snapshot's.
void NameJournal(std::string_view journal, Named &named, std::optional<std::uint64_t> snapshotId,
                 Expected &expected)
{
    if (journal.size() < JournalHeader)
        return;
    const bool own = journal.substr(0, 8) == "TROPJRN1" && snapshotId && Get(journal, 8, 8) == *snapshotId &&
                     Crc(journal.substr(0, 16)) == std::uint32_t(Get(journal, 16, 4));
    if (!own)
        return;
    std::size_t at = JournalHeader;
    while (journal.size() - at >= 8) {
        const std::size_t length = Get(journal, at, 4);
        if (length < MinRecord || journal.size() - at - 8 < length)
            return;
        const std::string_view payload = journal.substr(at + 8, length);
        if (Crc(payload) == std::uint32_t(Get(journal, at + 4, 4)))
            NameRecord(payload, named, expected.state.get());
        at += 8 + length;
    }
}

Key KeyOf(const MapPlace &p)
{
    return {p.labyrinth, p.level, p.x, p.y};
}

Key KeyOf(const NoteSlotRef &s)
{
    return {s.labyrinth, s.level, int(s.list), s.slot};
}

int SlotCount(NoteList list)
{
    return list == NoteList::Traps ? 10 : 3;
}

// `after` differs from `before` only in the cells and note slots the recovery's
// files name, and holds the recovery's bytes there. Returns how many cells and
// slots differ.
std::pair<std::size_t, std::size_t> CheckRecovered(const MapModel &before, const MapModel &after,
                                                   const RecoveryData &recovery, const Named &named)
{
    std::size_t cells = 0;
    fuzzcheck::ForEachCellPair(before, after,
                               [&](const MapPlace &place, const TMapCell &was, const TMapCell &is) {
                                   if (fuzzcheck::SameCell(was, is))
                                       return;
                                   ++cells;
                                   FUZZ_CHECK(named.cells.count(KeyOf(place)));
                                   FUZZ_CHECK(fuzzcheck::SameCell(is, *recovery.state->CellAt(place)));
                               });
    std::size_t slots = 0;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        for (int level = 0; level <= MaxLevel; ++level)
            for (NoteList list : AllNoteLists)
                for (int slot = 0; slot < SlotCount(list); ++slot) {
                    const NoteSlotRef ref{labyrinth, level, list, slot};
                    const std::string now = NoteSlotBytes(after, ref);
                    if (now == NoteSlotBytes(before, ref))
                        continue;
                    ++slots;
                    FUZZ_CHECK(named.slots.count(KeyOf(ref)));
                    FUZZ_CHECK(now == NoteSlotBytes(*recovery.state, ref));
                }
    return {cells, slots};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    namespace fs = std::filesystem;
    std::vector<fuzzinput::InputFile> files =
        fuzzinput::DecodeFolderEntries(data, size, MaxSnapshotBytes() + 4096);
    Named named;
    Expected expected;
    std::optional<std::uint64_t> snapshotId;
    const std::string *journal = nullptr;
    for (fuzzinput::InputFile &file : files) {
        if (file.how & (fuzzinput::Folder | fuzzinput::Link))
            continue;
        if (file.name == "recovery/journal") {
            if (file.how & fuzzinput::Fix)
                FixJournal(file.bytes);
            journal = &file.bytes;
        } else if (file.name == "recovery/snapshot") {
            std::optional<std::string> bytes = file.bytes;
            if (!(file.how & fuzzinput::Gzip))
                bytes = GunzipBytes(file.bytes, MaxSnapshotBytes());
            if (bytes) {
                NameSnapshot(*bytes, named, expected);
                if (bytes->size() >= 18)
                    snapshotId = Get(*bytes, 10, 8);
            }
        }
    }
    if (journal)
        NameJournal(*journal, named, snapshotId, expected);
    const fs::path dir = fuzzinput::FreshFolder("data");
    fuzzinput::WriteFolder(dir, files);

    const RecoveryRead read = ReadRecovery(dir);
    std::error_code ec;
    const bool snapshotThere = fs::exists(fs::symlink_status(dir / RecoveryFolderName / "snapshot", ec)) ||
                               !RecoveryFolderProblem(dir).ok();
    if (read.status == RecoveryRead::Status::None) {
        FUZZ_CHECK(!snapshotThere);
        return 0;
    }
    FUZZ_CHECK(snapshotThere);
    if (read.status == RecoveryRead::Status::Damaged) {
        FUZZ_CHECK(!read.error.ok() && !read.error.text().empty());
        FUZZ_CHECK(read.data.state == nullptr);
        // The start sets it aside; the next start finds nothing in the way.
        if (RecoveryFolderProblem(dir).ok()) {
            for (const std::string &name : SetDamagedRecoveryAside(dir, 1700000000))
                FUZZ_CHECK(fs::exists(fs::symlink_status(dir / RecoveryFolderName / name, ec)));
            FUZZ_CHECK(ReadRecovery(dir).status == RecoveryRead::Status::None);
        }
        return 0;
    }

    const RecoveryData &recovery = read.data;
    FUZZ_CHECK(recovery.state != nullptr);
    FUZZ_CHECK(recovery.records >= 0 && recovery.droppedRecords >= 0);
    FUZZ_CHECK(recovery.tornTail == (recovery.droppedRecords != 0 || !recovery.dropped.ok()));
    for (std::size_t i = 0; i < recovery.cells.size(); ++i) {
        const MapPlace &p = recovery.cells[i];
        FUZZ_CHECK(InGrid(p.labyrinth, p.x, p.y, p.level) && named.cells.count(KeyOf(p)));
        FUZZ_CHECK(i == 0 || !(recovery.cells[i - 1] == p));
    }
    for (const NoteSlotRef &s : recovery.noteSlots)
        FUZZ_CHECK(s.labyrinth >= 1 && s.labyrinth <= LabyrinthCount && s.level >= 0 && s.level <= MaxLevel &&
                   s.slot >= 0 && s.slot < SlotCount(s.list) && named.slots.count(KeyOf(s)));
    // A recovery read whole holds exactly the snapshot with its records over it.
    if (recovery.droppedRecords == 0 && recovery.dropped.ok()) {
        FUZZ_CHECK(expected.state != nullptr);
        for (MapFile file : AllMapFiles)
            FUZZ_CHECK(MapFileImage(*recovery.state, file) == MapFileImage(*expected.state, file));
        FUZZ_CHECK(recovery.cells.size() == named.cells.size() &&
                   recovery.noteSlots.size() == named.slots.size());
    }

    // The start: the window loads the files, and "Да" puts the recovery's
    // changes over them; the map then differs from the files only where the
    // recovery names a change, and holds its bytes there.
    static const std::unique_ptr<MapModel> started = std::make_unique<MapModel>();
    bool startedWhole = false;
    {
        MapDocument document(std::make_unique<MapFolder>(dir));
        if (document.Load().ok()) {
            static const std::unique_ptr<MapModel> files = std::make_unique<MapModel>();
            *files = document.model();
            const RecoveredChanges offered = ChangesOver(recovery, document.model());
            document.ApplyRecovered(BytesOver(offered));
            CheckRecovered(*files, document.model(), recovery, named);
            *started = document.model();
            startedWhole = true;
        }
    }

    // "tropinets-maps recover": the same over the files as ReadMaps gives them.
    static const std::unique_ptr<MapModel> onDisk = std::make_unique<MapModel>();
    static const std::unique_ptr<MapModel> recovered = std::make_unique<MapModel>();
    static const std::unique_ptr<const MapModel> empty = std::make_unique<const MapModel>();
    *onDisk = *empty;
    if (!ReadMaps(*onDisk, dir).ok())
        return 0; // "recover" stops here, nothing changed
    const RecoveredChanges changes = ChangesOver(recovery, *onDisk);
    FUZZ_CHECK(changes.cells.size() == changes.fileCells.size() &&
               changes.noteSlots.size() == changes.fileSlots.size());
    *recovered = *onDisk;
    ApplyChanges(*recovered, changes);

    const auto [changedCells, changedSlots] = CheckRecovered(*onDisk, *recovered, recovery, named);
    FUZZ_CHECK(changedCells == changes.cells.size() && changedSlots == changes.noteSlots.size());
    // Both read the same files unless a cut-off save's manifest leads the tool
    // to the set it names: then the start and the tool recover the same map.
    if (startedWhole && !fs::exists(fs::symlink_status(dir / MapSetManifestName, ec)))
        for (MapFile file : AllMapFiles)
            FUZZ_CHECK(MapFileImage(*started, file) == MapFileImage(*recovered, file));
    return 0;
}
