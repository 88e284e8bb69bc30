#pragma once
// What one player of a party publishes in its own subfolder of the party
// folder (PARTY/<id>/), and how the files are read back:
//
//   player.ini        "id=", "name=", "version=" lines
//   position          "labyrinth level x y unixtime", one line
//   labyrinth-NN.gz   gzip of a 16-byte header and the labyrinth's body
//
// The header is "TROPLAB1", the labyrinth number, its side, 17 (levels), 0 and
// the CRC-32 of the body, little-endian. The body holds the cells for
// x = 1..side, y = 1..side, level 0..16 (6 bytes each, as in the map files),
// then the 17 TLevelNotes records of the labyrinth, level 0 first.
// Everything read here comes from other people's disks: it is checked, never
// trusted.

#include "model/labyrinthcopy.h"
#include "model/mapmodel.h"
#include "model/opresult.h"
#include "model/partylayer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view PartyPlayerFile = "player.ini";
inline constexpr std::string_view PartyPositionFile = "position";
inline constexpr std::string_view LabyrinthFileMagic = "TROPLAB1";
inline constexpr std::size_t LabyrinthHeaderSize = 16;
inline constexpr int PartyFormatVersion = 1;
// Bounds of the small files; a larger one is refused unread.
inline constexpr std::size_t MaxPlayerFileBytes = 4096;
inline constexpr std::size_t MaxPositionFileBytes = 128;
inline constexpr std::size_t MaxPartyNameBytes = 100;

// A player's id: 8 lower-case hexadecimal digits.
bool IsPartyId(std::string_view id);
// A new id from 32 random bits.
std::string PartyIdFrom(std::uint32_t random);
std::string NewPartyId(); // from the system's random source

// Valid UTF-8 with no control characters (C0, DEL, C1, line separators).
bool IsPlainText(std::string_view text);
// A name others may see: valid UTF-8 of 1..MaxPartyNameBytes bytes with no
// control characters.
bool IsPartyName(std::string_view name);

// "labyrinth-07.gz" for 7; the labyrinth of such a name, or 0.
std::string LabyrinthFileName(int labyrinth);
int LabyrinthOfFileName(std::string_view name);

// True when some cell of the labyrinth (any level) has Explored == 1.
bool HasExploredCell(const MapModel &model, int labyrinth);

// The body of a labyrinth of the model and the whole uncompressed file
// (header and body); empty for a labyrinth outside 1..20.
std::string LabyrinthBody(const MapModel &model, int labyrinth);
std::string LabyrinthImage(const MapModel &model, int labyrinth);
// The file as written: gzip of LabyrinthImage, and that image; both empty
// when zlib fails or outside 1..20. A large labyrinth is gathered and
// compressed in pieces on several threads.
struct PackedLabyrinth {
    std::string image;
    std::string gz;
};
PackedLabyrinth PackLabyrinthWithImage(const MapModel &model, int labyrinth);
std::string PackLabyrinth(const MapModel &model, int labyrinth);

// The size of the uncompressed file of a labyrinth, and the largest size a
// written .gz file of it can have; 0 outside 1..20.
std::size_t LabyrinthImageSize(int labyrinth);
std::size_t MaxLabyrinthFileBytes(int labyrinth);

// A labyrinth file read back; `result` says why it was refused (Russian) and
// is ok() when `labyrinth` holds it. Cells that are no valid merge input read
// as unknown (all zeros) and are counted in `invalidCells`.
struct UnpackedLabyrinth {
    std::optional<LabyrinthCopy> labyrinth;
    OpResult result;
    int invalidCells = 0;
};
// `expected` is the labyrinth the file's name gives; the header must agree.
UnpackedLabyrinth UnpackLabyrinth(std::string_view gz, int expected);

struct PartyPlayer {
    std::string id;
    std::string name;
    int version = 0;
};
// `instance` tells one running program from another under the same id
// ("instance=", written when not empty): hexadecimal digits.
std::string FormatPlayerFile(const PartyPlayer &player, std::string_view instance = {});
// The instance mark of a player.ini, "" when it has none.
std::string PlayerFileInstance(std::string_view text);
// Nothing for a file without a valid id= line; a missing or unusable name reads
// as the id, a missing version as 0. Unknown keys are skipped.
std::optional<PartyPlayer> ParsePlayerFile(std::string_view text);

std::string FormatPosition(const PartyPosition &position);
// Nothing unless the text is one line of five integers naming a cell of a
// labyrinth (a final LF is allowed).
std::optional<PartyPosition> ParsePosition(std::string_view text);

// How a teammate's position shows on the labyrinth and level on display: not
// at all when it is elsewhere or 30 minutes old, grey from 2 minutes on. A
// time ahead of ours (another clock) counts as now.
enum class TeammateDot { Hidden, Fresh, Stale };
inline constexpr std::int64_t TeammateDotSeconds = 30 * 60;
inline constexpr std::int64_t TeammateFreshSeconds = 2 * 60;
TeammateDot DotFor(const PartyPosition &position, int labyrinth, int level, std::int64_t now);

// "Карта от NAME: +N клетка" with the right form of "клетка" for N.
std::string PartyCellsMessage(std::string_view name, int cells);
