// The demo game server, driven in-process over HTTP on 127.0.0.1: login and
// sessions, the labyrinth page's markup, moves, stairs, exhaustion, fights,
// the player page, bad requests and file access outside its folders; and the
// program itself: its arguments, its start line, what it listens on.

#include "game.h"
#include "labyrinth.h"
#include "text.h"

#include <httplib.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace demo;

namespace
{

// Pages arrive as Windows-1251 bytes while the Russian literals in these tests are UTF-8, so a
// body has to pass through here before Has can find Russian text in it.
std::string Utf8(const std::string &cp1251)
{
    return FromCp1251(cp1251);
}

// An empty part is found in every text. The argument table further down relies on this: an empty
// expected output there means that Has checks nothing.
bool Has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Gives each test its own game, HTTP server, free port and scratch folder. SetUp makes just the
// folder; a test calls Start itself, so it can pass its own options, and then Login, which fills
// the cookie that Get, Post and Go send.
class DemoServer : public ::testing::Test
{
protected:
    void Start(GameOptions options = {})
    {
        // A test that sets no folder gets the scratch one, so the files written by SetUp are what
        // /static/ serves.
        if (options.staticDir.empty())
            options.staticDir = staticDir;
        game = std::make_unique<DemoGame>(LoadLabyrinths(TROP_TEST_DATA), options);
        game->Install(server);
        // Binding comes before the thread starts, so the port chosen by the system is known here
        // and the client can be built with it.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server.listen_after_bind(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_connection_timeout(5);
        // The timeouts turn a server that hangs into a failed request instead of a test run that
        // does not end.
        client->set_read_timeout(5);
    }

