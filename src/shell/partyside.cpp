#include "shell/partyside.h"

#include "shell/statusline.h"
#include "storage/partyformat.h"
#include "view/mapgrid.h"

#include <QColor>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <algorithm>
#include <set>

namespace
{
// Two keys, so that a write that succeeds clears its own warning and leaves the other standing.
const QString WriteWarning = QStringLiteral("party-write");
const QString ForeignWarning = QStringLiteral("party-foreign");

QString Text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

std::int64_t UnixNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

Rgb RgbOf(const QColor &c)
{
    return {std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue())};
}

QColor TeammateColor(const std::string &id)
{
    // Hues far apart for ids that differ in their last digits.
    const unsigned long n = std::stoul(id.empty() ? std::string("0") : id, nullptr, 16);
    return QColor::fromHsv(int((n * 137u) % 360u), 170, 255);
}
} // namespace

QString TeammateColorName(const std::string &id)
{
    return TeammateColor(id).name();
}

PartySide::PartySide(MapDocument &document, ViewState &view, StatusLine &status, MapGrid &grid,
                     std::function<void()> saveSettings, QObject *parent)
    : QObject(parent), m_document(document), m_view(view), m_status(status), m_grid(grid),
      m_saveSettings(std::move(saveSettings))
{
    m_pollTimer.setInterval(PollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &PartySide::Poll);
    m_tickTimer.setSingleShot(true);
    connect(&m_tickTimer, &QTimer::timeout, this, &PartySide::Tick);
    // A sync engine renames several files in a row: one poll for them all.
    m_watchDelay.setSingleShot(true);
    m_watchDelay.setInterval(300);
    connect(&m_watchDelay, &QTimer::timeout, this, &PartySide::Poll);
}

PartySide::~PartySide()
{
    // Stop still writes through the document, the status line and the grid, which is why they must
    // outlive this object.
    Stop();
}

void PartySide::Start(PartySettings settings, const std::string &login)
{
    m_settings = std::move(settings);
    // An unusable name gives way to the login, and an unusable login to an empty name, for which
    // Begin publishes the id instead.
    if (m_settings.name.empty() || !IsPartyName(m_settings.name))
        m_settings.name = IsPartyName(login) ? login : std::string();
    if (!m_settings.folder.empty())
        Begin();
}

void PartySide::Configure(const std::string &folder, const std::string &name)
{
    // Stopped before the settings change, so that what is pending is still written to the old
    // folder.
    Stop();
    m_settings.folder = folder;
    // A name that fails the test is dropped and the one held before stays.
    if (IsPartyName(name))
        m_settings.name = name;
    if (!folder.empty())
        Begin();
    else if (m_saveSettings)
        m_saveSettings();
}

void PartySide::Begin()
{
    if (!IsPartyId(m_settings.id)) {
        m_settings.id = NewPartyId();
        if (m_saveSettings)
            m_saveSettings(); // kept before anything is published under it
    }
    const std::string name = IsPartyName(m_settings.name) ? m_settings.name : m_settings.id;
    const std::filesystem::path dir = m_settings.folder;
    m_layer = std::make_unique<PartyFolder>(dir, m_settings.id);
    m_layer->SetIgnored({m_settings.ignored.begin(), m_settings.ignored.end()});
    // Our instance mark: another copy of the program under the same id
    // writes another one into player.ini.
    m_publisher = std::make_unique<PartyPublisher>(dir, PartyPlayer{m_settings.id, name, PartyFormatVersion},
                                                   NewPartyId() + NewPartyId());
    m_combined = std::make_unique<MapModel>(m_document.model());
    m_document.AddObserver(this);
    m_view.AddObserver(this);
    m_grid.setParty(m_layer.get(), m_combined.get());

    const MapModel &ours = m_document.model();
    Report(m_publisher->Start(ours, PartyClock::now()));
    if (ours.CurX != 0 && ours.CurY != 0)
        m_publisher->Moved({PlayerPlaceOf(ours), UnixNow()});
    if (m_layer->NotifyFd() >= 0) {
        // The layer's own watch: readable until the poll has read its events,
        // so it is switched off meanwhile.
        m_notifier = new QSocketNotifier(m_layer->NotifyFd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            m_notifier->setEnabled(false);
            m_watchDelay.start();
        });
    } else {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_watchDelay.start(); });
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_watchDelay.start(); });
    }
    m_pollTimer.start();
    Poll();
    ScheduleTick();
}

void PartySide::Stop()
{
    if (!m_layer)
        return;
    Flush();
    m_pollTimer.stop();
    m_tickTimer.stop();
    m_watchDelay.stop();
    delete m_watcher;
    m_watcher = nullptr;
    delete m_notifier;
    m_notifier = nullptr;
    m_view.RemoveObserver(this);
    m_document.RemoveObserver(this);
    m_grid.setParty(nullptr, nullptr);
    m_grid.setTeammates({});
    m_grid.repaintMap();
    m_layer.reset();
    m_publisher.reset();
    m_combined.reset();
    m_status.ClearWarning(WriteWarning);
    m_status.ClearWarning(ForeignWarning);
    emit teammatesChanged();
}

