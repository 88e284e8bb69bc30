#pragma once
// The status line's warnings about the labyrinth a walk is in. A map that
// disagrees with the game page raises one with "Отменить" (the walk's scans
// go back out of the labyrinth they wrote to) and "Скрыть" (the map is kept
// and the labyrinth quieted until the next choice); choosing another
// labyrinth while it stands takes the walk back as well. When the walk tells
// which labyrinth it is in, another warning names it, with "Перейти" (the
// walk moves there) and "Скрыть".

#include "model/mapmodel.h"
#include "model/walk.h"

#include <QString>

class MapDocument;
class Scanner;
class StatusLine;
struct ScanResult;

class DisagreementWarning
{
public:
    // Everything passed must outlive the warning.
    DisagreementWarning(MapDocument &document, Scanner &scanner, StatusLine &status);

    // A scan ended: its disagreement is shown unless one is shown already,
    // and the walk's proposal is renewed.
    void ScanFinished(const ScanResult &result);
    // Another labyrinth was chosen: the warnings end, and what the choice
    // took back is told.
    void LabyrinthLeft();
    // The labyrinth the disagreement is about; 0: none shown.
    int labyrinth() const { return m_labyrinth; }
    // The labyrinth proposed now; 0: none.
    int proposed() const { return m_proposal.kind == WalkProposal::One ? m_proposal.labyrinth : 0; }

private:
    void End(bool undo);
    void Propose();
    void Follow();
    void ClearProposal();
    void TellTakeBack(int labyrinth, int cells, bool forgotten);

    MapDocument &m_document;
    Scanner &m_scanner;
    StatusLine &m_status;
    int m_labyrinth = 0;
    WalkProposal m_proposal; // the one shown
    WalkProposal m_hidden;   // the one "Скрыть" put away
};
