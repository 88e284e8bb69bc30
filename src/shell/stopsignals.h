#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal on the main thread. The handler
// only writes the signal's number into a pipe (all it may safely do); a
// socket notifier reads it in the event loop and emits stopRequested once.
// From the first such signal the process has StopDeadlineSeconds to end: the
// file writer's deadline is armed at once, so that a save under way and the
// writes of the shut-down skip what would not end in time, and a program
// that hangs in its shut-down (a flush under way included) is ended by a
// timer just before that.

#include <QObject>

class QSocketNotifier;

inline constexpr unsigned StopDeadlineSeconds = 2;

// What the shut-down after a stop signal still has to write, as "Не записан
// <file>": should the process be ended for time before it is done, it is
// named on standard error, followed by ": не хватило времени до выхода". The
// text must live as long as the process (a literal, a static). At most eight.
void AwaitAtStop(const char *what);
// Written, or named already by the one who gave up on it.
void DoneAtStop(const char *what);

class StopSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers; one object per process.
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // The signal that was received first, or 0.
    int received() const { return m_received; }

signals:
    void stopRequested(int signalNumber);

private:
    void ReadPipe();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};
