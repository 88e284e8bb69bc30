// The browser view: frame reports, reading a frame's markup, page scripts,
// pop-ups, the ready state, pages loaded from bytes, the same in plain strings,
// and the lookup's address as the engine sends it.

#include "browser_support.h"

#include "model/cp1251.h"
#include "tools/lookupui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

// A frameset: "menu" and "main", and in "main" an iframe "no_combat" with
// a movement script.
void ServeGame(TestServer &server)
{
    // The order of the frames fixes their paths: "menu" is frames[0], "main" is frames[1], and the
    // iframe inside it is frames[1].frames[0]. Many tests spell these paths out, so a frame added
    // in front would shift them.
    server.serve("/index.html", "<!DOCTYPE html><html><head><title>Game</title></head>"
                                "<frameset cols=\"30%,70%\"><frame name=\"menu\" src=\"menu.html\">"
                                "<frame name=\"main\" src=\"main.html\"></frameset></html>");
    server.serve("/menu.html", "<!DOCTYPE html><html><body>menu</body></html>");
    server.serve("/main.html", "<!DOCTYPE html><html><body><p>main</p>"
                               "<iframe name=\"no_combat\" src=\"lab.html\"></iframe></body></html>");
    // goTo only records its argument. Because moves is declared with var, it is a property of the
    // frame's window, and a script in the top page can read it to see which calls arrived.
    server.serve("/lab.html", "<!DOCTYPE html><html><head><title>Лабиринт</title></head><body>"
                              "<div id=\"title\" name=\"title\"><b>L-2 (13,5)</b></div>"
                              "<script>var moves = []; function goTo(n) { moves.push(n); }</script>"
                              "</body></html>");
    // No page of the game links here; tests go to it when they need a page without frames.
    server.serve("/plain.html", "<!DOCTYPE html><html><body><p>no frames here</p></body></html>");
}

// The server is declared before the view, so it is destroyed after it and outlives every request
// the view makes.
struct GameView {
    TestServer server;
    BrowserView view;
    FrameLog log;

    GameView()
    {
        ServeGame(server);
        // Watching starts before the first load, so no completion is missed.
        log.watch(view);
    }
    // Loads the frameset and waits for the game frame.
    bool open()
    {
        view.navigate(server.url("/index.html"));
        // The two frames may finish in either order, so both are awaited. "main" is not part of
        // the condition; a test that needs its report waits for it separately.
        return WaitUntil([&] { return log.count("no_combat") > 0 && log.count("menu") > 0; });
    }
    // Built from the newest report, so it follows a reload. Before any report it is an empty
    // reference, which reads and scripts treat as a frame that is gone.
    FrameRef game() const
    {
        const auto entry = log.last("no_combat");
        return entry ? FrameRef{entry->browser, entry->path, entry->name, {}} : FrameRef{};
    }
};

TEST(FramePath, Parses)
{
    struct Case {
        QString text;
        std::optional<std::vector<int>> indices;
    };
    // An empty path is valid and gives no indices, which differs from nullopt for a malformed one.
    // Six digits are accepted and seven refused, so an index always fits an int. The whole text
    // has to match: extra code, a missing dot or a leading "top." refuses the path rather than
    // being cut off.
    const Case cases[] = {
        {"", std::vector<int>{}},
        {"frames[0]", std::vector<int>{0}},
        {"frames[1].frames[12]", std::vector<int>{1, 12}},
        {"frames[999999]", std::vector<int>{999999}},
        {"frames[1000000]", std::nullopt},
        {"frames[]", std::nullopt},
        {"frames[-1]", std::nullopt},
        {"frames[1", std::nullopt},
        {"frames[1].", std::nullopt},
        {".frames[1]", std::nullopt},
        {"frames[1]frames[2]", std::nullopt},
        {"frames[1];alert(1)", std::nullopt},
        {"top.frames[1]", std::nullopt},
        {"frames[ 1]", std::nullopt},
        {"frames[١]", std::nullopt}, // a non-ASCII digit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ParseFramePath(c.text), c.indices);
    }
}

