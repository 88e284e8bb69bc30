#include "gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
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
// Descriptors kept free of connections: the listener, the wake pipe, files the
// game reads, a process started by a test.
constexpr std::size_t SpareFiles = 64;
constexpr auto AcceptPause = std::chrono::milliseconds(100);

// Changes ASCII letters only, so the result does not depend on the locale and bytes above 0x7f
// stay as they are.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// The result is a view into the caller's text and lives no longer than it does. A carriage return
// is cut at the end only.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Sends what the socket takes now; the rest is dropped. Only for the short
// refusals, which fit a socket's buffer.
void SendNow(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would by
        // default end the whole process.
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
    // The length is taken from the finished text: 408 with "Request Timeout" gives a body of 20
    // bytes, the newline included.
    const std::string text = std::to_string(status) + " " + reason + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\n\r\n" + text;
}

bool IsTokenChar(char c)
{
    // Capitals only, so "get" is refused as a method rather than converted.
    return c >= 'A' && c <= 'Z';
}

// Visible ASCII: what a browser sends in a path, everything else escaped.
bool IsTargetChar(char c)
{
    return c > ' ' && c < 0x7f;
}

// "METHOD TARGET HTTP/1.x", one space apart; a refusal, or "".
std::string CheckRequestLine(std::string_view line)
{
    const std::size_t first = line.find(' ');
    // The missing first space is passed on as npos, because npos + 1 would wrap to 0 and restart
    // the search at the beginning.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos)
        return Refusal(400, "Bad Request");
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    // Everything after the second space counts as the version, so "GET /a b HTTP/1.1" yields "b
    // HTTP/1.1" and ends in a 400. Two spaces after the method leave an empty target, refused just
    // below.
    const std::string_view version = line.substr(second + 1);
    if (method.empty() || method.size() > 16 || !std::all_of(method.begin(), method.end(), IsTokenChar) ||
        target.empty() || !std::all_of(target.begin(), target.end(), IsTargetChar))
        return Refusal(400, "Bad Request");
    if (version == "HTTP/1.1" || version == "HTTP/1.0")
        return {};
    // Separates a well-formed but unsupported version from garbage: "HTTP/2.0" gets 505, while
    // "HTTP/2" is too short for the pattern and gets 400.
    const bool looksLikeOne = version.size() == 8 && version.substr(0, 5) == "HTTP/" &&
                              std::isdigit(static_cast<unsigned char>(version[5])) && version[6] == '.' &&
                              std::isdigit(static_cast<unsigned char>(version[7]));
    return looksLikeOne ? Refusal(505, "HTTP Version Not Supported") : Refusal(400, "Bad Request");
}

} // namespace

// Decodes from the start of raw on each call and keeps no state between calls, so the caller
// passes the whole body received so far. For "3\r\nabc\r\n0\r\n\r\n" the position goes 3, 6, 8, 11
// and body ends as "abc". The body is whole only with Complete; other results can leave a part of
// it. Bytes after the final empty line are ignored.
ChunkedState DecodeChunked(std::string_view raw, std::size_t maxBody, std::string &body)
{
    body.clear();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t eol = raw.find("\r\n", pos);
        // An unfinished size line may still grow, but only up to its limit; without that a peer
        // could send digits or extensions with no end.
        if (eol == std::string_view::npos)
            return raw.size() - pos > SizeLineBytes ? ChunkedState::Bad : ChunkedState::More;
        if (eol - pos > SizeLineBytes)
            return ChunkedState::Bad;
        std::string_view line = raw.substr(pos, eol - pos);
        // A chunk extension is cut off at the semicolon, so "1a;x=y" is read as "1a", which is 26.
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
            // Tested before multiplying, so that a long run of digits is stopped while the number
            // is still near the cap instead of wrapping round to a small size.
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
                // An empty trailer line ends the body. Trailers before it are skipped and never
                // reach the forwarded request.
                if (end == pos)
                    return ChunkedState::Complete;
                pos = end + 2;
            }
        }
        // Refused before its data is waited for.
        if (size > maxBody - body.size())
            return ChunkedState::TooLarge;
        // Waits for the chunk's data together with the two bytes of its line end, so the check
        // after the append always has both to look at.
        if (raw.size() - pos < size + 2)
            return ChunkedState::More;
        body.append(raw.substr(pos, size));
        pos += size;
        if (raw.substr(pos, 2) != "\r\n")
            return ChunkedState::Bad;
        pos += 2;
    }
}

