#pragma once
// One operation's changes to the map, found by comparing bytes: before the
// operation writes, it keeps a copy of what it may touch (a cell, the notes of
// a labyrinth, every cell of a labyrinth); afterwards exactly the cells and
// note slots whose bytes differ from the copy are the change.

#include "model/mapmodel.h"
#include "model/notes.h"

#include <array>
#include <memory>
#include <vector>

// One note slot: list `list`, slot `slot` (0-based) of a labyrinth's level.
struct NoteSlotRef {
    int labyrinth = 0;
    int level = 0;
    NoteList list = NoteList::Exits;
    int slot = 0;

    bool operator==(const NoteSlotRef &) const = default;
};

class MapEdit
{
public:
    explicit MapEdit(MapModel &model);
    ~MapEdit();
    MapEdit(MapEdit &&) noexcept;
    MapEdit(const MapEdit &) = delete;
    MapEdit &operator=(const MapEdit &) = delete;

    // The model to read and to write through the calls below.
    MapModel &model() { return m_model; }
    const MapModel &model() const { return m_model; }

    // The cell, its bytes kept before the caller writes it; nullptr outside
    // the stored grids.
    TMapCell *Cell(int x, int y, int level, int labyrinth);
    TMapCell *Cell(const MapPlace &p) { return Cell(p.x, p.y, p.level, p.labyrinth); }
    // Keeps every cell of a labyrinth's levels 0..16 before a wide operation.
    void KeepLabyrinth(int labyrinth);
    // Keeps the notes of every level of a labyrinth before they are changed.
    void KeepNotes(int labyrinth);
    // Keeps the notes of every labyrinth.
    void KeepAllNotes();

    // The kept cells whose bytes now differ, each once, in the order kept.
    std::vector<MapPlace> ChangedCells() const;
    // The kept note slots whose bytes now differ (length byte or text bytes).
    std::vector<NoteSlotRef> ChangedSlots() const;

    // Where the player stood (PlayerLevel, CurX, CurY) and which level was
    // shown when the edit began.
    const MapPlace &PlayerBefore() const { return m_playerBefore; }
    int ShownLevelBefore() const { return m_shownLevelBefore; }

private:
    struct KeptCell {
        MapPlace place;
        TMapCell bytes;
    };
    struct KeptLabyrinth;
    struct KeptNotes {
        int labyrinth;
        std::unique_ptr<std::array<TLevelNotes, LevelCount>> notes;
    };
    bool InKeptLabyrinth(int labyrinth) const;
    bool NotesKept(int labyrinth) const;

    MapModel &m_model;
    MapPlace m_playerBefore;
    int m_shownLevelBefore;
    std::vector<KeptCell> m_cells;
    std::vector<std::unique_ptr<KeptLabyrinth>> m_labyrinths;
    std::vector<KeptNotes> m_notes;
};
