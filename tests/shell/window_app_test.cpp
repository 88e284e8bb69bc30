// The program's start: the working folder, its files and the command line.
#include "account/usersettings.h"
#include "account/windowstate.h"
#include "model/mapdocument.h"
#include "storage/backup.h"
#include "storage/mapfiles.h"
#include "storage/recovery.h"
#include "storage/recoverystore.h"
#include "support/files.h"
#include "support/recoverysetup.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
struct Outcome {
    int exitCode = -1;
    QByteArray errors;
};

// Starts the program offscreen; --screenshot makes it leave on its own.
Outcome Start(const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    // The demo game's own start has a test of its own.
    p.start(QStringLiteral(TROP_APP), QStringList{"--no-demo-game"} + args);
    Outcome run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.errors = p.readAllStandardError();
    return run;
}

QProcessEnvironment Env(const QString &home, const QString &xdg)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    if (xdg.isEmpty())
        env.remove("XDG_DATA_HOME");
    else
        env.insert("XDG_DATA_HOME", xdg);
    return env;
}

void ExpectWorkingFolder(const fs::path &dir)
{
    for (const char *name : {"user.dat", "map1.map", "map2.map", "map3.map", "map.crd", "trap.wav",
                             "flag.wav", "down.wav", "mob.wav", "chest.wav", "res.wav"})
        EXPECT_TRUE(fs::is_regular_file(dir / name)) << (dir / name);
}
} // namespace

TEST(Program, MakesItsFolderUnderXdgDataHome)
{
    QTemporaryDir tmp;
    const QString shot = tmp.filePath("shot.png");
    const Outcome run =
        Start({"--no-keychain", "--screenshot", shot}, Env(tmp.filePath("home"), tmp.filePath("xdg")));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ExpectWorkingFolder(fs::path(tmp.filePath("xdg").toStdString()) / "tropinets");
    EXPECT_TRUE(fs::file_size(shot.toStdString()) > 0);
}

TEST(Program, FallsBackToTheHomeFolderAndKeepsTheUsersSounds)
{
    QTemporaryDir tmp;
    const fs::path dir = fs::path(tmp.filePath("home").toStdString()) / ".local" / "share" / "tropinets";
    fs::create_directories(dir);
    {
        std::ofstream(dir / "mob.wav") << "mine";
    }
    const Outcome run =
        Start({"--no-keychain", "--screenshot", tmp.filePath("shot.png")}, Env(tmp.filePath("home"), ""));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ExpectWorkingFolder(dir);
    EXPECT_EQ(fs::file_size(dir / "mob.wav"), 4u);
}

TEST(Program, WorksInTheFolderItIsGiven)
{
    QTemporaryDir tmp;
    const fs::path dir = fs::path(tmp.filePath("given").toStdString());
    const Outcome run = Start({"--workdir", QString::fromStdString(dir.string()), "--no-keychain",
                               "--screenshot", tmp.filePath("shot.png")},
                              Env(tmp.filePath("home"), tmp.filePath("xdg")));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ExpectWorkingFolder(dir);
    EXPECT_FALSE(fs::exists(tmp.filePath("xdg").toStdString()));
}

TEST(Program, RefusesUnknownArguments)
{
    QTemporaryDir tmp;
    for (const QStringList &args :
         {QStringList{"--bogus"}, QStringList{"--position", "x"}, QStringList{"--workdir"},
          QStringList{"--demo-port"}, QStringList{"--demo-port", "0"}, QStringList{"--demo-port", "65536"},
          QStringList{"--demo-port", "+80"}, QStringList{"--demo-port", "http"}}) {
        const Outcome run = Start(args, Env(tmp.filePath("home"), ""));
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
    }
}