// Lifts the soft limit to the hard one, which needs no privilege, and returns the limit then in
// force: the old one if raising fails, 0 if it cannot be read, the largest size_t if there is
// none.
std::size_t RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t(-1) : std::size_t(limit.rlim_cur);
}

struct RequestGate::Impl {
    // A connection moves through these in order and never back, since it carries a single request.
    // Head and Body are the phases in which it has an entry in quietOrder.
    enum class Phase {
        Head,    // reading the request line and headers
        Body,    // reading the body
        Waiting, // with a worker, or queued for one
        Writing, // the answer going out
    };
    struct Client {
        int fd = -1;
        Phase phase = Phase::Head;
        std::string in;
        Clock::time_point deadline;
        // Counted from the start of `in`, including any blank lines skipped before the request
        // line, so the body begins exactly here.
        std::size_t headEnd = 0; // bytes of the head, its blank line included
        bool chunked = false;
        // The announced body length; it stays 0 without a length header, which makes such a
        // request complete as soon as its head is.
        std::size_t length = 0;
        std::string head; // the head to forward, without the length and connection headers
        std::string out;  // the answer
        std::size_t sent = 0;
        std::list<std::uint64_t>::iterator quiet; // its place in `quietOrder` while reading
    };
    struct Job {
        std::uint64_t id;
        std::string request;
    };

    GateLimits limits;
    std::size_t cap = 0; // connections at once, after the open-file limit
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    Clock::time_point acceptPausedUntil;

    std::unordered_map<std::uint64_t, Client> clients;
    // The connections still sending their request, the one silent longest first.
    std::list<std::uint64_t> quietOrder;
    // Ids are not reused, unlike descriptors, so an answer can never reach a later connection that
    // happens to get the same descriptor.
    std::uint64_t nextId = 1;

    // Shared with the workers.
    std::mutex mutex;
    std::condition_variable jobReady;
    std::deque<Job> jobs;
    std::vector<std::pair<std::uint64_t, std::string>> answers;
    bool quit = false;

    void Wake()
    {
        // The result can be ignored: the pipe does not block, and if it is full, the unread bytes
        // in it already wake the loop.
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
    }

    // Erases the client, so neither the iterator nor a reference to the client may be used
    // afterwards; callers return at once. The phase decides whether `quiet` is a live iterator,
    // which is why it must match the client's place in quietOrder.
    void Drop(std::unordered_map<std::uint64_t, Client>::iterator it, const std::string &reply = {})
    {
        Client &c = it->second;
        if (c.phase == Phase::Head || c.phase == Phase::Body)
            quietOrder.erase(c.quiet);
        if (!reply.empty())
            SendNow(c.fd, reply);
        ::close(c.fd);
        clients.erase(it);
    }

    // Makes room by closing the connection that has gone longest without sending, with no reply.
    // Connections waiting for an answer or receiving one are not in the list and cannot be chosen.
    bool DropQuietest()
    {
        if (quietOrder.empty())
            return false;
        Drop(clients.find(quietOrder.front()));
        return true;
    }

