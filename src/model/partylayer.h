#pragma once
// The teammates' maps, kept beside ours and never written into it: the layer
// the view draws under our cells. For a cell we have not explored the layer
// shows the cell of the first teammate, in the order of their ids, who
// explored it. What it shows depends only on our map and each teammate's
// latest publication, never on the order in which the sync brought them.
// The layer is filled from the party folder by PartyFolder (storage).

#include "model/labyrinthcopy.h"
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
    std::array<std::shared_ptr<const LabyrinthCopy>, LabyrinthCount + 1> labyrinths{}; // [0] unused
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
