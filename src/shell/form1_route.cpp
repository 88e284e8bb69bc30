// TForm1's routes: the buttons and the menu item that ask for one, the route
// drawn on the map and its length in the status line, Space on the route's
// next step, and the frontier.

#include "shell/form1.h"

#include "shell/partyside.h"
#include "shell/statusline.h"
#include "view/cellpainter.h"
#include "view/keymove.h"
#include "view/mapgrid.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

// Button31 must already be in the pane, since the new controls go right below it, and PopupMenu1
// must exist for the menu item. With Button31 at index 4, the four buttons take 5 to 8 and the
// check box 9.
void TForm1::BuildRouteControls(QVBoxLayout *pane)
{
    QWidget *parent = pane->parentWidget();
    // Under the clearing, sharing and picture buttons.
    int at = pane->indexOf(Button31) + 1;
    // Captures the insertion index by reference, so each call places its button below the one
    // before.
    const auto button = [&](const char *name, const char *caption, const char *hint) {
        auto *b = new QPushButton(QString::fromUtf8(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromUtf8(hint));
        pane->insertWidget(at++, b);
        return b;
    };
    ButtonRouteExit = button("ButtonRouteExit", "Путь к выходу", "Кратчайший путь к ближайшему выходу");
    ButtonRouteStairs =
        button("ButtonRouteStairs", "Путь к лестнице", "Кратчайший путь к ближайшей лестнице");
    ButtonRouteUnexplored = button("ButtonRouteUnexplored", "Путь к неисследованному",
                                   "Кратчайший путь к ближайшей неисследованной клетке");
    ButtonRouteClear = button("ButtonRouteClear", "Убрать путь", "Убрать путь с карты");
    CheckBoxFrontier = new QCheckBox(QString::fromUtf8("Показывать\nнеисследованные\nпроходы"), parent);
    CheckBoxFrontier->setObjectName(QStringLiteral("CheckBoxFrontier"));
    CheckBoxFrontier->setToolTip(QString::fromUtf8("Показывать неисследованные проходы"));
    CheckBoxFrontier->setAccessibleName(QString::fromUtf8("Показывать неисследованные проходы"));
    pane->insertWidget(at++, CheckBoxFrontier);

    connect(ButtonRouteExit, &QPushButton::clicked, this, [this] { RouteClick({RouteTargetKind::Exit}); });
    connect(ButtonRouteStairs, &QPushButton::clicked, this,
            [this] { RouteClick({RouteTargetKind::Stairs}); });
    connect(ButtonRouteUnexplored, &QPushButton::clicked, this,
            [this] { RouteClick({RouteTargetKind::Unexplored}); });
    connect(ButtonRouteClear, &QPushButton::clicked, this, &TForm1::ButtonRouteClearClick);
    connect(CheckBoxFrontier, &QCheckBox::toggled, this, &TForm1::CheckBoxFrontierClick);

    NRouteHere = PopupMenu1->addAction(QString::fromUtf8("Проложить путь сюда"));
    NRouteHere->setObjectName(QStringLiteral("NRouteHere"));
    // The hovered cell and CurLevel are read when the item is chosen, not when the menu is built.
    connect(NRouteHere, &QAction::triggered, this, [this] {
        const MapModel &m = m_document->model();
        RouteClick({RouteTargetKind::Cell, m.HoverX, m.HoverY, m.CurLevel});
    });
}

void TForm1::RouteClick(RouteTarget target)
{
    // The search runs on the party side's RouteModel rather than on the document's own model.
    ShowRoute(m_route.Request(m_party->RouteModel(), target, cb4->isChecked()));
}

// Turns the route's next step into an arrow key move. With no next move the step is 0 and passes
// through the same calls, so IsStairsStep and ArrowKeyOfMove must cope with 0.
KeyMove TForm1::SpaceKeyMove(int exhaustion)
{
    const MapModel &model = m_document->model();
    const int step = m_route.NextMove().value_or(0);
    if (IsStairsStep(step)) {
        // The program never takes stairs: the player follows the game's own link.
        Status->ShowTransient(QString::fromStdString(StairsStepText(step, model.PlayerLevel)));
        // Returned as a refusal, so the caller gets no key to play; the status line has already
        // told the player what to do.
        return {KeyRefusal::NotAnArrow, {}};
    }
    // The step is checked like a pressed arrow, against the document's model and the current doors
    // setting, even though the route was found on RouteModel.
    return CheckKeyMove(ArrowKeyOfMove(step), model, PlayerPlaceOf(model), exhaustion, cb4->isChecked());
}

void TForm1::ButtonRouteClearClick()
{
    ShowRoute(m_route.Remove());
}

void TForm1::cb4Click()
{
    ShowRoute(m_route.DoorsChanged(m_party->RouteModel(), cb4->isChecked()));
    // The frontier depends on cb4 as well, so it is set again after the route has been updated for
    // the doors.
    CheckBoxFrontierClick();
}

void TForm1::CheckBoxFrontierClick()
{
    sg->setFrontier(CheckBoxFrontier->isChecked(), cb4->isChecked());
}

// Brings the status line and the grid in step with the keeper after a request, a removal or a
// doors change. Nothing returns early and leaves both untouched; the other outcomes go on to the
// overlay update below.
void TForm1::ShowRoute(RouteKeeper::Outcome outcome)
{
    switch (outcome) {
    case RouteKeeper::Outcome::Nothing:
        return;
    case RouteKeeper::Outcome::Shown:
        Status->ShowTransient(
            QString::fromStdString(RouteLengthText(m_route.lastMoves(), m_route.lastStairs())));
        break;
    case RouteKeeper::Outcome::NotFound:
        Status->ShowTransient(QString::fromUtf8("Путь не найден"));
        break;
    case RouteKeeper::Outcome::Reached:
    // No text for these two, but they break rather than return so that the overlay is still
    // updated.
    case RouteKeeper::Outcome::Removed:
        break;
    }
    // The overlay follows the route the keeper holds now, not the outcome: after NotFound, a route
    // still held is drawn. The grid is cleared just when it has a route to clear.
    if (const std::optional<MapRoute> &route = m_route.route())
        sg->setRoute(RouteOverlayOf(*route));
    else if (sg->route())
        sg->setRoute(std::nullopt);
}
