#pragma once
// The warning of a map that disagrees with the game page: raised in the
// status line by a scan while the document watches what scans change, turned
// into the count of cells changed since when another labyrinth is chosen,
// and ended by its buttons: "Отменить" undoes what the scans wrote, the other
// keeps the map and quiets the labyrinth until the next choice.

#include "model/mapmodel.h"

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

    // A scan ended: its disagreement is shown unless one is shown already.
    void ScanFinished(const ScanResult &result);
    // Another labyrinth was chosen: a shown warning turns into the count.
    void LabyrinthLeft();
    // The labyrinth the warning is about; 0: none shown.
    int labyrinth() const { return m_labyrinth; }

private:
    void Show(const QString &text, const QString &keepLabel);
    void End(bool undo);

    MapDocument &m_document;
    Scanner &m_scanner;
    StatusLine &m_status;
    int m_labyrinth = 0;
};
