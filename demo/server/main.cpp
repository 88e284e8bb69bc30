// tropinets-demo-game: a small stand-in for the game server, on 127.0.0.1 only.
// Once it listens it prints one line, "Демо-игра запущена: http://127.0.0.1:PORT";
// the program and the end-to-end tests read the port from it. Requests pass a
// gate first (gate.h); the game itself has no socket of its own.

#include "game.h"
#include "gate.h"
#include "labyrinth.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

#ifndef TROP_DEMO_DIR
// Must be a string literal, because main joins it to "/labyrinths" and "/static" at compile time.
// The value here applies only when the build defines none.
#define TROP_DEMO_DIR "demo"
#endif

namespace
{

constexpr const char *Program = "tropinets-demo-game";

void PrintUsage(std::ostream &to)
{
    to << "Использование: " << Program
       << " [--port ПОРТ] [--labyrinths ПАПКА] [--static ПАПКА]\n"
          "                                   [--strength ПРОЦЕНТЫ] [--recovery СЕКУНДЫ]\n"
          "Демо-игра «Лига Героев» для Тропинца; слушает только 127.0.0.1.\n"
          "\n"
          "  --port ПОРТ          порт 0..65535 (по умолчанию 8790; 0 — любой свободный)\n"
          "  --labyrinths ПАПКА   папка с лабиринтами *.txt (по умолчанию "
       << TROP_DEMO_DIR
       << "/labyrinths)\n"
          "  --static ПАПКА       файлы для адресов /static/ (по умолчанию "
       << TROP_DEMO_DIR
       << "/static)\n"
          "  --strength ПРОЦЕНТЫ  «измотанность» новой сессии, 0..100 (по умолчанию 100)\n"
          "  --recovery СЕКУНДЫ   за сколько секунд возвращается один процент, 0..86400\n"
          "                       (по умолчанию 10; 0 — не возвращается)\n"
          "  --help               показать эту справку и выйти\n"
          "\n"
          "Запущенная игра пишет строку «Демо-игра запущена: http://127.0.0.1:ПОРТ».\n"
          "SIGINT или SIGTERM останавливает её.\n"
          "Коды выхода: 0 остановлена сигналом; 1 не удалось запустить; 2 неверные аргументы.\n";
}

// Returns the exit code, so main can end with "return Usage(...)". Here the help goes to stderr;
// --help sends it to stdout.
int Usage(const std::string &why)
{
    std::cerr << Program << ": " << why << "\n";
    PrintUsage(std::cerr);
    return 2;
}

std::string Quoted(const std::string &text)
{
    return "«" + text + "»";
}

// Digits only, within [lo, hi].
bool Number(const std::string &text, int lo, int hi, int &out)
{
    // Nine digits at most keep strtol within range even where long has 32 bits. Signs, spaces and
    // empty text are refused too, and out stays untouched on failure, so a default survives.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int port = 8790;
    std::filesystem::path labDir = TROP_DEMO_DIR "/labyrinths";
    demo::GameOptions options;
    options.staticDir = TROP_DEMO_DIR "/static";
    // A pass of its own lets --help win wherever it stands: "--port x --help" prints the help and
    // returns 0 instead of complaining about x.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(std::cout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool known = arg == "--port" || arg == "--labyrinths" || arg == "--static" ||
                           arg == "--strength" || arg == "--recovery";
        if (!known)
            return Usage("неизвестный параметр " + Quoted(arg));
        if (i + 1 >= argc)
            return Usage("нет значения после " + Quoted(arg));
        // The value is taken as it stands, even if it looks like an option, and the extra step of
        // i keeps it from being read as one.
        const std::string value = argv[++i];
        const auto bad = [&](const char *range) {
            return Usage(arg + ": нужно число " + range + ", а не " + Quoted(value));
        };
        if (arg == "--port") {
            if (!Number(value, 0, 65535, port))
                return bad("0..65535");
        } else if (arg == "--labyrinths") {
            labDir = value;
        } else if (arg == "--static") {
            options.staticDir = value;
        } else if (arg == "--strength") {
            if (!Number(value, 0, demo::kFullStrength, options.startExhaustion))
                return bad("0..100");
        } else if (!Number(value, 0, 86400, options.recoverySeconds)) {
            // Only --recovery gets here, since unknown names were refused above. A new option
            // needs its own branch before this one as well as an entry in known.
            return bad("0..86400");
        }
    }

    std::vector<demo::Labyrinth> labs;
    // Loading comes before the signal mask, the socket and the thread, so a bad folder can simply
    // return 1 with nothing to stop or join.
    try {
        labs = demo::LoadLabyrinths(labDir);
    } catch (const std::exception &e) {
        std::cerr << Program << ": лабиринты из " << Quoted(labDir.string()) << " не загружены: " << e.what()
                  << "\n";
        return 1;
    }
    demo::DemoGame game(std::move(labs), options);
    demo::GameServer server(game);

    // SIGINT and SIGTERM stop the gate from a thread of their own.
    sigset_t stopSignals;
    // The mask must be set before the waiter thread starts: threads inherit it, and sigwait needs
    // the signals blocked. Left unblocked, SIGINT would end the process by its default action
    // instead of reaching gate.Stop().
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed would otherwise kill the process; with the
    // signal ignored the write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection is a descriptor: the gate holds as many as the hard limit allows.
    demo::RaiseOpenFileLimit();

    const char *host = "127.0.0.1";
    demo::RequestGate gate;
    // port is overwritten with the result of Bind, so the requested number is kept for the error
    // message. With --port 0 the line printed below shows the port Bind returned, not 0.
    const int asked = port;
    port = gate.Bind(host, asked);
    if (port <= 0) {
        std::cerr << Program << ": не удаётся слушать " << host << ":" << asked << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    // Printed only after Bind has succeeded. std::endl flushes, which matters when stdout is a
    // pipe: a reader waiting for the port would not see a buffered line.
    std::cout << "Демо-игра запущена: http://" << host << ":" << port << std::endl;

    // The thread uses stopSignals and gate by reference, so it must be joined before main returns
    // and destroys them.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        gate.Stop();
    });
    gate.Run([&server](const std::string &request) { return server.Answer(request); });
    // Wake the waiter when the gate ended on its own.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // If a signal already ended sigwait, the extra SIGTERM does no harm, as it is blocked in that
    // thread. Otherwise it ends sigwait, and Stop is then called after Run has returned.
    waiter.join();
    return 0;
}
