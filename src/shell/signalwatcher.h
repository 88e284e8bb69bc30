#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the main thread: the
// handler only writes the signal's number into a pipe (all a handler may
// safely do), and a socket notifier on the pipe's other end emits received().

#include <QObject>
#include <QSocketNotifier>

#include <initializer_list>
#include <vector>

class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    // One watcher per process; the signals' old handlers come back when it goes.
    explicit SignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void received(int signalNumber);

private:
    void Read();

    QSocketNotifier *m_notifier = nullptr;
    std::vector<int> m_signals;
};
