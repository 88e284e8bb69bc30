// The markup as the scanner reads it (upper-case tag names, unquoted simple
// attribute values, CR LF before block tags) serialised from the DOM of pages
// written in ordinary modern HTML, and the markup tool that prints it.

#include "browser_support.h"

#include "model/mapdocument.h"
#include "model/mapmodel.h"
#include "scan/scanner.h"
#include "storage/mapfolder.h"

#include <QProcess>

#include <filesystem>

#include <gtest/gtest.h>

namespace
{

// One row is one body and its exact serialisation. The text is UTF-8 here and is converted to
// Windows-1251 when the row is used.
struct DialectCase {
    const char *what;
    const char *body;     // inside <body>, UTF-8
    const char *expected; // what follows "<BODY>", UTF-8
};

// A value goes bare only if it is not empty and all its characters are in the allowed set:
// border=0 stays bare, while "100%", "1.5" and "x y" are quoted. Some attributes, such as name,
// href, src and event handlers, are quoted whatever they hold: name="hru" next to id=hru. Elements
// the HTML parser adds itself, such as TBODY, appear in the expected text. Characters outside
// Windows-1251 become question marks, so they are written as numeric references in the input.
const DialectCase DialectCases[] = {
    {"the scanner's blocks", "<div id=\"hru\" name=\"hru\">измотанность: 3%</div>",
     "\r\n<DIV id=hru name=\"hru\">измотанность: 3%</DIV>"},
    {"upper-case tags, lower-case attributes", "<SPAN ID=\"Q\" TITLE=\"t\">x</SPAN>",
     "<SPAN id=Q title=t>x</SPAN>"},
    {"expando attributes after the standard ones",
     "<img data-x=\"1\" foo=\"bar\" src=\"a.gif\" border=\"0\">",
     "<IMG src=\"a.gif\" border=0 data-x=\"1\" foo=\"bar\">"},
    {"bare values: letters, digits and - _ : # / , *",
     "<span class=\"a-b_c:d#e/f,g*h9\" title=\"x y\" lang=\"\" dir=\"ltr\">s</span>",
     "<SPAN class=a-b_c:d#e/f,g*h9 title=\"x y\" lang=\"\" dir=ltr>s</SPAN>"},
    {"percent and dot are quoted", "<table width=\"100%\" height=\"1.5\"></table>",
     "\r\n<TABLE width=\"100%\" height=\"1.5\"></TABLE>"},
    {"URL attributes always quoted", "<a href=\"go\">g</a><form action=\"x\"></form>",
     "<A href=\"go\">g</A>\r\n<FORM action=\"x\"></FORM>"},
    {"legacy background quoted and standard",
     "<table background=\"bg\" bordercolor=\"red\"><tr><td background=\"c\">1</td></tr></table>",
     "\r\n<TABLE background=\"bg\" bordercolor=red>\r\n<TBODY>\r\n<TR>\r\n<TD "
     "background=\"c\">1</TD></TR></TBODY></TABLE>"},
    {"event handlers always quoted", "<b onclick=\"go\" onmouseover=\"x\">b</b>",
     "<B onclick=\"go\" onmouseover=\"x\">b</B>"},
    {"quotes and ampersands inside values", "<span title='a\"b&amp;c'>q</span>",
     "<SPAN title=\"a&quot;b&amp;c\">q</SPAN>"},
    {"void elements", "a<br>b<hr><input type=\"text\" name=\"n\"><wbr>",
     "a<BR>\r\nb\r\n<HR><INPUT type=text name=n><WBR></WBR>"},
    {"text escapes", "1 &amp; 2 &lt; 3 &gt; 0&nbsp;4 \"q\" 'a'", "1 &amp; 2 &lt; 3 &gt; 0&nbsp;4 \"q\" 'a'"},
    {"comments kept", "<!-- note --><i>x</i>", "<!-- note --><I>x</I>"},
    {"whitespace between elements dropped", "<b>x</b>  \n\t <i>y</i>\n", "<B>x</B><I>y</I>"},
    {"line breaks inside text kept", "<b>one\ntwo</b>", "<B>one\ntwo</B>"},
    {"CR LF before every block tag",
     "<ul><li>a</li></ul><ol><li>b</li></ol><dl><dt>t</dt><dd>d</dd></dl><center>c</center>"
     "<blockquote>q</blockquote><pre>p</pre><h1>1</h1><h6>6</h6><p>x</p>",
     "\r\n<UL>\r\n<LI>a</LI></UL>\r\n<OL>\r\n<LI>b</LI></OL>\r\n<DL>\r\n<DT>t</DT>\r\n<DD>d</DD></DL>"
     "\r\n<CENTER>c</CENTER>\r\n<BLOCKQUOTE>q</BLOCKQUOTE>\r\n<PRE>p</PRE>\r\n<H1>1</H1>\r\n<H6>6</"
     "H6>\r\n<P>x</P>"},
    {"scripts and styles kept as written", "<script>if (a < b && c > d) {}</script><style>p > b {}</style>",
     "<SCRIPT>if (a < b && c > d) {}</SCRIPT><STYLE>p > b {}</STYLE>"},
    {"custom elements", "<x-cell data-n=\"5\">c</x-cell>", "<X-CELL data-n=\"5\">c</X-CELL>"},
    {"characters Windows-1251 lacks", "<b>Ж € &#10003; &#x4E2D;</b>", "<B>Ж € ? ?</B>"},
    {"the monster's picture",
     "<img style=\"cursor: pointer\" onclick=\"javascript: oIm('5301')\" "
     "src=\"http://img.example/labirint/mob_17.gif\" border=\"0\">",
     "<IMG style=\"cursor: pointer\" onclick=\"javascript: oIm('5301')\" "
     "src=\"http://img.example/labirint/mob_17.gif\" border=0>"},
};

TEST(Markup, WritesUpperCaseTagsAndBareValues)
{
    BrowserView view;
    // All rows share one view, so each load must be finished before the markup is read, or the
    // previous row's page would be compared.
    for (const DialectCase &c : DialectCases) {
        SCOPED_TRACE(c.what);
        const std::string page =
            Cp1251("<!DOCTYPE html><html><head></head><body>") + Cp1251(c.body) + "</body></html>";
        ASSERT_TRUE(LoadHtmlAndWait(view, QByteArray::fromStdString(page), QUrl("http://127.0.0.1/")));
        // The page has no frames, so the path and the name are empty and the reference means the
        // top page.
        const auto markup = ReadNow(FrameRef{&view, "", "", {}});
        ASSERT_TRUE(markup);
        // The comparison covers the whole document and not just the body: the doctype and the html
        // tag are left out, and an empty head is still written.
        EXPECT_EQ(*markup, Cp1251("<HEAD></HEAD><BODY>") + Cp1251(c.expected) + "</BODY>");
    }
}

// The test pages of tests/data/browser on a server of the test's own.
void ServeDataPages(TestServer &server)
{
    // The path on the server equals the file name, so the relative links between the pages
    // resolve.
    for (const char *name : {"game.html", "menu.html", "labyrinth.html"})
        server.serve(QStringLiteral("/") + QLatin1String(name), TestData(QLatin1String(name)));
}

TEST(Markup, ALabyrinthPageGivesTheGoldenTextAndEveryMarker)
{
    TestServer server;
    ServeDataPages(server);
    BrowserView view;
    FrameLog log;
    log.watch(view);
    view.navigate(server.url("/game.html"));
    ASSERT_TRUE(WaitUntil([&] { return log.count("no_combat") > 0; }));
    const auto e = *log.last("no_combat");
    const auto markup = ReadNow(FrameRef{e.browser, e.path, e.name, {}});
    ASSERT_TRUE(markup);
    EXPECT_EQ(*markup, TestData("labyrinth.txt").toStdString());

    for (const char *marker :
         {"<DIV id=hru name=\"hru\">измотанность:", "<DIV id=title name=\"title\"><B>L", "<B>L-",
          "<DIV id=d1 name=\"d1\">", "<DIV id=d3 name=\"d3\">", "<DIV id=d5 name=\"d5\">",
          "<DIV id=d7 name=\"d7\">", "onclick=\"javascript: oIm(", "Вещи тут:", "go_n_s.gif", "go3_s.gif"}) {
        SCOPED_TRACE(marker);
        EXPECT_NE(markup->find(Cp1251(marker)), std::string::npos);
    }

    // The scanner reads the page as the game meant it.
    MapDocument document(std::make_unique<MapFolder>(std::filesystem::path(".")));
    const MapModel *model = &document.model();
    Scanner scanner;
    scanner.SetPage(*markup);
    const ScanResult result = scanner.ScanPage(document, false);
    EXPECT_FALSE(result.ended);
    EXPECT_EQ(result.coords, "13x5");
    EXPECT_EQ(scanner.memory().Exhaustion, 12);
    const TMapCell *cell = model->CellAt(13, 5, 2, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->North, sideOpen);
    EXPECT_EQ(cell->West, sideOpen);
    EXPECT_EQ(cell->South, sideWall);
    EXPECT_GT(cell->East, sideOpen); // a door
}

struct ToolRun {
    // Stays at -1 when the tool crashes, which matches none of the codes 0, 1 and 2 that the tests
    // expect.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool while the test's event loop keeps serving pages.
ToolRun RunTool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral(TROP_MARKUP_TOOL), args);
    // EXPECT is used here because ASSERT needs a function that returns void.
    EXPECT_TRUE(tool.waitForStarted());
    // Waiting with QProcess's own waitForFinished would block the event loop. The test server runs
    // in this process, so it could not answer and the tool would wait for its pages in vain.
    EXPECT_TRUE(WaitUntil([&] { return tool.state() == QProcess::NotRunning; }, 30000));
    ToolRun run;
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    // QProcess keeps the output in its buffers, so both streams can be read after the tool has
    // ended.
    run.out = tool.readAllStandardOutput();
    run.err = tool.readAllStandardError();
    return run;
}

