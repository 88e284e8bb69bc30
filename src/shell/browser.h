#pragma once
// The browser control on Qt WebEngine: one BrowserView per tab. It reports
// every sub-frame that finishes loading, or is about to be left for another
// page, by its window name, reads a frame's markup in the form the scanner's
// markers are written for (upper-case tag names, unquoted simple attribute
// values, CR LF before block tags), and runs page scripts in a frame.
//
// Frames are reported by a script injected into every frame in an isolated
// world; each report carries a random token made at start-up, so the page's
// own console output (or a forged report) never triggers anything.

#include "model/opresult.h"
#include "platform/browser.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BrowserView;
class QTimer;

// The page's own console lines on standard error, so that the engine's
// warnings (a throttled navigation, a blocked frame) are seen in a log: one
// line per text at most every second, with the page's origin; the
// occurrences in between are counted on the text's next line. Lines are cut
// to LineLimit characters. Plain logic on a millisecond clock the caller
// reads; the caller writes the lines.
class ConsoleLog
{
public:
    static constexpr int LineLimit = 300;
    static constexpr qint64 IntervalMs = 1000;

    // A console message now: the lines to write at once (none or one).
    QStringList Add(qint64 now, const QString &origin, const QString &message);
    // The counted occurrences whose second is over, as lines.
    QStringList Flush(qint64 now);
    // When Flush has something to write; nullopt when nothing waits.
    std::optional<qint64> NextFlushAt() const;

private:
    struct Text {
        qint64 lastLine = 0;
        int waiting = 0; // occurrences since lastLine
        QString origin;  // of the latest one
    };
    static QString Line(const QString &origin, const QString &text, int times);
    std::map<QString, Text> m_texts;
};

// A frame of a browser's page, as it was reported complete.
struct FrameRef {
    QPointer<BrowserView> browser;
    // How to reach the frame from the top window: "frames[1]", "frames[0].frames[2]";
    // empty for the top page itself.
    QString path;
    // The frame's window name when it completed; a read or script fails when
    // the frame at `path` carries another name by then (empty: not checked).
    QString name;
    // The frame's origin when it completed ("http://host:8790"); a read or
    // script fails when the frame at `path` has another origin by then
    // (empty: not checked).
    QString origin;

    bool isNull() const { return browser.isNull(); }
};

// The frame path as window.frames indices from the top, or nullopt for a
// malformed path. "" gives an empty list (the top page).
std::optional<std::vector<int>> ParseFramePath(const QString &path);

// The page behind a BrowserView: injects the frame-report script, hands
// pop-ups to the view's new-window handler, and keeps track of pending reads
// so that every callback is called exactly once, also when the page goes away.
class BrowserPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit BrowserPage(BrowserView *view);
    ~BrowserPage() override;

    // Runs js in the given world of the top frame; done gets the result, or
    // an invalid QVariant when the page is destroyed first. Always called once.
    void runScript(const QString &js, quint32 worldId, std::function<void(const QVariant &)> done);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    struct Pending;
    BrowserView *m_view;
    std::vector<std::shared_ptr<Pending>> m_pending;
};

class BrowserView : public QWebEngineView, public Browser
{
    Q_OBJECT
public:
    explicit BrowserView(QWidget *parent = nullptr);
    ~BrowserView() override;

    // The browser as the rest of the program sees it.
    void Navigate(const std::string &url) override;
    void LoadPage(const std::string &page, const std::string &baseUrl,
                  std::function<void(bool loaded)> loaded) override;
    void RunTopScript(const std::string &code, std::function<void(std::optional<std::string>)> done) override;
    void SetFrameHandler(FrameHandler handler) override;
    void ReadFrame(const std::string &path, const std::string &name,
                   std::function<void(std::optional<std::string>)> done) override;
    void RunFrameScript(const std::string &path, const std::string &name, const std::string &code,
                        std::function<void(std::optional<std::string> error)> done) override;

    BrowserPage *browserPage() const { return m_page; }

    // Where the page's console lines are written (standard error by default),
    // and the clock their pace is kept on (tests).
    void setConsoleSink(std::function<void(const QString &line)> sink) { m_consoleSink = std::move(sink); }

    // Starts loading in this view and returns at once.
    void navigate(const QUrl &url);
    // Reloads the view's page.
    void refresh();
    // Shows a page given as Windows-1251 bytes; relative addresses and form
    // actions resolve against baseUrl.
    void loadHtml1251(const QByteArray &bytes, const QUrl &baseUrl);

    // 1 loading, 3 interactive (the top document is parsed), 4 complete.
    // A view that has loaded nothing yet reports 4; navigate, refresh and
    // loadHtml1251 drop it to 1 at once, before they return.
    int readyState() const { return m_readyState; }

    // Runs js in the page's own (main) world of the top frame; done gets its
    // value (an invalid QVariant when the page went away). done may be empty.
    void runTopScript(const QString &js, std::function<void(const QVariant &)> done = {});

    // Asked by the page for the view that hosts a pop-up (window.open,
    // target=_blank); nullptr, or no handler, refuses the pop-up.
    void setNewWindowHandler(std::function<BrowserView *()> handler) { m_newWindow = std::move(handler); }

    // The process-wide token that marks genuine frame reports.
    static const QString &reportToken();

signals:
    // A sub-frame finished loading (its window's load event); never for the top page.
    // frameOrigin is the frame's location.origin ("http://host:8790", "null").
    void frameCompleted(BrowserView *browser, const QString &frameName, const QString &framePath,
                        const QString &frameOrigin);
    // A sub-frame moved in its history within its document (a fragment, a
    // history entry): no load follows. Never for the top page.
    void frameHistoryChanged(BrowserView *browser, const QString &frameName, const QString &framePath,
                             const QString &frameOrigin);
    // A console line of the page that is not a frame report (the page's own,
    // or the engine's).
    void consoleMessage(const QString &message);
    // A sub-frame's document is about to be left (its window's beforeunload):
    // the frame, or the whole page, has begun loading another. Never for the
    // top page, whose loads QWebEnginePage::loadStarted tells.
    void frameLeaving(BrowserView *browser, const QString &frameName, const QString &framePath,
                      const QString &frameOrigin);
    // Progress of the top page's load, as progress out of progressMax.
    void progressChanged(int progress, int progressMax);

private:
    friend class BrowserPage;
    void handleReport(const QString &json);
    void handleConsole(const QString &message, const QString &sourceId);
    void writeConsole(const QStringList &lines);
    BrowserView *newWindow();

    BrowserPage *m_page = nullptr;
    std::function<BrowserView *()> m_newWindow;
    int m_readyState = 4;
    QMetaObject::Connection m_frameHandler;
    ConsoleLog m_consoleLog;
    QTimer *m_consoleFlush = nullptr;
    std::function<void(const QString &)> m_consoleSink;
};

// Reads the frame's markup as the scanner gets it: the root element's
// children serialised with upper-case tag names, simple values of standard
// attributes without quotes and CR LF before block tags, converted
// to Windows-1251 with '?' for characters it lacks. nullopt when the browser
// or the frame has gone, the frame is not same-origin or has no document.
// done is called exactly once, possibly before this returns.
void ReadFrameMarkup(const FrameRef &frame, std::function<void(std::optional<std::string> cp1251)> done);

// Runs code in the frame's window in the page's own world, as the page's own
// scripts would (goTo(3)). done gets ok() on success, or a failure whose
// line() the caller can show: the frame has gone, is not reachable, or the
// code threw (for instance a page without the function). Called exactly once.
void RunPageScript(const FrameRef &frame, const QString &code,
                   std::function<void(const OpResult &result)> done);
