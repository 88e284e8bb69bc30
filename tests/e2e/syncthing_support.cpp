/*
 * Brings up two Syncthing processes that share one folder over loopback and drives them through
 * their REST API. The start path picks ports, generates both homes, rewrites both configs from the
 * identities found there, launches both processes, then polls until they answer and see each
 * other. The order matters, since a config needs the device id and port of both sides. Both steps
 * of that wait go through get(), which authenticates with the API key read from the generated
 * config. Failures travel as a false or empty result with the reason left in m_error, and the
 * processes stay owned by the pair until stop() or the destructor ends them.
 */
#include "syncthing_support.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// On a socket error the loop ends early and the ports found so far are returned, so a caller has
// to compare the size with n.
std::vector<int> FreeLoopbackPorts(int n)
{
    std::vector<int> sockets, ports;
    for (int i = 0; i < n; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            break;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose; getsockname() below then reads the chosen port back into
        // addr.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        // This socket is not in the list yet, so the failure branch closes it itself; the earlier
        // ones are closed after the loop.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            ::close(fd);
            break;
        }
        sockets.push_back(fd);
        ports.push_back(ntohs(addr.sin_port));
    }
    // Released before returning so that the processes started later can bind these ports. The
    // sockets never listened or connected, so closing them leaves no connection state behind.
    for (int fd : sockets)
        ::close(fd);
    return ports;
}

// The deadline is looked at only between calls of cond, so a slow cond can run past timeoutMs by
// its own duration. cond is called at least once, even with a timeout of 0.
bool PollUntil(const std::function<bool()> &cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        // One more test after the deadline, so that a condition that came true during the last
        // sleep still counts.
        if (std::chrono::steady_clock::now() >= end)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

QString FindSyncthing()
{
    const QString given = qEnvironmentVariable("TROP_SYNCTHING");
    // A path that is set but not executable gives an empty result instead of falling back to PATH,
    // so a mistyped setting shows up rather than running another program.
    if (!given.isEmpty())
        return QFileInfo(given).isExecutable() ? given : QString();
    return QStandardPaths::findExecutable(QStringLiteral("syncthing"));
}

namespace
{

// parent's first <tag>, added when missing (elements are shared handles).
QDomElement Child(QDomElement parent, const QString &tag)
{
    QDomElement e = parent.firstChildElement(tag);
    if (e.isNull()) {
        e = parent.ownerDocument().createElement(tag);
        parent.appendChild(e);
    }
    return e;
}

// Sets the text of parent's first <tag>, adding it when missing.
void SetText(const QDomElement &parent, const QString &tag, const QString &value)
{
    QDomElement e = Child(parent, tag);
    // Every child node goes, not just the first, so that the new text is the element's whole
    // content.
    while (!e.firstChild().isNull())
        e.removeChild(e.firstChild());
    e.appendChild(e.ownerDocument().createTextNode(value));
}

// Removes every <tag> child of parent.
void RemoveAll(QDomElement parent, const QString &tag)
{
    // Starts again from the first match each time, because an element taken out of the tree no
    // longer leads to its siblings.
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = parent.firstChildElement(tag))
        parent.removeChild(e);
}

QString Loopback(int port)
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port);
}

} // namespace

// Only records paths and names; nothing is created on disk or started until start(). Index 0 is A
// and index 1 is B throughout, and ids, keys and ports stay unset until start() fills them.
SyncthingPair::SyncthingPair(const QString &workDir, const QString &folderA, const QString &folderB,
                             const QString &folderId, const QString &program)
    : m_program(program.isEmpty() ? FindSyncthing() : program), m_folderId(folderId)
{
    m_nodes[0].name = QStringLiteral("A");
    m_nodes[0].home = workDir + QStringLiteral("/syncthing-a");
    m_nodes[0].folder = folderA;
    m_nodes[1].name = QStringLiteral("B");
    m_nodes[1].home = workDir + QStringLiteral("/syncthing-b");
    m_nodes[1].folder = folderB;
}

