/*
 * Builds a two-row grid of read-only note boxes, each with a clear and a copy button, and ties
 * every box and button to its list through a NoteList value. Text flows one way: ShowNotes takes
 * it from the model for the current labyrinth and puts it in the box. The two button handlers go
 * to the document or the model and leave the boxes as they are, so a box changes only when
 * ShowNotes, ShowAll or EmptyAll runs.
 */
#include "shell/notespanel.h"

#include "model/editing.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace
{
// The button takes no focus, so a click leaves the keyboard where it was. The object name is read
// as Latin-1, the caption and the hint as UTF-8.
QPushButton *SmallButton(QWidget *parent, const char *name, const char *caption, const char *hint)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromUtf8(hint));
    b->setFixedSize(18, 22);
    b->setFocusPolicy(Qt::NoFocus);
    QFont f = b->font();
    f.setPixelSize(11);
    f.setBold(true);
    b->setFont(f);
    return b;
}

QPlainTextEdit *NoteMemo(QWidget *parent, const char *name, const char *hint)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setToolTip(QString::fromUtf8(hint));
    m->setReadOnly(true);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setFixedHeight(24);
    m->setMinimumWidth(90);
    // The palette is copied, changed and set back, so the colour roles not named here keep their
    // values.
    QPalette pal = m->palette();
    pal.setColor(QPalette::Base, QColor(128, 128, 128)); // mid grey
    pal.setColor(QPalette::Text, Qt::white);
    m->setPalette(pal);
    QFont f = m->font();
    f.setPixelSize(11);
    m->setFont(f);
    // A small margin leaves room for a line of 11-pixel text in the fixed height of 24.
    m->document()->setDocumentMargin(1);
    return m;
}
} // namespace

NotesPanel::NotesPanel(MapDocument &document, QWidget *parent) : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("NotesPanel"));
    auto *notes = new QGridLayout(this);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setHorizontalSpacing(2);
    notes->setVerticalSpacing(2);
    // Qt's tab order follows creation, so the boxes are made in the order in which the grid reads.
    Memo5 = NoteMemo(this, "Memo5", "Переходы");
    Memo6 = NoteMemo(this, "Memo6", "Ловушки");
    Memo4 = NoteMemo(this, "Memo4", "Выходы");
    Memo7 = NoteMemo(this, "Memo7", "Флаги");
    BitBtn2 = SmallButton(this, "BitBtn2", "X", "Очистить");
    BitBtn4 = SmallButton(this, "BitBtn4", "X", "Очистить");
    BitBtn1 = SmallButton(this, "BitBtn1", "X", "Очистить");
    BitBtn3 = SmallButton(this, "BitBtn3", "X", "Очистить");
    Button20 = SmallButton(this, "Button20", "C", "Копировать в буфер");
    Button21 = SmallButton(this, "Button21", "C", "Копировать в буфер");
    Button19 = SmallButton(this, "Button19", "C", "Копировать в буфер");
    Button22 = SmallButton(this, "Button22", "C", "Копировать в буфер");
    struct Row {
        const char *label;
        QPlainTextEdit *memo;
        QPushButton *clear;
        QPushButton *copy;
        NoteList list;
    };
    // The numbers in the widget names do not run with the lists: Exits has Memo4, BitBtn1 and
    // Button19 but stands third. The memo of each row must agree with Box().
    const Row rows[] = {
        {"Переходы:", Memo5, BitBtn2, Button20, NoteList::Transitions},
        {"Ловушки:", Memo6, BitBtn4, Button21, NoteList::Traps},
        {"Выходы:", Memo4, BitBtn1, Button19, NoteList::Exits},
        {"Флаги:", Memo7, BitBtn3, Button22, NoteList::Flags},
    };
    for (int i = 0; i < 4; ++i) {
        const Row &r = rows[i];
        // Two groups of four columns to a row: i = 3 gives row 1, column 4, so its label, box,
        // clear and copy stand in columns 4 to 7.
        const int row = i / 2;
        const int col = (i % 2) * 4;
        auto *label = new QLabel(QString::fromUtf8(r.label), this);
        QFont f = label->font();
        f.setPixelSize(11);
        label->setFont(f);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        notes->addWidget(label, row, col);
        notes->addWidget(r.memo, row, col + 1);
        notes->addWidget(r.clear, row, col + 2);
        notes->addWidget(r.copy, row, col + 3);
        // Copied by value for the lambdas, since rows is gone when the constructor returns.
        const NoteList list = r.list;
        connect(r.clear, &QPushButton::clicked, this, [this, list] { ClearNotesClick(list); });
        connect(r.copy, &QPushButton::clicked, this, [this, list] { CopyNotesClick(list); });
    }
    // Columns 1 and 5 hold the boxes; they alone take the spare width.
    notes->setColumnStretch(1, 1);
    notes->setColumnStretch(5, 1);
}

QPlainTextEdit *NotesPanel::Box(NoteList list) const
{
    switch (list) {
    case NoteList::Exits:
        return Memo4;
    case NoteList::Transitions:
        return Memo5;
    case NoteList::Traps:
        return Memo6;
    case NoteList::Flags:
        return Memo7;
    }
    // Reached only by a value outside the cases above; the caller still gets a real box.
    return Memo4;
}

void NotesPanel::ShowNotes(NoteList list)
{
    const MapModel &model = m_document.model();
    Box(list)->setPlainText(QString::fromStdString(DisplayText(model, list, model.CurLabyrinth)));
}

void NotesPanel::ShowAll()
{
    for (NoteList list : AllNoteLists)
        ShowNotes(list);
}

// Blanks the widgets only. The model keeps its notes, so ShowAll brings them back.
void NotesPanel::EmptyAll()
{
    for (QPlainTextEdit *m : {Memo4, Memo5, Memo6, Memo7})
        m->clear();
}

void NotesPanel::ClearNotesClick(NoteList list)
{
    m_document.ClearNotes(list);
}

// The text is made from the model, not from the box, so it does not depend on what the box shows
// at the moment.
void NotesPanel::CopyNotesClick(NoteList list)
{
    const MapModel &model = m_document.model();
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(CopyNotesText(model, model.CurLabyrinth, list)));
}
