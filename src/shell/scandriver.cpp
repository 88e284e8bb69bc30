#include "shell/scandriver.h"

namespace
{
constexpr int FirstTickMs = 2000;
constexpr int TickMs = 500;
const QString GameFrameName = QStringLiteral("no_combat");
const QString FightFrameName = QStringLiteral("your_army");
} // namespace

ScanDriver::ScanDriver(MapDocument &document, SoundPlayer &sound, QObject *parent)
    : QObject(parent), m_document(document), m_sound(sound), Timer1(new QTimer(this)), m_reader(readFrameMarkup)
{
    // Single-shot: the next period starts only when a tick has ended, so a
    // slow read never makes ticks overlap.
    Timer1->setSingleShot(true);
    Timer1->setInterval(FirstTickMs);
    connect(Timer1, &QTimer::timeout, this, &ScanDriver::Timer1Timer);
}

void ScanDriver::WebBrowser1DocumentComplete(BrowserView *browser, const QString &frameName,
                                             const QString &framePath)
{
    if (!browser)
        return;
    if (frameName == GameFrameName) {
        GameFrame = FrameRef{browser, framePath, frameName};
        // Enabling a running timer changes nothing; a tick in progress
        // enables it itself when it ends.
        if (!m_tickRunning && !Timer1->isActive())
            Timer1->start();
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
    if (markup) {
        m_scanner.SetPage(*markup);
        const ScanResult result = m_scanner.ScanPage(m_document, m_soundsOn && m_soundsOn(), m_sound);
        emit scanned(result);
    }
    m_tickRunning = false;
    Timer1->start(TickMs);
}
