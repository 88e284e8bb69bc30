// tropinets-demo-game: a small stand-in for the game server, on 127.0.0.1 only.
//   tropinets-demo-game [--port N] [--labyrinths DIR] [--static DIR]
//                       [--strength PERCENT] [--recovery SECONDS]
// --port 0 takes a free port. The chosen port is printed as the first line:
// "listening on 127.0.0.1:PORT". Requests pass a gate first (gate.h).

#include "game.h"
#include "gate.h"
#include "labyrinth.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

#ifndef TROP_DEMO_DIR
#define TROP_DEMO_DIR "demo"
#endif

namespace
{

int Usage(const char *why)
{
    std::cerr << "tropinets-demo-game: " << why << "\n"
              << "usage: tropinets-demo-game [--port N] [--labyrinths DIR] [--static DIR]"
                 " [--strength PERCENT] [--recovery SECONDS]\n";
    return 2;
}

bool Number(const char *text, int lo, int hi, int &out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi)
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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            Usage("the bundled demo game");
            return 0;
        }
        if (!hasValue)
            return Usage(("missing value after " + arg).c_str());
        const char *value = argv[++i];
        if (arg == "--port") {
            if (!Number(value, 0, 65535, port))
                return Usage("--port needs a number 0..65535");
        } else if (arg == "--labyrinths") {
            labDir = value;
        } else if (arg == "--static") {
            options.staticDir = value;
        } else if (arg == "--strength") {
            if (!Number(value, 0, demo::kFullStrength, options.startExhaustion))
                return Usage("--strength needs a number 0..100");
        } else if (arg == "--recovery") {
            if (!Number(value, 0, 86400, options.recoverySeconds))
                return Usage("--recovery needs a number of seconds 0..86400");
        } else {
            return Usage(("unknown option " + arg).c_str());
        }
    }

    std::vector<demo::Labyrinth> labs;
    try {
        labs = demo::LoadLabyrinths(labDir);
    } catch (const std::exception &e) {
        std::cerr << "tropinets-demo-game: " << e.what() << "\n";
        return 1;
    }
    demo::DemoGame game(std::move(labs), options);
    httplib::Server server;
    game.Install(server);

    // SIGINT and SIGTERM stop the server from a thread of their own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // The library's server listens on a free port of its own; the gate takes
    // the public one and hands it complete requests only.
    const char *host = "127.0.0.1";
    const int backendPort = server.bind_to_any_port(host);
    if (backendPort <= 0) {
        std::cerr << "tropinets-demo-game: cannot listen on " << host << "\n";
        return 1;
    }
    demo::RequestGate gate;
    const int asked = port;
    port = gate.Bind(host, asked);
    if (port <= 0) {
        std::cerr << "tropinets-demo-game: cannot listen on " << host << ":" << asked << "\n";
        return 1;
    }
    std::cout << "listening on " << host << ":" << port << std::endl;

    std::thread backend([&] { server.listen_after_bind(); });
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        gate.Stop();
    });
    gate.Run(backendPort);
    server.stop();
    backend.join();
    // Wake the waiter when the gate ended on its own.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}
