// The demo game behind its gate, in-process on 127.0.0.1: one normal request
// (the login page, on a connection of its own, answered in full) at a time,
// while a crowd of connections that never send a byte is held open. Reports
// the median and the 99th percentile of the answer time and how many of the
// idle connections the gate still held at the end.

#include "game.h"
#include "gate.h"
#include "labyrinth.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a connection of its own; true when a 200 came back whole.
bool Exchange(int port)
{
    const int fd = Connect(port);
    if (fd < 0)
        return false;
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string request = "GET /login.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    std::string answer;
    char buffer[16384];
    for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(fd);
    return answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && answer.find("</html>") != std::string::npos;
}

bool Held(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// range(0): idle connections; range(1): the gate's connection cap.
void BM_RequestBesideIdleConnections(benchmark::State &state)
{
    demo::RaiseOpenFileLimit();
    demo::DemoGame game(demo::LoadLabyrinths(TROP_DEMO_LABYRINTHS), demo::GameOptions{});
    demo::GameServer server(game);
    demo::GateLimits limits;
    limits.connections = std::size_t(state.range(1));
    demo::RequestGate gate(limits);
    const int port = gate.Bind("127.0.0.1", 0);
    if (port <= 0) {
        state.SkipWithError("no port");
        return;
    }
    std::thread front([&] { gate.Run([&](const std::string &r) { return server.Answer(r); }); });

    std::vector<int> idle;
    for (int i = 0; i < state.range(0); ++i)
        if (const int fd = Connect(port); fd >= 0)
            idle.push_back(fd);
    Exchange(port); // every idle one accepted by now

    std::vector<double> ms;
    std::size_t answered = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        answered += Exchange(port);
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["answered"] = double(answered) / double(ms.size());
    state.counters["idle_held"] = double(std::count_if(idle.begin(), idle.end(), Held));

    gate.Stop();
    front.join();
    for (int fd : idle)
        ::close(fd);
}

// 500 requests take well under the gate's 5 s head deadline, so the idle
// connections are not timed out meanwhile.
BENCHMARK(BM_RequestBesideIdleConnections)
    ->Args({0, 1000})
    ->Args({2000, 1000})
    ->Args({2000, 4096})
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
