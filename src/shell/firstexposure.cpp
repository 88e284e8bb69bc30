/*
 * Delays a callback until the window is on screen. WindowShown picks the path: an unexposed window
 * is watched by an event filter, with a timer as the fallback, and any other gets a queued call.
 * Each path ends in Exposed.
 */
#include "shell/firstexposure.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace
{
// How long the call waits at most for the window's first exposure.
constexpr int LatestMs = 2000;
} // namespace

FirstExposure::FirstExposure(QWidget &window, std::function<void()> then)
    : QObject(&window), m_window(window), m_then(std::move(then))
{
}

void FirstExposure::WindowShown()
{
    if (m_shownSeen)
        return;
    m_shownSeen = true;
    QWindow *handle = m_window.windowHandle();
    if (handle && !handle->isExposed()) {
        handle->installEventFilter(this);
        QTimer::singleShot(LatestMs, this, &FirstExposure::Exposed);
    } else {
        QMetaObject::invokeMethod(this, &FirstExposure::Exposed, Qt::QueuedConnection);
    }
}

bool FirstExposure::eventFilter(QObject *watched, QEvent *event)
{
    QWindow *handle = m_window.windowHandle();
    // Expose events also come when a window stops being exposed, so isExposed is tested as well.
    if (watched == handle && event->type() == QEvent::Expose && handle->isExposed())
        QMetaObject::invokeMethod(this, &FirstExposure::Exposed, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void FirstExposure::Exposed()
{
    // Keeps later expose events from repeating the call; a pending timer still fires.
    if (QWindow *handle = m_window.windowHandle())
        handle->removeEventFilter(this);
    m_then();
}