// A logout while the start-up question about a recovery waits: the program
// leaves within 2 s without waiting for an answer, and the recovery stays.
TEST(Program, ASignalEndsItAtOnceAndKeepsTheRecovery)
{
    QTemporaryDir tmp;
    const fs::path dir = fs::path(tmp.filePath("maps").toStdString());
    fs::create_directories(dir);
    LeaveRecovery(dir, {{1, 0, 3, 4}});
    const fs::path snapshot = dir / RecoveryFolderName / "snapshot";
    const std::string before = ReadBytes(snapshot);

    QProcess p;
    p.setProcessEnvironment(Env(tmp.filePath("home"), tmp.filePath("xdg")));
    p.start(QStringLiteral(TROP_APP),
            {"--no-demo-game", "--no-keychain", "--workdir", QString::fromStdString(dir.string())});
    ASSERT_TRUE(p.waitForStarted());
    // Up once it holds the folder's lock and has written nothing else yet.
    QElapsedTimer up;
    up.start();
    while (!(fs::exists(dir / RecoveryFolderName / "lock") && fs::exists(dir / "trap.wav")) &&
           up.elapsed() < 60000)
        QThread::msleep(50);
    QThread::msleep(1500); // the question is on screen by now
    ASSERT_EQ(p.state(), QProcess::Running);
    QElapsedTimer stop;
    stop.start();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_LT(stop.elapsed(), 2000);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(fs::exists(dir / "user.dat"));
    const RecoveryRead read = ReadRecovery(dir);
    ASSERT_EQ(read.status, RecoveryRead::Status::Found);
    EXPECT_EQ(read.data.state->CellAt(3, 4, 0, 1)->Explored, 1);
    EXPECT_EQ(ReadBytes(snapshot), before);
}

TEST(Program, AnswersVersionAndHelpWithoutADisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    for (const char *option : {"--version", "--help"}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TROP_APP), {option});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << option;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        if (QLatin1String(option) == QLatin1String("--version"))
            EXPECT_EQ(out, QStringLiteral("tropinets " TROP_VERSION "\n"));
        else
            EXPECT_TRUE(out.contains("--workdir") && !out.contains("--screenshot")) << out.toStdString();
    }
}

// SIGTERM, SIGINT and SIGHUP close the window without a question within 2 s,
// with "user.dat" and "window.ini" written.
TEST(Program, StopSignalsEndItQuicklyWithTheSettingsWritten)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QTemporaryDir tmp;
        const fs::path dir = tmp.filePath("data").toStdString();
        fs::create_directories(dir);
        QProcess p;
        p.setProcessEnvironment(Env(tmp.filePath("home"), ""));
        p.start(QStringLiteral(TROP_APP),
                {"--no-demo-game", "--no-keychain", "--workdir", QString::fromStdString(dir.string())});
        ASSERT_TRUE(p.waitForStarted());
        // Up once the window has read its files and created the maps.
        for (int i = 0; i < 200 && !fs::exists(dir / "map.crd"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + sig) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(fs::exists(dir / "window.ini"));
        EXPECT_EQ(fs::file_size(dir / "user.dat"), 23u); // the eight lines of the defaults
    }
}

// kill -9 of a window never closed: "window.ini" was written soon after the
// window took its place, whole, and "user.dat" holds what it held.
TEST(Program, AKilledWindowLeavesItsSettingsWhole)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.filePath("data").toStdString();
    fs::create_directories(dir);
    const std::string user = "hero\r\n\r\n7\r\n20\r\n0\r\n1\r\n0\r\n0\r\n";
    WriteBytes(dir / UserSettingsFileName, user);
    QProcess p;
    p.setProcessEnvironment(Env(tmp.filePath("home"), ""));
    p.start(QStringLiteral(TROP_APP),
            {"--no-demo-game", "--no-keychain", "--workdir", QString::fromStdString(dir.string())});
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer up;
    up.start();
    while (!fs::exists(dir / WindowStateFileName) && up.elapsed() < 60000)
        QThread::msleep(50);
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(LoadWindowState(dir / WindowStateFileName).fromFile);
    EXPECT_EQ(ReadBytes(dir / UserSettingsFileName), user);
}

