#include "shell/movecontroller.h"

#include "model/mapdocument.h"
#include "shell/browser.h"
#include "shell/keywalker.h"
#include "shell/scandriver.h"
#include "shell/statusline.h"
#include "view/cellpainter.h"
#include "view/mapgrid.h"

MoveController::MoveController(MapDocument &document, const ViewState &view, ScanDriver &driver,
                               StatusLine &status, MapGrid &grid, QObject *parent)
    : QObject(parent), m_document(document), m_view(view), m_driver(driver), m_status(status), m_grid(grid)
{
    m_walker = new KeyWalker(
        m_driver, [this](int virtualKey) { return Check(virtualKey); },
        [this](const QString &script) { Send(script); }, [this](KeyRefusal refusal) { Refused(refusal); },
        this);
    connect(m_walker, &KeyWalker::notice, this,
            [this](const QString &text) { m_status.ShowTransient(text); });
    m_runScript = [this](const QString &code) {
        RunPageScript(m_driver.gameFrame(), code, [this](const OpResult &result) {
            if (result.ok())
                return;
            m_walker->SendFailed();
            emit scriptFailed(QString::fromStdString(result.line()));
        });
    };
    connect(&m_grid, &MapGrid::arrowKeyPressed, this, &MoveController::KeyPressed);
    connect(&m_grid, &MapGrid::routeStepPressed, this,
            [this](bool autoRepeat) { KeyPressed(Qt::Key_Space, autoRepeat); });
}

void MoveController::KeyPressed(int qtKey, bool autoRepeat)
{
    // VirtualKeyOf answers 0 for a key it has no code for; Space is then tried separately, and
    // other keys are dropped.
    if (const int virtualKey = VirtualKeyOf(qtKey))
        m_walker->KeyPressed(virtualKey, autoRepeat);
    else if (qtKey == Qt::Key_Space)
        m_walker->KeyPressed(VkSpace, autoRepeat); // the route's next step, decided when it is sent
}

KeyMove MoveController::Check(int virtualKey)
{
    const MapModel &model = m_document.model();
    const int exhaustion = m_driver.scanner().memory().Exhaustion;
    if (virtualKey != VkSpace)
        return CheckKeyMove(virtualKey, model, PlayerPlaceOf(model), exhaustion, m_doors);
    const int step = m_route.NextMove().value_or(0);
    if (IsStairsStep(step)) {
        // The program never takes stairs: the player follows the game's own link.
        m_status.ShowTransient(QString::fromStdString(StairsStepText(step, model.PlayerLevel)));
        return {KeyRefusal::NotAnArrow, {}};
    }
    return CheckKeyMove(ArrowKeyOfMove(step), model, PlayerPlaceOf(model), exhaustion, m_doors);
}

void MoveController::Send(const QString &script)
{
    if (m_runScript)
        m_runScript(script);
}

void MoveController::Refused(KeyRefusal refusal)
{
    const std::string text = RefusalText(refusal, m_driver.scanner().memory().Exhaustion);
    if (!text.empty())
        m_status.ShowTransient(QString::fromStdString(text));
}

void MoveController::SetDoorsAllowed(bool doors)
{
    m_doors = doors;
    // The keeper reconsiders the route under the new setting; the frontier is then set again
    // because it depends on doors too.
    ShowRoute(m_route.DoorsChanged(RouteMapNow(), doors));
    m_grid.setFrontier(m_frontier, m_doors);
}

void MoveController::SetFrontierShown(bool shown)
{
    m_frontier = shown;
    m_grid.setFrontier(m_frontier, m_doors);
}

void MoveController::RouteClick(RouteTarget target)
{
    ShowRoute(m_route.Request(RouteMapNow(), target, m_doors));
}

void MoveController::RouteToHoveredCell()
{
    RouteClick({RouteTargetKind::Cell, m_view.hoverX(), m_view.hoverY(), m_view.level()});
}

void MoveController::RemoveRoute()
{
    ShowRoute(m_route.Remove());
}

void MoveController::PlayerMoved()
{
    ShowRoute(m_route.PlayerMoved(RouteMapNow(), m_doors));
}

const MapModel &MoveController::RouteMapNow() const
{
    // Asked anew on each call, so a search sees the map as the callback gives it then.
    return m_routeMap ? m_routeMap() : m_document.model();
}

void MoveController::ShowRoute(RouteKeeper::Outcome outcome)
{
    switch (outcome) {
    case RouteKeeper::Outcome::Nothing:
        // Nothing returns early and leaves both grid and status line untouched; the other outcomes
        // go on to bring the overlay into line with the keeper.
        return;
    case RouteKeeper::Outcome::Shown:
        m_status.ShowTransient(
            QString::fromStdString(RouteLengthText(m_route.lastMoves(), m_route.lastStairs())));
        break;
    case RouteKeeper::Outcome::NotFound:
        m_status.ShowTransient(QString::fromUtf8("Путь не найден"));
        break;
    case RouteKeeper::Outcome::Reached:
    case RouteKeeper::Outcome::Removed:
        break;
    }
    // The overlay follows the route the keeper holds now, not the outcome; without one, the grid
    // is cleared only if it still shows a route.
    if (const std::optional<MapRoute> &route = m_route.route())
        m_grid.setRoute(RouteOverlayOf(*route));
    else if (m_grid.route())
        m_grid.setRoute(std::nullopt);
}
