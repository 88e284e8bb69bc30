// The automatic login in the real engine against a local HTTP server that
// records what the browser posts to "/login.php": the page's script presses
// the right button and the engine posts the bytes as stored.
#include "account/autologin.h"

#include "browser_support.h"
#include "model/cp1251.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace
{

// Answers every request with a small page and records the posts.
class RecordingServer
{
public:
    // One recorded POST, with the three fields in the order of the braced initializer in
    // answerIfComplete. The body stays percent-encoded, so a test can check either the raw bytes
    // or the values FormFields decodes from them.
    struct Post {
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    };

    // Listening starts in the constructor, so address() is usable as soon as the object exists.
    // Requests are handled by signals on the test's own thread, which means a test sees new posts
    // only after the event loop has run, as it does inside WaitUntil.
    RecordingServer()
    {
        // No port is given, so the system picks a free one and several servers can exist side by
        // side.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal may stand for several queued connections, so the queue is
            // drained until it returns null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // TCP may deliver a request in pieces, so the bytes of a connection are gathered
                // here. The lambda shares ownership of the buffer, which keeps it alive between
                // readyRead signals and frees it together with the socket's connection.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    answerIfComplete(socket, *buffer);
                });
                // The sockets are children of the server and would otherwise pile up until it is
                // destroyed. deleteLater is needed because the socket is still emitting its own
                // signal at this point.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // The reference is to the live list. A later post may reallocate it, so a reference to an
    // element holds only until the event loop runs again.
    const std::vector<Post> &posts() const { return m_posts; }
    // Requests other than the browser's own icon request.
    int requests() const { return m_requests; }

private:
    // Called with everything received so far after each arrival of data. It returns without a
    // trace while the head or the body is incomplete, and the next readyRead tries again with the
    // longer buffer.
    void answerIfComplete(QTcpSocket *socket, const QByteArray &data)
    {
        // The blank line ends the head. Its four bytes are counted in the later offsets: with
        // headEnd 100 and a Content-Length of 31, the request is complete at 135 bytes.
        qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return at the end of a line, which the
        // trimmed() calls remove.
        const QList<QByteArray> lines = data.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // Stays 0 when there is no Content-Length, so a GET is complete as soon as its head is.
        qsizetype length = 0;
        QByteArray type;
        for (const QByteArray &line : lines) {
            qsizetype colon = line.indexOf(':');
            // Header names are case-insensitive in HTTP, hence the lower-casing before the
            // comparison.
            QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "content-length")
                length = line.mid(colon + 1).trimmed().toLongLong();
            else if (name == "content-type")
                type = line.mid(colon + 1).trimmed();
        }
        if (data.size() < headEnd + 4 + length)
            return;
        // The engine may ask the page's host for its icon on its own; that is not the page's doing.
        if (requestLine.value(1) != "/favicon.ico")
            ++m_requests;
        // The post is stored before the answer is written. Once the browser shows the answer's
        // title, the post is therefore already in the list.
        if (requestLine.value(0) == "POST")
            m_posts.push_back({requestLine.value(1), type, data.mid(headEnd + 4, length)});
        // There is no Content-Length in the answer, so closing the connection is what marks the
        // end of the body. Tests wait for the title "game" to know that the browser has arrived
        // here.
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
                      "<html><head><title>game</title></head><body>game</body></html>");
        // Pending bytes are still written before the socket closes, so the page is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::vector<Post> m_posts;
    int m_requests = 0;
};

// The form fields of an application/x-www-form-urlencoded body, decoded from
// Windows-1251 into UTF-8.
std::map<std::string, std::string> FormFields(const QByteArray &body)
{
    std::map<std::string, std::string> fields;
    // The pairs are split before anything is decoded. A "&" or "=" inside a value arrives as %26
    // or %3D and so cannot be taken for a separator.
    for (const QByteArray &pair : body.split('&')) {
        qsizetype eq = pair.indexOf('=');
        QByteArray name = pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Plus signs must become spaces before percent-decoding. A typed "+" arrives as %2B and
        // turns into a plus only afterwards; in the reverse order it would end up as a space.
        value.replace('+', ' ');
        QByteArray bytes = QByteArray::fromPercentEncoding(value);
        fields[name.toStdString()] = Cp1251ToUtf8(std::string_view(bytes.constData(), size_t(bytes.size())));
    }
    return fields;
}

