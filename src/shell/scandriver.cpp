#include "shell/scandriver.h"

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

void ScanDriver::WebBrowser1DocumentComplete(BrowserView *browser, const QString &frameName,
                                             const QString &framePath)
{
    if (!browser)
        return;
    if (frameName == GameFrameName) {
        GameFrame = FrameRef{browser, framePath, frameName};
        ++m_frameLoads;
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
        const ScanResult result = m_scanner.ScanPage(m_document, m_soundsOn && m_soundsOn(), m_sound);
        emit scanned(result);
    }
    Timer1->start(m_tickAgain ? 0 : TickMs);
}