TEST(BrowserView, ReportsEveryFrameByNameAndPathButNotTheTopPage)
{
    GameView g;
    ASSERT_TRUE(g.open());
    // open() does not wait for this frame, and the checks below need its report.
    ASSERT_TRUE(WaitUntil([&] { return g.log.count("main") > 0; }));
    // Keyed by name, so repeated reports fold into one entry, and a size of 3 shows that no frame
    // of another name was reported.
    std::map<QString, QString> paths;
    for (const auto &e : g.log.entries) {
        EXPECT_EQ(e.browser, &g.view);
        EXPECT_FALSE(e.path.isEmpty()) << "the top page was reported";
        paths[e.name] = e.path;
    }
    EXPECT_EQ(paths["menu"], "frames[0]");
    EXPECT_EQ(paths["main"], "frames[1]");
    EXPECT_EQ(paths["no_combat"], "frames[1].frames[0]");
    EXPECT_EQ(paths.size(), 3u);
}

TEST(BrowserView, ReportsAFrameAgainWhenItReloads)
{
    GameView g;
    ASSERT_TRUE(g.open());
    // Counted before the reload, because open() has already logged this frame at least once; only
    // a further entry proves the new report.
    const int before = g.log.count("no_combat");
    EvalTop(g.view, "frames[1].frames[0].location.reload()");
    ASSERT_TRUE(WaitUntil([&] { return g.log.count("no_combat") > before; }));
    EXPECT_EQ(g.log.last("no_combat")->path, "frames[1].frames[0]");
}

// The game frame's form posted: the frame is reported as left at once, and
// complete only when the answer has loaded. Its load is no load of the page.
TEST(BrowserView, ReportsAFrameLeftForAnotherPageBeforeThatPageLoads)
{
    GameView g;
    g.server.serve("/rest.php", "<!DOCTYPE html><html><body><p>rested</p></body></html>");
    // Holding the answer keeps the frame between its two reports for as long as the checks need.
    g.server.hold("/rest.php");
    ASSERT_TRUE(g.open());
    // The page has to settle before the spies are attached, so that what they record comes from
    // the form post alone.
    ASSERT_TRUE(WaitUntil([&] { return g.view.readyState() == 4; }));
    QSignalSpy leaving(&g.view, &BrowserView::frameLeaving);
    QSignalSpy topLoads(g.view.page(), &QWebEnginePage::loadStarted);
    const int before = g.log.count("no_combat");
    // The form is created in the frame's own document, so submitting it navigates that frame and
    // leaves the top page alone.
    EvalTop(g.view, "var d = frames[1].frames[0].document; var f = d.createElement('form');"
                    "f.method = 'post'; f.action = 'rest.php'; d.body.appendChild(f); f.submit(); 0");
    ASSERT_TRUE(WaitUntil([&] { return leaving.count() > 0; }));
    EXPECT_EQ(leaving.at(0).at(0).value<BrowserView *>(), &g.view);
    EXPECT_EQ(leaving.at(0).at(1).toString(), "no_combat");
    EXPECT_EQ(leaving.at(0).at(2).toString(), "frames[1].frames[0]");
    // The fourth argument is the bare origin. The server's root address loses its path and the
    // final slash, which leaves scheme, host and port.
    EXPECT_EQ(leaving.at(0).at(3).toString(),
              g.server.url("/").toString(QUrl::RemovePath | QUrl::StripTrailingSlash));
    // The answer is still held, so the frame has been left but has not completed.
    EXPECT_EQ(g.log.count("no_combat"), before);
    g.server.release("/rest.php");
    ASSERT_TRUE(WaitUntil([&] { return g.log.count("no_combat") > before; }));
    // One navigation gives one leaving report, and the completion adds none.
    EXPECT_EQ(leaving.count(), 1);
    EXPECT_EQ(topLoads.count(), 0);
}

