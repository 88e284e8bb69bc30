#include "gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <thread>
#include <vector>

namespace demo
{

namespace
{

using Clock = std::chrono::steady_clock;

constexpr std::size_t ReadPiece = 16 * 1024;
// Bytes of a chunk's size line (hex digits and extensions) and of the framing
// a body may carry beside its data.
constexpr std::size_t SizeLineBytes = 1024;
constexpr int RelaySeconds = 30;
constexpr int MaxRelays = 256;

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

void SendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(std::size_t(n));
    }
}

std::string Refusal(int status, const char *reason)
{
    const std::string text = std::to_string(status) + " " + reason + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\n\r\n" + text;
}

void SetTimeouts(int fd, int seconds)
{
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Runs on a thread of its own: the complete request to the backend, its whole
// answer back to the client, then both closed.
void Relay(int client, std::string request, int backendPort, std::shared_ptr<std::atomic<int>> relays)
{
    struct Count {
        std::atomic<int> &n;
        ~Count() { --n; }
    } count{*relays};
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) & ~O_NONBLOCK);
    SetTimeouts(client, RelaySeconds);
    const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(backendPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (backend < 0 || ::connect(backend, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        SendAll(client, Refusal(502, "Bad Gateway"));
    } else {
        SetTimeouts(backend, RelaySeconds);
        SendAll(backend, request);
        char buffer[ReadPiece];
        for (;;) {
            const ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            SendAll(client, std::string_view(buffer, std::size_t(n)));
        }
    }
    if (backend >= 0)
        ::close(backend);
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

} // namespace

ChunkedState DecodeChunked(std::string_view raw, std::size_t maxBody, std::string &body)
{
    body.clear();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t eol = raw.find("\r\n", pos);
        if (eol == std::string_view::npos)
            return raw.size() - pos > SizeLineBytes ? ChunkedState::Bad : ChunkedState::More;
        if (eol - pos > SizeLineBytes)
            return ChunkedState::Bad;
        std::string_view line = raw.substr(pos, eol - pos);
        line = Trim(line.substr(0, line.find(';')));
        if (line.empty() || line.size() > 16)
            return ChunkedState::Bad;
        std::size_t size = 0;
        for (const char c : line) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return ChunkedState::Bad;
            if (size > (maxBody + 1) * 16)
                return ChunkedState::TooLarge; // far beyond the cap already
            size = size * 16 + std::size_t(digit);
        }
        pos = eol + 2;
        if (size == 0) {
            // Trailer lines up to an empty one.
            for (;;) {
                const std::size_t end = raw.find("\r\n", pos);
                if (end == std::string_view::npos)
                    return raw.size() - pos > SizeLineBytes ? ChunkedState::Bad : ChunkedState::More;
                if (end == pos)
                    return ChunkedState::Complete;
                pos = end + 2;
            }
        }
        // Refused before its data is waited for.
        if (size > maxBody - body.size())
            return ChunkedState::TooLarge;
        if (raw.size() - pos < size + 2)
            return ChunkedState::More;
        body.append(raw.substr(pos, size));
        pos += size;
        if (raw.substr(pos, 2) != "\r\n")
            return ChunkedState::Bad;
        pos += 2;
    }
}

struct RequestGate::Impl {
    struct Client {
        int fd = -1;
        std::string in;
        Clock::time_point deadline;
        bool inBody = false;
        std::size_t headEnd = 0; // bytes of the head, its blank line included
        bool chunked = false;
        std::size_t length = 0;
        std::string head; // the head to forward, without the length and connection headers
    };

    GateLimits limits;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::list<Client> clients;
    // Requests being relayed, each on a thread of its own.
    std::shared_ptr<std::atomic<int>> relays = std::make_shared<std::atomic<int>>(0);

    void Close(std::list<Client>::iterator it, const std::string &reply = {})
    {
        if (!reply.empty())
            SendAll(it->fd, reply);
        ::close(it->fd);
        clients.erase(it);
    }

