#pragma once
// The window's side of the party folder: our publication (PARTY/<id>/,
// through PartyPublisher) and the teammates' maps (PartyLayer) that the map
// grid draws under ours. It observes the document to tell the publisher what
// changed, publishes at most every 10 s and at close, polls the party folder
// 300 ms after its watch tells of a change and every 10 s, repaints only the
// cells a poll names, and says in the status line what came in.
// Without a party folder nothing of this runs.

#include "model/mapdocument.h"
#include "model/merge.h"
#include "model/viewstate.h"
#include "storage/partyfolder.h"
#include "storage/partypublisher.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MapGrid;
class QFileSystemWatcher;
class QSocketNotifier;
class StatusLine;

// The party keys of window.ini.
struct PartySettings {
    std::string folder; // "" for no party
    std::string name;   // shown to the teammates
    std::string id;     // our subfolder, made once
    std::vector<std::string> ignored;

    bool operator==(const PartySettings &) const = default;
};

class PartySide : public QObject, private MapObserver, private ViewObserver
{
    Q_OBJECT
public:
    inline static constexpr int PollMs = 10000;

    // The document, the view, the status line and the grid must outlive it.
    // `saveSettings` writes window.ini (a new id is written at once).
    PartySide(MapDocument &document, ViewState &view, StatusLine &status, MapGrid &grid,
              std::function<void()> saveSettings, QObject *parent = nullptr);
    ~PartySide() override;

    // Takes the keys window.ini gave, once the maps are loaded; starts when a
    // folder is set. `login` is the name when none is kept.
    void Start(PartySettings settings, const std::string &login);
    // The dialog's folder and name: the party stops and starts again on them.
    // An empty folder stops it. A new id is made (and saved) when there is none.
    void Configure(const std::string &folder, const std::string &name);
    const PartySettings &settings() const { return m_settings; }
    bool active() const { return m_layer != nullptr; }

    // "Учитывать": a teammate left out of the map or taken in again.
    void SetShown(const std::string &id, bool shown);
    // "Добавить в мою карту": the teammates shown merged into our document.
    MergeCounts AddToMyMap();

    const PartyLayer *layer() const { return m_layer.get(); }
    // The map routes are searched on: ours with the teammates' cells where
    // ours are unexplored while a party runs, else ours.
    const MapModel &RouteModel();

    // Looks at the party folder now (the timer and the watcher call it).
    void Poll();
    // Writes what is pending now: at close and on stop signals.
    void Flush();

signals:
    // The teammates found, their names or what they add changed.
    void teammatesChanged();

private:
    void MapChanged(const MapChange &change) override;
    void PositionChanged(const PositionChange &change) override;
    void ViewChanged(const ViewChange &change) override;
    void Stop();
    void Begin();
    void Tick();
    void ScheduleTick();
    void Report(const PartyPublishResult &result);
    void CheckOwn();
    void RebuildCombined();
    void UpdateCombined(const MapChange &change);
    void LayerChanged(const PartyPollResult &result);
    void ShowTeammates();
    void Watch();

    MapDocument &m_document;
    ViewState &m_view;
    StatusLine &m_status;
    MapGrid &m_grid;
    std::function<void()> m_saveSettings;
    PartySettings m_settings;
    std::unique_ptr<PartyFolder> m_layer;
    std::unique_ptr<PartyPublisher> m_publisher;
    std::unique_ptr<MapModel> m_combined;
    QTimer m_pollTimer;
    QTimer m_tickTimer;
    QTimer m_watchDelay;
    QFileSystemWatcher *m_watcher = nullptr; // without the layer's own watch
    QSocketNotifier *m_notifier = nullptr;   // on the layer's watch
};

// A teammate's own colour, from its id.
QString TeammateColorName(const std::string &id);
