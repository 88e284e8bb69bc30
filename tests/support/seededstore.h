#pragma once
// Two doors into a document's map for tests, beside its own operations: a
// store that hands the document a map set up by the test, loaded through
// MapDocument::Load as its files would be (SeededStore, LoadSeeded), and a
// change written as plain model code that the document takes as one edit
// (EditAsModel).

#include "model/mapdocument.h"
#include "model/mapedit.h"
#include "model/mapmodel.h"
#include "model/mapstore.h"
#include "support/mapdiff.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

// A map store in memory, or over another store (`files`) whose next load it
// can replace by a map the test set up (Seed). A save goes to `files`, or
// else becomes what the next load gives.
class SeededStore : public MapStore
{
public:
    explicit SeededStore(std::filesystem::path dataDir = ".") : m_dataDir(std::move(dataDir)) {}
    explicit SeededStore(std::unique_ptr<MapStore> files)
        : m_dataDir(files->dataDir()), m_files(std::move(files))
    {
    }

    // The map the next load hands over: its cells and notes, as map files
    // hold them. The position stays the document's (SelectLabyrinth,
    // SetPlayer) unless `loadPosition` is set: for a position no selection
    // gives (no labyrinth at all), which only a test sets up.
    MapModel &Seed()
    {
        m_pending = true;
        return *m_seed;
    }
    bool loadPosition = false;

    const std::filesystem::path &dataDir() const override { return m_dataDir; }
    MapResult Load(MapModel &model) override
    {
        if (m_files && !m_pending)
            return m_files->Load(model);
        m_pending = false;
        std::memcpy(model.SmallMaps, m_seed->SmallMaps, sizeof model.SmallMaps);
        std::memcpy(model.MediumMaps, m_seed->MediumMaps, sizeof model.MediumMaps);
        std::memcpy(model.LargeMaps, m_seed->LargeMaps, sizeof model.LargeMaps);
        std::memcpy(model.LevelNotes, m_seed->LevelNotes, sizeof model.LevelNotes);
        if (loadPosition) {
            model.CurLabyrinth = m_seed->CurLabyrinth;
            model.PlayerLevel = m_seed->PlayerLevel;
            model.CurX = m_seed->CurX;
            model.CurY = m_seed->CurY;
        }
        return {};
    }
    MapSaveOutcome Save(const MapModel &model) override
    {
        if (m_files)
            return m_files->Save(model);
        *m_seed = model;
        MapSaveOutcome outcome;
        outcome.written = true;
        return outcome;
    }
    std::string wrongSizeMessage() const override { return m_files ? m_files->wrongSizeMessage() : ""; }

private:
    std::filesystem::path m_dataDir;
    std::unique_ptr<MapStore> m_files;
    std::unique_ptr<MapModel> m_seed = std::make_unique<MapModel>();
    bool m_pending = false;
};

// A document over a SeededStore in memory; `store` is the store it owns.
inline std::unique_ptr<MapDocument> SeededDocument(SeededStore *&store, std::filesystem::path dataDir = ".")
{
    auto owned = std::make_unique<SeededStore>(std::move(dataDir));
    store = owned.get();
    return std::make_unique<MapDocument>(std::move(owned));
}

// Sets the document's map up as a load leaves it: `fill` writes a copy of the
// map as it is, which the document then loads from `store` (its own). The
// load empties the undo stack and starts a new walk, as every load does.
template <class F> void LoadSeeded(MapDocument &document, SeededStore &store, F &&fill)
{
    MapModel &seed = store.Seed();
    seed = document.model();
    fill(seed);
    (void)document.Load();
}

// One edit under `cause` that leaves the map as `change` leaves a copy of it:
// every cell and every level's notes whose bytes differ are written through
// the edit. For a change in the middle of a test (a hand edit since, a scan
// between) written as model code.
template <class F> void EditAsModel(MapDocument &document, ChangeCause cause, F &&change)
{
    auto target = std::make_unique<MapModel>(document.model());
    change(*target);
    const std::vector<MapPlace> cells = CellsThatDiffer(document.model(), *target);
    document.Edit(cause, [&](MapEdit &edit) {
        for (const MapPlace &p : cells)
            *edit.Cell(p) = *target->CellAt(p);
        for (int lab = 1; lab <= LabyrinthCount; ++lab)
            for (int level = 0; level <= MaxLevel; ++level)
                if (std::memcmp(document.model().NotesAt(lab, level), target->NotesAt(lab, level),
                                sizeof(TLevelNotes)) != 0)
                    *edit.Notes(lab, level) = *target->NotesAt(lab, level);
        const MapModel &m = *target;
        edit.SetPlayer(m.PlayerLevel, m.CurX, m.CurY);
    });
}
