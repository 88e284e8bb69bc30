#include "shell/stopsignals.h"

#include "storage/writedeadline.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
constexpr int StopSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<const char *> g_awaited[8];
static_assert(std::atomic<const char *>::is_always_lock_free, "read in a signal handler");
volatile sig_atomic_t g_first = 0;

// Of the time a stop signal gives, the end of the process itself is left
// the last tenth of a second, and the writes plan to end a tenth before that.
constexpr long StopMs = long(StopDeadlineSeconds) * 1000;
constexpr long ExitAtMs = StopMs - 100;
constexpr long WritesEndAtMs = ExitAtMs - 100;

void OnStopSignal(int sig)
{
    const int saved = errno;
    if (!g_first) {
        g_first = sig;
        // A save under way stops at a step that keeps the old files, or ends first.
        ArmWriteDeadline(std::chrono::milliseconds(WritesEndAtMs));
        itimerval exitAt{};
        exitAt.it_value.tv_sec = ExitAtMs / 1000;
        exitAt.it_value.tv_usec = (ExitAtMs % 1000) * 1000;
        ::setitimer(ITIMER_REAL, &exitAt, nullptr);
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// The shut-down took too long: leave with the code of the stop signal, even
// in the middle of a flush. Whatever a write had done by then is what a kill
// would leave: the old files whole, or a set its manifest lets the next
// start complete.
void Say(const char *text)
{
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

void OnDeadline(int)
{
    for (std::atomic<const char *> &slot : g_awaited) {
        if (const char *what = slot.load()) {
            Say("tropinets: ");
            Say(what);
            Say(": не хватило времени до выхода\n");
        }
    }
    _exit(128 + (g_first ? int(g_first) : SIGALRM));
}
} // namespace

void AwaitAtStop(const char *what)
{
    for (std::atomic<const char *> &slot : g_awaited)
        if (slot.load() == what)
            return;
    for (std::atomic<const char *> &slot : g_awaited) {
        const char *none = nullptr;
        if (slot.compare_exchange_strong(none, what))
            return;
    }
}

void DoneAtStop(const char *what)
{
    for (std::atomic<const char *> &slot : g_awaited) {
        const char *expected = what;
        slot.compare_exchange_strong(expected, nullptr);
    }
}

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
