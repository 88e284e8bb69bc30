#pragma once
// The bundled demo game as a child process. The program starts it when its
// server address is the demo game's and nothing listens on that port yet,
// and stops it on every way out: a close, a stop signal, and (through the
// kernel's parent-death signal) even when the program itself is killed.

#include <QObject>
#include <QString>

#include <filesystem>

class QProcess;

// Where the game and its files are: the program's own folder for the
// executable, and beside it the installed share/tropinets-demo, else the
// source tree's demo folder.
struct DemoGameFiles {
    QString program;
    QString labyrinths;
    QString staticFiles;
};
DemoGameFiles FindDemoGame(const QString &binDir);

class DemoGame : public QObject
{
    Q_OBJECT
public:
    explicit DemoGame(QObject *parent = nullptr);
    ~DemoGame() override; // stops the game

    // True when a connection to 127.0.0.1:port is refused within 300 ms,
    // that is when nothing listens there.
    static bool PortIsFree(int port);

    // Starts the game on `port` and returns at once; `ready` follows when it
    // listens, or when it failed to start (then with false and the reason).
    void Start(const DemoGameFiles &files, int port);
    // Ends the game if this object started it: SIGTERM, then SIGKILL after 1 s.
    void Stop();
    bool running() const;

signals:
    void ready(bool started, const QString &error);

private:
    QProcess *m_process = nullptr;
    QByteArray m_output;
    bool m_reported = false;
};
