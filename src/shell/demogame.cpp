/*
 * Finds, starts and stops the demo game as a child process, and can test beforehand whether its
 * port is free. Start launches the process and returns; the game's output, an error, its exit or a
 * timeout then leads to the ready signal, and m_reported drops the outcomes that follow. Stop
 * detaches the process from this object before ending it, so that a deliberate stop is not
 * reported as a failure of the process.
 */
#include "shell/demogame.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef TROP_SOURCE_DEMO_DIR
#define TROP_SOURCE_DEMO_DIR ""
#endif

namespace
{
constexpr int ConnectWaitMs = 300;
constexpr int StartWaitMs = 5000;
constexpr int StopWaitMs = 1000;
// The game's first line once it listens: "Демо-игра запущена: http://127.0.0.1:PORT".
constexpr const char *StartLine = "Демо-игра запущена: http://127.0.0.1:";
} // namespace

DemoGameFiles FindDemoGame(const QString &binDir)
{
    DemoGameFiles files;
    files.program = QDir(binDir).filePath(QStringLiteral("tropinets-demo-game"));
    const QString installed = QDir(binDir).filePath(QStringLiteral("../share/tropinets-demo"));
    const QString source = QString::fromUtf8(TROP_SOURCE_DEMO_DIR);
    // The installed folder wins if it has labyrinths or if no source folder is known. With binDir
    // /opt/app/bin the cleaned labyrinths path is /opt/app/share/tropinets-demo/labyrinths.
    const QString root =
        QFileInfo(installed + QStringLiteral("/labyrinths")).isDir() || source.isEmpty() ? installed : source;
    files.labyrinths = QDir::cleanPath(root + QStringLiteral("/labyrinths"));
    files.staticFiles = QDir::cleanPath(root + QStringLiteral("/static"));
    return files;
}

DemoGame::DemoGame(QObject *parent) : QObject(parent)
{
}

DemoGame::~DemoGame()
{
    Stop();
}

bool DemoGame::PortIsFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool refused = false;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno == ECONNREFUSED) {
            refused = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // POLLOUT reports the end of the attempt, whether it succeeded or failed, and SO_ERROR
            // tells which. A timeout, a made connection or another error leaves the port counted
            // as not free.
            if (::poll(&p, 1, ConnectWaitMs) == 1) {
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                refused = error == ECONNREFUSED;
            }
        }
    }
    ::close(fd);
    return refused;
}

void DemoGame::Start(const DemoGameFiles &files, int port)
{
    Stop();
    m_output.clear();
    m_reported = false;
    m_process = new QProcess(this);
    // The game's error output goes into m_output too, so an early exit can give it as the reason.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // The game goes with the program, however the program ends.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    const auto report = [this](bool started, const QString &error) {
        if (m_reported)
            return;
        m_reported = true;
        emit ready(started, error);
    };
    connect(m_process, &QProcess::readyRead, this, [this, report] {
        // Output can arrive in pieces, so it is gathered until the whole start text has come.
        m_output += m_process->readAll();
        if (m_output.contains(StartLine))
            report(true, {});
    });
    connect(m_process, &QProcess::errorOccurred, this,
            [this, report](QProcess::ProcessError) { report(false, m_process->errorString()); });
    connect(m_process, &QProcess::finished, this,
            [this, report] { report(false, QString::fromUtf8(m_output).trimmed()); });
    QTimer::singleShot(StartWaitMs, this,
                       [report] { report(false, QString::fromUtf8("игра не ответила вовремя")); });
    m_process->start(files.program,
                     {QStringLiteral("--port"), QString::number(port), QStringLiteral("--labyrinths"),
                      files.labyrinths, QStringLiteral("--static"), files.staticFiles});
}

void DemoGame::Stop()
{
    if (!m_process)
        return;
    QProcess *process = m_process;
    // Cleared and disconnected before the waits below, which can deliver signals: the handlers use
    // m_process, which is now null.
    m_process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        // Blocks the caller for at most two waits of StopWaitMs, 2 s in all.
        if (!process->waitForFinished(StopWaitMs)) {
            process->kill();
            process->waitForFinished(StopWaitMs);
        }
    }
    delete process;
}

bool DemoGame::running() const
{
    // Also true while the process is still starting, before ready is emitted.
    return m_process && m_process->state() != QProcess::NotRunning;
}