    void Accept()
    {
        if (Clock::now() < acceptPausedUntil)
            return;
        // Takes connections until the queue is empty, which the non-blocking listener reports as
        // EAGAIN.
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                // Out of descriptors: a quiet connection makes room, else the
                // listener waits a moment instead of waking the loop at once.
                if ((errno == EMFILE || errno == ENFILE) && DropQuietest())
                    continue;
                // Other failures would leave the listener readable, and poll would return
                // immediately again and again; the pause breaks that cycle.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    acceptPausedUntil = Clock::now() + AcceptPause;
                return;
            }
            while (clients.size() >= cap && DropQuietest()) {
            }
            if (clients.size() >= cap) {
                // Every connection is being answered.
                SendNow(fd, Refusal(503, "Service Unavailable"));
                ::close(fd);
                continue;
            }
            const std::uint64_t id = nextId++;
            Client &c = clients[id];
            c.fd = fd;
            // This time covers the entire head. Later reads renew the place in quietOrder but not
            // the deadline, so sending a byte now and then does not prolong it.
            c.deadline = Clock::now() + limits.headTime;
            c.quiet = quietOrder.insert(quietOrder.end(), id);
        }
    }

    // Parses the head once its end has arrived; returns a refusal, or "".
    std::string ReadHead(Client &c)
    {
        // Blank lines before a request line are allowed and skipped.
        std::size_t start = 0;
        while (start < c.in.size() && (c.in[start] == '\r' || c.in[start] == '\n'))
            ++start;
        // The server behind ends a line at a lone LF too: a header could ride
        // past the checks here inside another one, and a head ended that way
        // would never end here. Refused as soon as such a byte arrives, as are
        // other control bytes (a NUL among them), which belong in no head.
        const std::size_t blankLine = c.in.find("\r\n\r\n", start);
        const std::size_t scanEnd =
            std::min(blankLine == std::string::npos ? c.in.size() : blankLine + 4, limits.headBytes + 1);
        for (std::size_t i = start; i < scanEnd; ++i) {
            const unsigned char ch = static_cast<unsigned char>(c.in[i]);
            if ((ch == '\n' && (i == start || c.in[i - 1] != '\r')) ||
                (ch == '\r' && i + 1 < c.in.size() && c.in[i + 1] != '\n') ||
                ((ch < ' ' || ch == 0x7f) && ch != '\r' && ch != '\n' && ch != '\t'))
                return Refusal(400, "Bad Request");
        }
        const std::size_t lineEnd = c.in.find("\r\n", start);
        if ((lineEnd == std::string::npos ? c.in.size() : lineEnd) - start > limits.requestLine)
            return Refusal(414, "URI Too Long");
        if (lineEnd != std::string::npos)
            if (std::string refusal = CheckRequestLine(std::string_view(c.in).substr(start, lineEnd - start));
                !refusal.empty())
                return refusal;
        const std::size_t end = blankLine;
        if (end == std::string::npos) {
            if (c.in.size() > limits.headBytes)
                return Refusal(431, "Request Header Fields Too Large");
            return {};
        }
        if (end + 4 > limits.headBytes)
            return Refusal(431, "Request Header Fields Too Large");
        c.headEnd = end + 4;
        std::string_view head(c.in.data() + start, end - start);
        const std::size_t firstEnd = head.find("\r\n");
        std::string forward(head.substr(0, firstEnd));
        forward += "\r\n";
        bool hasLength = false, hasEncoding = false;
        std::string_view rest =
            firstEnd == std::string_view::npos ? std::string_view() : head.substr(firstEnd + 2);
        bool expectContinue = false;
        while (!rest.empty()) {
            const std::size_t eol = rest.find("\r\n");
            const std::string_view line = rest.substr(0, eol);
            rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos || colon == 0)
                return Refusal(400, "Bad Request");
            // No space between a name and its colon, none before a name: the
            // server behind might read the line as another header, or as a
            // continuation of the one before.
            const std::string_view rawName = line.substr(0, colon);
            if (rawName.find_first_of(" \t") != std::string_view::npos)
                return Refusal(400, "Bad Request");
            const std::string name = Lower(rawName);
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
        c.phase = Phase::Body;
        c.deadline = Clock::now() + limits.bodyTime;
        if (expectContinue)
            SendNow(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        return {};
    }

    // Reads what has arrived and hands a complete request to the workers.
    void Read(std::unordered_map<std::uint64_t, Client>::iterator it)
    {
        Client &c = it->second;
        char buffer[ReadPiece];
        // One piece per call keeps a fast sender from holding up the others; poll reports the
        // socket again while data is left.
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // Zero means the peer has finished sending. Its request is still incomplete at this point,
        // so nothing can be answered.
        if (n <= 0)
            return Drop(it);
        c.in.append(buffer, std::size_t(n));
        // Moves the entry to the back as the most recently heard. Splicing keeps the iterator
        // valid, so `quiet` needs no update.
        quietOrder.splice(quietOrder.end(), quietOrder, c.quiet);
        if (c.phase == Phase::Head) {
            if (std::string refusal = ReadHead(c); !refusal.empty())
                return Drop(it, refusal);
            if (c.phase == Phase::Head)
                return;
        }
        // Continues in the same call once the head is done: the body may have arrived with it, and
        // then poll would not report the socket again.
        const std::string_view raw = std::string_view(c.in).substr(c.headEnd);
        std::string body;
        if (c.chunked) {
            // Framing aside, the raw body cannot grow far beyond the cap.
            switch (DecodeChunked(raw, limits.bodyBytes, body)) {
            case ChunkedState::More:
                // One-byte chunks take six raw bytes each, as in "1\r\nx\r\n", so a body within
                // the cap fits under eight times the cap even when split that finely. Anything
                // longer falls through to the 413.
                if (raw.size() <= limits.bodyBytes * 8 + SizeLineBytes)
                    return;
                [[fallthrough]];
            case ChunkedState::TooLarge:
                return Drop(it, Refusal(413, "Payload Too Large"));
            case ChunkedState::Bad:
                return Drop(it, Refusal(400, "Bad Request"));
            case ChunkedState::Complete:
                break;
            }
        } else {
            if (raw.size() < c.length)
                return;
            // Bytes beyond the announced length are discarded, so a second request sent on the
            // same connection gets no answer.
            body.assign(raw.substr(0, c.length));
        }
        std::string request = std::move(c.head);
        // Always a length: without one the server would read a POST's body up to the end.
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        request += "Connection: close\r\n\r\n";
        request += body;
        {
            std::lock_guard lock(mutex);
            // The client is still in the Body phase here, so Drop also removes it from quietOrder.
            // Drop does not take the mutex, so calling it with the lock held cannot deadlock.
            if (jobs.size() >= limits.queued)
                return Drop(it, Refusal(503, "Service Unavailable"));
            jobs.push_back({it->first, std::move(request)});
        }
        jobReady.notify_one();
        // Leaves the list together with the change of phase; otherwise Drop would later erase an
        // iterator that is already gone.
        quietOrder.erase(c.quiet);
        c.phase = Phase::Waiting;
        c.in.clear();
        c.in.shrink_to_fit();
        // No deadline applies while a worker has the request; TakeAnswers sets the next one.
        c.deadline = Clock::time_point::max();
    }

    // Sends what the socket takes; the connection is closed once all is out.
    void Write(std::unordered_map<std::uint64_t, Client>::iterator it)
    {
        Client &c = it->second;
        // `sent` survives between calls, so a full socket buffer only interrupts the answer, and
        // the next POLLOUT resumes at the right byte.
        while (c.sent < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0)
                return Drop(it);
            c.sent += std::size_t(n);
        }
        ::shutdown(c.fd, SHUT_WR);
        Drop(it);
    }

    void TakeAnswers()
    {
        char drain[256];
        // The pipe is emptied before the answers are taken. In the opposite order, the byte for an
        // answer added in between could be swallowed, and that answer would lie there until
        // another wake.
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
        std::vector<std::pair<std::uint64_t, std::string>> ready;
        {
            std::lock_guard lock(mutex);
            // The swap keeps the lock short, so workers can deliver while the sends below are
            // running.
            ready.swap(answers);
        }
        for (auto &[id, bytes] : ready) {
            const auto it = clients.find(id);
            if (it == clients.end())
                continue;
            it->second.out = std::move(bytes);
            it->second.phase = Phase::Writing;
            it->second.deadline = Clock::now() + limits.writeTime;
            // Tries to send at once instead of waiting for another poll. Write may erase the
            // client, so `it` must not be used after it.
            Write(it);
        }
    }

    void Work(const Answerer &answer)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                // The condition is checked under the lock, so a job queued just before the wait is
                // not missed. Quit takes precedence over jobs still queued.
                jobReady.wait(lock, [this] { return quit || !jobs.empty(); });
                if (quit)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            std::string bytes;
            try {
                // Runs without the lock, so several workers can be in the answerer at once and it
                // must allow that. An exception leaving the thread would terminate the program, so
                // it becomes an empty answer and then a 500.
                bytes = answer(job.request);
            } catch (...) {
                bytes.clear();
            }
            if (bytes.empty())
                bytes = Refusal(500, "Internal Server Error");
            {
                std::lock_guard lock(mutex);
                answers.emplace_back(job.id, std::move(bytes));
            }
            // The byte follows the queued answer, so the loop finds something to take when it
            // wakes.
            Wake();
        }
    }
};