void PartySide::SetShown(const std::string &id, bool shown)
{
    auto &ignored = m_settings.ignored;
    ignored.erase(std::remove(ignored.begin(), ignored.end(), id), ignored.end());
    if (!shown)
        ignored.push_back(id);
    std::sort(ignored.begin(), ignored.end());
    if (!m_layer)
        return;
    m_layer->SetIgnored({ignored.begin(), ignored.end()});
    Poll(); // a teammate taken in again gets its place and its maps read
    RebuildCombined();
    ShowTeammates();
    m_grid.repaintMap();
    emit teammatesChanged();
}

MergeCounts PartySide::AddToMyMap()
{
    if (!m_layer)
        return {};
    // The document is given a function that passes it each shown teammate's map in turn, so all of
    // them go into one undoable merge.
    return m_document.MergeUndoable([this](const std::function<void(const MapModel &)> &take) {
        m_layer->ForEachShown([&](const PartyTeammate &, const MapModel &theirs) { take(theirs); });
    });
}

const MapModel &PartySide::RouteModel()
{
    const MapModel &ours = m_document.model();
    if (!m_combined)
        return ours;
    MapModel &c = *m_combined;
    c.CurLabyrinth = ours.CurLabyrinth;
    c.PlayerLevel = ours.PlayerLevel;
    c.CurX = ours.CurX;
    c.CurY = ours.CurY;
    return c;
}

void PartySide::Poll()
{
    if (!m_layer)
        return;
    const PartyPollResult result = m_layer->Poll(m_document.model());
    if (m_notifier)
        m_notifier->setEnabled(true); // the events are read
    // Done before the messages and the signal, so that those who react to them find the combined
    // map already up to date.
    if (result.layerChanged)
        LayerChanged(result);
    QStringList said;
    // Teammates who are left out, and news without new cells, are not announced. What remains is
    // joined with the problems into one message, as a second one might replace the first.
    for (const PartyNews &news : result.news)
        if (news.newCells > 0 && m_layer->Shown(news.id))
            said << Text(PartyCellsMessage(news.name, news.newCells));
    for (const std::string &problem : result.problems)
        said << Text(problem);
    if (!said.isEmpty())
        m_status.ShowTransient(said.join(QStringLiteral("; ")));
    ShowTeammates(); // the dots also turn grey with time
    if (result.layerChanged || result.teammatesChanged)
        emit teammatesChanged();
    CheckOwn();
    // Comes after the poll, which may have changed the set of folders to watch.
    Watch();
}

// Only what the teammates' change may show differently is filled in again
// and repainted: one mark changed repaints the cells around it.
void PartySide::LayerChanged(const PartyPollResult &result)
{
    const MapModel &ours = m_document.model();
    for (const int labyrinth : result.wholeLabyrinths)
        m_layer->OverlayLabyrinthInto(*m_combined, ours, labyrinth);
    for (const MapPlace &p : result.cells)
        if (TMapCell *c = m_combined->CellAt(p))
            if (const TMapCell *shown = m_layer->CellAt(ours, p).cell)
                *c = *shown;
    const auto &whole = result.wholeLabyrinths;
    if (std::find(whole.begin(), whole.end(), ours.CurLabyrinth) != whole.end()) {
        m_grid.repaintMap();
        return;
    }
    for (const MapPlace &p : result.cells)
        if (p.labyrinth == ours.CurLabyrinth && p.level == m_view.level())
            m_grid.repaintAround(p.x, p.y);
}

void PartySide::Watch()
{
    if (!m_watcher || !m_layer)
        return;
    QStringList wanted;
    for (const std::filesystem::path &p : m_layer->WatchedFolders())
        wanted << QString::fromStdString(p.string());
    // Only the difference is applied: folders no longer wanted are removed, new ones added, and
    // the rest stay watched without a break. With the layer's own watch there is no watcher and
    // this does nothing.
    const QStringList now = m_watcher->directories();
    for (const QString &d : now)
        if (!wanted.contains(d))
            m_watcher->removePath(d);
    for (const QString &d : wanted)
        if (!now.contains(d))
            m_watcher->addPath(d);
}

void PartySide::Flush()
{
    if (!m_publisher)
        return;
    Report(m_publisher->Flush(m_document.model(), PartyClock::now()));
}

void PartySide::Tick()
{
    if (!m_publisher)
        return;
    Report(m_publisher->Tick(m_document.model(), PartyClock::now()));
    ScheduleTick();
}

