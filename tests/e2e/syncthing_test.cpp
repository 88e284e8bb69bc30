// Two real Syncthing instances on 127.0.0.1 carry a party folder both ways:
// new files, changed files (also of the same size) and removed files arrive
// on the other side, and neither instance binds, dials or announces anything
// off the loopback. No display is needed.

#include "syncthing_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace
{

// Generous: a missed watcher event is caught by the rescan within seconds.
constexpr int kArrivalMs = 60000;

std::optional<QByteArray> ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every path under dir whose name marks a conflict copy.
QStringList ConflictCopies(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral(".sync-conflict-")))
            found << path;
    }
    return found;
}

QByteArray Binary(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) & 0xff);
    return bytes;
}

class SyncthingPairTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_pair = new SyncthingPair(s_dir->path(), s_dir->path() + QStringLiteral("/party-a"),
                                   s_dir->path() + QStringLiteral("/party-b"));
        s_started = s_pair->start();
        s_startError = s_pair->error();
    }
    static void TearDownTestSuite()
    {
        if (s_started && !s_pair->stop())
            ADD_FAILURE() << s_pair->error().toStdString();
        delete s_pair;
        delete s_dir;
    }
    void SetUp() override { ASSERT_TRUE(s_started) << s_startError.toStdString(); }

    static QString Folder(int i) { return s_pair->node(i).folder; }

    static QTemporaryDir *s_dir;
    static SyncthingPair *s_pair;
    static bool s_started;
    static QString s_startError;
};

QTemporaryDir *SyncthingPairTest::s_dir = nullptr;
SyncthingPair *SyncthingPairTest::s_pair = nullptr;
bool SyncthingPairTest::s_started = false;
QString SyncthingPairTest::s_startError;

TEST_F(SyncthingPairTest, CarriesWritesChangesAndRemovalsBothWays)
{
    // Steps run in order; a later step on the same path changes what an
    // earlier one brought. No bytes: the file is removed.
    struct Step {
        const char *name;
        int writer; // 0 = A, 1 = B
        const char *path;
        std::optional<QByteArray> bytes;
        bool viaRename; // as the program writes: a temporary renamed over the target
    };
    const Step steps[] = {
        {"a new file from A", 0, "PARTY/0123abcd/player.ini",
         QByteArray("id=0123abcd\nname=Аня\nversion=1\n"), false},
        {"a new file from B", 1, "PARTY/89abcdef/player.ini",
         QByteArray("id=89abcdef\nname=Боря\nversion=1\n"), false},
        {"binary bytes from A, renamed into place", 0, "PARTY/0123abcd/labyrinth-01.gz", Binary(70000, 1),
         true},
        {"a position from B", 1, "PARTY/89abcdef/position", QByteArray("1 0 5 7 1700000000\n"), false},
        {"the position changed, same size", 1, "PARTY/89abcdef/position", QByteArray("1 0 6 7 1700000001\n"),
         false},
        {"the labyrinth changed from A, renamed into place", 0, "PARTY/0123abcd/labyrinth-01.gz",
         Binary(70000, 2), true},
        {"the labyrinth grew, from A", 0, "PARTY/0123abcd/labyrinth-01.gz", Binary(90000, 3), false},
        {"a labyrinth file removed on A", 0, "PARTY/0123abcd/labyrinth-01.gz", std::nullopt, false},
        {"a position removed on B", 1, "PARTY/89abcdef/position", std::nullopt, false},
    };
    int serial = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const QString rel = QString::fromUtf8(step.path);
        const QString from = Folder(step.writer) + QLatin1Char('/') + rel;
        const QString to = Folder(1 - step.writer) + QLatin1Char('/') + rel;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(from).path()));
        if (!step.bytes) {
            ASSERT_TRUE(QFile::remove(from));
        } else if (step.viaRename) {
            const QString temporary =
                from + QStringLiteral(".tmp-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
            ASSERT_TRUE(WriteBytes(temporary, *step.bytes));
            ASSERT_EQ(
                std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(from).constData()),
                0);
        } else {
            ASSERT_TRUE(WriteBytes(from, *step.bytes));
        }
        const bool arrived = PollUntil([&] { return ReadAll(to) == step.bytes; }, kArrivalMs);
        ASSERT_TRUE(arrived) << "not carried to " << to.toStdString() << "\n--- A:\n"
                             << s_pair->logTail(0).toStdString() << "\n--- B:\n"
                             << s_pair->logTail(1).toStdString();
        EXPECT_EQ(ReadAll(from), step.bytes) << "the writer's side changed";
    }
    // One writer at a time leaves no conflict copies on either side.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ConflictCopies(Folder(i)).isEmpty()) << ConflictCopies(Folder(i)).join(' ').toStdString();
}

