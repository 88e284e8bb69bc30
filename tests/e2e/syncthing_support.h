#pragma once
// Two real Syncthing instances on 127.0.0.1 that share one folder, for the
// end-to-end tests of the party folder. Each instance gets its own home made
// by `syncthing generate`, then its config.xml is rewritten before the start:
// it listens on tcp://127.0.0.1:PORT only, knows the other device by its
// explicit address, and every discovery, relay, NAT, upgrade, usage and crash
// report is switched off, so nothing leaves the loopback. The REST API of each
// listens on a free port of 127.0.0.1 with the generated API key.
//
// Checked by watching a run of e2e_syncthing_test with
//   while sleep 0.5; do ss -tuanp | grep syncthing; done
// which shows per instance two TCP listeners (127.0.0.1:<listen>,
// 127.0.0.1:<gui>), the one connection 127.0.0.1 <-> 127.0.0.1 and no UDP
// socket at all (no local discovery broadcast, no QUIC or STUN); the logs
// (logPath()) name no discovery, relay or STUN server. The test asks the REST
// API the same at every run.

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Free TCP ports of 127.0.0.1, found by binding port 0; the sockets are held
// until all n are picked, so the ports differ.
std::vector<int> FreeLoopbackPorts(int n);

// Sleeps in short steps until cond holds or timeoutMs passed; returns cond().
// No event loop runs: for waits on other processes only.
bool PollUntil(const std::function<bool()> &cond, int timeoutMs);

// The syncthing program: $TROP_SYNCTHING when set, else `syncthing` on PATH;
// empty when neither is there.
QString FindSyncthing();

// One instance: its home, its shared folder and what it was given.
struct SyncthingNode {
    QString name;   // device name, also the log's name
    QString home;   // --home: config.xml, keys, database
    QString folder; // the shared folder's path on this device
    QString deviceId;
    QString apiKey;
    int listenPort = 0; // sync protocol, tcp://127.0.0.1:listenPort
    int guiPort = 0;    // REST API, http://127.0.0.1:guiPort
    QString logPath() const { return home + QStringLiteral("/syncthing.log"); }
};

class SyncthingPair
{
public:
    // The two instances live in workDir/syncthing-a and workDir/syncthing-b and
    // share folderA (on A) with folderB (on B) as folder folderId. An empty
    // program means FindSyncthing().
    SyncthingPair(const QString &workDir, const QString &folderA, const QString &folderB,
                  const QString &folderId = QStringLiteral("party"), const QString &program = {});
    // Stops both if they still run.
    ~SyncthingPair();

    // Generates and configures both homes, starts both and waits until each
    // sees the other connected. False with error() set (the text says what
    // failed and ends with the log's last lines) on any failure.
    bool start(int timeoutMs = 60000);
    // REST shutdown, then a kill when an instance has not exited in time.
    // False with error() set when one had to be killed.
    bool stop();

    const SyncthingNode &node(int i) const { return m_nodes[i]; }
    QString error() const { return m_error; }

    // GET of a REST path ("/rest/system/status") on instance i: the JSON
    // object, or nothing with error() set.
    std::optional<QJsonObject> get(int i, const QString &path);
    // The last lines of instance i's log.
    QString logTail(int i, int lines = 30) const;

private:
    bool fail(const QString &text);
    bool generate(SyncthingNode &node);
    bool readIdentity(SyncthingNode &node);
    bool configure(const SyncthingNode &self, const SyncthingNode &peer);
    bool launch(int i);
    bool waitUp(int i, int timeoutMs);
    bool connectedTo(int i, const QString &peerId);

    QString m_program;
    QString m_folderId;
    SyncthingNode m_nodes[2];
    std::unique_ptr<QProcess> m_processes[2];
    QString m_error;
};
