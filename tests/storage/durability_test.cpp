// What reaches the disk, and in which order, checked from the system calls
// themselves: a save of the maps (with its backup), appends to the recovery
// journal and a publication in the party folder each run in a child of this
// test program under strace, and the trace is read back. Every temporary is
// flushed before it is renamed over its target, every folder is flushed
// after the last rename into it, and every journal record is flushed before
// the store says it is written (what a stop signal and the recovery rely on).

#include "storage/backup.h"
#include "storage/mapfiles.h"
#include "storage/mapfolder.h"
#include "storage/partypublisher.h"
#include "storage/recovery.h"
#include "storage/recoverystore.h"

#include "model/mapdocument.h"
#include "support/files.h"
#include "support/mapresult.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char *StepVariable = "TROPINETS_DURABILITY_STEP";
constexpr const char *FolderVariable = "TROPINETS_DURABILITY_FOLDER";
// Opened (and so in the trace) right after the recovery store said a record is written.
constexpr const char *ReportedMark = "reported-";

void MarkAll(MapDocument &doc, int labyrinth, std::initializer_list<std::pair<int, int>> cells)
{
    MapEdit edit = doc.BeginEdit();
    for (auto [x, y] : cells) {
        TMapCell *cell = edit.Cell(x, y, 1, labyrinth);
        cell->Explored = 1;
    }
    doc.Commit(edit, ChangeCause::HandEdit);
}

// The work a child does under strace, chosen by StepVariable.
void RunStep(const std::string &step, const fs::path &dir)
{
    if (step == "save") {
        // Old files to back up, then a save over them.
        auto model = std::make_unique<MapModel>();
        model->CellAt(3, 3, 1, 1)->Explored = 1;
        EXPECT_TRUE(Succeeded(SaveMaps(*model, MapFilesState{}, dir)));
        model->CellAt(4, 4, 1, 7)->Explored = 1;
        model->CellAt(5, 5, 1, 14)->Explored = 1;
        EXPECT_TRUE(Succeeded(SaveMapsAfterBackup(*model, MapFilesState{}, dir)));
    } else if (step == "journal") {
        MapDocument doc(std::make_unique<MapFolder>(dir));
        EXPECT_TRUE(Succeeded(doc.Load()));
        RecoveryOptions options;
        options.delay = 0ms;
        RecoveryStore store(doc.model(), dir, options);
        doc.AddObserver(&store);
        store.Begin(true);
        for (int record = 0; record < 4; ++record) {
            MarkAll(doc, 14, {{10 + record, 10}});
            if (!store.Flush(10s))
                std::_Exit(3);
            WriteBytes(dir / (ReportedMark + std::to_string(record)), "");
        }
        doc.RemoveObserver(&store);
    } else if (step == "publish") {
        auto model = std::make_unique<MapModel>();
        for (int labyrinth : {1, 7, 14})
            model->CellAt(6, 6, 1, labyrinth)->Explored = 1;
        fs::create_directories(dir / "party");
        PartyPublisher publisher(dir / "party", PartyPlayer{"durability", "Проверка", 1});
        if (!publisher.Start(*model, PartyClock::now()).ok())
            std::_Exit(3);
    }
}

// The child's side: runs only when the parent started it for a step.
TEST(DurabilityStep, RunByTheDurabilityTests)
{
    const char *step = std::getenv(StepVariable);
    const char *dir = std::getenv(FolderVariable);
    if (!step || !dir)
        GTEST_SKIP() << "a step the Durability tests run under strace";
    RunStep(step, dir);
}

// One system call of the trace, in the order they ended (a call cut in two by
// another thread's counts where it resumed, but a rename where it began).
struct Call {
    std::string name;
    std::string args;
    std::string result;
};

// "PID name(args) = result", "PID name(args <unfinished ...>" and "PID <... name resumed>rest) = result".
std::vector<Call> ReadTrace(const fs::path &log)
{
    std::vector<Call> calls;
    std::map<std::string, std::size_t> unfinished; // pid -> index in calls
    std::ifstream in(log);
    static const std::regex whole(R"(^(\d+) +([a-z0-9_]+)\((.*)\) += (.*)$)");
    static const std::regex begun(R"(^(\d+) +([a-z0-9_]+)\((.*) <unfinished \.\.\.>$)");
    static const std::regex resumed(R"(^(\d+) +<\.\.\. ([a-z0-9_]+) resumed>(.*)\) += (.*)$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, whole)) {
            calls.push_back({m[2], m[3], m[4]});
        } else if (std::regex_match(line, m, begun)) {
            unfinished[m[1]] = calls.size();
            calls.push_back({m[2], m[3], ""});
        } else if (std::regex_match(line, m, resumed)) {
            const auto it = unfinished.find(m[1]);
            if (it == unfinished.end())
                continue;
            Call call = calls[it->second];
            call.args += m[3].str();
            call.result = m[4];
            if (call.name.starts_with("rename")) {
                calls[it->second] = call;
            } else {
                calls[it->second].name = "(moved)";
                calls.push_back(call);
            }
            unfinished.erase(it);
        }
    }
    return calls;
}