    void SetUp() override
    {
        // The test's name is part of the path, so different tests running at the same time do not
        // share files.
        root = fs::temp_directory_path() /
               ("demo-game-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an aborted earlier run may have left behind, for instance a symlink whose
        // creation would fail the second time.
        fs::remove_all(root);
        staticDir = root / "static";
        fs::create_directories(staticDir);
        std::ofstream(staticDir / "style.css") << "body { color: red; }";
        // Lies beside the static folder, one step up, where a path with ".." or a symlink would
        // reach it.
        std::ofstream(root / "secret.txt") << "outside the folder";
    }

    void TearDown() override
    {
        // The thread is not joinable if the test did not call Start or the bind failed. Otherwise
        // stop has to come before join, because listen_after_bind returns once the server is
        // stopped, and destroying a thread that was not joined ends the whole program.
        if (thread.joinable()) {
            server.stop();
            thread.join();
        }
        fs::remove_all(root);
    }

    // Logs in and keeps the session cookie; returns the login answer.
    httplib::Result Login(const std::string &loginCp1251)
    {
        // The login is passed as Windows-1251 bytes, which the client percent-encodes: the byte D2
        // travels as %D2.
        httplib::Params form{{"login", loginCp1251}, {"password", "x"}};
        auto r = client->Post("/login.php", form);
        // A refused login sets no cookie, so the one from an earlier login stays in use.
        if (r && r->has_header("Set-Cookie")) {
            const std::string c = r->get_header_value("Set-Cookie");
            // Keeps the name=value pair and drops attributes such as HttpOnly, which a client does
            // not send back. Without a semicolon find gives npos and the whole value is kept.
            cookie = c.substr(0, c.find(';'));
        }
        return r;
    }

    httplib::Headers Cookie() const { return {{"Cookie", cookie}}; }

    std::string Get(const std::string &path, int status = 200)
    {
        // The checks here are EXPECT, since ASSERT needs a function that returns void. After a
        // failed request the empty text returned also makes the caller's searches for page text
        // fail.
        auto r = client->Get(path.c_str(), Cookie());
        EXPECT_TRUE(r) << path;
        if (!r)
            return {};
        EXPECT_EQ(r->status, status) << path;
        return Utf8(r->body);
    }

    std::string Post(const std::string &path, const httplib::Params &form, int status = 200)
    {
        auto r = client->Post(path.c_str(), Cookie(), form);
        EXPECT_TRUE(r) << path;
        if (!r)
            return {};
        EXPECT_EQ(r->status, status) << path;
        return Utf8(r->body);
    }

    // Makes one step: 1 is west, 2 east, 3 north and 4 south. Refusals by the game itself, such as
    // a wall, still answer 200 with a message in the page; a bad session or a bad number changes
    // the status.
    std::string Go(int d, int status = 200) { return Post("/move.php", {{"d", std::to_string(d)}}, status); }

    fs::path root, staticDir;
    std::unique_ptr<DemoGame> game;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
    // Tests also assign this directly, to act as another client or to send a made-up session.
    std::string cookie;
};

std::string Title(int level, int x, int y)
{
    return "<div id=\"title\" name=\"title\"><b>L-" + std::to_string(level) + " (" + std::to_string(x) + "," +
           std::to_string(y) + ")</b></div>";
}

// Only whether the picture is empty matters. Empty stands for a closed side and gives the complete
// empty div; otherwise the text ends at "goTo(" and the picture's name is not part of it.
std::string Block(const char *id, const std::string &picture)
{
    std::string b = std::string("<div id=\"") + id + "\" name=\"" + id + "\">";
    return picture.empty() ? b + "</div>" : b + "<a href=\"javascript:goTo(";
}

TEST_F(DemoServer, LoginSetsASessionAndShowsTheFrameset)
{
    Start();
    auto r = Login("\xD2\xE5\xF1\xF2"); // "Тест" in Windows-1251
    ASSERT_TRUE(r);
    // The client does not follow redirects unless told to, so the 303 and its Location can be seen
    // here.
    EXPECT_EQ(r->status, 303);
    EXPECT_EQ(r->get_header_value("Location"), "/main.php");
    EXPECT_TRUE(Has(r->get_header_value("Set-Cookie"), "HttpOnly"));

    // Asked through the client directly, because Get returns the body alone and the Content-Type
    // header is needed too.
    auto main = client->Get("/main.php", Cookie());
    ASSERT_TRUE(main);
    EXPECT_EQ(main->get_header_value("Content-Type"), "text/html; charset=windows-1251");
    const std::string page = Utf8(main->body);
    EXPECT_TRUE(Has(page, "<meta charset=\"windows-1251\">"));
    EXPECT_TRUE(Has(page, "<frame name=\"no_combat\" src=\"/lab.php\">"));
    EXPECT_TRUE(Has(page, "<frame name=\"menu\" src=\"/menu.php\">"));

    const std::string menu = Get("/menu.php");
    EXPECT_TRUE(Has(menu, "<b>Тест</b>"));
    EXPECT_TRUE(Has(menu, "window.open('/popup.php?kind=help'"));
    EXPECT_TRUE(Has(menu, "target=\"_blank\""));
    // The link carries the same four bytes that were logged in with, D2 E5 F1 F2, percent-encoded
    // in Windows-1251 and not in UTF-8.
    EXPECT_TRUE(Has(menu, "/cgi/pl_info.php?login=%D2%E5%F1%F2"));
    EXPECT_TRUE(Has(Get("/popup.php?kind=help"), "<title>Справка</title>"));
    Get("/", 303); // a logged-in start page sends on to the game
}

TEST_F(DemoServer, AnEmptyLoginGetsTheFormAgain)
{
    Start();
    // A login of 65 bytes is treated like an empty one: status 200 with the form and a message,
    // and no session.
    for (const std::string &login : {std::string(""), std::string(65, 'a')}) {
        auto r = Login(login);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_FALSE(r->has_header("Set-Cookie"));
        const std::string page = Utf8(r->body);
        EXPECT_TRUE(Has(page, "action=\"/login.php\""));
        EXPECT_TRUE(Has(page, "class=\"msg\""));
    }
    // Here the login field is missing altogether, which has to read the same as an empty one.
    auto r = client->Post("/login.php", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_TRUE(Has(Utf8(r->body), "Введите логин."));
}

TEST_F(DemoServer, PagesNeedAValidSession)
{
    Start();
    // No id, an empty id, 32 hex digits that no login handed out, a path in place of an id, and a
    // bad id after another cookie.
    const std::vector<std::string> cookies = {"", "sid=", "sid=0123456789abcdef0123456789abcdef",
                                              "sid=../../etc/passwd", "other=1; sid=ZZZ"};
    for (const std::string &c : cookies) {
        cookie = c;
        // The session is checked before the page's own parameters: /fight.php?m=1 answers 403
        // here, while the same request answers 400 once logged in.
        for (const char *path : {"/main.php", "/menu.php", "/lab.php", "/army.php", "/fight.php?m=1"})
            EXPECT_TRUE(Has(Get(path, 403), "Сессия не найдена")) << path << " with " << c;
        EXPECT_TRUE(Has(Go(2, 403), "Сессия не найдена"));
    }
    Login("a");
    // The fixture goes on sending the old cookie after this, so the 403 that follows shows that
    // the server itself has dropped the session.
    Get("/logout.php", 303);
    Get("/lab.php", 403);
}

TEST_F(DemoServer, TheLabyrinthPageCarriesTheMarkers)
{
    Start();
    Login("a");
    const std::string page = Get("/lab.php");
    EXPECT_TRUE(Has(page, "<div id=\"hru\" name=\"hru\">измотанность: 100%</div>"));
    EXPECT_TRUE(Has(page, Title(0, 1, 1)));
    EXPECT_TRUE(Has(page, "function goTo(n)"));
    // Start (1,1): north and west are walls, east and south open.
    EXPECT_TRUE(Has(page, Block("d1", "")));
    EXPECT_TRUE(Has(page, Block("d3", "")));
    // The number of a block is not the number of its step. d1 is north and leads to goTo(3), d3 is
    // west, d5 is east with goTo(2), and d7 is south with goTo(4).
    EXPECT_TRUE(
        Has(page, "<div id=\"d5\" name=\"d5\"><a href=\"javascript:goTo(2)\"><img src=\"/pic/go_e_s.gif\""));
    EXPECT_TRUE(
        Has(page, "<div id=\"d7\" name=\"d7\"><a href=\"javascript:goTo(4)\"><img src=\"/pic/go_s_s.gif\""));
    // Nothing in the cell: no object marker anywhere on the page.
    for (const char *marker : {"trap", "flag.jpg", "go_d_s.gif", "go_u_s.gif", "go_out_s.gif",
                               "onclick=\"javascript: oIm(", "Вещи тут:"})
        EXPECT_FALSE(Has(page, marker)) << marker;
}

// A walk over the tiny labyrinth (tests/data/demo/tiny.txt):
//   level 0: (1,1) . | (2,1) trap, wall east | (3,1) stairs down
//            door 5 under (2,1); (1,2) flag, (2,2) chest 10, (3,2) monster
TEST_F(DemoServer, MovesThroughOpenSidesAndDoorsAndRefusesWalls)
{
    Start();
    Login("a");
    struct Step {
        int d;
        int x, y;
        // The counter runs down: 100 is fully rested, and steps lower it.
        int exhaustion;
        const char *seen; // a part of the page after the step
    };
    // The rows form one walk, so each starts where the row before it ended, and a row cannot be
    // moved or removed alone. A step costs 2 and the trap 10 more, so the first step east gives
    // 100 - 2 - 10 = 88. A refused step costs nothing and does not set off the trap under the
    // player again: the fourth row stays at 88.
    const Step steps[] = {
        {3, 1, 1, 100, "Там стена."},                                 // north: the border
        {1, 1, 1, 100, "Там стена."},                                 // west: the border
        {2, 2, 1, 88, "<img src=\"/pic/trap.gif\""},                  // east onto the trap: 2 + 10
        {2, 2, 1, 88, "Там стена."},                                  // east: a wall
        {4, 2, 2, 86, "Вещи тут: <img src=\"/pic/unlock_10_s.gif\""}, // south through door 5
        {1, 1, 2, 84, "<img src=\"/pic/flag.jpg\""},
        {2, 2, 2, 82,
         "<div id=\"d1\" name=\"d1\"><a href=\"javascript:goTo(3)\"><img src=\"/pic/go5_s.gif\""},
        {2, 3, 2, 80, "onclick=\"javascript: oIm(2003)\""},
        {3, 3, 1, 78, "<img src=\"/pic/go_d_s.gif\""},
        {2, 3, 1, 78, "Там стена."},
    };
    for (const Step &s : steps) {
        const std::string page = Go(s.d);
        EXPECT_TRUE(Has(page, Title(0, s.x, s.y)))
            << "after goTo(" << s.d << ") expected (" << s.x << "," << s.y << ")";
        EXPECT_TRUE(Has(page, "измотанность: " + std::to_string(s.exhaustion) + "%")) << s.seen;
        EXPECT_TRUE(Has(page, s.seen)) << s.seen;
    }
}

TEST_F(DemoServer, StairsLeadDownAndUpOnTheSameCell)
{
    Start();
    Login("a");
    // The start cell has no stairs. The refusal is an ordinary page with status 200 and a message.
    EXPECT_TRUE(Has(Post("/stairs.php", {{"d", "0"}}), "Здесь нет лестницы."));
    // Goes round by (1,2), (2,2) and (3,2), because the trap cell has a wall to its east. The
    // monster on (3,2) does not stop the walk.
    Go(4);
    Go(2);
    Go(2);
    Go(3); // (3,1), stairs down
    // The same d=0 is sent to go down here and to go up later; the stairs in the cell decide the
    // direction.
    std::string page = Post("/stairs.php", {{"d", "0"}});
    EXPECT_TRUE(Has(page, Title(1, 3, 1)));
    EXPECT_TRUE(Has(page, "<img src=\"/pic/go_u_s.gif\""));
    page = Go(1);
    EXPECT_TRUE(Has(page, Title(1, 2, 1)));
    page = Go(1);
    EXPECT_TRUE(Has(page, "Вещи тут: <img src=\"/pic/res.gif\""));
    // Two steps back east to (3,1), since the stairs up are in that cell.
    Go(2);
    Go(2);
    page = Post("/stairs.php", {{"d", "0"}});
    EXPECT_TRUE(Has(page, Title(0, 3, 1)));
    EXPECT_TRUE(Has(page, "<img src=\"/pic/go_d_s.gif\""));
}

TEST_F(DemoServer, ExhaustionStopsStepsUntilRest)
{
    GameOptions options;
    options.startExhaustion = 5;
    // With 0 no points come back between the requests, so the exact values 5, 3 and 1 hold however
    // slowly the test runs.
    options.recoverySeconds = 0;
    Start(options);
    Login("a");
    EXPECT_TRUE(Has(Get("/lab.php"), "измотанность: 5%"));
    EXPECT_TRUE(Has(Go(4), "измотанность: 3%"));
    EXPECT_TRUE(Has(Go(3), "измотанность: 1%"));
    // A step costs 2 and 1 is left, so it is refused and the player stays on (1,1).
    std::string page = Go(4);
    EXPECT_TRUE(Has(page, "Вы слишком устали."));
    EXPECT_TRUE(Has(page, Title(0, 1, 1)));
    page = Post("/rest.php", {{"d", "0"}});
    EXPECT_TRUE(Has(page, "измотанность: 100%"));
    EXPECT_TRUE(Has(Go(4), Title(0, 1, 2)));
}

TEST_F(DemoServer, ExhaustionRecoversWithTime)
{
    GameOptions options;
    options.startExhaustion = 50;
    options.recoverySeconds = 1;
    Start(options);
    Login("a");
    // At one point a second, 2.1 s give two whole points, 50 to 52. The extra 0.1 s makes sure the
    // second one has come, and 0.9 s remain before a third would spoil the exact match.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_TRUE(Has(Get("/lab.php"), "измотанность: 52%"));
}

TEST_F(DemoServer, AFightShowsTheArmyFrameUntilWon)
{
    Start();
    Login("a");
    Go(4);
    Go(2);
    Go(2); // (3,2), the monster
    // Neither value names the monster in this cell, whose number is 2003, so no fight starts.
    Get("/fight.php?m=1", 400);
    Get("/fight.php?m=abc", 400);
    auto r = client->Get("/fight.php?m=2003", Cookie());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    std::string main = Get("/main.php");
    EXPECT_TRUE(Has(main, "<frame name=\"your_army\" src=\"/army.php\">"));
    EXPECT_FALSE(Has(main, "no_combat"));
    EXPECT_TRUE(Has(Get("/army.php"), "action=\"/win.php\""));
    // During a fight a step gets a normal page with a message, and the next check shows that the
    // player has not moved. Entering a labyrinth is refused with a 409 instead.
    EXPECT_TRUE(Has(Go(3), "Идёт бой."));
    EXPECT_TRUE(Has(Get("/lab.php"), Title(0, 3, 2)));
    Get("/enter.php?lab=1", 409);

    Post("/win.php", {}, 303);
    main = Get("/main.php");
    EXPECT_TRUE(Has(main, "no_combat"));
    EXPECT_FALSE(Has(main, "your_army"));
    // The message about the victory comes with the first labyrinth page after the win, and the
    // monster's marker is gone from it.
    const std::string page = Get("/lab.php");
    EXPECT_TRUE(Has(page, "Монстр побеждён."));
    EXPECT_FALSE(Has(page, "onclick=\"javascript: oIm("));
    Get("/fight.php?m=2003", 400); // the monster is gone
    EXPECT_TRUE(Has(Get("/army.php"), "Боя нет."));
}

TEST_F(DemoServer, EnteringALabyrinthStartsAtItsStart)
{
    Start();
    Login("a");
    // Leaves the start cell first; otherwise the position check after entering would pass even if
    // nothing had been reset.
    Go(4);
    Get("/enter.php?lab=1", 303);
    EXPECT_TRUE(Has(Get("/lab.php"), Title(0, 1, 1)));
    // Numbers start at 1, and the test data has no labyrinth 2. A malformed or missing number is a
    // 404 here, unlike the 400 that /move.php gives.
    for (const char *bad :
         {"/enter.php?lab=2", "/enter.php?lab=0", "/enter.php?lab=-1", "/enter.php?lab=x", "/enter.php"})
        Get(bad, 404);
}

TEST_F(DemoServer, ThePlayerPageIsTitledWithTheDecodedNick)
{
    Start();
    struct Case {
        const char *query;
        const char *title;
    };
    // The nick is percent-decoded first and escaped for HTML afterwards: %26 becomes an ampersand
    // and then &amp;, so a nick cannot add tags to the page.
    const Case cases[] = {
        {"%D2%E5%F1%F2", "<title>Тест</title>"},
        {"a%20b%26c", "<title>a b&amp;c</title>"},
        {"%3Cscript%3E", "<title>&lt;script&gt;</title>"},
    };
    // These requests come before the login, so the page needs no session.
    for (const Case &c : cases)
        EXPECT_TRUE(Has(Get(std::string("/cgi/pl_info.php?login=") + c.query), c.title)) << c.query;
    Login("\xD2\xE5\xF1\xF2");
    EXPECT_TRUE(Has(Get("/cgi/pl_info.php?login=%D2%E5%F1%F2"), "Сейчас в игре."));
    Get("/cgi/pl_info.php", 400);
    Get("/cgi/pl_info.php?login=", 400);
    // A repeated parameter is refused; neither of the two values is picked.
    Get("/cgi/pl_info.php?login=a&login=b", 400);
    Get("/cgi/pl_info.php?login=" + std::string(65, 'x'), 400);
}

TEST_F(DemoServer, BadRequestsGetCleanErrorPages)
{
    Start();
    Login("a");
    struct Case {
        const char *method, *path, *body;
        int status;
    };
    // The values of d cover both sides of the range 1..4, trailing text, a sign, a number too big
    // for 64 bits, a repeat and no field at all. A known path asked with the wrong method is a
    // 404, as an unknown path is.
    const Case cases[] = {
        {"GET", "/nothing.php", "", 404},
        {"GET", "/cgi/", "", 404},
        {"GET", "/popup.php?kind=x", "", 404},
        {"POST", "/move.php", "d=0", 400},
        {"POST", "/move.php", "d=5", 400},
        {"POST", "/move.php", "d=2x", 400},
        {"POST", "/move.php", "d=-1", 400},
        {"POST", "/move.php", "d=99999999999999999999", 400},
        {"POST", "/move.php", "d=1&d=2", 400},
        {"POST", "/move.php", "", 400},
        {"POST", "/login.php", "login=a&login=b", 400},
        {"GET", "/move.php", "", 404},
        {"PUT", "/lab.php", "", 404},
    };
    for (const Case &c : cases) {
        httplib::Result r = std::string(c.method) == "GET" ? client->Get(c.path, Cookie())
                            : std::string(c.method) == "PUT"
                                ? client->Put(c.path, Cookie(), c.body, "text/plain")
                                : client->Post(c.path, Cookie(), c.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.method << " " << c.path << " " << c.body;
        const std::string page = Utf8(r->body);
        EXPECT_TRUE(Has(page, "<h1>Ошибка ")) << c.path << ": " << page;
        EXPECT_TRUE(Has(r->get_header_value("Content-Type"), "windows-1251"));
    }
    // A too large body is refused; the server goes on.
    auto big = client->Post("/move.php", Cookie(), std::string(100 * 1024, 'd'),
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    // Still on the start cell: none of the refused moves was carried out. Had "d=2x" been read as
    // 2, the player would now stand on (2,1).
    EXPECT_TRUE(Has(Get("/lab.php"), Title(0, 1, 1)));
}

TEST_F(DemoServer, ServesOnlyFilesOfItsOwnFolders)
{
    Start();
    // Sent without a cookie: static files need no session.
    auto ok = client->Get("/static/style.css");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "body { color: red; }");
    auto pic = client->Get("/pic/go5_s.gif");
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->status, 200);
    EXPECT_EQ(pic->get_header_value("Content-Type"), "image/gif");

    // The link's own name is inside the folder and its target outside, so checking the text of the
    // path alone would let it through.
    fs::create_symlink(root / "secret.txt", staticDir / "link.txt");
    fs::create_directories(staticDir / "sub");
    // This file and the hidden one really exist, so their 404 comes from the rule against
    // subfolders and dot files and not from a missing file.
    std::ofstream(staticDir / "sub" / "inner.css") << "x";
    std::ofstream(staticDir / ".hidden") << "x";
    for (const char *path :
         {"/static/../secret.txt", "/static/%2E%2E/secret.txt", "/static/..%2Fsecret.txt", "/static/link.txt",
          "/static/sub/inner.css", "/static/sub", "/static/.hidden", "/static/", "/static/missing.css",
          "/pic/../../../etc/passwd", "/pic/..%2F..%2Fetc%2Fpasswd", "/static/%00style.css",
          "/../../../../etc/passwd", "/static//etc/passwd"}) {
        auto r = client->Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        EXPECT_FALSE(Has(r->body, "outside the folder")) << path;
        // "root:" is how a passwd file usually begins; it would show that one of the /etc/passwd
        // paths had got through.
        EXPECT_FALSE(Has(r->body, "root:")) << path;
    }
}

// The limit drops the session unused for the longest time, not the one opened first. Login sends
// no cookie, so each call opens a session of its own.
TEST_F(DemoServer, TheOldestSessionGoesBeyondTheLimit)
{
    GameOptions options;
    options.maxSessions = 2;
    Start(options);
    Login("a");
    const std::string first = cookie;
    Login("b");
    const std::string second = cookie;
    cookie = first;
    Get("/lab.php"); // a is now used more recently than b, though b came later
    // The third session exceeds the limit of 2. By time of login a would have to go; by last use
    // it is b.
    Login("c");
    cookie = second;
    Get("/lab.php", 403);
    cookie = first;
    Get("/lab.php");
}

// The program as a child process, its standard output and error on pipes.
class GameProcess
{
public:
    explicit GameProcess(const std::vector<std::string> &args)
    {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Started with a soft limit of open files below the hard one, as a
            // login shell would start it.
            rlimit files{};
            if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_max > 256) {
                // If the program starts with 256, equal soft and hard limits later on show that it
                // raised the soft one itself.
                files.rlim_cur = 256;
                ::setrlimit(RLIMIT_NOFILE, &files);
            }
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            std::vector<char *> argv{const_cast<char *>(TROP_DEMO_GAME)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            // execv needs a null pointer at the end of the list. It returns only on failure, and
            // the child then leaves through _exit, so it does not run the test program's exit
            // handlers or flush its copied buffers.
            argv.push_back(nullptr);
            ::execv(TROP_DEMO_GAME, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent has just closed its copies of the write ends. While it held them, the pipes
        // would not report their end even after the child had exited.
        m_out = out[0];
        m_err = err[0];
    }
    ~GameProcess()
    {
        // Leaves no child behind when a check ends a test early. After Wait has collected the
        // child its number may belong to another process, so m_done prevents the kill.
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_out, m_err})
            if (fd >= 0)
                ::close(fd);
    }

    // The number for signals and /proc. The two texts below hold what Read has collected so far,
    // so they are empty until ReadFirstLine or Wait has run.
    pid_t pid() const { return m_pid; }
    const std::string &out() const { return m_outText; }
    const std::string &err() const { return m_errText; }

    // Reads until the first line of standard output or both pipes end; 10 s at most.
    void ReadFirstLine()
    {
        Read([this] { return m_outText.find('\n') != std::string::npos; });
    }

    // Reads both pipes to their end and returns the exit code (-1: killed by a signal or hung).
    int Wait()
    {
        // Passing false means reading until both pipes end. This comes before waitpid because a
        // child that has filled a pipe blocks in its write and could not exit.
        Read([] { return false; });
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        m_done = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Collects both pipes side by side until enough() holds, both have ended or 10 s have passed.
    // Reading one to its end first could lock up, with the child blocked on the other.
    template <class Enough> void Read(Enough enough)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool outOpen = true, errOpen = true;
        while ((outOpen || errOpen) && !enough() && std::chrono::steady_clock::now() < until) {
            // poll skips an entry whose descriptor is -1. A pipe that has ended would otherwise be
            // reported as hung up at once on each call, and the loop would spin.
            pollfd fds[2] = {{outOpen ? m_out : -1, POLLIN, 0}, {errOpen ? m_err : -1, POLLIN, 0}};
            // Waits 200 ms at most, so the deadline is looked at again even if the child stays
            // silent.
            if (::poll(fds, 2, 200) <= 0)
                continue;
            char buffer[4096];
            for (int i = 0; i < 2; ++i) {
                // Any event leads to a read, not just POLLIN: a closed pipe may report a hang-up
                // alone, and it takes the read returning 0 to mark it as ended.
                if (!fds[i].revents)
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    (i == 0 ? outOpen : errOpen) = false;
                else
                    (i == 0 ? m_outText : m_errText).append(buffer, std::size_t(n));
            }
        }
    }

    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    bool m_done = false;
    std::string m_outText, m_errText;
};

TEST(DemoProgram, ArgumentsAreAnsweredInRussian)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        // 0 after help, 2 for bad arguments, 1 when the arguments are fine but the labyrinths
        // cannot be loaded.
        int exit;
        std::string out; // a part of standard output
        std::string err; // a part of standard error
    };
    const std::string usage = "Использование: tropinets-demo-game [--port ПОРТ]";
    const Case cases[] = {
        {"help", {"--help"}, 0, usage, ""},
        {"help after other options", {"--port", "1", "-h"}, 0, usage, ""},
        {"a port that is no number",
         {"--port", "80a"},
         2,
         "",
         "tropinets-demo-game: --port: нужно число 0..65535, а не «80a»\n" + usage},
        {"a negative port", {"--port", "-1"}, 2, "", "--port: нужно число 0..65535, а не «-1»"},
        {"a port too large", {"--port", "65536"}, 2, "", "--port: нужно число 0..65535, а не «65536»"},
        {"a strength above 100", {"--strength", "101"}, 2, "", "--strength: нужно число 0..100, а не «101»"},
        {"a recovery with a sign",
         {"--recovery", "+5"},
         2,
         "",
         "--recovery: нужно число 0..86400, а не «+5»"},
        {"a missing value",
         {"--labyrinths"},
         2,
         "",
         "tropinets-demo-game: нет значения после «--labyrinths»"},
        {"an unknown option", {"--verbose"}, 2, "", "tropinets-demo-game: неизвестный параметр «--verbose»"},
        {"no labyrinths",
         {"--port", "0", "--labyrinths", "/nonexistent/labyrinths"},
         1,
         "",
         "tropinets-demo-game: лабиринты из «/nonexistent/labyrinths» не загружены: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameProcess game(c.args);
        // Wait has to come first, as it fills the texts that out and err return.
        EXPECT_EQ(game.Wait(), c.exit);
        EXPECT_TRUE(Has(game.out(), c.out)) << game.out();
        EXPECT_TRUE(Has(game.err(), c.err)) << game.err();
        // Has accepts any text when the expected part is empty, so this comparison is what shows
        // that a failed start prints nothing to standard output.
        if (c.exit != 0) {
            EXPECT_EQ(game.out(), "");
        }
    }
}

// The open-file limits of a process: soft and hard, as /proc shows them.
std::pair<std::string, std::string> OpenFileLimits(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Max open files", 0) == 0) {
            // Skips the 14 characters of "Max open files"; the next two fields are the soft and
            // the hard limit. They stay strings because a limit can also read "unlimited".
            std::istringstream fields(line.substr(14));
            std::string soft, hard;
            fields >> soft >> hard;
            return {soft, hard};
        }
    return {};
}

