#pragma once
// The demo game's front door. The HTTP library the game is built on caps only
// bodies that state their length, times out only single reads and keeps a
// worker on every connection it holds, so a chunked body is buffered whole and
// a client sending a byte every few seconds holds a worker for good. The gate
// reads every request itself, all connections in one poll loop: the request
// line checked, the whole head within a deadline, the body up to a cap (a
// chunked one refused at the size line of the chunk that would pass it). A
// request it refuses is answered from the loop at once. A complete request,
// with a Content-Length and "Connection: close", goes to a small pool of
// workers that hand it to the game in-process: the game has no socket of its
// own, so nothing but the gate reaches it. The loop writes the answer back and
// closes the connection. At the connection cap the connection that has been
// silent the longest (one still sending its request) makes room for a new one.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace demo
{

struct GateLimits {
    std::size_t requestLine = 8 * 1024;         // the request line alone
    std::size_t headBytes = 16 * 1024;          // request line and headers
    std::size_t bodyBytes = 64 * 1024;          // the body, after de-chunking
    std::chrono::milliseconds headTime{5000};   // from the connection to the end of its head
    std::chrono::milliseconds bodyTime{10000};  // from the end of the head to the end of the body
    std::chrono::milliseconds writeTime{30000}; // for the client to take the whole answer
    std::size_t connections = 1000;             // open at once (also kept below the open-file limit)
    std::size_t workers = 4;                    // requests answered at once
    std::size_t queued = 256;                   // complete requests waiting for a worker; more get 503
};

// A chunked body decoded as far as it has arrived.
enum class ChunkedState {
    Complete, // `body` holds it all
    More,     // well formed so far
    Bad,      // not a chunked body
    TooLarge, // a chunk's size line would take the body past the cap
};
ChunkedState DecodeChunked(std::string_view raw, std::size_t maxBody, std::string &body);

// The whole answer (status line to body) to one complete request, as the gate
// forwards it. Called on the gate's workers, several at once.
using Answerer = std::function<std::string(const std::string &request)>;

// Raises the soft limit of open files to the hard one; returns the soft limit
// in force afterwards.
std::size_t RaiseOpenFileLimit();

class RequestGate
{
public:
    explicit RequestGate(GateLimits limits = {});
    ~RequestGate();
    RequestGate(const RequestGate &) = delete;
    RequestGate &operator=(const RequestGate &) = delete;

    // Listens on host:port (0: a free port); returns the port, or -1.
    int Bind(const char *host, int port);
    // Serves until Stop(), every complete request answered by `answer`.
    void Run(const Answerer &answer);
    // From any thread: Run returns soon after.
    void Stop();

private:
    struct Impl;
    Impl *d;
};

} // namespace demo