namespace
{
// The four map files, each filled with `fill`.
void WriteMapSet(const fs::path &dir, char fill)
{
    for (MapFile file : AllMapFiles)
        std::ofstream(dir / MapFileName(file), std::ios::binary | std::ios::trunc)
            << std::string(MapFileRecordSize(file), fill);
}

// The byte every map file is filled with, or nothing when the files are a mix.
std::optional<char> MapSetFill(const fs::path &dir)
{
    std::optional<char> fill;
    for (MapFile file : AllMapFiles) {
        std::ifstream in(dir / MapFileName(file), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.size() != MapFileRecordSize(file) || bytes.find_first_not_of(bytes[0]) != std::string::npos)
            return std::nullopt;
        if (fill && *fill != bytes[0])
            return std::nullopt;
        fill = bytes[0];
    }
    return fill;
}

bool HasEntries(const fs::path &dir)
{
    std::error_code ec;
    return fs::is_directory(dir, ec) && !fs::is_empty(dir, ec);
}
} // namespace

// Every flush to disk slow, and SIGTERM while "Сохранить" writes the backup,
// or the maps themselves: the program ends within 2 s even when the flush
// under way at the signal takes longer, the map files are the whole old set
// or the whole new one, and a settings file that was not written is named on
// standard error. The program loaded a set of zeros, which the test then
// replaced with ones, so that the save writes zeros over ones.
TEST(Program, AStopSignalDuringASaveOnASlowDiskEndsItInTimeWithAWholeSet)
{
    struct Case {
        int flushMs;
        int signalAfterMs; // after the backup set appears
    };
    // With 1 s flushes: during the backup's second file, during the maps'
    // first file, after the maps' renames. With 3 s flushes: early in the
    // backup's second flush, which would end only after 2 s.
    for (const Case c : {Case{1000, 1500}, Case{1000, 5500}, Case{1000, 9500}, Case{3000, 3300}}) {
        const int signalAfterMs = c.signalAfterMs;
        SCOPED_TRACE(std::to_string(c.flushMs) + " ms flushes, signal after " +
                     std::to_string(signalAfterMs));
        QTemporaryDir tmp;
        const fs::path dir = tmp.filePath("data").toStdString();
        fs::create_directories(dir);
        for (const char *sound : {"trap.wav", "flag.wav", "down.wav", "mob.wav", "chest.wav", "res.wav"})
            std::ofstream(dir / sound) << "RIFF";
        WriteMapSet(dir, '\0');

        QProcess p;
        p.setProcessEnvironment(Env(tmp.filePath("home"), ""));
        p.start(QStringLiteral(TROP_APP),
                {"--no-demo-game", "--no-keychain", "--slow-disk", QString::number(c.flushMs), "--save-after",
                 "3000", "--workdir", QString::fromStdString(dir.string())});
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer up;
        up.start();
        while (!fs::exists(dir / RecoveryFolderName / "lock") && up.elapsed() < 60000)
            QThread::msleep(20);
        WriteMapSet(dir, '\1'); // the maps are loaded by now; the save is seconds away
        while (!HasEntries(dir / BackupFolderName) && up.elapsed() < 60000)
            QThread::msleep(20);
        QThread::msleep(signalAfterMs);
        ASSERT_EQ(p.state(), QProcess::Running);

        QElapsedTimer stop;
        stop.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000));
        // The program's own end is due 1.9 s after the signal; a flush that
        // was let finish would take it past 2.7 s.
        EXPECT_LT(stop.elapsed(), 2500);
        EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        const std::optional<char> fill = MapSetFill(dir);
        ASSERT_TRUE(fill.has_value()) << "a mixed set of maps; " << errors.toStdString();
        EXPECT_TRUE(*fill == '\0' || *fill == '\1');
        for (const char *name : {UserSettingsFileName, WindowStateFileName})
            EXPECT_TRUE(
                fs::exists(dir / name) ||
                errors.contains(QString::fromUtf8("Не записан %1: не хватило времени до выхода").arg(name)))
                << name << "\n"
                << errors.toStdString();
    }
}

namespace
{
bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}
} // namespace

