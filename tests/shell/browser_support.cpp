#include "browser_support.h"

#include "model/cp1251.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

// Qt WebEngine needs a QApplication for the whole run; it is made before the
// first test and destroyed after the last, so every view is gone by then.
class QtEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // A platform already chosen in the environment is kept; otherwise the tests run without a
        // display. The variable has to be set before the QApplication is built, because its
        // constructor picks the platform plugin.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Chromium refuses its sandbox as root.
        if (geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // Takes effect only if set before the application object exists.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        // QApplication keeps a reference to argc and uses argv for its whole life, so these
        // outlive SetUp as statics.
        static int argc = 1;
        static char name[] = "browser_tests";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication *m_app = nullptr;
};

// GoogleTest takes ownership of the environment and deletes it itself. The variable exists so that
// the registration runs during static initialisation, before the tests start.
const auto *registered = testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

// The condition is checked before the loop, every 2 ms inside it and once more at the end, so one
// that turns true just as the time runs out still counts. It may run many times and should be
// cheap and repeatable.
bool WaitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    // A real event loop, not QTest::qWaitFor: its sleeps between rounds
    // starve the engine's tasks on this thread and make every load slow.
    if (cond())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cond())
            loop.quit();
    });
    poll.start(2);
    // With the loop as context, a pending timeout is dropped when the function returns early and
    // cannot reach a destroyed loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return cond();
}

// A missing file fails the test without stopping it: the caller gets an empty array and goes on.
QByteArray TestData(const QString &name)
{
    QFile file(QStringLiteral(TROP_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing test file " << name.toStdString();
    return file.readAll();
}

std::string Cp1251(const char *utf8)
{
    return Utf8ToCp1251(utf8);
}

// ---------------------------------------------------------------- TestServer

TestServer::TestServer()
{
    // Port 0 lets the system pick a free port, so a test can run two servers side by side; url()
    // asks for the port chosen.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several connections, so the queue is drained.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // A request can arrive in pieces. The buffer is shared with the readyRead handler,
            // which keeps it between calls.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                const QByteArray header = buffer->left(headerEnd);
                qsizetype length = 0;
                // Splitting at the line feed leaves a carriage return on each line, which
                // trimmed() removes. The header name with its colon is 15 characters, so
                // "Content-Length: 20" yields 20.
                for (const QByteArray &line : header.split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                // The 4 is the blank line after the header: a 100-byte header with a 20-byte body
                // is complete at 124 bytes.
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                const QList<QByteArray> request = header.left(header.indexOf('\r')).split(' ');
                const QString method = QString::fromLatin1(request.value(0));
                const QString target = QString::fromLatin1(request.value(1));
                QString line = method + QLatin1Char(' ') + target;
                if (length > 0)
                    line += QLatin1Char(' ') + QString::fromLatin1(buffer->mid(headerEnd + 4, length));
                // Logged before the hold check and with its query, so requests() also shows
                // requests that still wait for an answer.
                m_requests.append(line);
                buffer->clear();
                // Replies and holds go by the path alone: "/popup.html?open" is answered from
                // "/popup.html".
                const QString path = target.left(
                    target.indexOf(QLatin1Char('?')) < 0 ? target.size() : target.indexOf(QLatin1Char('?')));
                if (m_held.count(path))
                    m_waiting.append({QPointer<QTcpSocket>(socket), path});
                else
                    answer(socket, path);
            });
        }
    });
}

// A second call for the same path replaces the reply. The lookup happens when answering, so a held
// request gets the newest body.
void TestServer::serve(const QString &path, const QByteArray &body, const QByteArray &type)
{
    m_replies.insert(path, Reply{type, body});
}

void TestServer::hold(const QString &path)
{
    m_held.insert(path);
}

// The list is moved out first, so requests for other paths can be put back while looping. Sockets
// deleted in the meantime have become null and are dropped.
void TestServer::release(const QString &path)
{
    m_held.erase(path);
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto &[socket, p] : waiting) {
        if (p == path && socket)
            answer(socket, p);
        else if (socket)
            m_waiting.append({socket, p});
    }
}