// The TCP ports a process listens on, from the kernel's socket tables.
std::vector<int> ListeningPorts(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets; // inodes of its descriptors
    // The kernel's tables list the sockets of the whole network namespace, so the process's own
    // are found by inode, from descriptor links of the form "socket:[12345]".
    for (const auto &entry : fs::directory_iterator(proc + "/fd")) {
        // A descriptor can be closed between the listing and this read; with an error code it is
        // skipped instead of throwing.
        std::error_code ec;
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0)
            sockets.insert(target.substr(8, target.size() - 9));
    }
    std::vector<int> ports;
    // Both tables are read, so an extra listener on IPv6 would be noticed too.
    for (const char *table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in(proc + table);
        std::string line;
        std::getline(in, line); // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            if (state == "0A" && sockets.count(inode)) // LISTEN
                ports.push_back(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
        }
    }
    return ports;
}

// Started, it says where it listens in Russian; that port, the gate's, is the
// only one it has, it may hold as many connections as the hard limit allows,
// and SIGTERM ends it.
TEST(DemoProgram, ListensOnTheGateAlone)
{
    // Port 0 lets the system pick a free one, so the test learns the number from the start line.
    GameProcess game({"--port", "0", "--labyrinths", TROP_TEST_DATA, "--static", TROP_DEMO_DIR "/static"});
    game.ReadFirstLine();
    std::smatch match;
    // The newline at the end makes sure that the whole port number has arrived and not just its
    // first digits.
    const std::regex startLine("^Демо-игра запущена: http://127\\.0\\.0\\.1:(\\d+)\n");
    ASSERT_TRUE(std::regex_search(game.out(), match, startLine)) << game.out() << game.err();
    // The match points into the text held by game, so the number is taken out before further
    // reading can change that text.
    const int port = std::stoi(match[1]);
    // Compares the whole list, so a second listening socket fails the test as well as a wrong
    // port.
    EXPECT_EQ(ListeningPorts(game.pid()), std::vector<int>{port});
    const auto [soft, hard] = OpenFileLimits(game.pid());
    // Without this, two empty strings from an unreadable limits file would pass as equal.
    EXPECT_FALSE(soft.empty());
    EXPECT_EQ(soft, hard);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5);
    const auto r = client.Get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    ::kill(game.pid(), SIGTERM);
    // Wait returns -1 for a process killed by a signal, so 0 shows that the program handled
    // SIGTERM and exited by itself.
    EXPECT_EQ(game.Wait(), 0);
}

} // namespace
