#include "shell/stopsignals.h"

#include "storage/writedeadline.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int StopSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_first = 0;
volatile sig_atomic_t g_alarmMoved = 0;

void OnStopSignal(int sig)
{
    const int saved = errno;
    if (!g_first) {
        g_first = sig;
        // A save under way stops at a step that keeps the old files, or ends first.
        ArmWriteDeadline(std::chrono::seconds(StopDeadlineSeconds));
        alarm(StopDeadlineSeconds);
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// The shut-down took too long: leave with the code of the stop signal. A
// flush under way gets up to a second more, once: the writer's deadline
// counts from its end, and the writes after it are skipped by that.
void OnDeadline(int)
{
    if (FlushUnderWay() && !g_alarmMoved) {
        g_alarmMoved = 1;
        alarm(1);
        return;
    }
    _exit(128 + (g_first ? int(g_first) : SIGALRM));
}
} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::ReadPipe);

    struct sigaction action {
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnDeadline;
    sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = OnStopSignal;
    for (int sig : StopSignalNumbers)
        sigaction(sig, &action, nullptr);
}

StopSignals::~StopSignals()
{
    struct sigaction action {
    };
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    for (int sig : StopSignalNumbers)
        sigaction(sig, &action, nullptr);
    delete m_notifier;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void StopSignals::ReadPipe()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        if (!m_received) {
            m_received = byte;
            emit stopRequested(m_received);
        }
}
