#include "shell/browser.h"

#include "model/cp1251.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cstdio>

// The scripts are compiled into this static library; their resource
// registration has to be pulled in by hand.
static void InitFrameScripts()
{
    // This macro cannot be used inside a namespace, so the function stands outside the unnamed one
    // below.
    Q_INIT_RESOURCE(framescript);
}

namespace
{

// The isolated world of our own scripts: it sees the DOM, not the page's
// variables and functions, and the page cannot reach it.
constexpr quint32 OwnWorld = QWebEngineScript::ApplicationWorld;

QString ResourceText(const QString &path)
{
    // A static initialiser runs once, so the resources are registered before the first file is
    // opened and not again.
    static const bool registered = (InitFrameScripts(), true);
    Q_UNUSED(registered);
    QFile file(path);
    // qFatal ends the program, so callers never have to deal with an empty script.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing resource %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

const QString &MarkupFunction()
{
    static const QString source = ResourceText(QStringLiteral(":/shell/framescript_markup.js"));
    return source;
}

// The frame reporter with this run's token, the same for every page.
const QString &ReporterSource()
{
    // Built once: the token put in here has to be the one javaScriptConsoleMessage compares with.
    static const QString source = ResourceText(QStringLiteral(":/shell/framescript.js"))
                                      .replace(QStringLiteral("@TOKEN@"), BrowserView::reportToken());
    return source;
}

// A JSON value as a JavaScript literal (strings are quoted and escaped).
QString JsLiteral(const QJsonValue &value)
{
    // The value is wrapped in an array because a JSON document needs an array or object at the
    // top. Cutting the first and last character removes the wrapper again: main becomes ["main"]
    // and then "main", the list 0, 2 becomes [[0,2]] and then [0,2].
    QJsonArray wrapper{value};
    QString array = QString::fromUtf8(QJsonDocument(wrapper).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

// What RunPageScript reports when the frame is missing or out of reach.
QString FrameGoneMessage()
{
    return QString::fromUtf8("Фрейма игры больше нет: страница игры сменилась.");
}
QString FrameUnreachableMessage()
{
    return QString::fromUtf8("Фрейм игры недоступен.");
}

QJsonArray IndicesOf(const std::vector<int> &path)
{
    // An empty path gives [], with which the loop in RunPageScript's script takes no step and
    // stays at the top window.
    QJsonArray array;
    for (int i : path)
        array.append(i);
    return array;
}

} // namespace

std::optional<std::vector<int>> ParseFramePath(const QString &path)
{
    std::vector<int> indices;
    if (path.isEmpty())
        return indices;
    // "frames[0].frames[2]" splits into two segments and gives 0, 2. One bad segment, such as the
    // empty one after a trailing dot, rejects the whole path.
    const QStringList segments = path.split(QLatin1Char('.'));
    for (const QString &segment : segments) {
        static const QString prefix = QStringLiteral("frames[");
        if (!segment.startsWith(prefix) || !segment.endsWith(QLatin1Char(']')))
            return std::nullopt;
        // Takes what lies between the brackets: "frames[12]" has 10 characters, less 7 for the
        // prefix and 1 for the bracket leaves the 2 digits.
        const QStringView digits =
            QStringView(segment).mid(prefix.size(), segment.size() - prefix.size() - 1);
        // Frame counts stay far below this; it also keeps the value in an int.
        if (digits.isEmpty() || digits.size() > 6)
            return std::nullopt;
        int value = 0;
        for (QChar c : digits) {
            // Compared with the plain digits, so signs, spaces and the digits of other scripts are
            // refused.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            // For "12" the value goes from 0 to 1 and then to 1 * 10 + 2 = 12; six digits reach
            // 999999 at most.
            value = value * 10 + (c.unicode() - '0');
        }
        indices.push_back(value);
    }
    return indices;
}

// ----------------------------------------------------------------- ConsoleLog

QString ConsoleLog::Line(const QString &origin, const QString &text, int times)
{
    QString line = QStringLiteral("tropinets: console of %1: %2").arg(origin, text);
    if (times > 1)
        line += QStringLiteral(" (%1 times)").arg(times);
    if (line.size() > LineLimit)
        line = line.left(LineLimit - 1) + QChar(0x2026);
    return line;
}

QStringList ConsoleLog::Add(qint64 now, const QString &origin, const QString &message)
{
    QString text = message;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Texts of a while ago are forgotten, so a page that logs a new text
    // every time holds no memory.
    if (m_texts.size() > 256) {
        for (auto it = m_texts.begin(); it != m_texts.end();)
            it =
                it->second.waiting == 0 && now - it->second.lastLine >= IntervalMs ? m_texts.erase(it) : ++it;
    }
    auto [it, fresh] = m_texts.try_emplace(text);
    Text &t = it->second;
    t.origin = origin;
    if (!fresh && now - t.lastLine < IntervalMs) {
        ++t.waiting;
        return {};
    }
    const int times = t.waiting + 1;
    t.waiting = 0;
    t.lastLine = now;
    return {Line(origin, text, times)};
}

QStringList ConsoleLog::Flush(qint64 now)
{
    QStringList lines;
    for (auto &[text, t] : m_texts) {
        if (t.waiting == 0 || now - t.lastLine < IntervalMs)
            continue;
        lines << Line(t.origin, text, t.waiting);
        t.waiting = 0;
        t.lastLine = now;
    }
    return lines;
}

std::optional<qint64> ConsoleLog::NextFlushAt() const
{
    std::optional<qint64> at;
    for (const auto &[text, t] : m_texts)
        if (t.waiting > 0 && (!at || t.lastLine + IntervalMs < *at))
            at = t.lastLine + IntervalMs;
    return at;
}

// ---------------------------------------------------------------- BrowserPage

struct BrowserPage::Pending {
    std::function<void(const QVariant &)> done;

    void finish(const QVariant &value)
    {
        // Empty when the callback has already run or none was given.
        if (!done)
            return;
        // Taken out before the call, so a finish() that comes while the callback is running finds
        // nothing and cannot call it twice.
        auto call = std::move(done);
        // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
        done = nullptr;
        call(value);
    }
};

BrowserPage::BrowserPage(BrowserView *view) : QWebEnginePage(view), m_view(view)
{
    QWebEngineScript reporter;
    reporter.setName(QStringLiteral("tropinets-frame-report"));
    reporter.setInjectionPoint(QWebEngineScript::DocumentReady);
    // Without this only the top page would report, and no frame signal would ever be sent.
    reporter.setRunsOnSubFrames(true);
    // In the isolated world the page's own scripts cannot read the token out of this script.
    reporter.setWorldId(OwnWorld);
    reporter.setSourceCode(ReporterSource());
    scripts().insert(reporter);
}

BrowserPage::~BrowserPage()
{
    // Whoever waits for a script hears of it now, with no value.
    auto pending = std::move(m_pending);
    // WebEngine's callback may still hold the same Pending; once finished here, a later finish()
    // does nothing.
    for (auto &p : pending)
        p->finish(QVariant());
}

void BrowserPage::runScript(const QString &js, quint32 worldId, std::function<void(const QVariant &)> done)
{
    // Shared by the list and the callback below, so either of them can end it and it lives until
    // both have let go.
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    // Listed before the script is started, so the destructor answers it whatever happens
    // afterwards.
    m_pending.push_back(pending);
    // The answer may come when the page no longer exists; the pointer is null by then and the list
    // is left alone.
    QPointer<BrowserPage> self(this);
    runJavaScript(js, worldId, [self, pending](const QVariant &value) {
        if (self) {
            auto &list = self->m_pending;
            // Taken off the list before finish(), because the callback may destroy this page;
            // nothing of the page is used after it.
            list.erase(std::remove(list.begin(), list.end(), pending), list.end());
        }
        pending->finish(value);
    });
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType)
{
    BrowserView *view = m_view ? m_view->newWindow() : nullptr;
    // WebEngine loads the pop-up into the page returned here; null refuses it.
    return view ? view->page() : nullptr;
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                           const QString &sourceID)
{
    // Only our own reporter knows the token; the page's own output, and the
    // engine's, is logged.
    if (!m_view)
        return;
    const QString &token = BrowserView::reportToken();
    if (message.startsWith(token))
        m_view->handleReport(message.mid(token.size()));
    else
        m_view->handleConsole(message, sourceID);
}

// ---------------------------------------------------------------- BrowserView

BrowserView::BrowserView(QWidget *parent) : QWebEngineView(parent)
{
    m_page = new BrowserPage(this);
    setPage(m_page);
    // Also covers loads the page starts by itself, such as a followed link.
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { m_readyState = 1; });
    // The success flag is ignored: 4 means that loading has ended, even if it failed.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) { m_readyState = 4; });
    connect(m_page, &QWebEnginePage::loadProgress, this,
            [this](int progress) { emit progressChanged(progress, 100); });
}

BrowserView::~BrowserView() = default;

void BrowserView::navigate(const QUrl &url)
{
    // Set here without waiting for loadStarted; otherwise a caller asking right after this call
    // could still see the 4 of the previous page.
    m_readyState = 1;
    m_page->load(url);
}

void BrowserView::refresh()
{
    m_readyState = 1;
    m_page->triggerAction(QWebEnginePage::Reload);
}

void BrowserView::loadHtml1251(const QByteArray &bytes, const QUrl &baseUrl)
{
    m_readyState = 1;
    // The charset in the MIME type has the bytes decoded as Windows-1251.
    m_page->setContent(bytes, QStringLiteral("text/html;charset=windows-1251"), baseUrl);
}

void BrowserView::runTopScript(const QString &js, std::function<void(const QVariant &)> done)
{
    // The main world, because the code may need the page's own variables and functions, which
    // OwnWorld does not see.
    m_page->runScript(js, QWebEngineScript::MainWorld, [done = std::move(done)](const QVariant &value) {
        if (done)
            done(value);
    });
}

const QString &BrowserView::reportToken()
{
    // Made once per run from four 32-bit random numbers. Each is padded to 8 hex digits, 1f
    // becoming 0000001f, so the token always has 10 + 32 + 1 = 43 characters.
    static const QString token = [] {
        QString t = QStringLiteral("tropinets-");
        for (int i = 0; i < 4; ++i)
            t += QString::number(QRandomGenerator::system()->generate(), 16)
                     .rightJustified(8, QLatin1Char('0'));
        return t + QLatin1Char(':');
    }();
    return token;
}

void BrowserView::handleReport(const QString &json)
{
    const QJsonObject report = QJsonDocument::fromJson(json.toUtf8()).object();
    const QString kind = report.value(QLatin1String("kind")).toString();
    const QString name = report.value(QLatin1String("name")).toString();
    const QString path = report.value(QLatin1String("path")).toString();
    const QString origin = report.value(QLatin1String("origin")).toString();
    if (!ParseFramePath(path))
        return;
    if (path.isEmpty()) {
        if (kind == QLatin1String("interactive") && m_readyState == 1)
            m_readyState = 3;
        return; // the top page's own completion comes with loadFinished
    }
    if (kind == QLatin1String("complete"))
        emit frameCompleted(this, name, path, origin);
    else if (kind == QLatin1String("leaving"))
        emit frameLeaving(this, name, path, origin);
    else if (kind == QLatin1String("history"))
        emit frameHistoryChanged(this, name, path, origin);
}

namespace
{
// The milliseconds the console's pace is kept on.
qint64 ConsoleClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// "http://host:port" of an address, "null" when it has none.
QString OriginOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("null");
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::StripTrailingSlash);
}
} // namespace

