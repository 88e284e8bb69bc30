#pragma once
// The four note boxes of the bottom panel (exits, transitions, traps, flags),
// each with its "X" (clear the list) and "C" (copy it to the clipboard).

#include "model/mapdocument.h"
#include "model/notes.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

class NotesPanel : public QWidget
{
    Q_OBJECT
public:
    // The document must outlive the panel.
    NotesPanel(MapDocument &document, QWidget *parent = nullptr);

    QPlainTextEdit *Box(NoteList list) const;
    // The list of the labyrinth shown, as the model holds it.
    void ShowNotes(NoteList list);
    void ShowAll();
    void EmptyAll();

public slots:
    void ClearNotesClick(NoteList list); // BitBtn1..4
    void CopyNotesClick(NoteList list);  // Button19..22

private:
    MapDocument &m_document;
    QPlainTextEdit *Memo4 = nullptr; // exits
    QPlainTextEdit *Memo5 = nullptr; // transitions
    QPlainTextEdit *Memo6 = nullptr; // traps
    QPlainTextEdit *Memo7 = nullptr; // flags
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr, *BitBtn4 = nullptr;
    QPushButton *Button19 = nullptr, *Button20 = nullptr, *Button21 = nullptr, *Button22 = nullptr;
};