    void Accept()
    {
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            if (clients.size() >= limits.connections) {
                ::close(fd);
                continue;
            }
            Client c;
            c.fd = fd;
            c.deadline = Clock::now() + limits.headTime;
            clients.push_back(std::move(c));
        }
    }

    // Parses the head once its end has arrived; returns a refusal, or "".
    std::string ReadHead(Client &c)
    {
        // Blank lines before a request line are allowed and skipped.
        std::size_t start = 0;
        while (start < c.in.size() && (c.in[start] == '\r' || c.in[start] == '\n'))
            ++start;
        const std::size_t end = c.in.find("\r\n\r\n", start);
        if (end == std::string::npos) {
            if (c.in.size() > limits.headBytes)
                return Refusal(431, "Request Header Fields Too Large");
            return {};
        }
        if (end + 4 > limits.headBytes)
            return Refusal(431, "Request Header Fields Too Large");
        c.headEnd = end + 4;
        std::string_view head(c.in.data() + start, end - start);
        // The server behind ends a line at a lone LF too: a header could ride
        // past the checks here inside another one.
        for (std::size_t i = 0; i < head.size(); ++i)
            if ((head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) ||
                (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')))
                return Refusal(400, "Bad Request");
        const std::size_t lineEnd = head.find("\r\n");
        std::string forward(head.substr(0, lineEnd));
        forward += "\r\n";
        bool hasLength = false, hasEncoding = false;
        std::string_view rest =
            lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
        bool expectContinue = false;
        while (!rest.empty()) {
            const std::size_t eol = rest.find("\r\n");
            const std::string_view line = rest.substr(0, eol);
            rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos || colon == 0)
                return Refusal(400, "Bad Request");
            const std::string name = Lower(Trim(line.substr(0, colon)));
            const std::string_view value = Trim(line.substr(colon + 1));
            if (name == "content-length") {
                if (hasLength || value.empty() || value.size() > 18 ||
                    !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                    return Refusal(400, "Bad Request");
                hasLength = true;
                c.length = std::stoull(std::string(value));
                if (c.length > limits.bodyBytes)
                    return Refusal(413, "Payload Too Large");
            } else if (name == "transfer-encoding") {
                if (Lower(value) != "chunked")
                    return Refusal(501, "Not Implemented");
                hasEncoding = c.chunked = true;
            } else if (name == "expect") {
                expectContinue = Lower(value) == "100-continue";
            } else if (name != "connection" && name != "keep-alive" && name != "proxy-connection" &&
                       name != "upgrade") {
                forward.append(line).append("\r\n");
            }
        }
        // Both would let the gate and the server read different bodies.
        if (hasLength && hasEncoding)
            return Refusal(400, "Bad Request");
        c.head = std::move(forward);
        c.inBody = true;
        c.deadline = Clock::now() + limits.bodyTime;
        if (expectContinue)
            SendAll(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        return {};
    }

    // Reads what has arrived; false when the connection is done with here.
    bool Serve(std::list<Client>::iterator it, int backendPort)
    {
        Client &c = *it;
        char buffer[ReadPiece];
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        if (n <= 0) {
            Close(it);
            return false;
        }
        c.in.append(buffer, std::size_t(n));
        if (!c.inBody) {
            if (std::string refusal = ReadHead(c); !refusal.empty()) {
                Close(it, refusal);
                return false;
            }
            if (!c.inBody)
                return true;
        }
        const std::string_view raw = std::string_view(c.in).substr(c.headEnd);
        std::string body;
        if (c.chunked) {
            // Framing aside, the raw body cannot grow far beyond the cap.
            switch (DecodeChunked(raw, limits.bodyBytes, body)) {
            case ChunkedState::More:
                if (raw.size() <= limits.bodyBytes * 8 + SizeLineBytes)
                    return true;
                [[fallthrough]];
            case ChunkedState::TooLarge:
                Close(it, Refusal(413, "Payload Too Large"));
                return false;
            case ChunkedState::Bad:
                Close(it, Refusal(400, "Bad Request"));
                return false;
            case ChunkedState::Complete:
                break;
            }
        } else {
            if (raw.size() < c.length)
                return true;
            body.assign(raw.substr(0, c.length));
        }
        std::string request = c.head;
        // Always a length: without one the server would read a POST's body up to the end.
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        request += "Connection: close\r\n\r\n";
        request += body;
        const int fd = c.fd;
        clients.erase(it);
        if (*relays >= MaxRelays) {
            SendAll(fd, Refusal(503, "Service Unavailable"));
            ::close(fd);
            return false;
        }
        ++*relays;
        std::thread(Relay, fd, std::move(request), backendPort, relays).detach();
        return false;
    }
};

RequestGate::RequestGate(GateLimits limits) : d(new Impl)
{
    d->limits = limits;
    if (::pipe2(d->wake, O_NONBLOCK | O_CLOEXEC) != 0)
        d->wake[0] = d->wake[1] = -1;
}

RequestGate::~RequestGate()
{
    for (const Impl::Client &c : d->clients)
        ::close(c.fd);
    for (int fd : {d->listenFd, d->wake[0], d->wake[1]})
        if (fd >= 0)
            ::close(fd);
    delete d;
}

int RequestGate::Bind(const char *host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(std::uint16_t(port));
    socklen_t size = sizeof at;
    if (::inet_pton(AF_INET, host, &at.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&at), size) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size) != 0) {
        ::close(fd);
        return -1;
    }
    d->listenFd = fd;
    return ntohs(at.sin_port);
}

void RequestGate::Stop()
{
    d->stopping = true;
    if (d->wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(d->wake[1], &byte, 1);
    }
}

void RequestGate::Run(int backendPort)
{
    std::vector<pollfd> fds;
    std::vector<std::list<Impl::Client>::iterator> owners;
    while (!d->stopping) {
        fds.clear();
        owners.clear();
        fds.push_back({d->wake[0], POLLIN, 0});
        fds.push_back({d->listenFd, POLLIN, 0});
        Clock::time_point next = Clock::now() + std::chrono::seconds(1);
        for (auto it = d->clients.begin(); it != d->clients.end(); ++it) {
            fds.push_back({it->fd, POLLIN, 0});
            owners.push_back(it);
            next = std::min(next, it->deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (::poll(fds.data(), fds.size(), int(std::max<long long>(wait, 0) + 1)) < 0 && errno != EINTR)
            return;
        for (std::size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                d->Serve(owners[i - 2], backendPort);
        // Whoever is still here past the deadline has been too slow.
        const Clock::time_point now = Clock::now();
        for (auto it = d->clients.begin(); it != d->clients.end();) {
            auto here = it++;
            if (here->deadline <= now)
                d->Close(here, Refusal(408, "Request Timeout"));
        }
        if (fds[1].revents & POLLIN)
            d->Accept();
    }
}

} // namespace demo