void BrowserView::handleConsole(const QString &message, const QString &sourceId)
{
    emit consoleMessage(message);
    const QUrl source(sourceId);
    const QString origin = OriginOf(source.host().isEmpty() ? m_page->url() : source);
    writeConsole(m_consoleLog.Add(ConsoleClock(), origin, message));
    if (const std::optional<qint64> at = m_consoleLog.NextFlushAt()) {
        if (!m_consoleFlush) {
            m_consoleFlush = new QTimer(this);
            m_consoleFlush->setSingleShot(true);
            connect(m_consoleFlush, &QTimer::timeout, this, [this] {
                writeConsole(m_consoleLog.Flush(ConsoleClock()));
                if (const std::optional<qint64> next = m_consoleLog.NextFlushAt())
                    m_consoleFlush->start(int(std::max<qint64>(0, *next - ConsoleClock())));
            });
        }
        if (!m_consoleFlush->isActive())
            m_consoleFlush->start(int(std::max<qint64>(0, *at - ConsoleClock())));
    }
}

void BrowserView::writeConsole(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (m_consoleSink)
            m_consoleSink(line);
        else
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
}

BrowserView *BrowserView::newWindow()
{
    return m_newWindow ? m_newWindow() : nullptr;
}

// ------------------------------------------------------------ frame access

