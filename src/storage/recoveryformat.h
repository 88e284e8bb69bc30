#pragma once
// The bytes of the recovery's files (see recovery.h): the snapshot before its
// gzip and the journal's header and records, little-endian, each record with
// its length and CRC32. Encoders for the writer, parsers for the reader.

#include "model/mapedit.h"
#include "model/mapmodel.h"
#include "model/opresult.h"
#include "storage/digest.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A map file as the recovery saw it: a missing file is size 0 with the digest of no bytes.
struct FileDigest {
    std::uint64_t size = 0;
    Digest digest;
    bool operator==(const FileDigest &) const = default;
};
// In AllMapFiles order, all four of one kind: XXH3-128 as written now, SHA-256
// in a snapshot of an earlier version.
using MapDigests = std::array<FileDigest, 4>;

// One note slot's bytes: its length byte and its text bytes.
struct SlotBytes {
    NoteSlotRef slot;
    std::string bytes;
};
struct CellBytes {
    MapPlace place;
    TMapCell bytes;
};

// The snapshot's bytes before compression: `state`'s four file images and the
// lists of what differs from the base.
struct SnapshotHeader {
    std::uint64_t id = 0;  // the journal that continues it names the same id
    std::int64_t time = 0; // when it was made, seconds since the epoch
    MapDigests base{};     // the files the recovery started from
};
std::string EncodeSnapshot(const SnapshotHeader &header, const MapModel &state,
                           const std::vector<MapPlace> &cells, const std::vector<NoteSlotRef> &noteSlots);
// One journal record: a change's cells and noteSlots with their new bytes.
std::string EncodeJournalHeader(std::uint64_t snapshotId);
std::string EncodeJournalRecord(std::int64_t time, const std::vector<CellBytes> &cells,
                                const std::vector<SlotBytes> &noteSlots);

// What a recovery holds once read.
struct RecoveryData {
    SnapshotHeader snapshot;
    std::int64_t lastWrite = 0;      // the last record's time, or the snapshot's
    std::unique_ptr<MapModel> state; // the snapshot with the journal over it
    std::vector<MapPlace> cells;     // changed since the base, each once
    std::vector<NoteSlotRef> noteSlots;
    int records = 0;        // journal records read
    int droppedRecords = 0; // records at and after the first that did not check
    OpResult dropped;       // why (Russian, no path); ok() when the whole journal was read
    bool tornTail = false;  // the journal ended in a record that was cut off or damaged
};

// ---- reading, for ReadRecovery

// The largest snapshot a writer can make, before and after its gzip: anything
// larger is damage, not data.
std::size_t MaxSnapshotBytes();
std::size_t MaxPackedSnapshotBytes();
// Parses the unpacked snapshot into `data`; false when it is not one.
bool ParseSnapshot(std::string_view bytes, RecoveryData &data);
// Reads the journal (an open file of `size` bytes) over the snapshot in
// `data`, a record at a time, the buffer never larger than one record, and
// stops at the first record that does not check. The records after it are
// only counted, as dropped.
void ReadJournal(int fd, std::uint64_t size, RecoveryData &data);