RequestGate::RequestGate(GateLimits limits) : d(new Impl)
{
    d->limits = limits;
    // Both ends are non-blocking: the loop drains the pipe until it is empty, and a worker must
    // not hang on a full one. If there is no pipe, Run returns immediately.
    if (::pipe2(d->wake, O_NONBLOCK | O_CLOEXEC) != 0)
        d->wake[0] = d->wake[1] = -1;
}

// Run must have returned before this, since the loop and its workers use the same state.
RequestGate::~RequestGate()
{
    for (const auto &[id, c] : d->clients)
        ::close(c.fd);
    for (int fd : {d->listenFd, d->wake[0], d->wake[1]})
        if (fd >= 0)
            ::close(fd);
    delete d;
}

// The host must be a numeric IPv4 address; a name such as "localhost" is not resolved and gives
// -1. With port 0 the system chooses one, and getsockname supplies the number returned.
int RequestGate::Bind(const char *host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets a restarted program bind the port again while old connections on it are still in
    // TIME_WAIT.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(std::uint16_t(port));
    socklen_t size = sizeof at;
    if (::inet_pton(AF_INET, host, &at.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&at), size) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size) != 0) {
        ::close(fd);
        return -1;
    }
    d->listenFd = fd;
    return ntohs(at.sin_port);
}