TEST(MarkupTool, PrintsTheGameFrameAsTheScannerGetsIt)
{
    TestServer server;
    ServeDataPages(server);
    // Without a frame name the tool has to find the game frame inside the frameset by itself.
    const ToolRun run = RunTool({server.url("/game.html").toString()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, TestData("labyrinth.txt"));
}

TEST(MarkupTool, PrintsANamedFrame)
{
    TestServer server;
    ServeDataPages(server);
    // The second argument picks a frame by name. The output is still Windows-1251, although this
    // page declares UTF-8 in its META tag.
    const ToolRun run = RunTool({server.url("/game.html").toString(), "top_menu"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), Cp1251("<HEAD><META charset=\"utf-8\"></HEAD><BODY><A "
                                            "href=\"game.html\" target=_top>Лига Героев</A></BODY>"));
}

TEST(MarkupTool, FollowsAPageThatSendsAFormOnLoad)
{
    TestServer server;
    ServeDataPages(server);
    // The answer to the form is the frameset, served from the root like the other pages, so its
    // relative frame addresses still work.
    server.serve("/login.php", TestData("game.html"));
    server.serve("/start.html",
                 "<!DOCTYPE html><html><body onload=\"document.forms[0].submit()\">"
                 "<form method=\"post\" action=\"login.php\"><input name=\"login\" value=\"a\">"
                 "</form></body></html>");
    // The first page to finish loading is not the one wanted. The tool has to go on through the
    // form's navigation until the game frame is there.
    const ToolRun run = RunTool({server.url("/start.html").toString()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, TestData("labyrinth.txt"));
    // Shows that the form was really posted with its field and that the result was not reached by
    // a plain request.
    EXPECT_TRUE(server.requests().contains("POST /login.php login=a"));
}

TEST(MarkupTool, FailsWhenThePageDoesNotLoad)
{
    quint16 closedPort = 0;
    {
        TestServer gone; // a port nobody listens on once it is closed
        // The number is read while the server still holds the port. Leaving the scope closes it,
        // so a connection to it is then refused.
        closedPort = quint16(gone.url("/").port());
    }
    const ToolRun run = RunTool({QStringLiteral("http://127.0.0.1:%1/game.html").arg(closedPort)});
    EXPECT_EQ(run.exitCode, 1);
    // Standard output stays empty on failure, so the message on the error stream cannot be
    // mistaken for markup.
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("did not load")) << run.err.toStdString();
}

TEST(MarkupTool, ReadsAFileAndRejectsBadArguments)
{
    // A plain file path is accepted in place of an address, and the frames are then found next to
    // the file.
    const ToolRun file = RunTool({QStringLiteral(TROP_TEST_DATA "/game.html")});
    EXPECT_EQ(file.exitCode, 0) << file.err.toStdString();
    EXPECT_EQ(file.out, TestData("labyrinth.txt"));
    // Wrong usage exits with 2, distinct from the 1 of a page that fails to load. One or two
    // arguments are accepted, so none and three are the nearest wrong counts.
    EXPECT_EQ(RunTool({}).exitCode, 2);
    EXPECT_EQ(RunTool({"a", "b", "c"}).exitCode, 2);
}

} // namespace
