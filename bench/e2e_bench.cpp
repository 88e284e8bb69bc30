// Key to painted move: the time from an arrow key pressed in Memo2 until the
// map grid paints the player's new position. The whole window runs against
// the demo game on 127.0.0.1; the player steps between (1,1) and (1,2) of
// "Башня Хаоса" and rests (untimed) before strength runs low. Each sample
// ends when the grid's viewport receives its first paint event with the new
// position in the model. Beside it, the engine's own part: from the key until
// the game frame's reload has finished loading.
//
// Run under a display: xvfb-run -a build/bin/bench_e2e

#include "../tests/e2e/e2e_support.h"

#include "model/cp1251.h"
#include "shell/browser.h"
#include "shell/form1.h"
#include "shell/scandriver.h"
#include "view/mapgrid.h"
#include "windowdriver.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <unistd.h>

namespace
{

TForm1 *g_form = nullptr;
int g_scans = 0;

bool At(int x, int y)
{
    const MapModel &m = g_form->model();
    return m.PlayerLevel == 0 && m.CurX == x && m.CurY == y;
}

// Notes the moment the grid starts painting the target position.
class PaintWatch : public QObject
{
public:
    int x = 0, y = 0;
    bool painted = false;
    bool loaded = false;
    QElapsedTimer clock;
    qint64 paintedAt = 0;
    qint64 loadedAt = 0;

    void FrameCompleted(const QString &frameName)
    {
        if (frameName == QLatin1String("no_combat") && !loaded && clock.isValid()) {
            loaded = true;
            loadedAt = clock.nsecsElapsed();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted && At(x, y)) {
            painted = true;
            paintedAt = clock.nsecsElapsed();
        }
        return QObject::eventFilter(watched, event);
    }
};

void Rest()
{
    RunPageScript(ui::scanDriver(*g_form).gameFrame(), "rest()", [](const OpResult &) {});
    WaitUntil([] { return ui::scanDriver(*g_form).scanner().memory().Exhaustion >= 90; });
}

// range(0) 0: each key right after the previous move was painted, so just
// after a tick (the worst phase: nearly a whole tick to wait); 1: after an
// untimed pause of 0..499 ms, as a player's keys fall at any point of a tick.
void BM_KeyToPaintedMove(benchmark::State &state)
{
    const bool randomPhase = state.range(0) == 1;
    std::srand(7);
    PaintWatch watch;
    ui::sg(*g_form)->viewport()->installEventFilter(&watch);
    const auto frames = QObject::connect(
        ui::WebBrowser1(*g_form), &BrowserView::frameCompleted,
        [&](BrowserView *, const QString &name, const QString &) { watch.FrameCompleted(name); });
    std::vector<double> samples;
    std::vector<double> loads;
    for (auto _ : state) {
        if (ui::scanDriver(*g_form).scanner().memory().Exhaustion < 20)
            Rest();
        if (randomPhase)
            Settle(std::rand() % 500);
        const bool down = At(1, 1);
        watch.x = 1;
        watch.y = down ? 2 : 1;
        watch.painted = false;
        watch.loaded = false;
        watch.clock.start();
        QTest::keyClick(ui::Memo2(*g_form), down ? Qt::Key_Down : Qt::Key_Up);
        if (!WaitUntil([&] { return watch.painted && watch.loaded; }, 10000)) {
            state.SkipWithError("the move was never painted");
            break;
        }
        const double seconds = double(watch.paintedAt) / 1e9;
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000);
        loads.push_back(double(watch.loadedAt) / 1e6);
    }
    QObject::disconnect(frames);
    ui::sg(*g_form)->viewport()->removeEventFilter(&watch);
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    std::sort(loads.begin(), loads.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p90_ms"] = samples[samples.size() * 9 / 10];
    state.counters["max_ms"] = samples.back();
    state.counters["frame_loaded_median_ms"] = loads[loads.size() / 2];
    state.counters["above_engine_ms"] = samples[samples.size() / 2] - loads[loads.size() / 2];
}
BENCHMARK(BM_KeyToPaintedMove)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    DemoGameProcess game;
    if (!game.start()) {
        std::cerr << game.error().toStdString() << "\n";
        return 1;
    }
    QTemporaryDir work;
    std::ofstream(work.filePath("server.ini").toStdString(), std::ios::binary)
        << "ServerAddress=" << game.address().toStdString() << "\r\n";
    // Automatic login on, labyrinth 1, sounds off.
    std::ofstream(work.filePath("user.dat").toStdString(), std::ios::binary)
        << Utf8ToCp1251("Замерщик\r\nпароль\r\n1\r\n15\r\n1\r\n0\r\n0\r\n0\r\n");
    Form1Options options{work.path().toStdString(), false};
    options.hooks.askSave = [] { return QMessageBox::No; };
    options.hooks.showMessage = [](const QString &text, QMessageBox::Icon) {
        std::cerr << "message: " << text.toStdString() << "\n";
    };
    auto form = std::make_unique<TForm1>(std::move(options));
    g_form = form.get();
    QObject::connect(&ui::scanDriver(*form), &ScanDriver::scanned, [](const ScanResult &) { ++g_scans; });
    form->resize(1500, 950);
    form->show();
    if (!WaitUntil([] { return At(1, 1) && g_scans > 1; }, 30000)) {
        std::cerr << "the game frame was never scanned\n";
        return 1;
    }
    QTest::mouseClick(ui::Memo2(*form), Qt::LeftButton);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    form->close();
    form.reset();
    return 0;
}