TEST(BrowserView, IgnoresReportsForgedByThePage)
{
    TestServer server;
    // The page imitates a report in every way it can see: the prefix, the
    // format, from the top and from a frame, in the console and by name.
    const QByteArray forge =
        "<script>"
        "var fake = JSON.stringify({kind: 'complete', name: 'no_combat', path: 'frames[0]'});"
        "console.log('tropinets-' + '0'.repeat(32) + ':' + fake);"
        "console.log(fake); console.error('tropinets-:' + fake); console.log('tropinets-');"
        "</script>";
    server.serve("/index.html", "<!DOCTYPE html><html><body>" + forge +
                                    "<iframe name=\"decoy\" src=\"inner.html\"></iframe></body></html>");
    // The frame carries the same script, so the imitation is tried from a child frame as well as
    // from the top page.
    server.serve("/inner.html", "<!DOCTYPE html><html><body>" + forge + "</body></html>");
    BrowserView view;
    FrameLog log;
    log.watch(view);
    ASSERT_TRUE(LoadAndWait(view, server.url("/index.html")));
    // The genuine report for "decoy" shows that reporting works, so the missing "no_combat" is not
    // just silence.
    ASSERT_TRUE(WaitUntil([&] { return log.count("decoy") > 0; }));
    // Logs the frame's markup, which contains the text of the imitation script, as one more
    // console message.
    EvalTop(view, "frames[0].eval(\"console.log(document.body.innerHTML)\")");
    EXPECT_EQ(log.count("no_combat"), 0);
    // Exactly one entry: the real completion of the iframe.
    EXPECT_EQ(log.entries.size(), 1);
    // The token never reaches the page's world.
    EXPECT_FALSE(
        EvalTop(view, "document.documentElement.outerHTML").toString().contains(BrowserView::reportToken()));
}

TEST(BrowserView, ReadsTheFrameMarkupAsTheScannerReadsIt)
{
    GameView g;
    ASSERT_TRUE(g.open());
    const auto markup = ReadNow(g.game());
    ASSERT_TRUE(markup);
    // The markup is rewritten, not returned as served: tags are in upper case, the id loses its
    // quotes while name keeps them, the doctype is gone, and a CRLF stands before the DIV. So <div
    // id="title" name="title"> arrives as <DIV id=title name="title">, with the text in
    // Windows-1251.
    EXPECT_EQ(*markup, Cp1251("<HEAD><TITLE>Лабиринт</TITLE></HEAD><BODY>\r\n"
                              "<DIV id=title name=\"title\"><B>L-2 (13,5)</B></DIV>"
                              "<SCRIPT>var moves = []; function goTo(n) { moves.push(n); }</SCRIPT></BODY>"));
    // The top page can be read too (path "").
    const auto top = ReadNow(FrameRef{&g.view, "", "", {}});
    ASSERT_TRUE(top);
    // Only a part is compared, enough to show that the frameset itself was read and not one of its
    // frames.
    EXPECT_NE(top->find("<FRAMESET cols=\"30%,70%\">"), std::string::npos);
}

