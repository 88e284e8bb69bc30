#include "shell/undocontrols.h"

#include "shell/mapmenu.h"
#include "shell/statusline.h"
#include "shell/textfocus.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

namespace
{
QShortcut *Shortcut(QWidget *window, QKeySequence keys, const char *name)
{
    auto *shortcut = new QShortcut(keys, window);
    shortcut->setObjectName(QString::fromLatin1(name));
    shortcut->setContext(Qt::WindowShortcut);
    return shortcut;
}
} // namespace

UndoControls::UndoControls(QWidget *window, MapDocument &document, QPushButton &button, MapMenu &menu,
                           StatusLine &status)
    : m_document(document), m_button(button), m_menu(menu), m_status(status)
{
    m_document.AddObserver(this);
    connect(Shortcut(window, QKeySequence(Qt::CTRL | Qt::Key_Z), "UndoClearShortcut"), &QShortcut::activated,
            this, [this] {
                if (!TextFieldHasFocus())
                    Undo();
            });
    for (const auto &[keys, name] :
         {std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "RedoShortcut"},
          std::pair{QKeySequence(Qt::CTRL | Qt::Key_Y), "RedoShortcutY"}})
        connect(Shortcut(window, keys, name), &QShortcut::activated, this, [this] {
            if (!TextFieldHasFocus())
                Redo();
        });
    UndoChanged(m_document.canUndo());
}

UndoControls::~UndoControls()
{
    m_document.RemoveObserver(this);
}

void UndoControls::Undo()
{
    Said(m_document.Undo());
}

void UndoControls::Redo()
{
    Said(m_document.Redo());
}

void UndoControls::Said(const std::optional<MapDocument::UndoOutcome> &outcome)
{
    if (outcome)
        m_status.ShowTransient(UndoOutcomeText(*outcome));
}

void UndoControls::UndoChanged(bool canUndo)
{
    const std::string &name = m_document.undoName();
    m_button.setText(canUndo ? QString::fromUtf8("Отменить: ") + QString::fromStdString(name)
                             : QString::fromUtf8("Отменить"));
    m_button.setEnabled(canUndo);
    m_menu.SetRedoName(m_document.redoName());
}

QString UndoOutcomeText(const MapDocument::UndoOutcome &outcome)
{
    return QString::fromUtf8(outcome.redo ? "Возвращено: " : "Отменено: ") +
           QString::fromStdString(outcome.name) +
           QString::fromUtf8(", клеток: %1, заметок: %2").arg(outcome.cells).arg(outcome.notes);
}
