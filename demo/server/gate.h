#pragma once
// The demo game's front door. The HTTP library it is built on caps only
// bodies that state their length and times out only single reads, so a
// chunked body is buffered whole and a client sending a byte every few
// seconds holds a worker for good. The gate reads every request itself, all
// connections in one poll loop: the whole head within a deadline, the body up
// to a cap (a chunked one refused at the size line of the chunk that would
// pass it), and hands only complete requests, with a Content-Length and
// "Connection: close", to the library's server on a port of its own. The
// answer is relayed back and the connection closed.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace demo
{

struct GateLimits {
    std::size_t headBytes = 16 * 1024;         // request line and headers
    std::size_t bodyBytes = 64 * 1024;         // the body, after de-chunking
    std::chrono::milliseconds headTime{5000};  // from the first byte of a request to the end of its head
    std::chrono::milliseconds bodyTime{10000}; // from the end of the head to the end of the body
    std::size_t connections = 1000;            // open at once; more are closed at once
};

// A chunked body decoded as far as it has arrived.
enum class ChunkedState {
    Complete, // `body` holds it all
    More,     // well formed so far
    Bad,      // not a chunked body
    TooLarge, // a chunk's size line would take the body past the cap
};
ChunkedState DecodeChunked(std::string_view raw, std::size_t maxBody, std::string &body);

class RequestGate
{
public:
    explicit RequestGate(GateLimits limits = {});
    ~RequestGate();
    RequestGate(const RequestGate &) = delete;
    RequestGate &operator=(const RequestGate &) = delete;

    // Listens on host:port (0: a free port); returns the port, or -1.
    int Bind(const char *host, int port);
    // Serves until Stop(), forwarding to 127.0.0.1:backendPort.
    void Run(int backendPort);
    // From any thread: Run returns soon after.
    void Stop();

private:
    struct Impl;
    Impl *d;
};

} // namespace demo