// Google Test builds a new fixture for each test, so the post list and the request count start
// empty. The browser is declared after the server and is therefore destroyed first, while the
// server still exists.
class AutoLoginTest : public testing::Test
{
protected:
    // Runs AutoLogin and waits for its outcome.
    AutoLoginResult run(const UserSettings &settings)
    {
        // The callback writes to these locals by reference, so the outcome has to arrive before
        // this method returns.
        std::optional<AutoLoginResult> result;
        int calls = 0;
        AutoLogin(browser, settings, server.address(), [&](AutoLoginResult r) {
            result = r;
            ++calls;
        });
        EXPECT_TRUE(WaitUntil([&] { return result.has_value(); })) << "AutoLogin never finished";
        // Catches an outcome reported twice by the time the wait ends, which the optional alone
        // would hide.
        EXPECT_EQ(calls, 1);
        // The fallback after a timeout is a result that none of the tests expects, so the caller's
        // comparison fails too.
        return result.value_or(AutoLoginResult::LoadFailed);
    }

    // A field of the page now in the browser.
    QString fieldValue(const QString &name)
    {
        // The script's answer comes through a callback, so the method waits for it. The name is
        // pasted into a quoted JavaScript string and must not contain an apostrophe. An empty
        // result may also mean that no answer came.
        std::optional<QString> value;
        browser.runTopScript(
            QStringLiteral("document.forms[0] ? document.forms[0].elements['%1'].value : null").arg(name),
            [&](const QVariant &v) { value = v.toString(); });
        WaitUntil([&] { return value.has_value(); });
        return value.value_or(QString());
    }

    RecordingServer server;
    BrowserView browser;
};

// These values hold characters that are special in HTML (quotes, angle brackets, ampersand) and,
// in the password, in form encoding as well (plus, percent, equals). A missing escape on the way
// through the page would change them.
const char *const OddLogin = "Вася \"Пупкин\" <b> & Co";
const char *const OddPassword = "п ар\"о<ль&> ё+%=";

TEST_F(AutoLoginTest, PostsLoginAndPasswordExactlyAsStored)
{
    UserSettings settings;
    settings.Login = OddLogin;
    settings.Password = OddPassword;
    settings.AutoLoginOn = true;
    EXPECT_EQ(run(settings), AutoLoginResult::Submitted);
    // Submitted is reported when the form is sent, which may be before the server has the request,
    // so the post needs its own wait.
    ASSERT_TRUE(WaitUntil([&] { return !server.posts().empty(); })) << "nothing was posted";
    // Lets the answer page arrive before the posts are counted, so that a second submission has
    // time to show up. The result is not checked.
    WaitUntil([&] { return browser.title() == "game"; });

    ASSERT_EQ(server.posts().size(), 1u);
    const RecordingServer::Post &post = server.posts().front();
    EXPECT_EQ(post.path, "/login.php");
    EXPECT_EQ(post.contentType, "application/x-www-form-urlencoded");
    std::map<std::string, std::string> fields = FormFields(post.body);
    // Exactly two fields means that the submit button adds none of its own.
    EXPECT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields["login"], OddLogin);
    // Comparing inside EXPECT_TRUE keeps the password out of the failure message, which EXPECT_EQ
    // would print.
    EXPECT_TRUE(fields["password"] == OddPassword) << "the posted password differs";
    // Windows-1251 form encoding: the letters are single bytes.
    EXPECT_TRUE(post.body.contains("login=%C2%E0%F1%FF+"))
        << post.body.left(post.body.indexOf('&')).constData();
}