void ReadFrameMarkup(const FrameRef &frame, std::function<void(std::optional<std::string> cp1251)> done)
{
    const auto path = ParseFramePath(frame.path);
    // Here done runs before the function returns. The path may be dereferenced only after this
    // test.
    if (frame.isNull() || !path) {
        done(std::nullopt);
        return;
    }
    // Puts an argument list behind the function's source, which calls it: for "frames[1]" named
    // main with no origin it ends in ([1],"main","").
    const QString js = MarkupFunction() + QLatin1Char('(') + JsLiteral(IndicesOf(*path)) + QLatin1Char(',') +
                       JsLiteral(frame.name) + QLatin1Char(',') + JsLiteral(frame.origin) + QLatin1Char(')');
    frame.browser->browserPage()->runScript(js, OwnWorld, [done = std::move(done)](const QVariant &value) {
        // The invalid value of a destroyed page and any non-string result both become nullopt; an
        // empty string still counts as markup.
        if (value.typeId() != QMetaType::QString) {
            done(std::nullopt);
            return;
        }
        done(Utf8ToCp1251(value.toString().toStdString()));
    });
}

namespace
{
// A script's failure, told by its message alone.
OpResult ScriptFailure(const QString &message)
{
    OpResult result;
    result.Fail({}, message.toStdString());
    return result;
}
} // namespace

