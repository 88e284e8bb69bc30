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
         {QStringList{"--bogus"}, QStringList{"--position", "x"}, QStringList{"--workdir"}}) {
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

// Every flush to disk 1 s slow, and SIGTERM while "Сохранить" writes the
// backup, or the maps themselves: the program still ends in little more than
// 2 s, the map files are the whole old set or the whole new one, and a
// settings file that was not written is named on standard error. The program
// loaded a set of zeros, which the test then replaced with ones, so that the
// save writes zeros over ones.
TEST(Program, AStopSignalDuringASaveOnASlowDiskEndsItInTimeWithAWholeSet)
{
    // How long after the backup set appears the signal comes: during the
    // backup's second file, during the maps' first file, after the maps' renames.
    for (int signalAfterMs : {1500, 5500, 9500}) {
        SCOPED_TRACE(signalAfterMs);
        QTemporaryDir tmp;
        const fs::path dir = tmp.filePath("data").toStdString();
        fs::create_directories(dir);
        for (const char *sound : {"trap.wav", "flag.wav", "down.wav", "mob.wav", "chest.wav", "res.wav"})
            std::ofstream(dir / sound) << "RIFF";
        WriteMapSet(dir, '\0');

        QProcess p;
        p.setProcessEnvironment(Env(tmp.filePath("home"), ""));
        p.start(QStringLiteral(TROP_APP),
                {"--no-demo-game", "--no-keychain", "--slow-disk", "1000", "--save-after", "3000",
                 "--workdir", QString::fromStdString(dir.string())});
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
        EXPECT_LT(stop.elapsed(), 3500);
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