TEST_F(AutoLoginTest, AutoLoginOffFillsThePageAndSubmitsNothing)
{
    UserSettings settings;
    settings.Login = OddLogin;
    settings.Password = OddPassword;
    settings.AutoLoginOn = false;
    EXPECT_EQ(run(settings), AutoLoginResult::Waiting);
    EXPECT_EQ(fieldValue("login"), OddLogin);
    EXPECT_TRUE(fieldValue("password") == OddPassword) << "the page's password differs";
    // The page must be filled but not sent. The click that follows shows that the same filled form
    // still works by hand.
    EXPECT_TRUE(server.posts().empty());

    // The user's own "Войти" logs in.
    browser.runTopScript(QStringLiteral("document.querySelector('input[type=submit]').click()"));
    ASSERT_TRUE(WaitUntil([&] { return !server.posts().empty(); }));
    EXPECT_TRUE(FormFields(server.posts().front().body)["password"] == OddPassword);
}

TEST_F(AutoLoginTest, EmptyPasswordSubmitsNothing)
{
    UserSettings settings;
    settings.Login = "hero";
    settings.AutoLoginOn = true;
    EXPECT_EQ(run(settings), AutoLoginResult::Waiting);
    EXPECT_EQ(fieldValue("login"), "hero");
    EXPECT_EQ(fieldValue("password"), "");
    EXPECT_TRUE(server.posts().empty());
    // Zero requests of any kind, not just no posts, shows that the login page itself is not
    // fetched from the server.
    EXPECT_EQ(server.requests(), 0);
}

// The login equals the caption of the submit button, so a search for an input by its value alone
// could find the text field first.
TEST_F(AutoLoginTest, LoginCalledSubmitIsNotTakenForTheButton)
{
    UserSettings settings;
    settings.Login = "Войти";
    settings.Password = "pw";
    settings.AutoLoginOn = true;
    EXPECT_EQ(run(settings), AutoLoginResult::Submitted);
    ASSERT_TRUE(WaitUntil([&] { return !server.posts().empty(); }));
    EXPECT_EQ(FormFields(server.posts().front().body)["login"], "Войти");
}

