#pragma once
// The bottom panel (Panel1): the reload, data, about and find-player buttons,
// the note boxes, Memo2 that takes the arrow keys, the percentage (Label2),
// the coordinates (Label5) with the status line (Label8) right of them, and
// the page's load progress (ProgressBar1). The percentage follows the
// document and the view: it is the explored share of the level shown, renewed
// after every change of the map, of the player's cell and of the labyrinth or
// level shown.

#include "model/mapdocument.h"
#include "model/viewstate.h"

#include <QFrame>

class NotesPanel;
class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class StatusLine;

class StatusPanel : public QFrame, private MapObserver, private ViewObserver
{
    Q_OBJECT
public:
    // `document` and `view` must outlive the panel.
    StatusPanel(MapDocument &document, ViewState &view, QWidget *parent = nullptr);
    ~StatusPanel() override;

    // Button9 of the account side, beside the reload button.
    void SetDataButton(QPushButton *button);
    // The captions of a window that has read nothing yet.
    void ShowEmpty();
    // Memo2 in the highlight colour while it or the map grid takes the keys.
    void ShowKeyboardFocus(bool keys);
    // From now on Memo2 shows whether it or `grid` (or a widget in it) has the focus.
    void FollowKeyboardFocus(const QWidget &grid);

    NotesPanel &notes() { return *m_notes; }
    // The height the status line's own row adds under the panel's row (0
    // while the line stands in the row).
    int ownRowHeight() const { return m_ownRowHeight; }

    QToolButton *SpeedButton1 = nullptr;
    QPushButton *Button9 = nullptr;
    QPushButton *Button18 = nullptr;
    QPushButton *Button10 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label5 = nullptr;
    StatusLine *Status = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

public slots:
    void ShowProgress(int progress, int progressMax);

signals:
    // The panel needs this much more height than its row (its owner grows it).
    void ownRowHeightChanged(int height);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void MapChanged(const MapChange &change) override;
    void PositionChanged(const PositionChange &change) override;
    void MapStored(StoreEvent event) override;
    void ViewChanged(const ViewChange &change) override;
    // Label2 for the labyrinth and level shown; kept as it is while no
    // labyrinth is selected.
    void ShowPercent();
    // The status line right of the coordinates, or in its own row.
    void PlaceStatusLine(bool ownRow);
    void MeasureOwnRow();

    MapDocument &m_document;
    ViewState &m_view;
    NotesPanel *m_notes = nullptr;
    QGridLayout *m_buttons = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QHBoxLayout *m_ownRow = nullptr;
    QHBoxLayout *m_position = nullptr;
    int m_ownRowHeight = 0;
};
