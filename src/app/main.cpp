// Тропинец: starts the application and opens the main window.
//
// The working directory holds the map files, "user.dat" and the six sounds:
// ${XDG_DATA_HOME:-$HOME/.local/share}/tropinets, created on first start, or
// the folder given with --workdir DIR. --version and --help answer without a
// display. The other options exist for tests and demonstrations and are not
// in --help.

#include "shell/form1.h"
#include "shell/russian.h"
#include "shell/soundplayer.h"
#include "shell/stopsignals.h"
#include "storage/filewriter.h"
#include "storage/writedeadline.h"
#include "view/mapgrid.h"

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPoint>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

namespace
{
// Picks the folder used when --workdir is absent. With XDG_DATA_HOME=/data it is /data/tropinets;
// with that unset and HOME=/home/me it is /home/me/.local/share/tropinets. Nothing is created
// here, and nullopt, when neither variable helps, makes main stop with a warning.
std::optional<std::filesystem::path> DefaultWorkDir()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    // An empty or relative XDG_DATA_HOME counts as unset, since a relative one would name a
    // different folder for each directory the program is started from.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "tropinets";
    const char *home = std::getenv("HOME");
    if (home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "tropinets";
    return std::nullopt;
}

const char *const HelpText = "Использование: tropinets [--workdir ПАПКА] [--demo-port ПОРТ]\n"
                             "Карта лабиринтов игры «Лига Героев» со встроенным браузером.\n"
                             "\n"
                             "  --workdir ПАПКА    хранить карты и настройки в ПАПКЕ, а не в\n"
                             "                     ${XDG_DATA_HOME:-$HOME/.local/share}/tropinets\n"
                             "  --demo-port ПОРТ   играть в этот раз в демонстрационную игру на\n"
                             "                     http://127.0.0.1:ПОРТ, что бы ни было в server.ini\n"
                             "                     (файл не меняется)\n"
                             "  --version          показать версию и выйти\n"
                             "  --help             показать эту справку и выйти\n";

// --version and --help, answered before any display is needed; -1 when
// neither was given.
int AnswerWithoutWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "tropinets " << TROP_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << HelpText;
            return 0;
        }
        if (std::strcmp(argv[i], "--workdir") == 0 || std::strcmp(argv[i], "--screenshot") == 0 ||
            std::strcmp(argv[i], "--position") == 0 || std::strcmp(argv[i], "--slow-disk") == 0 ||
            std::strcmp(argv[i], "--save-after") == 0 || std::strcmp(argv[i], "--demo-port") == 0)
            ++i; // their values are no options
    }
    return -1;
}

// What the command line asks for.
struct StartArguments {
    std::optional<std::filesystem::path> dir;
    bool keychain = true;
    bool demoGame = true;
    int demoPort = 0;               // the demo game on this port instead of server.ini's server
    QString screenshot;             // grab the window into this file and quit
    std::optional<QPoint> position; // show the player at x,y before any scan
    int saveAfterMs = -1;           // press "Сохранить" this long after the window is shown
};