// With the server's address unknown the page shows the login, but neither the
// automatic login nor the user's "Войти" reaches any server.
TEST_F(AutoLoginTest, WithoutLoginThePageShowsTheDataAndPostsNothing)
{
    UserSettings settings;
    settings.Login = "hero";
    settings.Password = "pw";
    settings.AutoLoginOn = true;
    std::optional<AutoLoginResult> result;
    // The final false is what marks the login as unavailable. Everything else would lead to a
    // submission, so Waiting can come only from this argument.
    AutoLogin(
        browser, settings, server.address(), [&](AutoLoginResult r) { result = r; }, false);
    ASSERT_TRUE(WaitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, AutoLoginResult::Waiting);
    EXPECT_EQ(fieldValue("login"), "hero");

    // The script's value is its last expression, so one call both clicks the button and reports
    // whether it is disabled.
    std::optional<bool> disabled;
    browser.runTopScript(QStringLiteral("var b = document.querySelector('input[type=submit]');"
                                        "b.click(); b.disabled"),
                         [&](const QVariant &v) { disabled = v.toBool(); });
    ASSERT_TRUE(WaitUntil([&] { return disabled.has_value(); }));
    EXPECT_TRUE(*disabled);
    // A post would have arrived well within this.
    WaitUntil([&] { return server.requests() > 0; }, 1000);
    // The wait before this ends early if a request arrives. Counting requests instead of posts
    // also catches a form sent by GET.
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(AutoLoginTest, UnreachableServerIsHarmless)
{
    UserSettings settings;
    settings.Login = "hero";
    settings.Password = "pw";
    settings.AutoLoginOn = true;
    std::optional<AutoLoginResult> result;
    // Port 1 on the loopback: nothing listens there.
    AutoLogin(browser, settings, QStringLiteral("http://127.0.0.1:1"),
              [&](AutoLoginResult r) { result = r; });
    ASSERT_TRUE(WaitUntil([&] { return result.has_value(); }));
    // Submitted says that the form was sent, not that a server answered it.
    EXPECT_EQ(*result, AutoLoginResult::Submitted);
    // The failed post ends in the browser's error page; nothing else happens.
    WaitUntil([&] { return browser.readyState() == 4; });
}

// "ОК" of the login panel: the program's own page still showing is built
// again with the new data and submitted; any other page is left alone.
TEST_F(AutoLoginTest, LoginAgainSubmitsTheNewDataOnlyOnTheOwnPage)
{
    struct Case {
        const char *name;
        bool autoLoginOn;   // the first page's switch
        bool navigatedAway; // the user went to another page meanwhile
        const char *newPassword;
        // What LoginAgain reports, not the outcome of the first AutoLogin.
        AutoLoginResult result;
        bool posted;
    };
    const Case cases[] = {
        {"the waiting page logs in", false, false, "новый пароль", AutoLoginResult::Submitted, true},
        {"also with automatic login off", false, false, "pw2", AutoLoginResult::Submitted, true},
        {"without a password it waits", false, false, "", AutoLoginResult::Waiting, false},
        {"another page stays", false, true, "pw2", AutoLoginResult::OtherPage, false},
        {"the game after a login stays", true, false, "pw2", AutoLoginResult::OtherPage, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A server and a browser per case, in place of the fixture's, so that neither posts nor
        // the page shown carry over from the case before.
        RecordingServer game;
        BrowserView view;
        UserSettings settings;
        settings.Login = "hero";
        // With the switch off the password is left empty too, so the first page stays waiting.
        // With it on, "pw" logs in and leads to the game page.
        settings.Password = c.autoLoginOn ? "pw" : "";
        settings.AutoLoginOn = c.autoLoginOn;
        std::optional<AutoLoginResult> first;
        AutoLogin(view, settings, game.address(), [&](AutoLoginResult r) { first = r; });
        ASSERT_TRUE(WaitUntil([&] { return first.has_value(); }));
        if (c.autoLoginOn) {
            // Without this wait LoginAgain could still find the program's own page and submit,
            // where the case expects OtherPage.
            ASSERT_TRUE(WaitUntil([&] { return view.title() == "game"; }));
        }
        if (c.navigatedAway) {
            // This foreign page has a form with a "Войти" button of its own, so finding such a
            // button is not enough to recognise the program's page.
            view.setHtml("<html><head><title>news</title></head><body><form><input value='Войти' "
                         "type=submit></form></body></html>");
            ASSERT_TRUE(WaitUntil([&] { return view.title() == "news"; }));
        }
        // This is 1 in the case that has already logged in and 0 in the others, so the checks
        // below look for growth and not for an absolute count.
        const std::size_t postsBefore = game.posts().size();

        settings.Login = OddLogin;
        settings.Password = c.newPassword;
        std::optional<AutoLoginResult> again;
        LoginAgain(view, settings, game.address(), [&](AutoLoginResult r) { again = r; });
        ASSERT_TRUE(WaitUntil([&] { return again.has_value(); }));
        EXPECT_EQ(*again, c.result);
        if (c.posted) {
            ASSERT_TRUE(WaitUntil([&] { return game.posts().size() > postsBefore; }));
            // The newest post is the one LoginAgain caused. It must carry the new login, not the
            // "hero" the first page was built with.
            std::map<std::string, std::string> fields = FormFields(game.posts().back().body);
            EXPECT_EQ(fields["login"], OddLogin);
            EXPECT_TRUE(fields["password"] == c.newPassword) << "the posted password differs";
        } else {
            // Absence can only be shown by waiting. The loop gives a stray post half a second to
            // arrive and stops early if one does.
            WaitUntil([&] { return game.posts().size() > postsBefore; }, 500);
            EXPECT_EQ(game.posts().size(), postsBefore);
        }
    }
}

} // namespace