TEST(BrowserView, ReadingAFrameThatIsGoneFails)
{
    GameView g;
    ASSERT_TRUE(g.open());
    // Taken while the frame still exists, to be used again after it has gone.
    const FrameRef game = g.game();
    struct Case {
        const char *what;
        FrameRef frame;
    };
    // The third case has a valid path, but frames[0] is "menu", not the name asked for. Path and
    // name have to agree, so a frame that took another's place is not read by mistake.
    const Case cases[] = {
        {"no browser", FrameRef{}},
        {"path beyond the frames", FrameRef{&g.view, "frames[1].frames[5]", "", {}}},
        {"another frame at the path", FrameRef{&g.view, "frames[0]", "no_combat", {}}},
        {"malformed path", FrameRef{&g.view, "frames[1].frames[0]).x", "", {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadNow(c.frame), std::nullopt);
    }
    // The frame's parent moves to a page without it.
    const int mainLoads = g.log.count("main");
    // After this load frames[1] has no child frames, so the old path leads nowhere even though the
    // view is alive.
    EvalTop(g.view, "frames[1].location = 'plain.html'");
    ASSERT_TRUE(WaitUntil([&] { return g.log.count("main") > mainLoads; }));
    EXPECT_EQ(ReadNow(game), std::nullopt);
}

TEST(BrowserView, ReadingAFrameOfAnotherOriginFails)
{
    TestServer top;
    TestServer other; // another port: another origin
    top.serve("/index.html", "<!DOCTYPE html><html><body><iframe name=\"no_combat\" src=\"" +
                                 other.url("/lab.html").toEncoded() + "\"></iframe></body></html>");
    other.serve("/lab.html", "<!DOCTYPE html><html><body><div id=\"title\">L-1</div></body></html>");
    BrowserView view;
    FrameLog log;
    log.watch(view);
    view.navigate(top.url("/index.html"));
    ASSERT_TRUE(WaitUntil([&] { return log.count("no_combat") > 0; }));
    const auto e = *log.last("no_combat");
    // The frame is still reported with its name and path; only access to its content is refused.
    EXPECT_EQ(e.path, "frames[0]");
    EXPECT_EQ(ReadNow(FrameRef{e.browser, e.path, e.name, {}}), std::nullopt);
    // A value here is an error message. The script "1" is valid by itself, so the failure comes
    // from the frame being out of reach.
    EXPECT_TRUE(RunNow(FrameRef{e.browser, e.path, e.name, {}}, "1").has_value());
}

TEST(BrowserView, AReadPendingWhenTheViewGoesAnswersOnceWithNothing)
{
    GameView g;
    ASSERT_TRUE(g.open());
    // A second view, so that it can be destroyed while the server inside g keeps running.
    auto view = std::make_unique<BrowserView>();
    ASSERT_TRUE(LoadAndWait(*view, g.server.url("/lab.html")));
    int calls = 0;
    // Starts with a value, so that nullopt at the end can only have been written by the callback.
    std::optional<std::string> result = std::string("unset");
    ReadFrameMarkup(FrameRef{view.get(), "", "", {}}, [&](std::optional<std::string> markup) {
        ++calls;
        result = std::move(markup);
    });
    // No event loop has run since the read began, so the view goes while the read is still
    // pending. The callback must then be called exactly once; a caller waiting for it would
    // otherwise wait forever.
    view.reset();
    WaitUntil([] { return false; }, 300); // any late answer would come now
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, std::nullopt);
}

TEST(RunPageScript, CallsThePageFunctionInTheFrame)
{
    GameView g;
    ASSERT_TRUE(g.open());
    // nullopt means that the script ran without an error.
    EXPECT_EQ(RunNow(g.game(), "goTo(3)"), std::nullopt);
    EXPECT_EQ(RunNow(g.game(), "goTo(2)"), std::nullopt);
    // Read from the top page, apart from the calls being tested. The order "3,2" shows that both
    // calls arrived, in the order made.
    EXPECT_EQ(EvalTop(g.view, "frames[1].frames[0].moves.join(',')").toString(), "3,2");
    // Code with quotes and line breaks reaches the page unchanged.
    EXPECT_EQ(RunNow(g.game(), "var note = \"a'b\\\\\";\nmoves.push(note)"), std::nullopt);
    // Two levels of escaping: the C++ literal above hands the page "a'b\\" as JavaScript text,
    // whose value ends in a single backslash, and the literal here spells that same value. The
    // index is 2 because moves already holds 3 and 2.
    EXPECT_EQ(EvalTop(g.view, "frames[1].frames[0].moves[2]").toString(), "a'b\\");
}

TEST(RunPageScript, FailsCleanly)
{
    GameView g;
    ASSERT_TRUE(g.open());
    struct Case {
        const char *what;
        FrameRef frame;
        QString code;
        QString inMessage;
    };
    // The first three fail inside the page, and the message carries the engine's own words. The
    // other four concern a missing, renamed or malformed target and give the program's Russian
    // text instead. "menu" exists but defines no goTo.
    const Case cases[] = {
        {"no function", FrameRef{&g.view, "frames[0]", "menu", {}}, "goTo(1)", "goTo"},
        {"throws", g.game(), "throw new Error('boom')", "boom"},
        {"syntax error", g.game(), "goTo(", "SyntaxError"},
        {"no browser", FrameRef{}, "goTo(1)", "больше нет"},
        {"gone", FrameRef{&g.view, "frames[7]", "", {}}, "goTo(1)", "больше нет"},
        {"renamed", FrameRef{&g.view, "frames[1].frames[0]", "other", {}}, "goTo(1)", "больше нет"},
        {"malformed path", FrameRef{&g.view, "frames[x]", "", {}}, "goTo(1)", "недоступен"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = RunNow(c.frame, c.code);
        // Stops here if there is no error, since the next line dereferences it.
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->contains(c.inMessage)) << error->toStdString();
    }
    // The game frame recorded no call, so no failing case ran partly or reached it by the wrong
    // name or path.
    EXPECT_EQ(EvalTop(g.view, "frames[1].frames[0].moves.length").toInt(), 0);
}

TEST(BrowserView, OpensPopUpsInTheViewTheHandlerGives)
{
    TestServer server;
    server.serve("/index.html",
                 "<!DOCTYPE html><html><body>"
                 "<a id=\"blank\" href=\"popup.html?link\" target=\"_blank\">pop</a></body></html>");
    server.serve("/popup.html", "<!DOCTYPE html><html><head><title>Pop-up</title></head><body>hi"
                                "<iframe name=\"inner\" src=\"inner.html\"></iframe></body></html>");
    server.serve("/inner.html", "<!DOCTYPE html><html><body>inner</body></html>");
    BrowserView view;
    // Held by pointer, so a view's address stays valid when the vector grows; the handler gives
    // out that raw address and the test keeps ownership.
    std::vector<std::unique_ptr<BrowserView>> tabs;
    FrameLog log; // of the pop-ups
    // The log is attached before the view is handed over, so the pop-up's first frame report is
    // not missed.
    view.setNewWindowHandler([&] {
        tabs.push_back(std::make_unique<BrowserView>());
        log.watch(*tabs.back());
        return tabs.back().get();
    });
    ASSERT_TRUE(LoadAndWait(view, server.url("/index.html")));

    EvalTop(view, "window.open('popup.html?open', 'x', 'width=200,height=100'); 0");
    // The query tells the two ways of opening apart: "open" comes from window.open, "link" from
    // the anchor. The size is tested first, so tabs[0] is not touched while the vector is empty.
    ASSERT_TRUE(WaitUntil([&] { return tabs.size() == 1 && tabs[0]->url().query() == "open"; }));
    ASSERT_TRUE(WaitUntil([&] { return tabs[0]->title() == "Pop-up"; }));
    // A pop-up's frames are reported by the pop-up's own view.
    ASSERT_TRUE(WaitUntil([&] { return log.count("inner") == 1; }));
    EXPECT_EQ(log.last("inner")->browser, tabs[0].get());
    EXPECT_EQ(log.last("inner")->path, "frames[0]");

    // The second way: a click on a link with target="_blank", which must ask the handler for
    // another view.
    EvalTop(view, "document.getElementById('blank').click(); 0");
    ASSERT_TRUE(WaitUntil([&] { return tabs.size() == 2 && tabs[1]->url().query() == "link"; }));
    // Neither pop-up replaced the page that opened it.
    EXPECT_EQ(view.url(), server.url("/index.html"));
}

TEST(BrowserView, RefusesPopUpsWithoutAHandlerOrView)
{
    TestServer server;
    server.serve("/index.html", "<!DOCTYPE html><html><body></body></html>");
    server.serve("/popup.html", "<!DOCTYPE html><html><body>pop</body></html>");
    BrowserView view;
    ASSERT_TRUE(LoadAndWait(view, server.url("/index.html")));
    // No handler is set yet, so this pop-up has nowhere to go.
    EvalTop(view, "window.open('popup.html?none'); 0");
    int asked = 0;
    view.setNewWindowHandler([&]() -> BrowserView * {
        ++asked;
        return nullptr;
    });
    EvalTop(view, "window.open('popup.html?refused'); 0");
    // The count is 1 and not 2: the first pop-up came before the handler was set and is not
    // offered to it later.
    ASSERT_TRUE(WaitUntil([&] { return asked == 1; }));
    // A page that is loaded next still works, and the refused pop-ups were
    // never fetched nor shown here.
    ASSERT_TRUE(LoadAndWait(view, server.url("/popup.html")));
    EXPECT_EQ(view.url(), server.url("/popup.html"));
    // The server logs the query too, so a fetch of either pop-up would show under exactly this
    // text, distinct from the plain "/popup.html" loaded above.
    EXPECT_FALSE(server.requests().contains("GET /popup.html?none"));
    EXPECT_FALSE(server.requests().contains("GET /popup.html?refused"));
}

TEST(BrowserView, ReadyStateFollowsTheLoad)
{
    TestServer server;
    server.serve("/index.html", "<!DOCTYPE html><html><body><img src=\"slow.gif\"></body></html>");
    server.serve("/slow.gif", "GIF89a", "image/gif");
    // The picture stays unanswered, which keeps the page in state 3 until the test lets it go.
    server.hold("/slow.gif");
    BrowserView view;
    QSignalSpy progress(&view, &BrowserView::progressChanged);
    EXPECT_EQ(view.readyState(), 4); // nothing loaded yet
    bool finished = false;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
    view.navigate(server.url("/index.html"));
    // Checked with no event loop in between: the state must drop to 1 within navigate() itself, so
    // that a caller who waits for 4 right afterwards does not see the old page's value.
    EXPECT_EQ(view.readyState(), 1);
    // The document is parsed, its picture still loading.
    ASSERT_TRUE(WaitUntil([&] { return view.readyState() == 3; }));
    // State 3 comes before the engine's own finish signal.
    EXPECT_FALSE(finished);
    server.release("/slow.gif");
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
    EXPECT_EQ(view.readyState(), 4);
    ASSERT_FALSE(progress.isEmpty());
    // The last report has both numbers at 100, that is, a full bar.
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
    EXPECT_EQ(progress.last().at(1).toInt(), 100);
    // The picture was released above, so the reload runs to the end without another hold.
    view.refresh();
    EXPECT_EQ(view.readyState(), 1);
    ASSERT_TRUE(WaitUntil([&] { return view.readyState() == 4; }));
    // A page given as bytes goes through the same states as one fetched by address.
    view.loadHtml1251("<p>x</p>", server.url("/"));
    EXPECT_EQ(view.readyState(), 1);
    ASSERT_TRUE(WaitUntil([&] { return view.readyState() == 4; }));
}

TEST(BrowserView, ShowsWindows1251BytesAndPostsItsForm)
{
    TestServer server;
    server.serve("/login.php", "<!DOCTYPE html><html><body>welcome</body></html>");
    // The page names no character set, so the title and text come out right only if the view
    // itself treats the bytes as Windows-1251.
    const std::string page =
        Cp1251("<html><head><title>Вход</title></head><body>"
               "<form method=\"post\" action=\"login.php\">"
               "<input name=\"login\" value=\"Страж\"><input name=\"password\" value=\"p&q\">"
               "</form><p>Лига Героев</p></body></html>");
    BrowserView view;
    // The base address makes the relative action "login.php" point at this server.
    ASSERT_TRUE(LoadHtmlAndWait(view, QByteArray::fromStdString(page), server.url("/")));
    EXPECT_EQ(view.title(), QString::fromUtf8("Вход"));
    const auto markup = ReadNow(FrameRef{&view, "", "", {}});
    ASSERT_TRUE(markup);
    EXPECT_NE(markup->find(Cp1251("<P>Лига Героев</P>")), std::string::npos);
    EvalTop(view, "document.forms[0].submit(); 0");
    // The address shows that the form's answer has replaced the page; the next wait lets that load
    // end.
    ASSERT_TRUE(WaitUntil([&] { return view.url() == server.url("/login.php"); }));
    ASSERT_TRUE(WaitUntil([&] { return view.readyState() == 4; }));
    ASSERT_FALSE(server.requests().isEmpty());
    // Form data is sent in the page's code page: "Страж" in Windows-1251, percent-encoded.
    EXPECT_EQ(server.requests().last(), "POST /login.php login=%D1%F2%F0%E0%E6&password=p%26q");
}

// The browser as the rest of the program sees it: the same calls in plain
// strings, values as text.
TEST(BrowserView, TheBrowserInterfaceInPlainStrings)
{
    GameView g;
    // Calls go through the base class, so the test depends on the interface and not on the view's
    // Qt types.
    Browser &browser = g.view;
    std::vector<std::pair<std::string, std::string>> frames;
    browser.SetFrameHandler(
        [&](const std::string &name, const std::string &path) { frames.emplace_back(name, path); });
    ASSERT_TRUE(g.open());
    const std::pair<std::string, std::string> game{"no_combat", "frames[1].frames[0]"};
    EXPECT_NE(std::find(frames.begin(), frames.end(), game), frames.end());

    // Two levels: the outer optional tells whether the callback has run, the inner one holds its
    // answer. A failed read is therefore not mistaken for one still pending.
    std::optional<std::optional<std::string>> markup;
    browser.ReadFrame(game.second, game.first, [&](std::optional<std::string> m) { markup = m; });
    ASSERT_TRUE(WaitUntil([&] { return markup.has_value(); }));
    ASSERT_TRUE(markup->has_value());
    EXPECT_NE((*markup)->find("<B>L-2 (13,5)</B>"), std::string::npos);

    const struct {
        const char *path;
        const char *name;
        bool fails;
    } scripts[] = {{"frames[1].frames[0]", "no_combat", false}, {"frames[7]", "", true}};
    for (const auto &c : scripts) {
        std::optional<std::optional<std::string>> error;
        browser.RunFrameScript(c.path, c.name, "goTo(4)", [&](std::optional<std::string> e) { error = e; });
        // Stops the test on a timeout.
        ASSERT_TRUE(WaitUntil([&] { return error.has_value(); }));
        EXPECT_EQ(error->has_value(), c.fails) << c.path;
    }
    // Only the first script ran; the one for frames[7] left no trace in the game frame.
    EXPECT_EQ(EvalTop(g.view, "frames[1].frames[0].moves.join(',')").toString(), "4");

    const struct {
        const char *code;
        // Numbers arrive as plain decimal text, "2" for 1 + 1. undefined and null both give
        // nullopt, so a caller cannot tell them apart.
        std::optional<std::string> value;
    } values[] = {{"1 + 1", "2"},
                  {"-1", "-1"},
                  {"'Войти'", "Войти"},
                  {"undefined", std::nullopt},
                  {"null", std::nullopt}};
    for (const auto &c : values) {
        std::optional<std::optional<std::string>> value;
        browser.RunTopScript(c.code, [&](std::optional<std::string> v) { value = v; });
        ASSERT_TRUE(WaitUntil([&] { return value.has_value(); }));
        EXPECT_EQ(*value, c.value) << c.code;
    }

    // A page from Windows-1251 bytes, loaded once.
    int loads = 0;
    bool loaded = false;
    // The second argument is the base address, against which the page's relative link is resolved.
    browser.LoadPage(Cp1251("<html><body><p>Вход</p><a href=\"menu.html\">menu</a></body></html>"),
                     g.server.url("/").toString().toStdString(), [&](bool ok) {
                         loaded = ok;
                         ++loads;
                     });
    ASSERT_TRUE(WaitUntil([&] { return loads > 0; }));
    EXPECT_TRUE(loaded);
    std::optional<std::optional<std::string>> text;
    browser.RunTopScript("document.body.firstChild.textContent + ' ' + document.links[0].href",
                         [&](std::optional<std::string> v) { text = v; });
    ASSERT_TRUE(WaitUntil([&] { return text.has_value(); }));
    // Checks two things at once: the word shows that the bytes were decoded as Windows-1251, and
    // the absolute link shows that the base address was applied.
    EXPECT_EQ(*text, "Вход " + g.server.url("/menu.html").toString().toStdString());
    // Another load in the same view must not call the LoadPage callback again, so the count stays
    // at 1.
    g.view.navigate(g.server.url("/plain.html"));
    WaitUntil([&] { return g.view.readyState() == 4; });
    EXPECT_EQ(loads, 1);
}

// The browser sends the address's query exactly as built: one value, its
// Windows-1251 bytes percent-encoded.
TEST(PlayerPageUrl, ReachesTheServerAsBuilt)
{
    // A bare server instead of TestServer, because the whole request line is compared, including
    // the protocol version that TestServer does not record.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray requestLine;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            QByteArray head = socket->readAll();
            // Only the first request is kept, so any later one cannot overwrite it.
            if (requestLine.isEmpty())
                requestLine = head.left(head.indexOf("\r\n"));
            // No length is given: in HTTP/1.0 the closing of the connection ends the body.
            socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>player</title>");
            socket->disconnectFromHost();
        });
    });
    BrowserView browser;
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    browser.navigate(PlayerPageUrl(address, QStringLiteral("Тёмный рыцарь & Co+1")));
    QElapsedTimer clock;
    clock.start();
    // Ends once the request line is in; the page itself need not finish loading.
    while (requestLine.isEmpty() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Each letter is one byte, so "Т" is %D2 and "ё" is %B8. The space is sent as %20, the
    // ampersand as %26 and the plus as %2B, so none of them can be taken for a separator or an
    // encoded space.
    EXPECT_EQ(requestLine,
              "GET /cgi/pl_info.php?login=%D2%B8%EC%ED%FB%E9%20%F0%FB%F6%E0%F0%FC%20%26%20Co%2B1 HTTP/1.1");
}