// Reads the options into `a`; the exit status for one that is wrong (told on
// stderr), else -1.
int ReadArguments(const QStringList &args, StartArguments &a)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--workdir") && i + 1 < args.size()) {
            a.dir = std::filesystem::path(args[++i].toStdString());
        } else if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size()) {
            a.screenshot = args[++i];
        } else if (args[i] == QLatin1String("--position") && i + 1 < args.size()) {
            const QStringList xy = args[++i].split(QLatin1Char(','));
            bool okX = false, okY = false;
            if (xy.size() == 2)
                a.position = QPoint(xy[0].toInt(&okX), xy[1].toInt(&okY));
            if (!okX || !okY) {
                std::cerr << "tropinets: --position требует X,Y\n";
                return 2;
            }
        } else if ((args[i] == QLatin1String("--slow-disk") || args[i] == QLatin1String("--save-after")) &&
                   i + 1 < args.size()) {
            bool ok = false;
            const int ms = args[i + 1].toInt(&ok);
            if (!ok || ms < 0) {
                std::cerr << "tropinets: " << args[i].toStdString() << " требует число миллисекунд\n";
                return 2;
            }
            if (args[i] == QLatin1String("--slow-disk"))
                SetFlushDelay(std::chrono::milliseconds(ms)); // every flush to disk takes this much longer
            else
                a.saveAfterMs = ms;
            ++i;
        } else if (args[i] == QLatin1String("--demo-port") && i + 1 < args.size()) {
            bool ok = false;
            const int port = args[++i].toInt(&ok);
            if (!ok || port < 1 || port > 65535 ||
                !args[i].contains(QRegularExpression(QStringLiteral("^[0-9]+$")))) {
                std::cerr << "tropinets: --demo-port требует номер порта от 1 до 65535, а не «"
                          << args[i].toStdString() << "»\n";
                return 2;
            }
            a.demoPort = port;
        } else if (args[i] == QLatin1String("--no-keychain")) {
            a.keychain = false; // the password is kept for this run only
        } else if (args[i] == QLatin1String("--no-demo-game")) {
            a.demoGame = false;
        } else {
            std::cerr << "tropinets: неизвестный аргумент «" << args[i].toStdString() << "»\n" << HelpText;
            return 2;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const int answered = AnswerWithoutWindow(argc, argv); answered >= 0)
        return answered;
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TROP_VERSION));
    for (const QString &missing : LoadRussianTranslations(app))
        std::cerr << "tropinets: Qt's Russian translation " << missing.toStdString()
                  << " was not found (package qt6-translations-l10n)\n";
    QApplication::setApplicationName(QStringLiteral("tropinets"));
    QApplication::setApplicationDisplayName(QString::fromUtf8("Тропинец"));
    QApplication::setDesktopFileName(QStringLiteral("org.tropinets.Tropinets"));

    StartArguments a;
    if (const int refused = ReadArguments(QApplication::arguments(), a); refused >= 0)
        return refused;
    auto &[dir, keychain, demoGame, demoPort, screenshot, position, saveAfterMs] = a;
    if (!dir)
        dir = DefaultWorkDir();
    std::error_code ec;
    if (!dir || (std::filesystem::create_directories(*dir, ec), ec) ||
        (std::filesystem::current_path(*dir, ec), ec)) {
        QMessageBox::warning(nullptr, QString::fromUtf8("Тропинец"),
                             QString::fromUtf8("Не удалось открыть рабочую папку %1: %2")
                                 .arg(dir ? QString::fromStdString(dir->string()) : QString(),
                                      QString::fromStdString(ec.message())));
        return 1;
    }
    const std::filesystem::path work = std::filesystem::current_path();
    CopyMissingSounds(work); // a sound that cannot be copied just beeps

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tropinets.png")));
    Form1Options options{work, keychain};
    options.startDemoGame = demoGame;
    options.demoPort = demoPort;
    options.binDir = QApplication::applicationDirPath();
    TForm1 window(std::move(options));
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &window, [&window](int signalNumber) {
        window.CloseOnStopSignal();
        QApplication::exit(128 + signalNumber);
    });
    if (position) {
        window.PlacePlayer(position->x(), position->y());
    }
    window.ShowWindow();
    if (saveAfterMs >= 0)
        QTimer::singleShot(saveAfterMs, &window, &TForm1::Button14Click);
    if (!screenshot.isEmpty()) {
        // Leaves without the closing question: nothing was changed.
        QTimer::singleShot(4000, &window, [&window, screenshot] {
            QByteArray png;
            QBuffer buffer(&png);
            const bool saved =
                buffer.open(QIODevice::WriteOnly) && window.grab().save(&buffer, "PNG") &&
                WriteFile(screenshot.toStdString(), std::string_view(png.constData(), png.size())).ok();
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
