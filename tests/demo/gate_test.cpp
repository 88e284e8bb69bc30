// The demo game's gate, in-process in front of the game on 127.0.0.1: chunked
// bodies decoded and capped, heads and bodies that are too large, and slow
// clients that no longer hold up everyone else.

#include "game.h"
#include "gate.h"
#include "labyrinth.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace demo;
using namespace std::string_literals;

namespace
{

TEST(DecodeChunked, DecodesAndRefusesAtTheSizeLine)
{
    struct Case {
        const char *name;
        std::string raw;
        ChunkedState state;
        std::string body;
    };
    const std::size_t cap = 10;
    const Case cases[] = {
        {"two chunks", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", ChunkedState::Complete, "abcde"},
        {"extension and trailer", "3;x=1\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", ChunkedState::Complete, "abc"},
        {"upper-case hex up to the cap", "A\r\n0123456789\r\n0\r\n\r\n", ChunkedState::Complete,
         "0123456789"},
        {"empty body", "0\r\n\r\n", ChunkedState::Complete, ""},
        {"size line not ended", "3", ChunkedState::More, ""},
        {"data still coming", "3\r\nab", ChunkedState::More, ""},
        {"trailer not ended", "1\r\na\r\n0\r\n", ChunkedState::More, "a"},
        // The cap is seen at the size line: the chunk's data is never waited for.
        {"one chunk past the cap", "B\r\n", ChunkedState::TooLarge, ""},
        {"a second chunk past the cap", "8\r\n01234567\r\n3\r\n", ChunkedState::TooLarge, "01234567"},
        {"400 MB", "17D78400\r\n", ChunkedState::TooLarge, ""},
        {"a size of 20 hex digits", "FFFFFFFFFFFFFFFFFFFF\r\n", ChunkedState::Bad, ""},
        {"not hex", "xyz\r\n", ChunkedState::Bad, ""},
        {"no size", "\r\nabc", ChunkedState::Bad, ""},
        {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", ChunkedState::Bad, "ab"},
        {"endless size line", std::string(2000, '0'), ChunkedState::Bad, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        EXPECT_EQ(DecodeChunked(c.raw, cap, body), c.state);
        EXPECT_EQ(body, c.body);
    }
}

int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{10, 0}; // bounds a hang only
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

// Sends all of it; false when the peer has closed or reset the connection.
bool SendRaw(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Everything the peer sends until it closes.
std::string ReadToEnd(int fd)
{
    std::string all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return all;
        all.append(buffer, std::size_t(n));
    }
}

// One request on a connection of its own; the whole answer.
std::string Exchange(int port, const std::string &request)
{
    const int fd = Connect(port);
    if (fd < 0)
        return {};
    SendRaw(fd, request);
    std::string answer = ReadToEnd(fd);
    ::close(fd);
    return answer;
}

std::string StatusLine(const std::string &answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

// Open, with nothing to read: neither answered nor closed by the gate.
bool Held(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

class Gate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every connection is a descriptor.
        RaiseOpenFileLimit();
        Start({});
    }
    void Start(GateLimits limits)
    {
        game = std::make_unique<DemoGame>(LoadLabyrinths(TROP_TEST_DATA), GameOptions{});
        server = std::make_unique<GameServer>(*game);
        gate = std::make_unique<RequestGate>(limits);
        port = gate->Bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        front = std::thread([this] {
            gate->Run([this](const std::string &request) {
                ++reached;
                while (holdAnswers)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return server->Answer(request);
            });
        });
    }
    void Restart(GateLimits limits)
    {
        TearDown();
        Start(limits);
    }
    void TearDown() override
    {
        holdAnswers = false;
        if (gate)
            gate->Stop();
        if (front.joinable())
            front.join();
        gate.reset();
    }

    std::unique_ptr<DemoGame> game;
    std::unique_ptr<GameServer> server;
    std::unique_ptr<RequestGate> gate;
    std::thread front;
    std::atomic<int> reached{0};          // requests that got as far as the game
    std::atomic<bool> holdAnswers{false}; // the game answers only once this is false
    int port = 0;
};

TEST_F(Gate, PassesRequestsThroughAsTheGameAnswersThem)
{
    const std::string form = "login=a&password=b";
    struct Case {
        const char *name;
        std::string request;
        std::string status;
    };
    const Case cases[] = {
        {"the login form", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
        {"HTTP/1.0 without a host", "GET /login.php HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
        {"a login with its length",
         "POST /login.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
             std::to_string(form.size()) + "\r\n\r\n" + form,
         "HTTP/1.1 303 See Other"},
        {"a chunked login",
         "POST /login.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Transfer-Encoding: chunked\r\n\r\n8\r\nlogin=a&\r\nA\r\npassword=b\r\n0\r\n\r\n",
         "HTTP/1.1 303 See Other"},
        {"an empty POST", "POST /win.php HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"a POST without a length", "POST /win.php HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"a missing page", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"a space in a header value", "GET / HTTP/1.1\r\nX: a b\r\n\r\n", "HTTP/1.1 200 OK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = reached;
        EXPECT_EQ(StatusLine(Exchange(port, c.request)), c.status);
        EXPECT_EQ(reached, before + 1);
    }
}

// What the gate refuses is answered from its loop and closed: the game never
// sees it, so no worker waits on a request the server behind would stall on.
TEST_F(Gate, RefusesWhatTheGameMustNotSee)
{
    struct Case {
        const char *name;
        std::string request;
        std::string status;
    };
    const Case cases[] = {
        {"no version", "GET /\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"a NUL in the path", "GET /a\0b HTTP/1.1\r\n\r\n"s, "HTTP/1.1 400 Bad Request"},
        {"a space too many", "GET /a b HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"a lower-case method", "get / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"a path of raw bytes", "GET /\xd0\xb0 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        {"not HTTP", "GET / FTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"an over-long request line", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 414 URI Too Long"},
        // Refused before its end has come.
        {"an over-long request line still coming", "GET /" + std::string(9000, 'a'),
         "HTTP/1.1 414 URI Too Long"},
        {"a NUL in a header", "GET / HTTP/1.1\r\nX: a\0b\r\n\r\n"s, "HTTP/1.1 400 Bad Request"},
        {"both a length and chunks",
         "POST /login.php HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"another transfer coding", "POST /login.php HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
         "HTTP/1.1 501 Not Implemented"},
        {"a header line without a colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        // A lone LF or CR would end a line for the server behind the gate and
        // carry a length or a coding past it: the server would then wait for
        // a body that never comes.
        {"a length hidden behind a lone LF",
         "POST /login.php HTTP/1.1\r\nX: a\nContent-Length: 100\r\nContent-Length: 3\r\n\r\na=b",
         "HTTP/1.1 400 Bad Request"},
        {"chunks hidden behind a lone LF",
         "POST /login.php HTTP/1.1\r\nX: a\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\na=b",
         "HTTP/1.1 400 Bad Request"},
        {"a lone CR", "GET / HTTP/1.1\r\nX: a\rHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        // A head that ends in a lone LF never ends for the gate: refused at
        // once, not held until its deadline (408).
        {"a head ended by a lone LF", "GET / HTTP/1.1\r\nHost: x\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"a head of lone LFs", "GET / HTTP/1.1\nHost: x\n\n", "HTTP/1.1 400 Bad Request"},
        {"a request line ended by a lone LF", "GET / HTTP/1.1\n", "HTTP/1.1 400 Bad Request"},
        {"a space before a header's colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"chunks named with a space before the colon",
         "POST /login.php HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"a tab before a header's colon", "GET / HTTP/1.1\r\nHost\t: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"a header line folded onto the one before", "GET / HTTP/1.1\r\nX: a\r\n b: c\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"an empty request target", "GET  HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"a head over 16 KiB", "GET / HTTP/1.1\r\nX: " + std::string(17000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a length over 64 KiB", "POST /login.php HTTP/1.1\r\nContent-Length: 400000000\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large"},
        {"a chunk of 400 MB, refused at its size line",
         "POST /login.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n17D78400\r\n",
         "HTTP/1.1 413 Payload Too Large"},
        {"chunks past 64 KiB, refused at the size line of the one that passes it",
         "POST /login.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string("4000\r\n") +
             std::string(0x4000, 'a') + "\r\n4000\r\n" + std::string(0x4000, 'a') + "\r\n4000\r\n" +
             std::string(0x4000, 'a') + "\r\n4000\r\n" + std::string(0x4000, 'a') + "\r\n1\r\n",
         "HTTP/1.1 413 Payload Too Large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusLine(Exchange(port, c.request)), c.status);
    }
    EXPECT_EQ(reached, 0);
}

// A client that goes on sending a chunked body after the refusal: the gate
// has closed the connection long before 64 MB are sent.
TEST_F(Gate, AnEndlessChunkedBodyIsCutOff)
{
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendRaw(fd, "POST /login.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
    bool cut = false;
    for (int i = 0; i < 1024 && !cut; ++i)
        cut = !SendRaw(fd, chunk);
    EXPECT_TRUE(cut) << "the gate read 64 MB of body";
    ::close(fd);
    // The gate goes on serving.
    EXPECT_EQ(StatusLine(Exchange(port, "GET / HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
}

// Twenty clients sending one header byte every 3 s and two hundred that send
// nothing hold no worker: a normal request is answered while every one of
// them is still held, and they are sent away once their head's deadline (5 s)
// has passed.
TEST_F(Gate, SlowAndIdleClientsHoldNobodyUp)
{
    std::vector<int> slow, idle;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(Connect(port));
        ASSERT_GE(slow.back(), 0);
        ASSERT_TRUE(SendRaw(slow.back(), "G"));
    }
    for (int i = 0; i < 200; ++i) {
        idle.push_back(Connect(port));
        ASSERT_GE(idle.back(), 0);
    }
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    client.set_write_timeout(2);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round == 1) {
            std::this_thread::sleep_until(start + std::chrono::seconds(3));
            for (int fd : slow)
                SendRaw(fd, "E");
        }
        const auto r = client.Get("/");
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200);
        for (int fd : slow)
            EXPECT_TRUE(Held(fd));
        for (int fd : idle)
            EXPECT_TRUE(Held(fd));
    }
    for (const std::vector<int> *group : {&slow, &idle})
        for (int fd : *group) {
            EXPECT_EQ(StatusLine(ReadToEnd(fd)), "HTTP/1.1 408 Request Timeout");
            ::close(fd);
        }
}

// At the cap the connection silent the longest makes room: idle ones go
// before slow ones that have sent a byte since, and a normal request beside
// them is still answered.
TEST_F(Gate, AtTheCapTheQuietestConnectionMakesRoom)
{
    GateLimits limits;
    limits.connections = 10;
    Restart(limits);
    std::vector<int> slow, idle;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(Connect(port));
        ASSERT_TRUE(SendRaw(slow.back(), "G"));
    }
    for (int i = 0; i < 5; ++i)
        idle.push_back(Connect(port));
    // Eight held and one more: no one has to go yet.
    EXPECT_EQ(StatusLine(Exchange(port, "GET / HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    for (int fd : slow)
        ASSERT_TRUE(SendRaw(fd, "E"));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(100)); // the bytes read before the next ones connect
    // Thirteen for ten places, then the normal request: the four oldest idle
    // ones make room.
    for (int i = 0; i < 5; ++i)
        idle.push_back(Connect(port));
    EXPECT_EQ(StatusLine(Exchange(port, "GET / HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    for (std::size_t i = 0; i < idle.size(); ++i) {
        SCOPED_TRACE("idle " + std::to_string(i));
        if (i < 4)
            EXPECT_EQ(ReadToEnd(idle[i]), "");
        else
            EXPECT_TRUE(Held(idle[i]));
    }
    for (int fd : slow) {
        ASSERT_TRUE(SendRaw(fd, "T / HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(StatusLine(ReadToEnd(fd)), "HTTP/1.1 200 OK");
    }
    for (const std::vector<int> *group : {&slow, &idle})
        for (int fd : *group)
            ::close(fd);
}

// When every place is taken by a request being answered, no one can make
// room: the connection over the cap is answered 503 at once, and the ones
// being answered still get their answers.
TEST_F(Gate, OneConnectionOverTheCapIsAnswered503)
{
    GateLimits limits;
    limits.connections = 2;
    limits.workers = 2;
    Restart(limits);
    holdAnswers = true;
    std::vector<int> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(Connect(port));
        ASSERT_GE(busy.back(), 0);
        ASSERT_TRUE(SendRaw(busy.back(), "GET / HTTP/1.1\r\n\r\n"));
    }
    for (int i = 0; i < 1000 && reached < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(reached, 2);
    EXPECT_EQ(StatusLine(Exchange(port, "GET / HTTP/1.1\r\n\r\n")), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(reached, 2);
    holdAnswers = false;
    for (int fd : busy) {
        EXPECT_EQ(StatusLine(ReadToEnd(fd)), "HTTP/1.1 200 OK");
        ::close(fd);
    }
}

} // namespace
