#pragma once
// The current walk: the scans since the labyrinth was selected or since the
// position last jumped. It keeps each scan's reading (what the page showed,
// whatever labyrinth it went into) and the bytes from before each change the
// scans made, so that what a walk wrote into the wrong labyrinth can go back
// whole and the walk can be written again into the right one. Beside them it
// keeps, per labyrinth, whether the walk could be in it: a few comparisons a
// scan, exact over the whole walk.

#include "model/mapedit.h"
#include "model/mapmodel.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One side of a cell as seen from it, in the order the page is read.
struct SideStep {
    std::uint8_t TMapCell::*field;
    std::uint8_t TMapCell::*facing; // the neighbour's side toward this cell
    int dx, dy;
};
inline constexpr SideStep SideSteps[4] = {
    {&TMapCell::North, &TMapCell::South, 0, -1},
    {&TMapCell::South, &TMapCell::North, 0, 1},
    {&TMapCell::West, &TMapCell::East, -1, 0},
    {&TMapCell::East, &TMapCell::West, 1, 0},
};

// What one scan read off the page, whatever labyrinth is selected.
struct ScanReading {
    // A side the page has no line for: nothing is written for it.
    static constexpr std::uint8_t NoLine = 0xFF;

    int level = 0;
    int x = 0;
    int y = 0;
    // North, south, west, east as the page shows them: sideWall (the cell's
    // byte is not written, only handed to the neighbour), a passage or door
    // code (written), or NoLine.
    std::array<std::uint8_t, 4> sides{NoLine, NoLine, NoLine, NoLine};
    char mark = mark::Nothing; // the mark the scan gives the cell
    // What the page shows that goes into the level notes.
    bool trap = false;
    bool flag = false;
    bool down = false;
    bool up = false;
    bool exit = false;

    bool operator==(const ScanReading &) const = default;
};

// The sides where the page and a cell as mapped differ, walls against
// passages: a wall where the map holds a plain passage that the explored cell
// across records as open toward this one is the blocked end of a one-way
// passage and no difference. `across(x, y)` gives the map's cell at (x, y) of
// the same labyrinth and level, or nullptr outside the grid.
template <class Across> int SidesDiffering(const TMapCell &mapped, const ScanReading &r, Across &&across)
{
    int differing = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t shown = r.sides[i];
        if (shown == ScanReading::NoLine)
            continue;
        const SideStep &side = SideSteps[i];
        if ((mapped.*side.field == sideWall) == (shown == sideWall))
            continue;
        if (shown == sideWall && mapped.*side.field == sideOpen) {
            const TMapCell *other = across(r.x + side.dx, r.y + side.dy);
            if (other && other->Explored != 0 && other->*side.facing == sideOpen)
                continue;
        }
        ++differing;
    }
    return differing;
}

// Calls f(place, byte) for each byte of a cell (0..5, in TMapCell's order)
// that writing the reading into `labyrinth` sets, whether or not its value
// changes: the cell's Explored and Mark and the sides the page shows open or
// as a door, the facing sides of the neighbours, the stairs partner's Mark.
// The scanner's write stage (WriteReading) writes exactly these.
void ForEachWrittenByte(const ScanReading &reading, int labyrinth,
                        const std::function<void(const MapPlace &, int)> &f);

// The scanner's write stage: one reading written into a labyrinth.
using ReadingWriter = std::function<void(MapEdit &edit, const ScanReading &reading, int labyrinth)>;

// What a walk's recognition says.
struct WalkProposal {
    enum Kind {
        None,    // nothing to claim
        One,     // `labyrinth` fits, with `agreeing` cells
        Several, // more than one labyrinth fits
    } kind = None;
    int labyrinth = 0;
    int agreeing = 0;
};

class Walk
{
public:
    // At most this many cells' earlier bytes are kept; past it the oldest go.
    static constexpr std::size_t MaxCells = 10000;
    // At most this many readings are kept; past it the oldest go.
    static constexpr std::size_t MaxReadings = 10000;

    // The running state of one labyrinth.
    struct Fit {
        bool ruledOut = false; // a coordinate outside its grid, or a cell that differs
        int agreeing = 0;      // explored cells at the walk's places that do not differ
        MapPlace oneSideAt;    // the cell with one differing side just before (labyrinth 0: none)
    };

    explicit Walk(int labyrinth = 1) { Start(labyrinth, false); }

    // Begins a new walk in `labyrinth`; `bySelection`: the labyrinth was just chosen.
    void Start(int labyrinth, bool bySelection);
    // Whether a scan at this reading's place would leave the walk: more than
    // one cell from the last reading, not by stairs.
    bool Jumps(const ScanReading &reading) const;

    // One scan: its reading (none when the page gave no place), what it changed
    // turned round (MapEdit::Reversed), whether the player moved. `model` is the
    // map after the scan.
    void Add(const MapModel &model, const ScanReading *reading, const BytesBack &scanned, bool moved);

    int labyrinth() const { return m_labyrinth; }
    bool startedBySelection() const { return m_bySelection; }
    bool moved() const { return m_moved; }
    // Some of the walk's earlier bytes or readings were forgotten (the bounds).
    bool forgotten() const { return m_forgotten; }
    const std::deque<ScanReading> &readings() const { return m_readings; }
    const Fit &fit(int labyrinth) const { return m_fits[std::size_t(labyrinth - 1)]; }

    // What puts back every byte the walk's scans changed (a byte changed since
    // by something else keeps its value through PutBytesBack).
    BytesBack Back() const;
    // The walk's kept bytes are forgotten after they went back; its readings
    // stay, for a later FollowWalk.
    void TookBack(const MapModel &model);
    // The labyrinth the walk goes on in now holds what `back` turns round.
    void Moved(const MapModel &model, int labyrinth, const BytesBack &written);

    // The labyrinth the walk is in, if it can be told (see WalkProposal).
    WalkProposal Propose() const;

private:
    void Keep(const CellBack &cell);
    void Keep(const SlotBack &slot);
    // The cell as it was before the walk.
    const TMapCell *Before(const MapModel &model, int labyrinth, int level, int x, int y) const;
    // Compares one reading with every labyrinth not yet ruled out.
    void Update(const MapModel &model, const ScanReading &reading, bool newPlace);
    // The running states anew over every kept reading.
    void Recount(const MapModel &model);

    int m_labyrinth = 1;
    bool m_bySelection = false;
    bool m_moved = false;
    bool m_forgotten = false;
    bool m_readingsDropped = false;
    std::deque<ScanReading> m_readings;
    std::unordered_map<std::uint64_t, CellBack> m_cells; // by place
    std::deque<std::uint64_t> m_cellOrder;               // the oldest first
    std::vector<SlotBack> m_slots;
    std::unordered_set<std::uint64_t> m_places; // the places read, for agreeing cells
    std::array<Fit, LabyrinthCount> m_fits{};
};

// Puts back what the walk changed and writes its readings again into
// `labyrinth`, in order, through `write`, all through one edit: the map then
// is as a walk with that labyrinth selected would have left it.
void FollowWalk(MapEdit &edit, const Walk &walk, int labyrinth, const ReadingWriter &write);
