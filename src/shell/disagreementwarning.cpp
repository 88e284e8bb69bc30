/*
 * Asks the user about a map that a scan found to differ from the game, and carries out the answer.
 * m_labyrinth holds the state: 0 means no warning, another value is the labyrinth in question.
 * ScanFinished sets it, LabyrinthLeft shows a new text under the same key, and End resets it.
 */
#include "shell/disagreementwarning.h"

#include "model/mapdocument.h"
#include "scan/scanner.h"
#include "shell/statusline.h"

namespace
{
const QString WarningKey = QStringLiteral("disagreement");

QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString NameOf(int labyrinth)
{
    const std::string_view name = LabyrinthName(labyrinth);
    // A string_view need not end in a zero byte, so its size goes along.
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}
} // namespace

DisagreementWarning::DisagreementWarning(MapDocument &document, Scanner &scanner, StatusLine &status)
    : m_document(document), m_scanner(scanner), m_status(status)
{
}

void DisagreementWarning::ScanFinished(const ScanResult &result)
{
    if (!result.disagreement || m_labyrinth != 0 || !m_document.watchingScans())
        return;
    const MapPlace &where = *result.disagreement;
    m_labyrinth = where.labyrinth;
    // The name is inserted last, so a percent sign in it cannot be taken for the marker of a later
    // arg.
    Show(Text("Карта не совпадает с игрой в клетке %1x%2 уровня %3. Выбран ли нужный лабиринт («%4»)?")
             .arg(where.x)
             .arg(where.y)
             .arg(where.level)
             .arg(NameOf(where.labyrinth)),
         Text("Скрыть"));
}

void DisagreementWarning::LabyrinthLeft()
{
    if (m_labyrinth == 0)
        return;
    Show(Text("В «%1» после расхождения изменено клеток: %2")
             .arg(NameOf(m_labyrinth))
             .arg(m_document.WatchedCellsChanged(m_labyrinth)),
         Text("Оставить"));
}

void DisagreementWarning::Show(const QString &text, const QString &keepLabel)
{
    m_status.ShowWarning(
        WarningKey, StatusWarning{text, {}, {{Text("Отменить"), [this] { End(true); }}, {keepLabel, [this] {
                                                                                             End(false);
                                                                                         }}}});
}

void DisagreementWarning::End(bool undo)
{
    // Copied before the reset, since both outcomes still need the labyrinth.
    const int written = m_labyrinth;
    m_labyrinth = 0;
    m_status.ClearWarning(WarningKey);
    if (undo) {
        m_document.UndoScans(written);
        return;
    }
    // The user keeps the map: it is not questioned again until another choice.
    m_document.StopWatchingScans();
    // If another labyrinth has been chosen meanwhile, the scanner is left as it is.
    if (written == m_document.model().CurLabyrinth)
        m_scanner.QuietLabyrinth = written;
}
