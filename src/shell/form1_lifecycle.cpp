// TForm1's start and end beyond the Parts' steps: the window's saved layout
// ("window.ini"), the settings files at every close attempt, the stop
// signals, the demo game and the login page that waits for the secret store.
#include "shell/form1.h"

#include "account/serverconfig.h"
#include "shell/demogame.h"
#include "shell/recoveryside.h"
#include "shell/settingspane.h"
#include "shell/splitters.h"
#include "shell/statusline.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

#include <chrono>
#include <iostream>

namespace
{
// How long after showing the window its region sizes follow the window
// manager's resizes (a maximize often arrives after the first show).
constexpr int SettleMs = 2000;

// A region's size in the file: its shown size, or for a collapsed one the
// size a click brings back.
void Store(int size, int saved, int &width, int &collapsed)
{
    collapsed = size <= CollapsedSize ? 1 : 0;
    width = collapsed ? saved : size;
}
} // namespace

void TForm1::ShowWindow()
{
    const WindowState &s = m_windowState;
    if (!s.fromFile) {
        showMaximized();
        return;
    }
    QRect place(s.X, s.Y, s.Width, s.Height);
    // A place on a screen that is no longer there keeps only the size.
    bool onScreen = false;
    for (const QScreen *screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(place);
    if (onScreen)
        setGeometry(place);
    else
        resize(place.size());
    if (s.Maximized)
        showMaximized();
    else
        show();
    ApplyRegionSizes();
    m_shownFor.start();
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_windowState.fromFile && m_shownFor.isValid() && m_shownFor.elapsed() < SettleMs)
        ApplyRegionSizes();
}

void TForm1::ApplyRegionSizes()
{
    const WindowState &s = m_windowState;
    const auto apply = [](ClickSplitter *split, int index, int absorber, int width, int collapsed,
                          int &saved) {
        if (collapsed)
            saved = std::max(width, CollapsedSize + 1);
        split->setRegionSize(index, collapsed ? CollapsedSize : std::max(width, CollapsedSize + 1), absorber);
    };
    // Widths from a wider window are scaled down so that the game keeps its room.
    // The splitter spans the window; its own width may lag behind a resize.
    const int available = width() - 2 * horizontalSplit->handleWidth();
    const SideWidths fitted = FitSideWidths(
        {s.SettingsCollapsed ? CollapsedSize : s.SettingsWidth, s.MapCollapsed ? CollapsedSize : s.MapWidth},
        width(), available);
    apply(horizontalSplit, 0, 1, s.SettingsCollapsed ? s.SettingsWidth : fitted.settings, s.SettingsCollapsed,
          m_splitters.SavedSettingsWidth);
    apply(horizontalSplit, 2, 1, s.MapCollapsed ? s.MapWidth : fitted.map, s.MapCollapsed,
          m_splitters.SavedMapWidth);
    apply(verticalSplit, 1, 0, s.StatusHeight, s.StatusCollapsed, m_splitters.SavedStatusHeight);
}

WindowState TForm1::CurrentWindowState() const
{
    WindowState s = m_windowState; // options kept by other controls stay as loaded
    const QRect place = isMaximized() ? normalGeometry() : geometry();
    if (place.isValid()) {
        s.X = place.x();
        s.Y = place.y();
        s.Width = place.width();
        s.Height = place.height();
    }
    s.Maximized = isMaximized() ? 1 : 0;
    Store(mapWidth(), m_splitters.SavedMapWidth, s.MapWidth, s.MapCollapsed);
    Store(settingsWidth(), m_splitters.SavedSettingsWidth, s.SettingsWidth, s.SettingsCollapsed);
    Store(statusHeight(), m_splitters.SavedStatusHeight, s.StatusHeight, s.StatusCollapsed);
    s.ShowFrontier = CheckBoxFrontier->isChecked() ? 1 : 0;
    s.fromFile = true;
    return s;
}

void TForm1::SaveSettingsFiles(bool useStore, const MessageSink &report)
{
    try {
        const QString notice = m_account->SaveUserSettings(
            m_settings->CurrentSettings(m_document->model().CurLabyrinth), useStore);
        if (!notice.isEmpty())
            report(notice);
    } catch (const std::exception &e) {
        report(QString::fromUtf8(e.what()));
    }
    const std::string error = SaveWindowState(m_dir / WindowStateFileName, CurrentWindowState());
    if (!error.empty())
        report(QString::fromStdString(error));
}

void TForm1::CloseOnStopSignal()
{
    if (m_closingOnSignal)
        return;
    m_closingOnSignal = true;
    // Well within the deadline, so that the settings files are written too.
    if (!m_recovery->Flush(std::chrono::milliseconds(1200)))
        std::cerr << "tropinets: the recovery could not be written in time\n";
    // Nobody may be there to read a box: failures go to standard error.
    SaveSettingsFiles(false,
                      [](const QString &text) { std::cerr << "tropinets: " << text.toStdString() << "\n"; });
    m_demo->Stop();
    close();
}

bool TForm1::demoGameRunning() const
{
    return m_demo->running();
}

void TForm1::StartDemoGameIfWanted()
{
    if (!m_startDemoGame || !m_account->wantsDemoGame() || !DemoGame::PortIsFree(DemoGamePort))
        return;
    m_demoPending = true;
    connect(m_demo, &DemoGame::ready, this, [this](bool started, const QString &error) {
        m_demoPending = false;
        if (!started)
            ShowMessage(QString::fromUtf8("Не удалось запустить демонстрационную игру: ") + error);
        StartLoginWhenReady();
    });
    m_demo->Start(FindDemoGame(m_binDir), DemoGamePort);
}

void TForm1::StartLoginWhenReady()
{
    if (m_loginStarted || m_demoPending || m_startQuestionsPending || !m_account->passwordRead())
        return;
    m_loginStarted = true;
    m_account->AutoLogin(*WebBrowser1);
}
