#include "shell/disagreementwarning.h"

#include "model/mapdocument.h"
#include "scan/scanner.h"
#include "shell/statusline.h"

namespace
{
const QString WarningKey = QStringLiteral("disagreement");
const QString ProposalKey = QStringLiteral("labyrinth-proposal");

QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString NameOf(int labyrinth)
{
    const std::string_view name = LabyrinthName(labyrinth);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

bool Same(const WalkProposal &a, const WalkProposal &b)
{
    return a.kind == b.kind && a.labyrinth == b.labyrinth;
}
} // namespace

DisagreementWarning::DisagreementWarning(MapDocument &document, Scanner &scanner, StatusLine &status)
    : m_document(document), m_scanner(scanner), m_status(status)
{
}

void DisagreementWarning::ScanFinished(const ScanResult &result)
{
    if (result.disagreement && m_labyrinth == 0 && m_document.watchingScans()) {
        const MapPlace &where = *result.disagreement;
        m_labyrinth = where.labyrinth;
        m_status.ShowWarning(
            WarningKey,
            StatusWarning{
                Text("Карта не совпадает с игрой в клетке %1x%2 уровня %3. Выбран ли нужный лабиринт («%4»)?")
                    .arg(where.x)
                    .arg(where.y)
                    .arg(where.level)
                    .arg(NameOf(where.labyrinth)),
                {},
                {{Text("Отменить"), [this] { End(true); }}, {Text("Скрыть"), [this] { End(false); }}}});
    }
    Propose();
}

void DisagreementWarning::Propose()
{
    const WalkProposal proposal = m_document.walk().Propose();
    if (proposal.kind == WalkProposal::None ||
        (m_hidden.kind != WalkProposal::None && Same(proposal, m_hidden))) {
        ClearProposal();
        return;
    }
    m_hidden = {};
    m_proposal = proposal;
    if (proposal.kind == WalkProposal::Several) {
        m_status.ShowWarning(
            ProposalKey, StatusWarning{Text("Похоже, выбран не тот лабиринт: подходят несколько лабиринтов"),
                                       {},
                                       {{Text("Скрыть"), [this] {
                                             m_hidden = m_proposal;
                                             ClearProposal();
                                         }}}});
        return;
    }
    m_status.ShowWarning(ProposalKey,
                         StatusWarning{Text("Похоже, это «%1» (совпало клеток: %2)")
                                           .arg(NameOf(proposal.labyrinth))
                                           .arg(proposal.agreeing),
                                       {},
                                       {{Text("Перейти"), [this] { Follow(); }}, {Text("Скрыть"), [this] {
                                                                                      m_hidden = m_proposal;
                                                                                      ClearProposal();
                                                                                  }}}});
}

void DisagreementWarning::ClearProposal()
{
    m_proposal = {};
    m_status.ClearWarning(ProposalKey);
}

void DisagreementWarning::Follow()
{
    const int target = m_proposal.labyrinth;
    ClearProposal();
    m_hidden = {};
    m_labyrinth = 0;
    m_status.ClearWarning(WarningKey);
    if (target == 0)
        return;
    m_document.FollowWalk(target, [](MapEdit &edit, const ScanReading &reading, int labyrinth) {
        WriteReading(edit, reading, labyrinth);
    });
    m_scanner.LabyrinthChosen();
}

void DisagreementWarning::LabyrinthLeft()
{
    m_labyrinth = 0;
    m_hidden = {};
    m_status.ClearWarning(WarningKey);
    ClearProposal();
    if (const auto &taken = m_document.takenBackAtSelection())
        TellTakeBack(taken->labyrinth, taken->cells, taken->forgotten);
}

void DisagreementWarning::TellTakeBack(int labyrinth, int cells, bool forgotten)
{
    QString text = Text("В «%1» отменено изменённых клеток: %2").arg(NameOf(labyrinth)).arg(cells);
    if (forgotten)
        text +=
            Text("; самые старые изменения (больше %1 клеток) забыты и остались").arg(int(Walk::MaxCells));
    m_status.ShowTransient(text);
}

void DisagreementWarning::End(bool undo)
{
    const int written = m_labyrinth;
    m_labyrinth = 0;
    m_status.ClearWarning(WarningKey);
    if (undo) {
        const MapDocument::TakeBack taken = m_document.TakeBackWalk();
        TellTakeBack(taken.labyrinth, taken.cells, taken.forgotten);
        Propose();
        return;
    }
    // The user keeps the map: it is not questioned again until another choice.
    m_document.StopWatchingScans();
    if (written == m_document.model().CurLabyrinth)
        m_scanner.KeepQuiet(written);
}
