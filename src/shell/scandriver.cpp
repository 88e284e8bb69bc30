#include "shell/scandriver.h"

#include <cstdio>

namespace
{
constexpr int TickMs = 500;
const QString GameFrameName = QStringLiteral("no_combat");
const QString FightFrameName = QStringLiteral("your_army");
} // namespace

ScanDriver::ScanDriver(MapDocument &document, SoundPlayer &sound, QObject *parent)
    : QObject(parent), m_document(document), m_sound(sound), Timer1(new QTimer(this)),
      m_reader(ReadFrameMarkup)
{
    // Single-shot: the next period starts only when a tick has ended, so a
    // slow read never makes ticks overlap.
    Timer1->setSingleShot(true);
    Timer1->setInterval(TickMs);
    connect(Timer1, &QTimer::timeout, this, &ScanDriver::Timer1Timer);
}

void ScanDriver::setGameSource(BrowserView *gameTab, std::function<bool(const QString &origin)> originAllowed)
{
    m_sourceSet = true;
    m_gameTab = gameTab;
    m_originAllowed = std::move(originAllowed);
    disconnect(m_topLoads);
    disconnect(m_history);
    disconnect(m_console);
    if (!gameTab)
        return;
    m_topLoads = connect(gameTab->page(), &QWebEnginePage::loadStarted, this, [this] {
        emit gamePageReplaced();
        emit gameLoadStarted();
    });
    m_history =
        connect(gameTab, &BrowserView::frameHistoryChanged, this, &ScanDriver::WebBrowser1FrameHistory);
    m_console = connect(gameTab, &BrowserView::consoleMessage, this,
                        [this, gameTab](const QString &message) { WebBrowser1Console(gameTab, message); });
}

bool ScanDriver::AcceptGameFrame(BrowserView *browser, const QString &origin)
{
    if (!m_sourceSet)
        return true;
    QString why;
    if (browser != m_gameTab)
        why = QStringLiteral("it is not in the game tab");
    else if (!m_originAllowed || !m_originAllowed(origin))
        why = QStringLiteral("its origin is not the game server's");
    else
        return true;
    const QString line =
        QStringLiteral("tropinets: refused a \"%1\" frame from %2: %3")
            .arg(GameFrameName, origin.isEmpty() ? QStringLiteral("an unknown origin") : origin, why);
    if (!m_refusalsLogged.contains(origin)) {
        m_refusalsLogged.insert(origin);
        if (m_refusalLog)
            m_refusalLog(line);
        else
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    return false;
}

void ScanDriver::WebBrowser1DocumentComplete(BrowserView *browser, const QString &frameName,
                                             const QString &framePath, const QString &frameOrigin)
{
    if (!browser)
        return;
    if (frameName == GameFrameName) {
        // A refused frame leaves GameFrame as it was; should it be the frame
        // at GameFrame's place, its reads fail on the origin check.
        if (!AcceptGameFrame(browser, frameOrigin))
            return;
        GameFrame = FrameRef{browser, framePath, frameName, frameOrigin};
        ++m_frameLoads;
        emit gameFrameLoaded();
        // A fresh page is scanned at once: a move shows on the map as soon as
        // the game has drawn it. A tick still reading the older page is
        // followed by another as soon as it ends.
        if (m_tickRunning)
            m_tickAgain = true;
        else
            Timer1Timer();
    } else if (frameName == FightFrameName) {
        emit fightFrameLoaded();
    }
}

void ScanDriver::WebBrowser1FrameLeaving(BrowserView *browser, const QString &frameName, const QString &,
                                         const QString &frameOrigin)
{
    if (browser && frameName == GameFrameName && AcceptGameFrame(browser, frameOrigin)) {
        emit gameFrameLeft();
        emit gameLoadStarted();
    }
}

void ScanDriver::WebBrowser1FrameHistory(BrowserView *browser, const QString &frameName, const QString &,
                                         const QString &frameOrigin)
{
    if (browser && frameName == GameFrameName && AcceptGameFrame(browser, frameOrigin))
        emit gameFrameHistoryChanged();
}

void ScanDriver::WebBrowser1Console(BrowserView *browser, const QString &message)
{
    // The engine's words: "Throttling navigation to prevent the browser from hanging. ..."
    if (message.startsWith(QLatin1String("Throttling navigation")) && (!m_sourceSet || browser == m_gameTab))
        emit gameNavigationThrottled();
}

void ScanDriver::Timer1Timer()
{
    if (m_tickRunning)
        return;
    Timer1->setInterval(TickMs);
    Timer1->stop();
    m_tickRunning = true;
    m_tickAgain = false;
    m_tickLoads = m_frameLoads;
    if (GameFrame.isNull()) {
        finishTick(std::nullopt);
        return;
    }
    QPointer<ScanDriver> self(this);
    m_reader(GameFrame, [self](std::optional<std::string> markup) {
        if (self)
            self->finishTick(std::move(markup));
    });
}

void ScanDriver::finishTick(std::optional<std::string> markup)
{
    if (!m_tickRunning)
        return; // a reader that answered twice
    m_tickRunning = false;
    if (markup) {
        m_scanner.SetPage(*markup);
        m_scannedLoads = m_tickLoads;
        const ScanResult result = m_scanner.ScanPage(m_document, m_soundsOn && m_soundsOn());
        if (result.sound)
            m_sound.PlaySoundAsync(*result.sound);
        emit scanned(result);
    }
    Timer1->start(m_tickAgain ? 0 : TickMs);
}
