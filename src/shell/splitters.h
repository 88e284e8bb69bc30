#pragma once
// The three splitters of the main window. A click on a splitter toggles its
// region between collapsed (5 px) and the size it had before; a drag resizes
// the region and toggles nothing. Each handle reports a release once, so one
// click is one toggle.

#include <QSplitter>
#include <QSplitterHandle>

// Sizes below this count as collapsed; collapsing sets CollapsedSize.
inline constexpr int CollapsedSize = 5;
inline constexpr int SplitterThickness = 7;

// The click toggle: a collapsed region (below 6 px) returns to its remembered
// size; any other size is remembered and the region collapses.
constexpr int ToggledSize(int size, int &saved)
{
    if (size <= CollapsedSize)
        return saved;
    saved = size;
    return CollapsedSize;
}

// A handle that tells a drag from a click: dragStarted when the pointer first
// moves with the button held, released when the button goes up. While dragged
// the splitter draws a line and resizes on release.
class ClickSplitterHandle : public QSplitterHandle
{
    Q_OBJECT
public:
    ClickSplitterHandle(Qt::Orientation orientation, QSplitter *parent);

signals:
    void dragStarted();
    void released();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPos;
};

class ClickSplitter : public QSplitter
{
    Q_OBJECT
public:
    explicit ClickSplitter(Qt::Orientation orientation, QWidget *parent = nullptr);

    ClickSplitterHandle *clickHandle(int index) const;
    // The size of widget `index` along the splitter, and setting it while the
    // widget `absorber` takes up the difference.
    int regionSize(int index) const;
    void setRegionSize(int index, int size, int absorber);

protected:
    QSplitterHandle *createHandle() override;
};