void RequestGate::Stop()
{
    // The flag is set before the wake, so the loop sees it when poll returns. This can be called
    // from another thread while Run is blocked.
    d->stopping = true;
    if (d->wake[1] >= 0)
        d->Wake();
}

void RequestGate::Run(const Answerer &answer)
{
    if (d->listenFd < 0 || d->wake[0] < 0)
        return;
    rlimit files{};
    const std::size_t fileLimit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                                      ? std::size_t(files.rlim_cur)
                                      : std::size_t(-1);
    // A limit of 1024 files leaves 960 for connections; one of 100 is too small for the reserve
    // and is halved to 50. The configured maximum caps both, and at least one connection is
    // allowed.
    d->cap = std::max<std::size_t>(
        1,
        std::min(d->limits.connections, fileLimit > SpareFiles * 2 ? fileLimit - SpareFiles : fileLimit / 2));
    {
        std::lock_guard lock(d->mutex);
        d->quit = false;
    }
    std::vector<std::thread> workers;
    // The workers hold the answerer by reference, which is valid because Run joins them before it
    // returns.
    for (std::size_t i = 0; i < std::max<std::size_t>(d->limits.workers, 1); ++i)
        workers.emplace_back([this, &answer] { d->Work(answer); });

    std::vector<pollfd> fds;
    std::vector<std::uint64_t> owners;
    while (!d->stopping) {
        fds.clear();
        owners.clear();
        fds.push_back({d->wake[0], POLLIN, 0});
        const bool accepting = Clock::now() >= d->acceptPausedUntil;
        // poll ignores a negative descriptor, so the pause keeps this slot in place and clients
        // always begin at index 2.
        fds.push_back({accepting ? d->listenFd : -1, POLLIN, 0});
        Clock::time_point next = Clock::now() + std::chrono::seconds(1);
        if (!accepting)
            next = std::min(next, d->acceptPausedUntil);
        for (const auto &[id, c] : d->clients) {
            // poll reports a hang-up even when no events are asked for, so including a waiting
            // client whose peer has left would make the loop spin.
            if (c.phase == Impl::Phase::Waiting)
                continue; // nothing to do until its answer comes
            fds.push_back({c.fd, short(c.phase == Impl::Phase::Writing ? POLLOUT : POLLIN), 0});
            owners.push_back(id);
            next = std::min(next, c.deadline);
        }
        // The cast rounds down, so 0.4 ms left would become 0 and poll would return repeatedly
        // before the deadline. The added millisecond makes it wait just past it; a deadline
        // already gone counts as 0.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        if (::poll(fds.data(), fds.size(), int(std::max<long long>(wait, 0) + 1)) < 0 && errno != EINTR)
            break;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            // Hang-ups and errors also go to Read or Write, where the failing call closes the
            // connection.
            if (!(fds[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)))
                continue;
            const auto it = d->clients.find(owners[i - 2]);
            if (it == d->clients.end())
                continue;
            if (it->second.phase == Impl::Phase::Writing)
                d->Write(it);
            else
                d->Read(it);
        }
        if (fds[0].revents & POLLIN)
            d->TakeAnswers();
        // Whoever is still here past the deadline has been too slow.
        const Clock::time_point now = Clock::now();
        for (auto it = d->clients.begin(); it != d->clients.end();) {
            // Steps on before a possible Drop, since erasing invalidates only the iterator of the
            // erased client.
            auto here = it++;
            if (here->second.deadline > now)
                continue;
            // Part of the answer may already be out, and a 408 would land in the middle of it, so
            // the connection is just closed.
            if (here->second.phase == Impl::Phase::Writing)
                d->Drop(here);
            else
                d->Drop(here, Refusal(408, "Request Timeout"));
        }
        // Comes last, so connections with data waiting have been read and moved back in quietOrder
        // before a newcomer can push out the quietest.
        if (fds[1].revents & POLLIN)
            d->Accept();
    }

    {
        std::lock_guard lock(d->mutex);
        // Set under the mutex, so a worker that has just checked its condition cannot miss the
        // notification and sleep through the join.
        d->quit = true;
        d->jobs.clear();
        d->answers.clear();
    }
    d->jobReady.notify_all();
    // Waits for answers already being computed, so stopping takes as long as the slowest of them.
    // Their clients are then closed without a reply.
    for (std::thread &worker : workers)
        worker.join();
    for (const auto &[id, c] : d->clients)
        ::close(c.fd);
    d->clients.clear();
    d->quietOrder.clear();
}

} // namespace demo
