#pragma once
// The map document: the one owner of the map model, its files and the data
// folder. Every change of the map goes through it; it knows whether anything
// differs from the files since the last load or save, and tells its observers
// once per operation exactly what changed. Position and selection (the
// player, the labyrinth, the level a page moved to) are reported apart and
// never make the map modified; what the window shows of them is the view's
// (viewstate.h).

#include "model/mapedit.h"
#include "model/mapmodel.h"
#include "model/mapstore.h"
#include "model/merge.h"
#include "model/notes.h"
#include "model/undostack.h"
#include "model/walk.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

enum class MenuItem;

// Why the map changed.
enum class ChangeCause {
    ScanMove,  // a scan on which the player moved
    ScanStill, // a scan on which the player stood still
    HandEdit,  // the map grid's context menu
    ListClear, // one list's "X" button
    Clear,     // "Очистить карту"
    ClearAll,  // "Очистить все карты"
    Merge,
    Recovery,
    Undo,
};

// One operation's change: only bytes that differ count.
struct MapChange {
    ChangeCause cause = ChangeCause::ScanStill;
    int labyrinth = 0;                  // the labyrinth changed; 0 when several were
    int level = -1;                     // the level changed; -1 when several were
    std::optional<NoteList> list;       // the list of a ListClear
    std::vector<int> wholeLabyrinths;   // every cell of these labyrinths may differ
    std::vector<MapPlace> cells;        // each changed cell once
    std::vector<NoteSlotRef> noteSlots; // each changed note slot once

    bool notesChanged() const { return !noteSlots.empty(); }
};

// What moved without changing the map.
enum class PositionKind {
    Player,    // PlayerLevel, CurX, CurY: the player's cell
    Labyrinth, // CurLabyrinth: the labyrinth on display (chosen again counts too)
    // The level (0..16) a page showed on a move the scan read, also when the
    // scan stopped before the player's cell; the level the walk's last page
    // showed when "Перейти" put the player back there.
    PageLevel,
};

struct PositionChange {
    PositionKind kind;
    // CurLabyrinth and, for Player, the player's level (PlayerLevel) and
    // cell; for Labyrinth level 0; for PageLevel the page's level.
    MapPlace place;
    MapPlace previous; // Player: where the player stood before; else unset
};

enum class StoreEvent { Loaded, Saved };

class MapObserver
{
public:
    virtual ~MapObserver() = default;
    virtual void MapChanged(const MapChange &change) = 0;
    virtual void PositionChanged(const PositionChange &change) = 0;
    // The undo stack changed (MapDocument::canUndo, undoName, redoName).
    virtual void UndoChanged(bool canUndo) { (void)canUndo; }
    // The map was loaded from its store or saved to it: it is now the image
    // of what the store holds.
    virtual void MapStored(StoreEvent event) { (void)event; }
};

class MapDocument
{
public:
    explicit MapDocument(std::unique_ptr<MapStore> store);
    ~MapDocument();
    MapDocument(const MapDocument &) = delete;
    MapDocument &operator=(const MapDocument &) = delete;

    const std::filesystem::path &dataDir() const { return m_store->dataDir(); }
    const MapModel &model() const { return *m_model; }
    MapStore &store() { return *m_store; }

    // True when the map differs from what the last load or save left on disk.
    bool isModified() const { return m_modified; }

    // Observers are told in the order they were added; they must outlive the
    // document or be removed first.
    void AddObserver(MapObserver *observer);
    void RemoveObserver(MapObserver *observer);

    // Loads the map from the store and clears the modified flag; observers
    // hear MapStored(Loaded), no change: the caller shows the loaded map.
    // Returns the store's result: what failed, after loading what it could;
    // observers are told all the same.
    [[nodiscard]] MapResult Load();
    // Saves the map to the store; on success the map is no longer modified
    // and observers hear MapStored(Saved). The undo stack stays as it is.
    // When the outcome fails, the map stays modified and observers hear
    // nothing. A save that
    // found the files holding these bytes already wrote nothing (the outcome
    // says so) and counts as a save all the same.
    [[nodiscard]] MapSaveOutcome Save();

    // A general change: take an edit, write through it, commit it. Commit
    // reports the bytes that differ under `cause` (nothing when none do) and
    // then any move of the player since BeginEdit and the page's level.
    // An edit taken must be committed (checked in debug builds).
    MapEdit BeginEdit();
    void Commit(MapEdit &edit, ChangeCause cause);
    // Opens an edit, runs fn(edit) and commits it under `cause`.
    template <class F> void Edit(ChangeCause cause, F &&fn)
    {
        MapEdit edit = BeginEdit();
        fn(edit);
        Commit(edit, cause);
    }

    // Every operation below that changes a byte is a command on the undo
    // stack, named as the buttons and the status line show it.

    // The context menu's command on its target cell (the hovered cell of the
    // level shown).
    void ApplyMenuItem(MenuItem item, const MapPlace &target);
    // One list's "X" button for the labyrinth shown (its undo reports the list).
    void ClearNotes(NoteList list);
    // "Очистить карту" for the labyrinth shown (its grid and its notes),
    // "Очистить все карты".
    void ClearMaps();
    void ClearAllMaps();

    // The undo stack: one per document, for the session (a load empties it).
    bool canUndo() const { return m_undo.canUndo(); }
    bool canRedo() const { return m_undo.canRedo(); }
    const std::string &undoName() const { return m_undo.undoName(); }
    const std::string &redoName() const { return m_undo.redoName(); }
    // What an undo or a redo did: the command, the cells that count as the
    // map's (CountedCellChange) and the note slots it changed.
    struct UndoOutcome {
        std::string name;
        bool redo = false;
        int cells = 0;
        int notes = 0;
    };
    // Takes the last command back (Undo) or brings the last undone one again
    // (Redo), byte by byte (PutBytesBack), reported as ChangeCause::Undo. A
    // byte a scan wrote after the command was done (or undone) keeps the
    // scan's value, even the same one; a redo touches only what its undo put
    // back. The selection stays. Nothing (nullopt) when there is nothing to do.
    std::optional<UndoOutcome> Undo();
    std::optional<UndoOutcome> Redo();