// With the demo game's address and nothing on its port, the program starts
// the game itself and stops it when it ends.
TEST(Program, StartsTheDemoGameAndStopsItAtTheEnd)
{
    if (Listening(8790))
        GTEST_SKIP() << "something listens on 127.0.0.1:8790 already";
    QTemporaryDir tmp;
    const fs::path dir = tmp.filePath("data").toStdString();
    QProcess p;
    p.setProcessEnvironment(Env(tmp.filePath("home"), ""));
    p.start(QStringLiteral(TROP_APP), {"--no-keychain", "--workdir", QString::fromStdString(dir.string())});
    ASSERT_TRUE(p.waitForStarted());
    bool up = false;
    for (int i = 0; i < 300 && !up; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        up = Listening(8790);
    }
    EXPECT_TRUE(up);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(5000));
    bool down = false;
    for (int i = 0; i < 40 && !down; ++i) {
        down = !Listening(8790);
        if (!down)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(down) << "the demo game outlived the program";
}

namespace
{
// A port nothing listens on now, as the kernel hands one out.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0;
    ::close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

// Whether a process whose parent is `parent` runs the demo game (its name as
// the kernel keeps it: the first 15 bytes).
bool RunsTheDemoGame(qint64 parent)
{
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue; // no process
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        const std::size_t open = text.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        long ppid = 0;
        char state = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) != 2 || ppid != parent)
            continue;
        if (text.substr(open + 1, close - open - 1).rfind("tropinets-demo", 0) == 0)
            return true;
    }
    return false;
}
} // namespace

// A server.ini whose address is refused, or that cannot be read, leaves the
// address unknown: the program logs in nowhere and starts no demo game in its
// place, even with the demo game's port free.
TEST(Program, AServerIniItCannotUseStartsNoDemoGame)
{
    if (Listening(8790))
        GTEST_SKIP() << "something listens on 127.0.0.1:8790 already";
    for (const char *what : {"refused", "unreadable"}) {
        SCOPED_TRACE(what);
        QTemporaryDir tmp;
        const fs::path dir = tmp.filePath("data").toStdString();
        fs::create_directories(dir);
        if (std::string(what) == "refused")
            std::ofstream(dir / "server.ini") << "ServerAddress=ftp://game.example\n";
        else
            fs::create_directory(dir / "server.ini"); // no file to read
        QProcess p;
        p.setProcessEnvironment(Env(tmp.filePath("home"), ""));
        p.start(QStringLiteral(TROP_APP),
                {"--no-keychain", "--workdir", QString::fromStdString(dir.string())});
        ASSERT_TRUE(p.waitForStarted());
        // Up once the window has read its files and created the maps; the demo
        // game would be started before that.
        for (int i = 0; i < 400 && !fs::exists(dir / "map.crd"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(dir / "map.crd"));
        bool started = false;
        for (int i = 0; i < 20 && !started; ++i) {
            started = RunsTheDemoGame(p.processId());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_FALSE(started);
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(5000));
    }
}

// "--demo-port N" plays the bundled demo game on N for this run, whatever
// server.ini names, and never writes server.ini.
TEST(Program, TheDemoPortPlaysTheDemoGameElsewhereForOneRun)
{
    const int port = FreePort();
    ASSERT_NE(port, 0);
    QTemporaryDir tmp;
    const fs::path dir = tmp.filePath("data").toStdString();
    fs::create_directories(dir);
    const std::string ini = "ServerAddress=https://game.example\n";
    std::ofstream(dir / "server.ini") << ini;
    const auto written = fs::last_write_time(dir / "server.ini");
    QProcess p;
    p.setProcessEnvironment(Env(tmp.filePath("home"), ""));
    p.start(QStringLiteral(TROP_APP), {"--no-keychain", "--demo-port", QString::number(port), "--workdir",
                                       QString::fromStdString(dir.string())});
    ASSERT_TRUE(p.waitForStarted());
    bool up = false;
    for (int i = 0; i < 300 && !up; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        up = Listening(port);
    }
    EXPECT_TRUE(up);
    EXPECT_TRUE(RunsTheDemoGame(p.processId())) << "the game on the port is the program's own";
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(5000));
    bool down = false;
    for (int i = 0; i < 40 && !down; ++i) {
        down = !Listening(port);
        if (!down)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(down) << "the demo game outlived the program";
    EXPECT_EQ(ReadBytes(dir / "server.ini"), ini);
    EXPECT_EQ(fs::last_write_time(dir / "server.ini"), written);
}