void RunPageScript(const FrameRef &frame, const QString &code,
                   std::function<void(const OpResult &result)> done)
{
    const auto path = ParseFramePath(frame.path);
    if (frame.isNull()) {
        done(ScriptFailure(FrameGoneMessage()));
        return;
    }
    if (!path) {
        done(ScriptFailure(FrameUnreachableMessage()));
        return;
    }
    // Indirect eval in the frame's window runs the code in its global scope,
    // like the page's own scripts. The code travels as a string literal.
    const QString js = QStringLiteral("(function (path, name, origin, code) {"
                                      "  var w = window;"
                                      "  try {"
                                      "    for (var i = 0; i < path.length; ++i) {"
                                      "      if (!(path[i] < w.frames.length)) return [false, 'gone'];"
                                      "      w = w.frames[path[i]];"
                                      "    }"
                                      "    if (name !== '' && w.name !== name) return [false, 'gone'];"
                                      "    if (origin !== '' && String(w.location.origin) !== origin)"
                                      "      return [false, 'gone'];"
                                      "    var run = w.eval;"
                                      "  } catch (e) { return [false, 'unreachable']; }"
                                      "  try { run(code); } catch (e) { return [false, 'threw', String(e)]; }"
                                      "  return [true];"
                                      "})(") +
                       JsLiteral(IndicesOf(*path)) + QLatin1Char(',') + JsLiteral(frame.name) +
                       QLatin1Char(',') + JsLiteral(frame.origin) + QLatin1Char(',') + JsLiteral(code) +
                       QLatin1Char(')');
    frame.browser->browserPage()->runScript(
        js, QWebEngineScript::MainWorld, [done = std::move(done)](const QVariant &value) {
            const QVariantList r = value.toList();
            if (r.isEmpty()) {
                done(ScriptFailure(
                    QString::fromUtf8("Страница игры закрылась раньше, чем выполнилась команда.")));
                return;
            }
            if (r.at(0).toBool()) {
                done(OpResult());
                return;
            }
            const QString why = r.value(1).toString();
            if (why == QLatin1String("gone"))
                done(ScriptFailure(FrameGoneMessage()));
            else if (why == QLatin1String("unreachable"))
                done(ScriptFailure(FrameUnreachableMessage()));
            else
                done(ScriptFailure(QString::fromUtf8("Команда на странице игры не выполнилась: %1")
                                       .arg(r.value(2).toString())));
        });
}

