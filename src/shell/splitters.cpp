/*
 * Splitter handles that report presses, drags and releases, and a splitter that creates such
 * handles and resizes one region at another's cost. A handle only emits signals; it changes no
 * sizes on a click, so whoever listens decides what a release means.
 */
#include "shell/splitters.h"

#include <QMouseEvent>
#include <QPainter>

ClickSplitterHandle::ClickSplitterHandle(Qt::Orientation orientation, QSplitter *parent)
    : QSplitterHandle(orientation, parent)
{
}

void ClickSplitterHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_dragging = false;
        m_pressPos = event->position().toPoint();
    }
    QSplitterHandle::mousePressEvent(event);
}

void ClickSplitterHandle::mouseMoveEvent(QMouseEvent *event)
{
    // The first move away from the press point starts the drag, and m_dragging keeps dragStarted
    // to one emission per press.
    if (m_pressed && !m_dragging && (event->buttons() & Qt::LeftButton) &&
        event->position().toPoint() != m_pressPos) {
        m_dragging = true;
        emit dragStarted();
    }
    QSplitterHandle::mouseMoveEvent(event);
}

void ClickSplitterHandle::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first: with opaque resizing off it applies the dragged size on release,
    // so listeners to released() see the new sizes.
    QSplitterHandle::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        m_dragging = false;
        emit released();
    }
}

void ClickSplitterHandle::paintEvent(QPaintEvent *)
{
    // A raised bar with a short grip in the middle, so the splitter is easy to find.
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    p.setPen(palette().dark().color());
    const QRect r = rect();
    if (orientation() == Qt::Horizontal) {
        const int x = r.center().x();
        // Seven points, 4 px apart, from 12 px before the centre to 12 px after it.
        for (int y = r.center().y() - 12; y <= r.center().y() + 12; y += 4)
            p.drawPoint(x, y);
    } else {
        const int y = r.center().y();
        for (int x = r.center().x() - 12; x <= r.center().x() + 12; x += 4)
            p.drawPoint(x, y);
    }
}

ClickSplitter::ClickSplitter(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
{
    setHandleWidth(SplitterThickness);
    setOpaqueResize(false);
    setChildrenCollapsible(false);
}

QSplitterHandle *ClickSplitter::createHandle()
{
    return new ClickSplitterHandle(orientation(), this);
}

ClickSplitterHandle *ClickSplitter::clickHandle(int index) const
{
    return qobject_cast<ClickSplitterHandle *>(handle(index));
}

int ClickSplitter::regionSize(int index) const
{
    const QList<int> s = sizes();
    return index >= 0 && index < s.size() ? s[index] : 0;
}

void ClickSplitter::setRegionSize(int index, int size, int absorber)
{
    QList<int> s = sizes();
    if (index < 0 || index >= s.size() || absorber < 0 || absorber >= s.size() || index == absorber)
        return;
    // With sizes 200 and 800, setting region 0 to 5 gives a difference of -195, and the absorber
    // grows to 995. When growing, the absorber stops at 0 and never goes negative.
    const int diff = size - s[index];
    s[index] = size;
    s[absorber] = std::max(0, s[absorber] - diff);
    setSizes(s);
}