TEST_F(SyncthingPairTest, StaysOnTheLoopback)
{
    for (int i = 0; i < 2; ++i) {
        const SyncthingNode &node = s_pair->node(i);
        const SyncthingNode &peer = s_pair->node(1 - i);
        SCOPED_TRACE(node.name.toStdString());

        // The only listener is the loopback one: no relay, no QUIC, no other address.
        const auto status = s_pair->get(i, QStringLiteral("/rest/system/status"));
        ASSERT_TRUE(status) << s_pair->error().toStdString();
        EXPECT_EQ(status->value(QStringLiteral("connectionServiceStatus")).toObject().keys(),
                  QStringList{QStringLiteral("tcp://127.0.0.1:%1").arg(node.listenPort)});
        // No discovery method runs, and every address dialled so far is the peer's.
        EXPECT_FALSE(status->value(QStringLiteral("discoveryEnabled")).toBool());
        EXPECT_TRUE(status->value(QStringLiteral("discoveryStatus")).toObject().isEmpty());
        const QStringList dialled = status->value(QStringLiteral("lastDialStatus")).toObject().keys();
        EXPECT_FALSE(dialled.isEmpty());
        for (const QString &address : dialled)
            EXPECT_EQ(address, QStringLiteral("tcp://127.0.0.1:%1").arg(peer.listenPort));

        // The peer was reached on its loopback address.
        const auto connections = s_pair->get(i, QStringLiteral("/rest/system/connections"));
        ASSERT_TRUE(connections) << s_pair->error().toStdString();
        const QJsonObject link =
            connections->value(QStringLiteral("connections")).toObject().value(peer.deviceId).toObject();
        EXPECT_TRUE(link.value(QStringLiteral("connected")).toBool());
        EXPECT_TRUE(link.value(QStringLiteral("address")).toString().startsWith(QStringLiteral("127.0.0.1:")))
            << link.value(QStringLiteral("address")).toString().toStdString();

        // Usage reports, crash reports and upgrades stay off.
        const auto options = s_pair->get(i, QStringLiteral("/rest/config/options"));
        ASSERT_TRUE(options) << s_pair->error().toStdString();
        EXPECT_EQ(options->value(QStringLiteral("urAccepted")).toInt(), -1);
        EXPECT_FALSE(options->value(QStringLiteral("crashReportingEnabled")).toBool());
        EXPECT_EQ(options->value(QStringLiteral("autoUpgradeIntervalH")).toInt(), 0);

        // The discovery, relay, STUN, usage, crash and upgrade servers all
        // live under syncthing.net; a try of any would name it in the log.
        EXPECT_FALSE(s_pair->logTail(i, 100000).contains(QStringLiteral("syncthing.net")))
            << s_pair->logTail(i).toStdString();
    }
}

TEST(SyncthingStart, FailsWithTheReason)
{
    struct Case {
        const char *name;
        QString program;
        const char *reason;
    };
    const Case cases[] = {
        {"not installed", QStringLiteral("/nonexistent/syncthing"), "syncthing was not found"},
        {"exits at once", QStringLiteral("/bin/false"), "syncthing generate exited with code 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        SyncthingPair pair(dir.path(), dir.path() + QStringLiteral("/a"), dir.path() + QStringLiteral("/b"),
                           QStringLiteral("party"), c.program);
        EXPECT_FALSE(pair.start(5000));
        EXPECT_NE(pair.error().toStdString().find(c.reason), std::string::npos) << pair.error().toStdString();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
