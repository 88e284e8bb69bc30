#pragma once
// Shared pieces of the browser layer's tests: the application that Qt
// WebEngine needs, a small HTTP server on 127.0.0.1, and waits on the event
// loop (never timed assertions: a wait only bounds a hang).

#include "shell/browser.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>
#include <set>
#include <string>

// Processes events until cond holds or the wait gives up; returns cond().
bool WaitUntil(const std::function<bool()> &cond, int timeoutMs = 20000);

// A file of tests/data/browser.
QByteArray TestData(const QString &name);

// The bytes of a UTF-8 literal in Windows-1251.
std::string Cp1251(const char *utf8);

// Serves fixed pages over HTTP/1.0 on 127.0.0.1, on the test's event loop.
class TestServer : public QObject
{
public:
    TestServer();

    // Serves body at path ("/index.html"); the type defaults to UTF-8 HTML.
    void serve(const QString &path, const QByteArray &body,
               const QByteArray &type = "text/html; charset=utf-8");
    // Answers requests of path only once release(path) is called.
    void hold(const QString &path);
    void release(const QString &path);

    QUrl url(const QString &path) const;
    // The requests seen so far: "GET /index.html", "POST /login.php login=a&password=b".
    const QList<QString> &requests() const { return m_requests; }

private:
    struct Reply {
        QByteArray type;
        QByteArray body;
    };
    void answer(class QTcpSocket *socket, const QString &path);

    QTcpServer m_server;
    QHash<QString, Reply> m_replies;
    std::set<QString> m_held;
    QList<std::pair<QPointer<class QTcpSocket>, QString>> m_waiting;
    QList<QString> m_requests;
};

// Records the frame completions a view reports.
struct FrameLog {
    struct Entry {
        BrowserView *browser;
        QString name;
        QString path;
    };
    QList<Entry> entries;

    void watch(BrowserView &view);
    // The last completion of a frame with this name, if any.
    std::optional<Entry> last(const QString &name) const;
    int count(const QString &name) const;
};

// Loads url into view and waits for the top page to finish.
bool LoadAndWait(BrowserView &view, const QUrl &url);
bool LoadHtmlAndWait(BrowserView &view, const QByteArray &cp1251, const QUrl &baseUrl);

// ReadFrameMarkup, waited for.
std::optional<std::string> ReadNow(const FrameRef &frame);
// RunPageScript, waited for: nullopt on success, else the error.
std::optional<QString> RunNow(const FrameRef &frame, const QString &code);
// runTopScript, waited for.
QVariant EvalTop(BrowserView &view, const QString &js);
