#pragma once
// The map model: every labyrinth's cells, the noted places of every level and
// the current position. Plain data with the exact byte layout of the map files.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One side of a cell. Readers test a side as: 0 wall, 1 open, above 1 a door.
enum TSideCode : std::uint8_t {
    sideWall = 0,
    sideOpen = 1,
    sideDoor10 = 2,
    sideDoor5 = 3,
    sideDoor2 = 4,
    sideDoor4 = 5,
    sideDoor3 = 6,
    sideDoor6 = 7,
    sideDoor7 = 8,
};

// What lies in a cell. Byte 0 (never written) and any other byte mean nothing.
namespace mark
{
inline constexpr char Nothing = 'n';
inline constexpr char Exit = 'E';
inline constexpr char Down = 'd';
inline constexpr char Up = 'u';
inline constexpr char Trap = 'L';
inline constexpr char Flag = 'F';
inline constexpr char Monster = 'M';
inline constexpr char Loot = 'r';
inline constexpr char ChestRed = '1';
inline constexpr char ChestGreen = '2';
inline constexpr char ChestBlue = '3';
inline constexpr char ChestWhite = '4';
inline constexpr char ChestIron = '5';
inline constexpr char ChestGold = '6';
} // namespace mark

// One cell, 6 bytes, in file order.
struct TMapCell {
    std::uint8_t North;
    std::uint8_t South;
    std::uint8_t West;
    std::uint8_t East;
    std::uint8_t Explored; // 1 once the player has been seen standing here
    char Mark;
};
static_assert(sizeof(TMapCell) == 6);

// A length-prefixed string slot: N + 1 bytes. Only the first `length` text
// bytes count; the bytes behind them are kept as they are and saved as well.
// A damaged file may claim more than N; the text is then the slot's N bytes,
// while the length byte itself stays as read.
template <int N> struct ShortString {
    std::uint8_t length;
    char text[N];

    bool empty() const { return length == 0; }
    std::string_view view() const { return {text, length < N ? std::size_t(length) : std::size_t(N)}; }
    // Stores at most N bytes of s; the bytes after it are left untouched.
    void assign(std::string_view s)
    {
        std::size_t n = s.size() < std::size_t(N) ? s.size() : std::size_t(N);
        for (std::size_t i = 0; i < n; ++i)
            text[i] = s[i];
        length = std::uint8_t(n);
    }
    void clear() { length = 0; }
};
using String255 = ShortString<255>;
using String50 = ShortString<50>;
static_assert(sizeof(String255) == 256);
static_assert(sizeof(String50) == 51);

// The noted places of one level of one labyrinth, 4249 bytes.
struct TLevelNotes {
    String255 Transitions[3];
    String255 Traps[10];
    String255 Flags[3];
    String50 Exits[3];
};
static_assert(sizeof(TLevelNotes) == 4249);
static_assert(offsetof(TLevelNotes, Traps) == 768);
static_assert(offsetof(TLevelNotes, Flags) == 3328);
static_assert(offsetof(TLevelNotes, Exits) == 4096);

inline constexpr int LabyrinthCount = 20;
inline constexpr int LevelCount = 17; // levels 0..16
inline constexpr int MaxLevel = 16;

// Grid side of a labyrinth: 30 for 1..6, 40 for 7..13, 100 for 14..20, else 0.
constexpr int MapSize(int labyrinth)
{
    if (labyrinth >= 1 && labyrinth <= 6)
        return 30;
    if (labyrinth >= 7 && labyrinth <= 13)
        return 40;
    if (labyrinth >= 14 && labyrinth <= 20)
        return 100;
    return 0;
}

// The labyrinth's name in the selector (UTF-8), or "" outside 1..20.
std::string_view LabyrinthName(int labyrinth);

// True when (x, y, level) is a stored place of the labyrinth.
constexpr bool InGrid(int labyrinth, int x, int y, int level)
{
    const int n = MapSize(labyrinth);
    return n != 0 && x >= 1 && x <= n && y >= 1 && y <= n && level >= 0 && level <= MaxLevel;
}

// One cell of a labyrinth's level; coordinates 1-based as everywhere.
struct MapPlace {
    int labyrinth = 0;
    int level = 0;
    int x = 0;
    int y = 0;

    bool operator==(const MapPlace &) const = default;
};

// Everything the program knows about the labyrinths, about 10.3 MB.
// Allocate it once (it is far too large for the stack) and pass it by reference.
struct MapModel {
    // Index order x, y, level, labyrinth: the labyrinth varies fastest.
    TMapCell SmallMaps[30][30][LevelCount][6];   // labyrinths 1..6
    TMapCell MediumMaps[40][40][LevelCount][7];  // labyrinths 7..13
    TMapCell LargeMaps[100][100][LevelCount][7]; // labyrinths 14..20
    TLevelNotes LevelNotes[LabyrinthCount][LevelCount];

    // Position state. Coordinates are 1-based; 0 means "not known yet".
    // CurLabyrinth is the labyrinth the scans write into; the player stands
    // on (CurX, CurY) of PlayerLevel, which the scanner sets from the page.
    // The level shown and the hovered cell are the view's (viewstate.h).
    int CurLabyrinth = 1;
    int PlayerLevel = 0;
    int CurX = 0;
    int CurY = 0;

    MapModel();

    // The cell at (x, y, level) of a labyrinth, or nullptr outside the stored
    // grids: no caller can ever reach beyond the arrays.
    TMapCell *CellAt(int x, int y, int level, int labyrinth);
    const TMapCell *CellAt(int x, int y, int level, int labyrinth) const;
    TMapCell *CellAt(const MapPlace &p) { return CellAt(p.x, p.y, p.level, p.labyrinth); }
    const TMapCell *CellAt(const MapPlace &p) const { return CellAt(p.x, p.y, p.level, p.labyrinth); }

    // The notes of one level, or nullptr for a labyrinth outside 1..20 or a
    // level outside 0..16.
    TLevelNotes *NotesAt(int labyrinth, int level);
    const TLevelNotes *NotesAt(int labyrinth, int level) const;
};

static_assert(sizeof(MapModel::SmallMaps) == 550800);
static_assert(sizeof(MapModel::MediumMaps) == 1142400);
static_assert(sizeof(MapModel::LargeMaps) == 7140000);
static_assert(sizeof(MapModel::LevelNotes) == 1444660);

// True when a cell's change from `before` to `after` is one the window and
// the tools count as a changed cell ("клеток"): its bytes differ and it is
// explored on either side. The facing side a scan or a merge writes onto an
// unexplored neighbour changes bytes but is no cell of the map's.
bool CountedCellChange(const TMapCell &before, const TMapCell &after);

// Explored cells of a level as a whole percentage of the MapSize x MapSize
// grid (fraction dropped); nullopt for a labyrinth outside 1..20.
std::optional<int> ExploredPercent(const MapModel &model, int labyrinth, int level);