SyncthingPair::~SyncthingPair()
{
    stop();
}

// Returns false so that a failing step can store its text and leave in one statement.
bool SyncthingPair::fail(const QString &text)
{
    m_error = text;
    return false;
}

// A failure partway leaves the instances already launched running, with their logs in place;
// stop() or the destructor ends them.
bool SyncthingPair::start(int timeoutMs)
{
    // The program is tested as a file path, so a bare name passed to the constructor is not looked
    // up on PATH.
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable())
        return fail(QStringLiteral("syncthing was not found (%1): the Debian package `syncthing` is "
                                   "installed by scripts/install-deps")
                        .arg(m_program.isEmpty() ? QStringLiteral("not on PATH") : m_program));
    // All four come from one call, because ports are only sure to differ while their sockets are
    // held together. A gets ports[0] for sync and ports[1] for REST, B gets ports[2] and ports[3].
    const std::vector<int> ports = FreeLoopbackPorts(4);
    if (ports.size() != 4)
        return fail(QStringLiteral("no free ports on 127.0.0.1"));
    for (int i = 0; i < 2; ++i) {
        m_nodes[i].listenPort = ports[2 * i];
        m_nodes[i].guiPort = ports[2 * i + 1];
        if (!generate(m_nodes[i]))
            return false;
    }
    // A second loop, because configuring A needs B's device id, which exists only after B was
    // generated. The peer of i is 1 - i.
    for (int i = 0; i < 2; ++i) {
        if (!configure(m_nodes[i], m_nodes[1 - i]))
            return false;
    }
    for (int i = 0; i < 2; ++i) {
        if (!launch(i))
            return false;
    }
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
        if (!waitUp(i, timeoutMs))
            return false;
    }
    // The connection wait gets what the start-up left of timeoutMs, but at least one second. With
    // 60000 ms and both APIs up after 4000 ms, 56000 ms remain; if start-up took longer than the
    // whole timeout, left is negative and 1000 ms are used.
    const int left =
        timeoutMs -
        int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                .count());
    const bool connected =
        PollUntil([&] { return connectedTo(0, m_nodes[1].deviceId) && connectedTo(1, m_nodes[0].deviceId); },
                  std::max(left, 1000));
    if (!connected)
        return fail(
            QStringLiteral("the two syncthing instances did not connect within %1 ms\n--- A:\n%2\n--- B:\n%3")
                .arg(timeoutMs)
                .arg(logTail(0), logTail(1)));
    // Polling calls get() before the APIs answer, and each such miss writes m_error; without this
    // a successful start would still report an error.
    m_error.clear();
    return true;
}

bool SyncthingPair::generate(SyncthingNode &node)
{
    QDir().mkpath(node.home);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(m_program, {QStringLiteral("generate"), QStringLiteral("--home=") + node.home,
                        QStringLiteral("--no-default-folder"), QStringLiteral("--skip-port-probing")});
    if (!p.waitForStarted(10000))
        return fail(
            QStringLiteral("syncthing generate did not start (%1): %2").arg(m_program, p.errorString()));
    // The kill is followed by a wait so that the process is reaped before p is destroyed.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        return fail(QStringLiteral("syncthing generate did not finish in 30 s"));
    }
    const QString out = QString::fromUtf8(p.readAll());
    // Both are checked because the exit code means nothing after a crash.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return fail(QStringLiteral("syncthing generate exited with code %1 for %2:\n%3")
                        .arg(p.exitCode())
                        .arg(node.home, out));
    return readIdentity(node);
}