void PartySide::ScheduleTick()
{
    if (!m_publisher)
        return;
    const std::optional<PartyClock::time_point> due = m_publisher->NextDue();
    if (!due) {
        m_tickTimer.stop();
        return;
    }
    // The wait is held between 0 and PollMs, which also makes it fit an int. Due in 3.2 s gives
    // 3200; 50 ms overdue gives 0; due in 15 s gives 10000, after which Tick asks for the next
    // time again.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - PartyClock::now());
    m_tickTimer.start(int(std::clamp<std::int64_t>(wait.count(), 0, PollMs)));
}

void PartySide::Report(const PartyPublishResult &result)
{
    if (result.ok()) {
        m_status.ClearWarning(WriteWarning);
    } else {
        QStringList errors;
        for (const OpResult::Failure &f : result.failures)
            errors << Text(f.text());
        m_status.ShowWarning(
            WriteWarning, StatusWarning{QString::fromUtf8("Общая карта не записывается: ") + errors.first(),
                                        errors.join(QLatin1Char('\n')),
                                        {{QString::fromUtf8("Повторить"), [this] { Flush(); }}}});
    }
}

// At every poll: our subfolder healed when it is not what we wrote, and the
// warning of another copy shown while one is seen writing there.
void PartySide::CheckOwn()
{
    if (!m_publisher)
        return;
    const PartyPublisher::OwnCheck check = m_publisher->CheckOwnFolder(m_document.model(), PartyClock::now());
    if (check.rewritten)
        Report(check.written);
    if (check.foreign)
        m_status.ShowWarning(ForeignWarning, Text(std::string(PartyForeignWriterText)));
    else
        m_status.ClearWarning(ForeignWarning);
}

void PartySide::MapChanged(const MapChange &change)
{
    if (!m_publisher)
        return;
    m_publisher->Changed(change);
    UpdateCombined(change);
    // The change may have given the publisher a new due time, so the timer is set after it has
    // been told.
    ScheduleTick();
}

void PartySide::PositionChanged(const PositionChange &change)
{
    if (!m_publisher)
        return;
    if (change.kind == PositionKind::Player) {
        m_publisher->Moved({change.place, UnixNow()});
        ScheduleTick();
    } else if (change.kind == PositionKind::Labyrinth) {
        ShowTeammates();
    }
}

void PartySide::ViewChanged(const ViewChange &change)
{
    if (m_publisher && change.kind == ViewKind::Level)
        ShowTeammates();
}

void PartySide::RebuildCombined()
{
    if (!m_combined || !m_layer)
        return;
    *m_combined = m_document.model();
    // Our map is copied into the same object before the overlay, so the pointer the grid holds
    // stays good.
    m_layer->OverlayInto(*m_combined);
}

void PartySide::UpdateCombined(const MapChange &change)
{
    if (!m_combined || !m_layer)
        return;
    const MapModel &ours = m_document.model();
    // Above 4096 cells, or with a whole labyrinth changed, a full rebuild takes the place of the
    // cell loop: 4096 cells still go one by one, 4097 do not.
    if (!change.wholeLabyrinths.empty() || change.cells.size() > 4096) {
        RebuildCombined();
        return;
    }
    for (const MapPlace &p : change.cells)
        if (TMapCell *c = m_combined->CellAt(p))
            if (const TMapCell *shown = m_layer->CellAt(ours, p).cell)
                *c = *shown;
    // Labyrinths count from 1 and the array from 0, so labyrinth 3 is index 2. All notes of the
    // labyrinth are copied even if one slot changed, so naming it twice only repeats the same
    // copy.
    for (const NoteSlotRef &slot : change.noteSlots)
        std::memcpy(m_combined->LevelNotes[slot.labyrinth - 1], ours.LevelNotes[slot.labyrinth - 1],
                    sizeof ours.LevelNotes[0]);
}

void PartySide::ShowTeammates()
{
    if (!m_layer)
        return;
    const MapModel &ours = m_document.model();
    const std::int64_t now = UnixNow();
    std::vector<TeammateMark> marks;
    for (const auto &[id, mate] : m_layer->teammates()) {
        if (!m_layer->Shown(id) || !mate.position)
            continue;
        const TeammateDot dot = DotFor(*mate.position, ours.CurLabyrinth, m_view.level(), now);
        if (dot == TeammateDot::Hidden)
            continue;
        const QString name = Text(mate.name);
        TeammateMark mark;
        mark.x = mate.position->place.x;
        mark.y = mate.position->place.y;
        mark.color = RgbOf(TeammateColor(id));
        mark.letter = name.isEmpty() ? std::string() : name.left(1).toUpper().toStdString();
        mark.stale = dot == TeammateDot::Stale;
        mark.name = mate.name;
        mark.time = mate.position->time;
        marks.push_back(std::move(mark));
    }
    m_grid.setTeammates(std::move(marks));
}
