#pragma once
// The undo stack in the window: the button «Отменить: ИМЯ» (Button24), the
// map menu's «Вернуть: ИМЯ», Ctrl+Z to undo and Ctrl+Shift+Z or Ctrl+Y to
// redo outside text fields, and the status line's word on what an undo or
// redo did.

#include "model/mapdocument.h"

#include <QObject>

class MapMenu;
class QPushButton;
class QWidget;
class StatusLine;

class UndoControls : public QObject, private MapObserver
{
    Q_OBJECT
public:
    // Everything passed must outlive the controls; `window` owns the shortcuts.
    UndoControls(QWidget *window, MapDocument &document, QPushButton &button, MapMenu &menu,
                 StatusLine &status);
    ~UndoControls() override;

    void Undo();
    void Redo();

private:
    void MapChanged(const MapChange &) override {}
    void PositionChanged(const PositionChange &) override {}
    void UndoChanged(bool canUndo) override;
    void Said(const std::optional<MapDocument::UndoOutcome> &outcome);

    MapDocument &m_document;
    QPushButton &m_button;
    MapMenu &m_menu;
    StatusLine &m_status;
};

// «Отменено: Очистить карту «Башня Хаоса», клеток: 412, заметок: 3»; «Возвращено: …».
QString UndoOutcomeText(const MapDocument::UndoOutcome &outcome);
