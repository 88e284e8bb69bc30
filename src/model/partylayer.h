#pragma once
// The teammates' maps, kept beside ours and never written into it: the layer
// the view draws under our cells. For a cell we have not explored the layer
// shows the cell of the first teammate, in the order of their ids, who
// explored it. What it shows depends only on our map and each teammate's
// latest publication, never on the order in which the sync brought them.
// The layer is filled from the party folder by PartyFolder (storage).

#include "model/mapmodel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One labyrinth of a teammate, holding only the cells that say something (any
// byte not 0): 6 bytes a cell, and a bit for each place of the grid. A cell not
// held reads as all zeros.
struct PartyLabyrinth {
    int labyrinth = 0;
    int side = 0;
    std::array<TLevelNotes, LevelCount> notes{};

    // An empty labyrinth of that number and side.
    PartyLabyrinth() = default;
    PartyLabyrinth(int number, int sideCells);

    std::size_t CellIndex(int x, int y, int level) const
    {
        return (std::size_t(x - 1) * std::size_t(side) + std::size_t(y - 1)) * LevelCount +
               std::size_t(level);
    }
    // nullptr outside the grid; an all-zero cell where nothing is held.
    const TMapCell *CellAt(int x, int y, int level) const;
    // Appends the cell at `index` (CellIndex order, after every cell held so
    // far); an all-zero cell is not held.
    void Hold(std::size_t index, const TMapCell &cell);
    int ExploredCells() const;
    std::size_t HeldCells() const { return m_cells.size(); }
    // The bytes it takes, about.
    std::size_t Bytes() const;
    bool operator==(const PartyLabyrinth &other) const;

private:
    std::vector<std::uint64_t> m_present; // bit i: the cell of index i is held
    std::vector<std::uint32_t> m_before;  // cells held before each word of m_present
    std::vector<TMapCell> m_cells;        // the cells held, in index order
    std::size_t m_ranked = 0;             // the words of m_before set so far
};

// Copies a teammate's labyrinth into a model (for the merge); its other
// labyrinths stay as they are.
void PutLabyrinth(MapModel &model, const PartyLabyrinth &labyrinth);

struct PartyPosition {
    MapPlace place;
    std::int64_t time = 0; // Unix seconds
    bool operator==(const PartyPosition &) const = default;
};

struct PartyTeammate {
    std::string id;
    std::string name; // as player.ini gives it; show as plain text
    int version = 0;
    std::optional<PartyPosition> position;
    std::array<std::shared_ptr<const PartyLabyrinth>, LabyrinthCount + 1> labyrinths{}; // [0] unused
    std::int64_t lastChange = 0; // Unix seconds of the newest file's time
    std::int64_t playerTime = 0; // Unix seconds of player.ini's time
    // Why its maps are not held (Russian), "" when they are or when it is
    // left out by the dialog's "Учитывать".
    std::string notShown;

    // The teammate's cell if they explored it, else nullptr.
    const TMapCell *ExploredCell(const MapPlace &place) const;
};

// One cell as the view shows it: ours when we explored it, else the first
// teammate's who did, else ours (unexplored).
struct PartyCellView {
    const TMapCell *cell = nullptr;
    const PartyTeammate *owner = nullptr; // nullptr when the cell is ours
};

class PartyLayer
{
public:
    // Teammates in the order of their ids, ignored ones included.
    const std::map<std::string, PartyTeammate> &teammates() const { return m_teammates; }
    const PartyTeammate *Teammate(const std::string &id) const;

    // Teammates left out of the view (the dialog's "Учитывать" unchecked).
    void SetIgnored(std::set<std::string> ids) { m_ignored = std::move(ids); }
    const std::set<std::string> &ignored() const { return m_ignored; }
    bool Shown(const std::string &id) const { return m_teammates.count(id) && !m_ignored.count(id); }

    PartyCellView CellAt(const MapModel &ours, const MapPlace &place) const;
    // Fills every cell of `model` that is not explored with the layer's cell,
    // as CellAt shows it; routes and the frontier work on the result.
    void OverlayInto(MapModel &model) const;
    // The same for one labyrinth: its cells in `model` become those of
    // `ours` filled in with the layer; the rest of `model` stays as it is.
    void OverlayLabyrinthInto(MapModel &model, const MapModel &ours, int labyrinth) const;
    // The cells a teammate explored that neither we nor an earlier shown
    // teammate did: what the teammate adds to what we see, and (for a shown
    // teammate) exactly the cells "Добавить в мою карту" adds for them
    // (MergeAddsCell, teammates in the order of their ids).
    int AddedCells(const MapModel &ours, const std::string &id) const;

    // The shown teammates' maps, one model per teammate in the order of their
    // ids, for the merge into our map ("Добавить в мою карту").
    void ForEachShown(const std::function<void(const PartyTeammate &, const MapModel &)> &each) const;

protected:
    PartyLayer() = default;
    ~PartyLayer() = default;

    std::map<std::string, PartyTeammate> m_teammates;
    std::set<std::string> m_ignored;
};