    // A recovery's changes over the map as loaded, byte by byte: a byte that
    // still holds the files' value (`from`) gets the recovered one (`to`), a
    // byte changed since (a scan) keeps its own; a note slot the same as a
    // whole. Reported as ChangeCause::Recovery; the map is then modified.
    void ApplyRecovered(const BytesBack &changes);

    // The current walk (walk.h): the scans since the labyrinth was selected
    // or the position last jumped, with the bytes from before each change.
    const Walk &walk() const { return m_walk; }
    // One scan as one change (Commit under ScanMove or ScanStill), joining
    // the walk: its reading (nullptr when the page gave no place), whether the
    // player moved, and whether the page disagreed with the map, which makes
    // the walk disputed. A jump starts a new walk unless the walk is disputed.
    void CommitScan(MapEdit &edit, const ScanReading *reading, bool moved, bool disagreement);
    // The walk is disputed: a disagreement was found and not yet answered.
    bool watchingScans() const { return m_disputed; }
    // The map is kept as the walk wrote it: the walk is no longer disputed.
    void StopWatchingScans() { m_disputed = false; }

    // What a take-back put back: the labyrinth, the cells that got bytes
    // back, and whether the walk had forgotten its oldest bytes.
    struct TakeBack {
        int labyrinth = 0;
        int cells = 0;
        bool forgotten = false;
    };
    // "Отменить": puts back everything the walk's scans changed in the
    // labyrinth they wrote to (PutBytesBack: a byte changed since by something
    // else keeps its value), reported as ChangeCause::Undo. The walk keeps its
    // readings and is no longer disputed.
    TakeBack TakeBackWalk();
    // What SelectLabyrinth took back on its own, if anything: the walk of the
    // labyrinth left when it was disputed, or when no scan since its selection
    // moved.
    const std::optional<TakeBack> &takenBackAtSelection() const { return m_selectTakeBack; }
    // "Перейти": selects `labyrinth`, takes the walk back out of the labyrinth
    // it wrote to and writes its readings again, in order, through `write`
    // into `labyrinth`, as one change reported as ChangeCause::Undo: the map
    // is then as a walk with that labyrinth selected would have left it. The
    // walk goes on in `labyrinth`.
    void FollowWalk(int labyrinth, const ReadingWriter &write);

    // Merges another player's maps into ours (MergeMaps), reported as
    // ChangeCause::Merge; returns how many cells and entries it changed.
    MergeCounts Merge(const MapModel &theirs);
    // "Добавить в мою карту": merges each map `each` hands over, in turn, as
    // one command. Its undo puts back a byte only while it still holds what
    // the merge wrote.
    using MapSource = std::function<void(const std::function<void(const MapModel &)> &take)>;
    MergeCounts MergeUndoable(const MapSource &each);

    // The labyrinth selector.
    void SelectLabyrinth(int itemIndex);
    // The player's cell as known before any scan (start-up), reported as a
    // move of the player; the map stays as it is.
    void SetPlayer(int level, int x, int y);

private:
    void Report(MapChange change);
    void ReportPosition(PositionKind kind, MapPlace place, MapPlace previous = {});
    // Reports a move of the player since `edit` began and the page's level it names.
    void ReportMoves(const MapEdit &edit);
    // The note slots that are not empty now, of one labyrinth or of every one (0).
    std::vector<NoteSlotRef> FilledSlots(int labyrinth = 0) const;
    // A new command on the undo stack (nothing when `back` is empty).
    void Record(std::string name, BytesBack back, std::optional<NoteList> list = {});
    void UndoStackChanged();
    std::optional<UndoOutcome> Step(bool redo);
    // `back` without the bytes scans wrote after `since` on the scan clock.
    BytesBack WithoutScanned(const BytesBack &back, std::uint64_t since) const;
    // Notes the bytes a scan wrote (`scanned`: what it changed, turned round).
    void StampScan(const ScanReading *reading, const BytesBack &scanned);
    // Puts bytes back and reports it under `cause`; labyrinths that got many
    // cells back are reported whole. `turned` gets what was put back, turned
    // round. Returns how many cells changed.
    int PutBack(const BytesBack &back, ChangeCause cause, BytesBack *turned = nullptr);
    // Reports what an edit changed under `cause`, labyrinths that got many
    // cells whole, then a move of the player; returns how many cells changed.
    int ReportEdit(MapEdit &edit, ChangeCause cause, std::optional<NoteList> list = {});

    void ReportStored(StoreEvent event);
    // An edit whose change the operation reported itself.
    static void Close(MapEdit &edit) { edit.m_toCommit = false; }

    std::unique_ptr<MapStore> m_store;
    std::unique_ptr<MapModel> m_model;
    bool m_modified = false;
    std::vector<MapObserver *> m_observers;
    UndoStack m_undo;
    // The scan clock: one tick a scan. Per cell byte and per note slot, the
    // tick of the last scan that wrote it while the undo stack held anything.
    std::uint64_t m_clock = 0;
    std::unordered_map<std::uint64_t, std::array<std::uint64_t, 6>> m_scannedCells;
    std::unordered_map<std::uint64_t, std::uint64_t> m_scannedSlots;
    Walk m_walk;
    bool m_disputed = false;
    std::optional<TakeBack> m_selectTakeBack;
};
