#pragma once
// One operation's changes to the map, found by comparing bytes: before the
// operation writes, it keeps a copy of what it may touch (a cell, the notes of
// a labyrinth, every cell of a labyrinth); afterwards exactly the cells and
// note slots whose bytes differ from the copy are the change.

#include "model/labyrinthcopy.h"
#include "model/mapmodel.h"
#include "model/notes.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// Earlier bytes to put back over a map that may have changed since: per cell
// the bytes the operation started from (`from`) and those to restore (`to`);
// per note slot the same for its whole slot (length byte first).
struct CellBack {
    MapPlace place;
    TMapCell from;
    TMapCell to;
};
struct SlotBack {
    NoteSlotRef slot;
    std::string from;
    std::string to;
};
// Every cell of a labyrinth at once, instead of a list of 170000 cells: the
// cells an operation left holding `uniform` (a clear) back to those of
// `cells` (the copy the edit kept), or, turned round (`towardUniform`, the
// redo of a clear), the cells holding `cells` to `uniform`. A byte of `cells`
// equal to the one of `uniform` is left as it is.
struct LabyrinthBack {
    LabyrinthCopy cells;
    TMapCell uniform;
    bool towardUniform = false;
};
class BytesBack
{
public:
    const std::vector<CellBack> &cells() const { return m_cells; }
    const std::vector<SlotBack> &noteSlots() const { return m_slots; }
    const std::vector<LabyrinthBack> &labyrinths() const { return m_labyrinths; }
    bool empty() const { return m_cells.empty() && m_slots.empty() && m_labyrinths.empty(); }
    // About how many bytes of memory the record holds.
    std::size_t keptBytes() const;
    // Adds a later change of the same kind: a place already held keeps its
    // first `to` (the oldest bytes win) and takes the new `from`. Whole
    // labyrinths are taken as they come (one operation's undo holds them).
    void Add(const BytesBack &later);
    void Add(const CellBack &cell);
    void Add(const SlotBack &slot);
    void Add(LabyrinthBack labyrinth);

private:
    std::vector<CellBack> m_cells;
    std::vector<SlotBack> m_slots;
    std::vector<LabyrinthBack> m_labyrinths;
    std::map<std::tuple<int, int, int, int>, std::size_t> m_cellIndex;
    std::map<std::tuple<int, int, int, int>, std::size_t> m_slotIndex;
};

// Only the document makes an edit (MapDocument::BeginEdit, Edit).
class MapEdit
{
public:
    // An edit the document opened must be committed: dropping it is a
    // programming error, caught here in debug builds.
    ~MapEdit();
    MapEdit(MapEdit &&other) noexcept;
    MapEdit(const MapEdit &) = delete;
    MapEdit &operator=(const MapEdit &) = delete;

    // The model to read; every write goes through the calls below, which keep
    // the bytes they may change first.
    const MapModel &model() const { return m_model; }

    // The cell to write, its bytes kept first; nullptr outside the stored grids.
    TMapCell *Cell(int x, int y, int level, int labyrinth);
    TMapCell *Cell(const MapPlace &p) { return Cell(p.x, p.y, p.level, p.labyrinth); }
    // Keeps every cell of a labyrinth's levels 0..16 before a wide operation.
    void KeepLabyrinth(int labyrinth);
    // Keeps the notes of every level of a labyrinth before they are changed.
    void KeepNotes(int labyrinth);
    // Keeps the notes of every labyrinth.
    void KeepAllNotes();

    // The notes of a labyrinth's level to write, the labyrinth's notes kept
    // first; nullptr outside the stored notes.
    TLevelNotes *Notes(int labyrinth, int level);
    // AddNote and RemoveNote of notes.h, the labyrinth's notes kept first.
    bool AddNote(int labyrinth, NoteList list, int level, std::string_view entry, FullRule rule);
    bool RemoveNote(int labyrinth, NoteList list, int level, std::string_view entry);

    // Where the player is (PlayerLevel, CurX, CurY); the document reports a
    // move when the edit is committed.
    void SetPlayer(int level, int x, int y);
    // The level (0..16) the page moved to, as the scan read it: reported as
    // PositionKind::PageLevel when the edit is committed. The map keeps no
    // level shown; the view follows the report.
    void SetPageLevel(int level) { m_pageLevel = level; }

    // The kept cells whose bytes now differ, each once, in the order kept.
    std::vector<MapPlace> ChangedCells() const;
    // The same as a report gives them: a labyrinth with `many` changed cells
    // or more is named whole instead of listed (at most `many` places held).
    struct CellChanges {
        std::vector<MapPlace> cells;      // those of the other labyrinths, in the order kept
        std::vector<int> wholeLabyrinths; // ascending
        int count = 0;                    // every changed cell, listed or not
    };
    CellChanges ChangedCells(std::size_t many) const;
    // The kept note slots whose bytes now differ (length byte or text bytes).
    std::vector<NoteSlotRef> ChangedSlots() const;

    // What changed so far, turned round: from the bytes now back to those kept.
    BytesBack Reversed() const;
    // The same for an operation that left every cell of each labyrinth kept
    // whole holding `left` (a clear): a labyrinth with `many` changed cells or
    // more goes over as the edit's own copy, which the edit no longer holds
    // afterwards; the changed cells of any other go one by one.
    BytesBack ReversedLeaving(const TMapCell &left, std::size_t many) &&;

    // The changed cells that count as cells of the map (CountedCellChange).
    int CountedCells() const;

    // Where the player stood (PlayerLevel, CurX, CurY) when the edit began.
    const MapPlace &PlayerBefore() const { return m_playerBefore; }
    // The level SetPageLevel named, if any.
    const std::optional<int> &PageLevel() const { return m_pageLevel; }

private:
    friend BytesBack PutBytesBack(MapEdit &edit, const BytesBack &back);
    friend class MapDocument;
    explicit MapEdit(MapModel &model);

    struct KeptCell {
        MapPlace place;
        TMapCell bytes;
    };
    // The labyrinth's copy, made (empty) when there is none yet.
    LabyrinthCopy &Kept(int labyrinth);
    bool InKeptLabyrinth(int labyrinth) const;
    // The cells kept one by one whose bytes differ now, turned round.
    void AddReversedCells(BytesBack &back) const;

    MapModel &m_model;
    MapPlace m_playerBefore;
    std::optional<int> m_pageLevel;
    std::vector<KeptCell> m_cells; // one by one; ignored once their labyrinth is kept whole
    std::vector<LabyrinthCopy> m_kept;
    bool m_toCommit = false; // opened by the document, not yet committed
};

// Puts bytes back through an edit, byte by byte: a byte of a cell that still
// holds its `from` takes its `to`, a byte changed since keeps its value; a
// note slot whose bytes all still equal `from` takes `to`, one changed since
// stays. Undo, redo, recovery and every later restore of an earlier state use
// it. Returns what it put back, turned round: only the bytes it changed, so
// that putting that back in turn touches nothing else.
BytesBack PutBytesBack(MapEdit &edit, const BytesBack &back);

// The slot's bytes (length byte first), "" outside the stored notes; and
// writing them back (ignored when the size does not fit the slot).
std::string NoteSlotBytes(const MapModel &model, const NoteSlotRef &slot);
void SetNoteSlotBytes(MapModel &model, const NoteSlotRef &slot, const std::string &bytes);
