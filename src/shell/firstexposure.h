#pragma once
// Calls a function once the window, after its first show, is exposed: queued,
// so that the window paints itself first and boxes the function shows come
// over it. A platform that never reports the exposure gets the call after 2 s.
// The function may be called more than once and must see to that itself.

#include <QObject>

#include <functional>

class QWidget;

class FirstExposure : public QObject
{
public:
    FirstExposure(QWidget &window, std::function<void()> then);

    // From the window's showEvent; only the first counts.
    void WindowShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Exposed();

    QWidget &m_window;
    std::function<void()> m_then;
    bool m_shownSeen = false;
};