// The quoted strings among a call's arguments.
std::vector<std::string> Strings(const std::string &args)
{
    std::vector<std::string> found;
    static const std::regex quoted(R"re("((?:[^"\\]|\\.)*)")re");
    for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

int FirstNumber(const std::string &text)
{
    return std::atoi(text.c_str());
}

// What the trace did to files, by path.
struct Event {
    enum Kind { Flush, Write, Rename, Open } kind;
    std::string path;   // the file flushed, written, opened or renamed
    std::string target; // a rename's new name
};

std::vector<Event> Events(const std::vector<Call> &calls)
{
    std::vector<Event> events;
    std::map<int, std::string> paths; // what each descriptor was last opened on
    for (const Call &c : calls) {
        if (c.name == "openat") {
            const std::vector<std::string> s = Strings(c.args);
            const int fd = FirstNumber(c.result);
            if (s.empty() || fd < 0)
                continue;
            const std::string path = fs::path(s[0]).lexically_normal().string();
            paths[fd] = path.ends_with('/') && path.size() > 1 ? path.substr(0, path.size() - 1) : path;
            events.push_back({Event::Open, paths[fd], ""});
        } else if (c.name == "fsync" || c.name == "fdatasync" || c.name == "write") {
            if (FirstNumber(c.result) < 0)
                continue;
            const auto it = paths.find(FirstNumber(c.args));
            if (it != paths.end())
                events.push_back({c.name == "write" ? Event::Write : Event::Flush, it->second, ""});
        } else if (c.name == "rename" || c.name == "renameat" || c.name == "renameat2") {
            const std::vector<std::string> s = Strings(c.args);
            if (s.size() == 2 && FirstNumber(c.result) == 0)
                events.push_back({Event::Rename, fs::path(s[0]).lexically_normal().string(),
                                  fs::path(s[1]).lexically_normal().string()});
        }
    }
    return events;
}

bool IsTemporary(const std::string &path)
{
    static const std::regex pattern(R"(.*\.tmp-\d+-\d+$)");
    return std::regex_match(path, pattern);
}

// Runs `step` in a child of this program under strace; the events of the
// trace, or nothing (with the reason in `why`) when the trace could not be made.
std::optional<std::vector<Event>> Traced(const std::string &step, const fs::path &dir, std::string &why)
{
    const fs::path log = dir.parent_path() / (dir.filename().string() + ".trace");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string logArg = log.string();
    std::vector<std::string> args = {"strace",
                                     "-f",
                                     "-qq",
                                     "-s",
                                     "4096",
                                     "-o",
                                     logArg,
                                     "-e",
                                     "trace=openat,write,fsync,fdatasync,rename,renameat,renameat2",
                                     self,
                                     "--gtest_filter=DurabilityStep.RunByTheDurabilityTests"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = {std::string(StepVariable) + "=" + step,
                                        std::string(FolderVariable) + "=" + dir.string()};
    // The leak checker stops the process with ptrace at its end, which it cannot do under strace.
    const char *asan = std::getenv("ASAN_OPTIONS");
    envText.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "detect_leaks=0");
    // The child runs its one step whichever shard of the cases this run is.
    for (char **e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("ASAN_OPTIONS=") && !entry.starts_with("GTEST_TOTAL_SHARDS=") &&
            !entry.starts_with("GTEST_SHARD_INDEX="))
            envText.emplace_back(*e);
    }
    std::vector<char *> envp;
    for (std::string &e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir.parent_path() / (dir.filename().string() + ".out")).string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "strace", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        why = "strace could not be started (scripts/install-deps installs it)";
        return std::nullopt;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string output = ReadBytes(out);
    if (output.find("Operation not permitted") != std::string::npos && !fs::exists(log)) {
        why = "strace may not trace here: " + output;
        return std::nullopt;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    return Events(ReadTrace(log));
}

std::string Dump(const std::vector<Event> &events)
{
    static const char *const kinds[] = {"flush", "write", "rename", "open"};
    std::ostringstream out;
    for (const Event &e : events)
        if (e.kind != Event::Open)
            out << kinds[e.kind] << " " << e.path << (e.target.empty() ? "" : " -> " + e.target) << "\n";
    return out.str();
}

// Every rename of a temporary under `root` comes after a flush of that
// temporary, and is followed by a flush of its folder. Returns how many.
int ExpectFlushedAroundRenames(const std::vector<Event> &events, const fs::path &root)
{
    int renames = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event &r = events[i];
        if (r.kind != Event::Rename || !r.path.starts_with(root.string()))
            continue;
        ++renames;
        EXPECT_TRUE(IsTemporary(r.path)) << r.path;
        bool flushed = false;
        for (std::size_t j = 0; j < i; ++j)
            flushed = flushed || (events[j].kind == Event::Flush && events[j].path == r.path);
        EXPECT_TRUE(flushed) << r.path << " renamed before it was flushed";
        const std::string folder = fs::path(r.target).parent_path().string();
        bool folderFlushed = false;
        for (std::size_t j = i + 1; j < events.size(); ++j)
            folderFlushed = folderFlushed || (events[j].kind == Event::Flush && events[j].path == folder);
        EXPECT_TRUE(folderFlushed) << folder << " not flushed after " << r.target << " came";
    }
    return renames;
}

class Durability : public ::testing::Test
{
protected:
    TempDir root{"durability"};
    fs::path dir = root.path / "data";
    void SetUp() override { fs::create_directories(dir); }
};

TEST_F(Durability, ASaveFlushesEachTemporaryBeforeItsRenameAndEachFolderAfter)
{
    std::string why;
    const auto events = Traced("save", dir, why);
    if (!events)
        GTEST_SKIP() << why;
    SCOPED_TRACE(Dump(*events));
    // The first save (four renames), then the backup's four files and its set's name, then the four again.
    EXPECT_GE(ExpectFlushedAroundRenames(*events, dir), 13);
    // Each save's manifest is made and flushed before its first rename.
    const std::string manifest = (dir / MapSetManifestName).string();
    bool made = false, flushed = false;
    for (const Event &e : *events) {
        if (e.kind == Event::Open && e.path == manifest) {
            made = true;
            flushed = false;
        }
        flushed = flushed || (e.kind == Event::Flush && e.path == manifest);
        if (e.kind == Event::Rename && fs::path(e.target).parent_path() == dir) {
            EXPECT_TRUE(made && flushed) << e.target << " renamed before the manifest was on disk";
        }
    }
}

TEST_F(Durability, EachJournalRecordIsFlushedBeforeTheStoreSaysItIsWritten)
{
    std::string why;
    const auto events = Traced("journal", dir, why);
    if (!events)
        GTEST_SKIP() << why;
    SCOPED_TRACE(Dump(*events));
    const std::string journal = (dir / RecoveryFolderName / "journal").string();
    std::size_t writes = 0, reports = 0;
    std::size_t unflushed = 0; // the number of a write to the journal not flushed since, 0 for none
    for (const Event &e : *events) {
        if (e.kind == Event::Write && e.path == journal) {
            ++writes;
            unflushed = writes;
        }
        if (e.kind == Event::Flush && e.path == journal)
            unflushed = 0;
        if (e.kind == Event::Open && fs::path(e.path).filename().string().starts_with(ReportedMark)) {
            ++reports;
            EXPECT_EQ(unflushed, 0u) << "journal write " << unflushed << " not flushed before "
                                     << fs::path(e.path).filename();
        }
    }
    EXPECT_EQ(reports, 4u);
    EXPECT_GE(writes, 3u) << "the records after the first snapshot are appended to the journal";
    ExpectFlushedAroundRenames(*events, dir);
}

TEST_F(Durability, APublicationFlushesEachFileBeforeItsRenameAndTheFolderAfter)
{
    std::string why;
    const auto events = Traced("publish", dir, why);
    if (!events)
        GTEST_SKIP() << why;
    SCOPED_TRACE(Dump(*events));
    // player.ini and three labyrinths.
    EXPECT_GE(ExpectFlushedAroundRenames(*events, dir / "party"), 4);
}

} // namespace
