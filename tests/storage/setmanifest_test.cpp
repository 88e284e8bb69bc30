// A save of the four map files cut off by a kill, as the next writer finds
// it: what the manifest left by the killed writer lets it finish, and what a
// damaged or forged manifest must never touch.

#include "storage/datafolder.h"
#include "storage/fileio.h"
#include "storage/mapfiles.h"
#include "storage/setmanifest.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::vector<std::string> MapNames()
{
    std::vector<std::string> names;
    for (const MapFile file : AllMapFiles)
        names.push_back(MapFileName(file));
    return names;
}

// Every file under `dir` with its bytes (a link as "-> where it leads").
std::map<std::string, std::string> Contents(const fs::path &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (entry.is_symlink())
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = ReadBytes(entry.path());
    }
    return files;
}

// The process that wrote the set: gone, still running, or a pid that runs
// another program now.
enum class Writer { Gone, Running, OtherProgram, Zombie };

// A child process that waits until it is told to end, and then stays a zombie
// until it is reaped.
class Child
{
public:
    Child()
    {
        if (::pipe(m_pipe) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_pipe[1]);
            char byte = 0;
            while (::read(m_pipe[0], &byte, 1) < 0) {
            }
            ::_exit(0);
        }
        ::close(m_pipe[0]);
    }
    ~Child()
    {
        End();
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }
    // Ends it without reaping it, and waits until it is a zombie.
    void End()
    {
        if (m_pipe[1] < 0)
            return;
        ::close(m_pipe[1]);
        m_pipe[1] = -1;
        for (int i = 0; i < 5000 && !Ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    // Its state in /proc is "Z" (ended, not reaped) or it is gone.
    bool Ended() const
    {
        const std::string stat = ReadBytes("/proc/" + std::to_string(m_pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
    }

    pid_t m_pid = -1;
    int m_pipe[2] = {-1, -1};
};

// A data folder where a save of the four map files was cut off: the old
// files, a temporary with the new bytes beside each file the save followed
// links to, the save's manifest, and the first `renamed` files already
// replaced. Beside it, files of other folders that nothing may touch.
struct Folder {
    TempDir root{"setmanifest"};
    fs::path dir = root.path / "data";
    fs::path outside = root.path / "outside";
    fs::path elsewhere = root.path / "elsewhere"; // where a map file's link may lead
    pid_t pid = 0;
    unsigned long long start = 0;
    std::vector<std::string> names = MapNames();
    std::map<std::string, fs::path> targets, temps;
    std::string manifest;

    Folder()
    {
        fs::create_directories(dir);
        fs::create_directories(outside);
        fs::create_directories(elsewhere);
        WriteBytes(dir / "user.dat", "user\n");
    }

    static std::string Old(const std::string &name) { return "old " + name; }
    static std::string New(const std::string &name) { return "new " + name + " of the save"; }
    std::string Temp(const fs::path &target) const
    {
        return target.string() + ".tmp-" + std::to_string(pid) + "-0";
    }

    // The killed save, as the writer made it.
    void Save(std::size_t renamed)
    {
        std::vector<SetMember> members;
        std::vector<std::string> bytes;
        bytes.reserve(names.size());
        for (const std::string &name : names) {
            fs::path target;
            ResolveTarget(dir / name, target);
            targets[name] = target;
            temps[name] = Temp(target);
            WriteBytes(target, Old(name));
            WriteBytes(temps[name], New(name));
            bytes.push_back(New(name));
            members.push_back({dir / name, target, temps[name], bytes.back()});
        }
        manifest = WithWriter(ManifestText(dir, members));
        for (std::size_t i = 0; i < renamed; ++i)
            fs::rename(temps[names[i]], targets[names[i]]);
    }

    // The manifest as the writer `pid` that started at `start` wrote it.
    std::string WithWriter(const std::string &text) const
    {
        std::istringstream in(text);
        std::string line, out;
        for (int n = 0; std::getline(in, line); ++n)
            out += (n == 1 ? "writer " + std::to_string(pid) + " " + std::to_string(start) : line) + "\n";
        return out;
    }

    // Changes field `field` (3 the name, 4 the target, 5 the temporary) of the line of `name`.
    void SetField(const std::string &name, int field, const std::string &value)
    {
        std::istringstream in(manifest);
        std::string line, out;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            if (w.size() == 6 && w[0] == "file" && w[3] == name) {
                w[std::size_t(field)] = value;
                line.clear();
                for (const std::string &word : w)
                    line += (line.empty() ? "" : " ") + word;
            }
            out += line + "\n";
        }
        manifest = out;
    }
    // The line of `name` listed once more.
    void RepeatLine(const std::string &name)
    {
        const std::size_t at = manifest.find(" " + name + " ");
        const std::size_t begin = manifest.rfind('\n', at) + 1, end = manifest.find('\n', at) + 1;
        manifest.insert(end, manifest.substr(begin, end - begin));
    }
};

struct Case {
    const char *what;
    Writer writer;
    std::size_t renamed;                 // files replaced before the kill
    std::function<void(Folder &)> links; // before the save: where the map files lead
    std::function<void(Folder &)> after; // after the kill: what changed the folder since
    const char *expect; // per map file: 'n' the save's bytes, 'o' the old ones, '-' another file's
    bool manifestStays;
    // The line the next writer says, "{dir}" for the folder; a text ending in
    // "…" is the line's start, one starting with "…" its end.
    std::string message;
};

std::string Fill(std::string text, const Folder &f)
{
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, f.dir.string());
    for (std::size_t at; (at = text.find("{pid}")) != std::string::npos;)
        text.replace(at, 5, std::to_string(f.pid));
    return text;
}

const std::string Forged = "…, ничего не изменено";

// A forged file outside the folder shaped like a temporary of the writer.
void Victims(Folder &f)
{
    WriteBytes(f.outside / "victim", "someone's file");
    WriteBytes(f.Temp(f.outside / "victim"), f.New("map1.map"));
}

// Each killed save and what the next writer makes of it. Files outside the
// data folder, and the folder's own other files, are never changed.
TEST(InterruptedSet, TheNextWriterFinishesOnlyWhatItsOwnWriterLeft)
{
    const std::vector<Case> cases = {
        {"a whole set, nothing renamed yet",
         Writer::Gone,
         0,
         {},
         {},
         "nnnn",
         false,
         "Прерванная запись карт в «{dir}» завершена: заменено файлов 4 из 4"},
        {"two files renamed",
         Writer::Gone,
         2,
         {},
         {},
         "nnnn",
         false,
         "Прерванная запись карт в «{dir}» завершена: заменено файлов 2 из 4"},
        {"its writer still runs", Writer::Running, 1, {}, {}, "nooo", true, ""},
        {"its pid now runs another program, started later",
         Writer::OtherProgram,
         1,
         {},
         {},
         "nnnn",
         false,
         "Прерванная запись карт в «{dir}» завершена: заменено файлов 3 из 4"},
        {"its writer ended and was not reaped",
         Writer::Zombie,
         1,
         {},
         {},
         "nnnn",
         false,
         "Прерванная запись карт в «{dir}» завершена: заменено файлов 3 из 4"},
        {"a temporary altered since, its size kept",
         Writer::Gone,
         0,
         {},
         [](Folder &f) {
             std::string bytes = f.New("map3.map");
             bytes[0] = 'N';
             WriteBytes(f.temps["map3.map"], bytes);
         },
         "oooo",
         false,
         "Прерванная запись карт в «{dir}» отменена: временные файлы неполные, файлы карт остались прежними"},
        {"a temporary cut short after one rename",
         Writer::Gone,
         1,
         {},
         [](Folder &f) { fs::resize_file(f.temps["map3.map"], 3); },
         "nooo",
         false,
         "Прерванную запись карт в «{dir}» не удалось завершить: новых файлов 1 из 4, прежними остались "
         "map2.map, map3.map, map.crd"},
        {"a temporary that is a link to a file with the save's bytes",
         Writer::Gone,
         0,
         {},
         [](Folder &f) {
             WriteBytes(f.outside / "map2.copy", f.New("map2.map"));
             fs::remove(f.temps["map2.map"]);
             fs::create_symlink(f.outside / "map2.copy", f.temps["map2.map"]);
         },
         "oooo",
         false,
         "…отменена: временные файлы неполные, файлы карт остались прежними"},
        {"a map file linked elsewhere",
         Writer::Gone,
         1,
         [](Folder &f) { fs::create_symlink("../elsewhere/map1.map", f.dir / "map1.map"); },
         {},
         "nnnn",
         false,
         "Прерванная запись карт в «{dir}» завершена: заменено файлов 3 из 4"},
        {"a target given by its absolute path",
         Writer::Gone,
         0,
         {},
         [](Folder &f) {
             Victims(f);
             f.SetField("map1.map", 4, (f.outside / "victim").string());
             f.SetField("map1.map", 5, f.Temp(f.outside / "victim"));
         },
         "oooo",
         true,
         Forged},
        {"a target up and out of the folder",
         Writer::Gone,
         0,
         {},
         [](Folder &f) {
             Victims(f);
             f.SetField("map1.map", 4, "../outside/victim");
             f.SetField("map1.map", 5, "../outside/victim.tmp-" + std::to_string(f.pid) + "-0");
         },
         "oooo",
         true,
         Forged},
        {"a temporary in another folder",
         Writer::Gone,
         0,
         {},
         [](Folder &f) {
             WriteBytes(f.Temp(f.outside / "map1.map"), f.New("map1.map"));
             f.SetField("map1.map", 5, f.Temp(f.outside / "map1.map"));
         },
         "oooo",
         true,
         Forged},
        {"another file of the folder",
         Writer::Gone,
         0,
         {},
         [](Folder &f) {
             f.SetField("map1.map", 4, "user.dat");
             f.SetField("map1.map", 5, "user.dat.tmp-" + std::to_string(f.pid) + "-0");
             f.SetField("map1.map", 3, "user.dat");
             WriteBytes(f.Temp(f.dir / "user.dat"), f.New("map1.map"));
         },
         "oooo",
         true,
         Forged},
        {"a map file's name leading to another file of the folder",
         Writer::Gone,
         0,
         {},
         [](Folder &f) {
             f.SetField("map1.map", 4, "user.dat");
             f.SetField("map1.map", 5, "user.dat.tmp-" + std::to_string(f.pid) + "-0");
             WriteBytes(f.Temp(f.dir / "user.dat"), f.New("map1.map"));
         },
         "oooo",
         true,
         Forged},
        {"a linked map file named as the link, not where it leads", Writer::Gone, 0,
         [](Folder &f) { fs::create_symlink("../elsewhere/map1.map", f.dir / "map1.map"); },
         [](Folder &f) {
             f.SetField("map1.map", 4, "map1.map");
             f.SetField("map1.map", 5, "map1.map.tmp-" + std::to_string(f.pid) + "-0");
             WriteBytes(f.Temp(f.dir / "map1.map"), f.New("map1.map"));
         },
         "oooo", true, Forged},
        {"a map file's link changed since", Writer::Gone, 0,
         [](Folder &f) { fs::create_symlink("../elsewhere/map1.map", f.dir / "map1.map"); },
         [](Folder &f) {
             WriteBytes(f.outside / "map1.map", "another map");
             fs::remove(f.dir / "map1.map");
             fs::create_symlink("../outside/map1.map", f.dir / "map1.map");
         },
         "-ooo", true, Forged},
        {"a file listed twice",
         Writer::Gone,
         0,
         {},
         [](Folder &f) { f.RepeatLine("map2.map"); },
         "oooo",
         true,
         Forged},
        {"a manifest of 300 MB",
         Writer::Gone,
         0,
         {},
         [](Folder &f) { f.manifest = std::string(); },
         "oooo",
         true,
         "Прерванная запись карт в «{dir}»: список набора «maps.commit» повреждён (он больше 64 КиБ), ничего "
         "не изменено"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        std::optional<Child> child;
        if (c.writer == Writer::Gone) {
            Child gone;
            f.pid = gone.pid();
            f.start = ProcessStartTime(f.pid).value_or(1);
        } else {
            child.emplace();
            f.pid = child->pid();
            f.start = ProcessStartTime(f.pid).value_or(1);
            if (c.writer == Writer::OtherProgram)
                f.start -= std::min<unsigned long long>(f.start - 1, 1000);
            if (c.writer == Writer::Zombie)
                child->End();
        }
        if (c.links)
            c.links(f);
        f.Save(c.renamed);
        if (c.after)
            c.after(f);
        const fs::path manifest = f.dir / MapSetManifestName;
        WriteBytes(manifest, f.manifest);
        if (f.manifest.empty())
            fs::resize_file(manifest, 300u << 20);
        const std::map<std::string, std::string> outside = Contents(f.outside);

        const PreparedFolder prepared = PrepareDataFolder(f.dir);
        const std::string line = prepared.line();

        // The start-up cleaning of killed writers' temporaries may follow.
        const std::string said = line.substr(0, line.find("; удалено временных файлов"));
        const std::string want = Fill(c.message, f);
        if (want.starts_with("…"))
            EXPECT_TRUE(said.ends_with(want.substr(std::string("…").size()))) << said;
        else if (want.ends_with("…"))
            EXPECT_TRUE(said.starts_with(want.substr(0, want.size() - std::string("…").size()))) << said;
        else
            EXPECT_EQ(said, want);
        EXPECT_EQ(said.find("системная ошибка"), std::string::npos) << said;
        // A set left unfinished or a manifest refused is a failure; a set finished or rolled back is not.
        EXPECT_EQ(prepared.ok(),
                  said.find("не удалось") == std::string::npos && said.find("повреждён") == std::string::npos)
            << said;
        for (std::size_t i = 0; i < f.names.size(); ++i)
            if (c.expect[i] != '-') {
                EXPECT_EQ(ReadBytes(f.dir / f.names[i]),
                          c.expect[i] == 'n' ? f.New(f.names[i]) : f.Old(f.names[i]))
                    << f.names[i];
            }
        EXPECT_EQ(fs::exists(manifest), c.manifestStays);
        EXPECT_EQ(Contents(f.outside), outside);
        EXPECT_EQ(ReadBytes(f.dir / "user.dat"), "user\n");
        if (c.links) {
            EXPECT_TRUE(fs::is_symlink(f.dir / "map1.map"));
        }
        if (!c.manifestStays) {
            for (const auto &[name, temp] : f.temps)
                EXPECT_TRUE(!fs::exists(fs::symlink_status(temp)) || fs::is_symlink(fs::symlink_status(temp)))
                    << temp;
        }
    }
}

// A reader that changes nothing (a tool, another player's folder) reads a
// forged manifest's set as the files are, and says so.
TEST(InterruptedSet, AReaderReadsTheFilesAsTheyAreBesideAForgedManifest)
{
    Folder f;
    {
        Child gone;
        f.pid = gone.pid();
    }
    f.Save(0);
    Victims(f);
    f.SetField("map1.map", 4, (f.outside / "victim").string());
    f.SetField("map1.map", 5, f.Temp(f.outside / "victim"));
    WriteBytes(f.dir / MapSetManifestName, f.manifest);
    std::string note;
    const std::vector<fs::path> paths = SetFilesToRead(f.dir, f.names, MapSetManifestName, note);
    for (std::size_t i = 0; i < f.names.size(); ++i)
        EXPECT_EQ(paths[i], f.dir / f.names[i]);
    EXPECT_NE(note.find("повреждён"), std::string::npos) << note;

    // The same set untouched is read from its temporaries.
    Folder g;
    {
        Child gone;
        g.pid = gone.pid();
    }
    g.Save(0);
    WriteBytes(g.dir / MapSetManifestName, g.manifest);
    const std::vector<fs::path> fromTemps = SetFilesToRead(g.dir, g.names, MapSetManifestName, note);
    for (std::size_t i = 0; i < g.names.size(); ++i)
        EXPECT_EQ(fromTemps[i], g.temps[g.names[i]]);
}

} // namespace
