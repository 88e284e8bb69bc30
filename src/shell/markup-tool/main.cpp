// tropinets-markup URL [FRAME]: loads a page headless, waits until the frame
// named FRAME ("no_combat" by default) has loaded and writes its markup to
// stdout exactly as the scanner gets it (Windows-1251 bytes). Exits 1 with a
// message when the page or the frame does not load within 20 seconds.

#include "shell/browser.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace
{
constexpr int TimeoutMs = 20000;

void Fail(const QString &message)
{
    std::fprintf(stderr, "tropinets-markup: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}
} // namespace

int main(int argc, char **argv)
{
    // Headless unless the caller asked for a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: tropinets-markup URL [FRAME]\n");
        return 2;
    }
    const QUrl url = QUrl::fromUserInput(args.at(1), QDir::currentPath(), QUrl::AssumeLocalFile);
    const QString frameName = args.size() > 2 ? args.at(2) : QStringLiteral("no_combat");
    if (!url.isValid()) {
        Fail(QStringLiteral("not an address: %1").arg(args.at(1)));
        return 1;
    }

    BrowserView view;
    bool reading = false;
    int exitCode = 1;
    auto finish = [&](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    };

    QObject::connect(
        &view, &BrowserView::frameCompleted, &app,
        [&](BrowserView *browser, const QString &name, const QString &path) {
            if (reading || name != frameName)
                return;
            reading = true;
            ReadFrameMarkup(FrameRef{browser, path, name, {}}, [&](std::optional<std::string> markup) {
                if (!markup) {
                    Fail(QStringLiteral("the frame \"%1\" could not be read").arg(frameName));
                    finish(1);
                    return;
                }
                std::fwrite(markup->data(), 1, markup->size(), stdout);
                std::fflush(stdout);
                finish(0);
            });
        });
    // A failed load only counts when no other load follows it at once: a
    // page that submits a form or redirects while loading aborts its own load.
    int loadsStarted = 0;
    QObject::connect(view.page(), &QWebEnginePage::loadStarted, &app, [&] { ++loadsStarted; });
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, &app, [&](bool ok) {
        if (ok || reading)
            return;
        const int seen = loadsStarted;
        QTimer::singleShot(1000, &app, [&, seen] {
            if (!reading && loadsStarted == seen && view.readyState() == 4) {
                Fail(QStringLiteral("the page did not load: %1").arg(url.toDisplayString()));
                finish(1);
            }
        });
    });
    QTimer::singleShot(TimeoutMs, &app, [&] {
        if (!reading) {
            Fail(QStringLiteral("the frame \"%1\" did not load within 20 seconds").arg(frameName));
            finish(1);
        }
    });

    view.navigate(url);
    app.exec();
    return exitCode;
}
