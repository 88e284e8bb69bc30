// One markup read of a typical labyrinth frame in the real engine, from the
// request to the Windows-1251 bytes (run offscreen; as root also with
// QTWEBENGINE_DISABLE_SANDBOX=1).

#include "shell/browser.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{

// Points into the view that main owns. The frameCompleted handler in main fills g_frame, and main
// lets no benchmark start while it is null.
BrowserView *g_view = nullptr;
FrameRef g_frame;

// Spins the event loop until done() or 20 s have passed.
bool spin(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // A zero interval fires on every pass of the loop once pending events are handled, so done()
    // is asked again without blocking the engine's own events.
    poll.start(0);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more because the timeout also ends the loop; false then means the condition still
    // does not hold.
    return done();
}

void BM_ReadFrameMarkup(benchmark::State &state)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        bool finished = false;
        ReadFrameMarkup(g_frame, [&](std::optional<std::string> markup) {
            finished = true;
            bytes = markup ? markup->size() : 0;
        });
        // An empty optional and empty markup both leave bytes at 0, so either ends the run as an
        // error, just as a timeout does.
        if (!spin([&] { return finished; }) || bytes == 0) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    state.counters["bytes"] = double(bytes);
}
// The median over 100 single reads.
BENCHMARK(BM_ReadFrameMarkup)
    ->Iterations(1)
    ->Repetitions(100)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt sees only the program name, which leaves the benchmark flags in argv for Initialize.
    // QApplication keeps a reference to this variable, so it must outlive app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    auto view = std::make_unique<BrowserView>();
    g_view = view.get();
    QObject::connect(g_view, &BrowserView::frameCompleted,
                     [](BrowserView *b, const QString &name, const QString &path) {
                         if (name == QLatin1String("no_combat"))
                             g_frame = FrameRef{b, path, name, {}};
                     });
    g_view->navigate(QUrl::fromLocalFile(QStringLiteral(TROP_TEST_DATA "/game.html")));
    if (!spin([] { return !g_frame.isNull() && g_view->readyState() == 4; })) {
        std::fprintf(stderr, "bench_browser: the labyrinth page did not load\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The frame reference holds a pointer to the view, so it is dropped first; the view in turn
    // goes before app.
    g_frame = FrameRef{};
    view.reset();
    return 0;
}