QUrl TestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void TestServer::answer(QTcpSocket *socket, const QString &path)
{
    QByteArray response;
    const auto it = m_replies.constFind(path);
    if (it == m_replies.constEnd()) {
        response = "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nnot found";
    } else {
        // no-store makes a reload fetch the page from this server again instead of from the cache.
        response = "HTTP/1.0 200 OK\r\nContent-Type: " + it->type +
                   "\r\nCache-Control: no-store\r\nContent-Length: " + QByteArray::number(it->body.size()) +
                   "\r\n\r\n" + it->body;
    }
    socket->write(response);
    // Closes only after the pending bytes are written, so each connection carries one answer.
    socket->disconnectFromHost();
}

// ---------------------------------------------------------------- FrameLog

void FrameLog::watch(BrowserView &view)
{
    // The connection ends with the view. The log is captured by address and must not move while
    // the view reports.
    QObject::connect(&view, &BrowserView::frameCompleted, &view,
                     [this](BrowserView *browser, const QString &name, const QString &path) {
                         entries.append(Entry{browser, name, path});
                     });
}

std::optional<FrameLog::Entry> FrameLog::last(const QString &name) const
{
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->name == name)
            return *it;
    }
    return std::nullopt;
}

int FrameLog::count(const QString &name) const
{
    return int(
        std::count_if(entries.cbegin(), entries.cend(), [&](const Entry &e) { return e.name == name; }));
}

// ---------------------------------------------------------------- waits

namespace
{
// Connects before starting, so that even an immediate finish is seen. True means the load ended,
// not that it succeeded: the signal's flag is ignored.
bool waitLoad(BrowserView &view, const std::function<void()> &start)
{
    bool finished = false;
    const auto connection =
        QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&finished](bool) { finished = true; });
    start();
    const bool ok = WaitUntil([&] { return finished; });
    // The handler refers to a local variable, so it must not survive this call.
    QObject::disconnect(connection);
    return ok;
}
} // namespace

bool LoadAndWait(BrowserView &view, const QUrl &url)
{
    return waitLoad(view, [&] { view.navigate(url); });
}

bool LoadHtmlAndWait(BrowserView &view, const QByteArray &cp1251, const QUrl &baseUrl)
{
    return waitLoad(view, [&] { view.loadHtml1251(cp1251, baseUrl); });
}

std::optional<std::string> ReadNow(const FrameRef &frame)
{
    // Shared, so that an answer after a failed wait writes nowhere harmful.
    struct State {
        bool done = false;
        std::optional<std::string> result;
    };
    auto state = std::make_shared<State>();
    ReadFrameMarkup(frame, [state](std::optional<std::string> markup) {
        EXPECT_FALSE(state->done) << "the read answered twice";
        state->done = true;
        state->result = std::move(markup);
    });
    // A timeout and a failed read both return nullopt; only the timeout also records a test
    // failure.
    EXPECT_TRUE(WaitUntil([&] { return state->done; })) << "the read never answered";
    return state->result;
}

std::optional<QString> RunNow(const FrameRef &frame, const QString &code)
{
    struct State {
        bool done = false;
        std::optional<QString> result;
    };
    auto state = std::make_shared<State>();
    RunPageScript(frame, code, [state](const OpResult &result) {
        EXPECT_FALSE(state->done) << "the script answered twice";
        state->done = true;
        if (!result.ok())
            state->result = QString::fromStdString(result.line());
    });
    EXPECT_TRUE(WaitUntil([&] { return state->done; })) << "the script never answered";
    return state->result;
}

// Scripts whose last value is an object or of no interest end in "; 0" in the tests, so that a
// plain number comes back.
QVariant EvalTop(BrowserView &view, const QString &js)
{
    struct State {
        bool done = false;
        QVariant result;
    };
    auto state = std::make_shared<State>();
    view.runTopScript(js, [state](const QVariant &value) {
        state->done = true;
        state->result = value;
    });
    EXPECT_TRUE(WaitUntil([&] { return state->done; }));
    return state->result;
}