// The page's console on standard error: one line per text at most every
// second, the occurrences in between counted, lines cut to 300 characters.
TEST(ConsoleLog, OneLineASecondPerTextWithItsOrigin)
{
    const QString origin = "http://127.0.0.1:8790";
    const QString prefix = "tropinets: console of " + origin + ": ";
    ConsoleLog log;
    EXPECT_EQ(log.Add(0, origin, "a"), QStringList{prefix + "a"});
    EXPECT_EQ(log.Add(10, origin, "b"), QStringList{prefix + "b"}) << "another text has its own second";
    EXPECT_TRUE(log.Add(20, origin, "a").isEmpty());
    EXPECT_TRUE(log.Add(900, origin, "a").isEmpty());
    EXPECT_EQ(log.NextFlushAt(), 1000);
    EXPECT_TRUE(log.Flush(999).isEmpty());
    EXPECT_EQ(log.Flush(1000), QStringList{prefix + "a (2 times)"}) << "each occurrence is told";
    EXPECT_FALSE(log.NextFlushAt());
    EXPECT_TRUE(log.Add(1500, origin, "a").isEmpty());
    EXPECT_EQ(log.Add(2100, origin, "a"), QStringList{prefix + "a (2 times)"});
    EXPECT_EQ(log.Add(5000, origin, "two\nlines"), QStringList{prefix + "two lines"});

    const QStringList cut = log.Add(6000, origin, QString(400, QLatin1Char('x')));
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0].size(), ConsoleLog::LineLimit);
    EXPECT_TRUE(cut[0].startsWith(prefix + "xxx"));
    EXPECT_TRUE(cut[0].endsWith(QChar(0x2026)));

    // A page that logs a new text every time is not remembered for ever.
    for (int i = 0; i < 1000; ++i)
        log.Add(10000 + i * 1000, origin, QString::number(i));
    EXPECT_EQ(log.Add(2000000, origin, "a"), QStringList{prefix + "a"});
}