namespace
{

bool ReadConfig(const QString &home, QDomDocument &doc, QString &error)
{
    QFile file(home + QStringLiteral("/config.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("syncthing generate wrote no config in %1").arg(home);
        return false;
    }
    QString message;
    if (!doc.setContent(&file, &message)) {
        error = QStringLiteral("the config.xml of %1 does not parse: %2").arg(home, message);
        return false;
    }
    return true;
}

} // namespace

// Looks only at direct children of the root, so the device template inside <defaults> is not taken
// for the instance's own device. The first <device> is the own one in a generated config, and
// configure() also writes self before peer.
bool SyncthingPair::readIdentity(SyncthingNode &node)
{
    QDomDocument doc;
    QString error;
    if (!ReadConfig(node.home, doc, error))
        return fail(error);
    const QDomElement root = doc.documentElement();
    node.deviceId = root.firstChildElement(QStringLiteral("device")).attribute(QStringLiteral("id"));
    node.apiKey =
        root.firstChildElement(QStringLiteral("gui")).firstChildElement(QStringLiteral("apikey")).text();
    if (node.deviceId.isEmpty() || node.apiKey.isEmpty())
        return fail(
            QStringLiteral("the generated config.xml of %1 names no device or API key").arg(node.home));
    return true;
}

bool SyncthingPair::configure(const SyncthingNode &self, const SyncthingNode &peer)
{
    QDomDocument doc;
    QString error;
    if (!ReadConfig(self.home, doc, error))
        return fail(error);
    QDomElement root = doc.documentElement();
    // The new device and folder are deep copies of these templates, so settings not touched below
    // keep the values Syncthing generated. The templates sit under <defaults> and so survive the
    // removals from root.
    const QDomElement defaults = root.firstChildElement(QStringLiteral("defaults"));
    const QDomElement defaultDevice = defaults.firstChildElement(QStringLiteral("device"));
    const QDomElement defaultFolder = defaults.firstChildElement(QStringLiteral("folder"));
    if (defaultDevice.isNull() || defaultFolder.isNull())
        return fail(QStringLiteral("the config.xml of %1 has no <defaults> to build from").arg(self.home));

    // Both devices, each with an explicit loopback address (never "dynamic",
    // which would ask the discovery).
    RemoveAll(root, QStringLiteral("device"));
    RemoveAll(root, QStringLiteral("folder"));
    QDomElement gui = root.firstChildElement(QStringLiteral("gui"));
    auto device = [&](const QString &id, const QString &name, int port) {
        QDomElement d = defaultDevice.cloneNode(true).toElement();
        d.setAttribute(QStringLiteral("id"), id);
        d.setAttribute(QStringLiteral("name"), name);
        // An element may hold several addresses and SetText() changes only the first, so the old
        // ones are removed beforehand. The same goes for listenAddress below.
        RemoveAll(d, QStringLiteral("address"));
        SetText(d, QStringLiteral("address"), Loopback(port));
        SetText(d, QStringLiteral("autoAcceptFolders"), QStringLiteral("false"));
        root.insertBefore(d, gui);
    };
    device(self.deviceId, self.name, self.listenPort);
    device(peer.deviceId, peer.name, peer.listenPort);

    // The shared folder, on both sides by configuration: nothing waits for a
    // click to accept it.
    QDomElement folder = defaultFolder.cloneNode(true).toElement();
    folder.setAttribute(QStringLiteral("id"), m_folderId);
    folder.setAttribute(QStringLiteral("label"), m_folderId);
    folder.setAttribute(QStringLiteral("path"), self.folder);
    folder.setAttribute(QStringLiteral("type"), QStringLiteral("sendreceive"));
    folder.setAttribute(QStringLiteral("fsWatcherEnabled"), QStringLiteral("true"));
    folder.setAttribute(QStringLiteral("fsWatcherDelayS"), QStringLiteral("1"));
    // The watcher carries the changes; the rescan is the fallback when it misses one.
    folder.setAttribute(QStringLiteral("rescanIntervalS"), QStringLiteral("5"));
    // Drops the devices copied from the template, leaving exactly self and peer as the sharers.
    // The folder id must be equal on both sides, which holds because both use m_folderId.
    RemoveAll(folder, QStringLiteral("device"));
    for (const QString &id : {self.deviceId, peer.deviceId}) {
        QDomElement d = doc.createElement(QStringLiteral("device"));
        d.setAttribute(QStringLiteral("id"), id);
        d.setAttribute(QStringLiteral("introducedBy"), QString());
        folder.appendChild(d);
    }
    root.insertBefore(folder, gui);

    gui.setAttribute(QStringLiteral("enabled"), QStringLiteral("true"));
    // get() and stop() speak plain HTTP to this port, so TLS has to be off.
    gui.setAttribute(QStringLiteral("tls"), QStringLiteral("false"));
    SetText(gui, QStringLiteral("address"), QStringLiteral("127.0.0.1:%1").arg(self.guiPort));

    const QDomElement options = Child(root, QStringLiteral("options"));
    RemoveAll(options, QStringLiteral("listenAddress"));
    SetText(options, QStringLiteral("listenAddress"), Loopback(self.listenPort));
    const std::pair<const char *, const char *> settings[] = {
        {"globalAnnounceEnabled", "false"},
        {"localAnnounceEnabled", "false"},
        {"relaysEnabled", "false"},
        {"natEnabled", "false"},
        {"crashReportingEnabled", "false"},
        {"urAccepted", "-1"},
        {"autoUpgradeIntervalH", "0"},
        {"startBrowser", "false"},
        {"announceLANAddresses", "false"},
        // A peer that was not up yet at the first dial is tried again soon.
        {"reconnectionIntervalS", "1"},
    };
    for (const auto &[tag, value] : settings)
        SetText(options, QString::fromLatin1(tag), QString::fromLatin1(value));

    QFile out(self.home + QStringLiteral("/config.xml"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(doc.toByteArray(4)) < 0)
        return fail(QStringLiteral("cannot write the config.xml of %1").arg(self.home));

    // The folder and its marker exist before the start, so the folder is not
    // stopped as "missing" on either side.
    if (!QDir().mkpath(self.folder + QStringLiteral("/.stfolder")))
        return fail(QStringLiteral("cannot make the shared folder %1").arg(self.folder));
    return true;
}

bool SyncthingPair::launch(int i)
{
    const SyncthingNode &node = m_nodes[i];
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    // Output goes straight to a file, not a pipe: nobody reads a pipe while PollUntil() blocks,
    // and a full one would stall the process. Append keeps the log of an earlier start in the same
    // home.
    p->setStandardOutputFile(node.logPath(), QIODevice::Append);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing of the user's own Syncthing is read or touched.
    env.insert(QStringLiteral("HOME"), node.home);
    env.insert(QStringLiteral("STNORESTART"), QStringLiteral("1"));
    env.insert(QStringLiteral("STNOUPGRADE"), QStringLiteral("1"));
    p->setProcessEnvironment(env);
    p->start(m_program,
             {QStringLiteral("serve"), QStringLiteral("--home=") + node.home, QStringLiteral("--no-browser"),
              QStringLiteral("--no-restart"), QStringLiteral("--no-upgrade"),
              QStringLiteral("--gui-address=http://127.0.0.1:%1").arg(node.guiPort),
              QStringLiteral("--logflags=3")});
    if (!p->waitForStarted(10000))
        return fail(QStringLiteral("syncthing %1 did not start (%2): %3")
                        .arg(node.name, m_program, p->errorString()));
    // Stored only once it has started, so a non-null entry is a process that ran.
    m_processes[i] = std::move(p);
    return true;
}

bool SyncthingPair::waitUp(int i, int timeoutMs)
{
    QProcess *p = m_processes[i].get();
    bool exited = false;
    const bool up = PollUntil(
        [&] {
            // No event loop runs here, so QProcess notices an exit only when asked;
            // waitForFinished(0) asks without blocking. It returns false for an exit already
            // noticed, hence the state test first.
            if (p->state() == QProcess::NotRunning || p->waitForFinished(0)) {
                exited = true;
                return true;
            }
            const auto pong = get(i, QStringLiteral("/rest/system/ping"));
            return pong && pong->value(QStringLiteral("ping")).toString() == QStringLiteral("pong");
        },
        timeoutMs);
    // Tested before up, because an exit also ends the poll with true. This way a process that dies
    // at once is reported immediately instead of after the full timeout.
    if (exited)
        return fail(QStringLiteral("syncthing %1 exited (code %2) before its REST API came up:\n%3")
                        .arg(m_nodes[i].name)
                        .arg(p->exitCode())
                        .arg(logTail(i)));
    if (!up)
        return fail(
            QStringLiteral("the REST API of syncthing %1 (127.0.0.1:%2) did not answer within %3 ms:\n%4")
                .arg(m_nodes[i].name)
                .arg(m_nodes[i].guiPort)
                .arg(timeoutMs)
                .arg(logTail(i)));
    return true;
}

// Blocks for up to 2 s to connect and then on the reads, and makes a new client for each call. A
// success leaves m_error as it was, so check the result and not error().
std::optional<QJsonObject> SyncthingPair::get(int i, const QString &path)
{
    httplib::Client client("127.0.0.1", m_nodes[i].guiPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(10);
    const httplib::Headers headers{{"X-API-Key", m_nodes[i].apiKey.toStdString()}};
    const auto result = client.Get(path.toStdString().c_str(), headers);
    if (!result) {
        m_error = QStringLiteral("GET %1 on %2: %3")
                      .arg(path, m_nodes[i].name, QString::fromStdString(httplib::to_string(result.error())));
        return std::nullopt;
    }
    if (result->status != 200) {
        m_error = QStringLiteral("GET %1 on %2: HTTP %3").arg(path, m_nodes[i].name).arg(result->status);
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
    // Covers both a body that does not parse and valid JSON of another kind, such as an array.
    if (!doc.isObject()) {
        m_error = QStringLiteral("GET %1 on %2: not a JSON object").arg(path, m_nodes[i].name);
        return std::nullopt;
    }
    return doc.object();
}

bool SyncthingPair::connectedTo(int i, const QString &peerId)
{
    const auto connections = get(i, QStringLiteral("/rest/system/connections"));
    // A missing key at any level yields an empty object and finally false, so an unknown peer
    // simply reads as not connected.
    return connections && connections->value(QStringLiteral("connections"))
                              .toObject()
                              .value(peerId)
                              .toObject()
                              .value(QStringLiteral("connected"))
                              .toBool();
}

// Can be called again: instances that are not running are skipped, and with none left it returns
// true.
bool SyncthingPair::stop()
{
    bool clean = true;
    for (int i = 0; i < 2; ++i) {
        QProcess *p = m_processes[i].get();
        if (!p || p->state() == QProcess::NotRunning)
            continue;
        // Both are asked to shut down before either is waited for, so they wind down at the same
        // time. The reply is ignored, since the wait in the next loop decides whether the request
        // worked.
        httplib::Client client("127.0.0.1", m_nodes[i].guiPort);
        client.set_connection_timeout(2);
        client.set_read_timeout(5);
        client.Post("/rest/system/shutdown", {{"X-API-Key", m_nodes[i].apiKey.toStdString()}}, "",
                    "text/plain");
    }
    for (int i = 0; i < 2; ++i) {
        QProcess *p = m_processes[i].get();
        // Needed for correctness as well as speed: waitForFinished() returns false for a process
        // already known to have ended, which would count as a failed stop.
        if (!p || p->state() == QProcess::NotRunning)
            continue;
        if (p->waitForFinished(15000))
            continue;
        // From here the stop counts as failed even if terminate() succeeds. When both instances
        // get here, m_error names the second.
        clean = false;
        m_error =
            QStringLiteral("syncthing %1 did not stop on the REST shutdown; killed").arg(m_nodes[i].name);
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
    return clean;
}

QString SyncthingPair::logTail(int i, int lines) const
{
    QFile file(m_nodes[i].logPath());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log at %1)").arg(m_nodes[i].logPath());
    const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A log that ends in a newline splits into one extra empty entry, which counts as a line: 100
    // lines give 101 entries, and the default of 30 returns the last 29 lines and the empty one. A
    // shorter log comes back whole.
    return all.mid(std::max(0, int(all.size()) - lines)).join(QLatin1Char('\n'));
}