// The browser as the rest of the program sees it: the calls above in plain
// strings. Callbacks are tied to this view, so none comes after it is gone.

void BrowserView::Navigate(const std::string &url)
{
    navigate(QUrl(QString::fromStdString(url)));
}

void BrowserView::LoadPage(const std::string &page, const std::string &baseUrl,
                           std::function<void(bool loaded)> loaded)
{
    // One connection for this page's load only; the guard object ends it.
    auto *guard = new QObject(this);
    // Connected before the load starts, so its end cannot be missed. The guard is the connection's
    // context object: deleting either it or the view ends the connection.
    connect(this, &QWebEngineView::loadFinished, guard, [guard, loaded = std::move(loaded)](bool ok) {
        // Deleted later, not at once, because the guard is the context of the slot now running.
        guard->deleteLater();
        // deleteLater waits for the event loop, so the connection is cut now; another loadFinished
        // before then would call loaded a second time.
        QObject::disconnect(guard->parent(), nullptr, guard, nullptr);
        if (loaded)
            loaded(ok);
    });
    // QByteArray copies the characters, so page need not outlive the call; the explicit size keeps
    // zero bytes in the text.
    loadHtml1251(QByteArray(page.data(), qsizetype(page.size())), QUrl(QString::fromStdString(baseUrl)));
}

void BrowserView::RunTopScript(const std::string &code, std::function<void(std::optional<std::string>)> done)
{
    runTopScript(QString::fromStdString(code), [done = std::move(done)](const QVariant &value) {
        if (!done)
            return;
        // An invalid or null value becomes nullopt and anything else its text, so the number 42
        // arrives as "42".
        if (!value.isValid() || value.isNull())
            done(std::nullopt);
        else
            done(value.toString().toStdString());
    });
}

void BrowserView::SetFrameHandler(FrameHandler handler)
{
    // At most one handler is connected: the previous one goes first, and an empty handler only
    // removes it. On the first call the connection is still empty and this does nothing.
    disconnect(m_frameHandler);
    if (!handler)
        return;
    // The signal's fourth argument, the origin, is left out, as Qt allows a slot to take fewer
    // arguments than the signal has.
    m_frameHandler =
        connect(this, &BrowserView::frameCompleted, this,
                [handler = std::move(handler)](BrowserView *, const QString &name, const QString &path) {
                    handler(name.toStdString(), path.toStdString());
                });
}

void BrowserView::ReadFrame(const std::string &path, const std::string &name,
                            std::function<void(std::optional<std::string>)> done)
{
    // The empty origin switches the origin check off, as this interface does not carry one; the
    // name is still compared unless it is empty.
    ReadFrameMarkup(FrameRef{this, QString::fromStdString(path), QString::fromStdString(name), {}},
                    std::move(done));
}

void BrowserView::RunFrameScript(const std::string &path, const std::string &name, const std::string &code,
                                 std::function<void(std::optional<std::string> error)> done)
{
    RunPageScript(FrameRef{this, QString::fromStdString(path), QString::fromStdString(name), {}},
                  QString::fromStdString(code), [done = std::move(done)](const OpResult &result) {
                      if (done)
                          done(result.ok() ? std::nullopt : std::optional<std::string>(result.line()));
                  });
}