// The engine's own warning reaches the log: a frame that changes its
// history 250 times at once is throttled, and says so. Each history change
// is reported as one.
TEST(BrowserView, TheEnginesThrottlingLineIsLoggedAndHistoryChangesReported)
{
    GameView g;
    QStringList lines;
    g.view.setConsoleSink([&](const QString &line) { lines << line; });
    QStringList messages;
    QObject::connect(&g.view, &BrowserView::consoleMessage, [&](const QString &m) { messages << m; });
    QSignalSpy history(&g.view, &BrowserView::frameHistoryChanged);
    ASSERT_TRUE(g.open());
    EvalTop(g.view, "var w = frames[1].frames[0]; w.eval(\"console.log('from the page')\");"
                    "w.location.hash = 'once'; 0");
    ASSERT_TRUE(WaitUntil([&] { return history.count() > 0; }));
    EXPECT_EQ(history.at(0).at(1).toString(), "no_combat");
    EXPECT_EQ(history.at(0).at(2).toString(), "frames[1].frames[0]");
    const QString origin = g.server.url("/").toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
    ASSERT_TRUE(WaitUntil([&] {
        return lines.contains("tropinets: console of " + origin + ": from the page");
    })) << lines.join("\n").toStdString();

    EvalTop(g.view, "for (var i = 0; i < 250; ++i) frames[1].frames[0].location.hash = 'h' + i; 0");
    ASSERT_TRUE(WaitUntil([&] {
        return std::any_of(messages.begin(), messages.end(),
                           [](const QString &m) { return m.startsWith("Throttling navigation"); });
    })) << messages.join("\n").toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
        return l.contains(": Throttling navigation");
    })) << lines.join("\n").toStdString();
    for (const QString &m : messages)
        EXPECT_FALSE(m.startsWith(BrowserView::reportToken())) << "a frame report logged";
}

} // namespace
