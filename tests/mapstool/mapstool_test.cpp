// tropinets-maps run in-process: the dispatcher's handling of arguments, and
// info on small map folders, which it must leave exactly as it found them.
#include "mapstool/mapstool.h"

#include "mapstool/command.h"
#include "storage/backup.h"
#include "toolsupport.h"

#include "model/mapdocument.h"
#include "model/mapmodel.h"
#include "storage/lock.h"
#include "storage/mapfiles.h"
#include "storage/recovery.h"
#include "storage/recoverystore.h"
#include "support/mapresult.h"
#include "support/recoverysetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

using namespace toolsupport;

void Explore(MapModel &model, int labyrinth, int level, int x, int y, std::uint8_t explored = 1)
{
    TMapCell *cell = model.CellAt(x, y, level, labyrinth);
    ASSERT_NE(cell, nullptr);
    cell->Explored = explored;
}

// The first `count` cells of a level, column by column.
void ExploreFirst(MapModel &model, int labyrinth, int level, int count)
{
    const int n = MapSize(labyrinth);
    for (int i = 0; i < count; ++i)
        Explore(model, labyrinth, level, 1 + i / n, 1 + i % n);
}

class MapsTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tropinets-maps-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        maps = root / "maps";
        fs::create_directory(maps);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void Save(const MapModel &model) { EXPECT_TRUE(Succeeded(SaveMaps(model, MapFilesState{}, maps))); }

    // Runs info on dir and checks that nothing there was created or changed.
    Result Info(const fs::path &dir)
    {
        const auto before = Snapshot(dir);
        Result r = RunTool({"info", dir.string()});
        EXPECT_EQ(Snapshot(dir), before) << "info changed " << dir;
        return r;
    }

    fs::path root;
    fs::path maps;
};

TEST_F(MapsTool, Arguments)
{
    auto model = std::make_unique<MapModel>();
    ExploreFirst(*model, 1, 0, 9);
    Explore(*model, 20, 16, 100, 100);
    Save(*model);
    WriteBytes(root / "plain", "x");
    fs::create_directory_symlink(maps, root / "link");
    const std::string listing = "1\tБашня Хаоса\t0\t9\t1\n20\tЛесной Замок\t16\t1\t0\n";

    struct Case {
        std::vector<std::string> args; // "DIR" stands for the map folder, "ROOT/" for the folder above
        int code;
        std::string out;     // exact; "*" any non-empty text
        std::string errPart; // a part of stderr; empty: stderr must be empty
    };
    const Case cases[] = {
        // Help, on the tool and on a command, wherever --help stands.
        {{"--help"}, 0, "*", ""},
        {{"-h"}, 0, "*", ""},
        {{"info", "--help"}, 0, "*", ""},
        {{"--help", "info"}, 0, "*", ""},
        {{"info", "DIR", "--help"}, 0, "*", ""},
        {{"info", "--help", "no", "such", "operands"}, 0, "*", ""},
        // The listing, with "--" before or among the operands.
        {{"info", "DIR"}, 0, listing, ""},
        {{"--", "info", "DIR"}, 0, listing, ""},
        {{"info", "--", "DIR"}, 0, listing, ""},
        {{"info", "ROOT/link"}, 0, listing, ""},
        // Bad arguments: a message and where the help is on stderr.
        {{}, 2, "", "не указана команда"},
        {{"infos", "DIR"}, 2, "", "неизвестная команда «infos»"},
        {{"--help", "nonsense"}, 2, "", "неизвестная команда «nonsense»"},
        {{"--verbose"}, 2, "", "неизвестный параметр «--verbose»"},
        {{"info"}, 2, "", "не указан аргумент ПАПКА"},
        {{"info", "--"}, 2, "", "не указан аргумент ПАПКА"},
        {{"info", "DIR", "DIR"}, 2, "", "лишний аргумент"},
        {{"info", "--verbose", "DIR"}, 2, "", "неизвестный параметр «--verbose»"},
        {{"info", "DIR", "-x"}, 2, "", "неизвестный параметр «-x»"},
        // No option starts with a digit: "-1" is an operand.
        {{"info", "-1"}, 3, "", "«-1» не существует"},
        {{"info", "DIR", "-1"}, 2, "", "лишний аргумент «-1»"},
        {{"info", "--help=yes"}, 2, "", "«--help» не принимает значения"},
        // After "--" an option is an operand: here a folder that is not there.
        {{"info", "--", "--help"}, 3, "", "«--help» не существует"},
        // Folders that cannot be read.
        {{"info", "ROOT/missing"}, 3, "", "не существует"},
        {{"info", "ROOT/plain"}, 3, "", "не папка"},
        {{"info", ""}, 3, "", "не существует"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args;
        std::string shown;
        for (const std::string &a : c.args) {
            args.push_back(a == "DIR"               ? maps.string()
                           : a.starts_with("ROOT/") ? (root / a.substr(5)).string()
                                                    : a);
            shown += " '" + a + "'";
        }
        const Result r = RunTool(args);
        SCOPED_TRACE("tropinets-maps" + shown + "\nstdout: " + r.out + "\nstderr: " + r.err);
        EXPECT_EQ(r.code, c.code);
        if (c.out == "*")
            EXPECT_FALSE(r.out.empty());
        else
            EXPECT_EQ(r.out, c.out);
        if (c.errPart.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.errPart), std::string::npos);
            EXPECT_EQ(r.err.rfind("tropinets-maps: ", 0), 0u);
        }
        if (c.code == 2) {
            // The one line, then where the help is; never the help itself.
            const bool command = r.err.find(": info: ") != std::string::npos;
            EXPECT_NE(r.err.find(command ? "\nСправка: tropinets-maps info --help\n"
                                         : "\nСправка: tropinets-maps --help\n"),
                      std::string::npos);
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
            EXPECT_EQ(r.err.find("Использование:"), std::string::npos);
        }
    }
}

TEST_F(MapsTool, HelpTexts)
{
    const Result tool = RunTool({"--help"});
    EXPECT_EQ(tool.out.rfind("Использование: tropinets-maps КОМАНДА", 0), 0u);
    EXPECT_NE(tool.out.find("  info ПАПКА"), std::string::npos) << tool.out;

    // The labyrinths by number and name, in the tool's help and where a command takes one.
    for (const char *command : {"", "route"}) {
        const Result help = *command ? RunTool({command, "--help"}) : tool;
        EXPECT_NE(help.out.find("   1  Башня Хаоса\n"), std::string::npos) << command << help.out;
        EXPECT_NE(help.out.find("  20  Лесной Замок\n"), std::string::npos) << command << help.out;
    }

    const Result info = RunTool({"info", "--help"});
    EXPECT_EQ(info.out.rfind("Использование: tropinets-maps info ПАПКА\n", 0), 0u) << info.out;
    EXPECT_EQ(info.out.find("Башня Хаоса"), std::string::npos) << "info takes no labyrinth";
    // A bad argument says where that help is, on stderr.
    const Result bad = RunTool({"info"});
    EXPECT_EQ(bad.err,
              "tropinets-maps: info: не указан аргумент ПАПКА\nСправка: tropinets-maps info --help\n");
}

TEST_F(MapsTool, InfoListsExploredLevelsInOrder)
{
    auto model = std::make_unique<MapModel>();
    ExploreFirst(*model, 20, 16, 150); // 150 of 100 x 100: 1%
    ExploreFirst(*model, 2, 5, 900);   // the whole 30 x 30 level
    ExploreFirst(*model, 1, 16, 8);    // 8 of 900: under 1%, but listed
    ExploreFirst(*model, 1, 0, 9);     // 9 of 900: 1%
    ExploreFirst(*model, 13, 0, 16);   // 16 of 40 x 40: 1%
    Explore(*model, 7, 3, 40, 40, 2);  // any byte but 0 is explored
    Explore(*model, 14, 1, 100, 100);
    Explore(*model, 14, 1, 1, 1);
    // Sides and a mark without Explored: a cell seen from next door, not walked.
    TMapCell *seen = model->CellAt(5, 5, 0, 3);
    seen->North = sideOpen;
    seen->Mark = mark::Trap;
    Save(*model);

    const Result r = Info(maps);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1\tБашня Хаоса\t0\t9\t1\n"
                     "1\tБашня Хаоса\t16\t8\t0\n"
                     "2\tДолина Магов\t5\t900\t100\n"
                     "7\tЛабиринт Наемников\t3\t1\t0\n"
                     "13\tПесчаный Замок (Штурм)\t0\t16\t1\n"
                     "14\tЛагденойский Лес\t1\t2\t0\n"
                     "20\tЛесной Замок\t16\t150\t1\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(MapsTool, InfoOnAnEmptyFolderPrintsNothingAndCreatesNothing)
{
    const Result r = Info(maps);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(maps));
}

TEST_F(MapsTool, InfoReadsAShortFileAsFarAsItGoes)
{
    // 100 bytes of ones: 16 whole cells (x 1, y 1; levels 0 and 1 of labyrinths
    // 1..6, level 2 of 1..4) and the four sides of the 17th, whose Explored byte
    // is not in the file.
    WriteBytes(maps / "map1.map", std::string(100, '\x01'));
    const Result r = Info(maps);
    EXPECT_EQ(r.code, 0);
    std::string expected;
    for (int labyrinth = 1; labyrinth <= 6; ++labyrinth)
        for (int level = 0; level <= (labyrinth <= 4 ? 2 : 1); ++level)
            expected += std::to_string(labyrinth) + "\t" + std::string(LabyrinthName(labyrinth)) + "\t" +
                        std::to_string(level) + "\t1\t0\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

TEST_F(MapsTool, InfoRefusesFilesThatCannotBeRead)
{
    struct Case {
        const char *file;
        bool fifo; // else a folder of that name
    };
    const Case cases[] = {{"map1.map", false}, {"map3.map", false}, {"map.crd", true}};
    auto model = std::make_unique<MapModel>();
    ExploreFirst(*model, 1, 0, 9);
    Save(*model);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = maps / c.file;
        const std::string kept = ReadBytes(path);
        fs::remove(path);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            fs::create_directory(path);

        const Result r = Info(maps);
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.out, ""); // no listing of the files that could be read
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("не удалось прочитать"), std::string::npos) << r.err;

        fs::remove(path);
        WriteBytes(path, kept);
    }
}

TEST_F(MapsTool, OutputThatCannotBeWrittenIsAnError)
{
    auto model = std::make_unique<MapModel>();
    ExploreFirst(*model, 1, 0, 9);
    Save(*model);
    std::ostream closed(nullptr); // every write fails, as on a closed pipe
    std::ostringstream err;
    EXPECT_EQ(RunMapsTool({"info", maps.string()}, closed, err), 3);
    EXPECT_NE(err.str().find("не удалось записать"), std::string::npos) << err.str();
}

// The writers' shared helper backs up the folder's files before it saves;
// when the backup cannot be made it writes nothing.
// A save killed between its renames: info reads the set its manifest names and
// changes nothing, saying so; the next writer (merge, even with nothing to
// merge) completes the set first and says so in one line.
TEST_F(MapsTool, ASaveCutOffBetweenItsRenamesIsReadWholeAndCompletedByTheNextWriter)
{
    auto oldModel = std::make_unique<MapModel>();
    auto newModel = std::make_unique<MapModel>();
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        ExploreFirst(*oldModel, labyrinth, 0, 5);
        ExploreFirst(*newModel, labyrinth, 0, 9);
    }
    Save(*oldModel);
    // What info says of the new set saved whole.
    const fs::path whole = root / "whole";
    fs::create_directory(whole);
    EXPECT_TRUE(Succeeded(SaveMaps(*newModel, MapFilesState{}, whole)));
    const std::string expected = RunTool({"info", whole.string()}).out;
    ASSERT_NE(expected, RunTool({"info", maps.string()}).out);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int renames = 0;
        (void)SaveMaps(*newModel, MapFilesState{}, maps, [&](WriteStep step, const fs::path &) {
            return step != WriteStep::Rename || ++renames < 2; // stopped as a kill would stop it
        });
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_TRUE(fs::exists(maps / MapSetManifestName));

    const Result read = Info(maps);
    EXPECT_EQ(read.code, ExitDone) << read.err;
    EXPECT_EQ(read.out, expected);
    EXPECT_NE(read.err.find("запись карт была прервана"), std::string::npos) << read.err;

    const fs::path other = root / "other";
    fs::create_directory(other);
    // An empty folder to merge: nothing to do once the cut-off save is completed.
    const Result merged = RunTool({"merge", maps.string(), other.string()});
    EXPECT_EQ(merged.code, ExitNothing) << merged.err;
    EXPECT_NE(merged.err.find("merge: Прерванная запись карт"), std::string::npos) << merged.err;
    EXPECT_NE(merged.err.find("завершена"), std::string::npos) << merged.err;
    EXPECT_EQ(std::count(merged.err.begin(), merged.err.end(), '\n'), 2) << merged.err;
    for (const auto &[name, bytes] : Snapshot(maps))
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    EXPECT_FALSE(fs::exists(maps / MapSetManifestName));
    const Result after = Info(maps);
    EXPECT_EQ(after.out, expected);
    EXPECT_EQ(after.err, "");
}

TEST_F(MapsTool, WritersBackUpTheFolderFirst)
{
    auto model = std::make_unique<MapModel>();
    ExploreFirst(*model, 1, 0, 9);
    std::ostringstream err;
    ASSERT_EQ(SaveMapFolder(*model, MapFilesState{}, maps, "merge", err), ExitDone) << err.str();
    const auto saved = Snapshot(maps);

    ExploreFirst(*model, 1, 0, 12);
    WriteBytes(maps / "backups", "not a folder");
    EXPECT_EQ(SaveMapFolder(*model, MapFilesState{}, maps, "merge", err), ExitIoError);
    EXPECT_NE(err.str().find("merge: не удалось сделать резервную копию"), std::string::npos) << err.str();
    fs::remove(maps / "backups");
    EXPECT_EQ(Snapshot(maps), saved);

    ASSERT_EQ(SaveMapFolder(*model, MapFilesState{}, maps, "merge", err), ExitDone);
    const std::vector<fs::path> sets(fs::directory_iterator(maps / "backups"), fs::directory_iterator{});
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(GunzipBytes(ReadBytes(sets[0] / "map1.map.gz")), saved.at("map1.map"));
}

TEST_F(MapsTool, RecoverPutsTheRecoveryIntoTheFilesAndKeepsItInBackups)
{
    EXPECT_EQ(RunTool({"recover", maps.string()}).code, ExitNothing);
    auto saved = std::make_unique<MapModel>();
    Explore(*saved, 1, 0, 1, 1);
    Save(*saved);
    LeaveRecovery(maps, {{14, 2, 5, 6}, {14, 2, 5, 7}});
    // Meanwhile another cell was saved into the files by hand: the recovery
    // no longer starts from them, and is taken only when asked for.
    Explore(*saved, 2, 0, 3, 3);
    Save(*saved);
    const auto unforced = Snapshot(maps);
    const Result refused = RunTool({"recover", maps.string()});
    EXPECT_EQ(refused.code, ExitIoError);
    EXPECT_NE(refused.err.find("начато с других файлов карт"), std::string::npos) << refused.err;
    EXPECT_EQ(Snapshot(maps), unforced);

    const Result r = RunTool({"recover", "--force", maps.string()});
    ASSERT_EQ(r.code, ExitDone) << r.err;
    EXPECT_EQ(r.out, "Восстановлено клеток: 2\n");
    auto files = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*files, maps)));
    EXPECT_EQ(files->CellAt(5, 6, 2, 14)->Mark, mark::Trap);
    EXPECT_EQ(files->CellAt(5, 7, 2, 14)->Explored, 1);
    EXPECT_EQ(files->CellAt(1, 1, 0, 1)->Explored, 1);
    EXPECT_EQ(files->CellAt(3, 3, 0, 2)->Explored, 1); // the files' own change stays
    EXPECT_EQ(ReadRecovery(maps).status, RecoveryRead::Status::None);
    // A plain set of the files before, and the recovered state as "-recovery".
    std::vector<std::string> sets;
    for (const auto &e : fs::directory_iterator(maps / "backups"))
        sets.push_back(e.path().filename().string());
    ASSERT_EQ(sets.size(), 2u);
    const auto recovery =
        std::find_if(sets.begin(), sets.end(), [](const std::string &n) { return n.ends_with("-recovery"); });
    ASSERT_NE(recovery, sets.end());
    EXPECT_EQ(GunzipBytes(ReadBytes(maps / "backups" / *recovery / "map3.map.gz")),
              ReadBytes(maps / "map3.map"));

    EXPECT_EQ(RunTool({"recover", maps.string()}).code, ExitNothing);
}

// A window killed between the renames of its save: recover, which takes the
// window's lock over before it completes the save, finds everything of the
// recovery in the completed files and needs no --force. Had another program
// saved, the files changed under the recovery, which is refused as before.
TEST_F(MapsTool, RecoverAfterTheWindowsOwnSaveWasCutOffNeedsNoForce)
{
    struct Case {
        const char *name;
        bool ownSave;
        int code;
        const char *errPart;
        RecoveryRead::Status left;
    };
    const Case cases[] = {
        {"the window's own save", true, ExitNothing, "файлы карт уже содержат всё",
         RecoveryRead::Status::None},
        {"another program's save", false, ExitIoError, "начато с других файлов карт",
         RecoveryRead::Status::Found},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(maps);
        fs::create_directory(maps);
        LeaveRecoveryAndCutSave(maps, {{14, 2, 5, 6}, {14, 2, 5, 7}}, {14, 2, 9, 9}, c.ownSave);
        const Result r = RunTool({"recover", maps.string()});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find("recover: Прерванная запись карт"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        EXPECT_EQ(ReadRecovery(maps).status, c.left);
    }
}

TEST_F(MapsTool, RecoverChangesNothingWhenItCannot)
{
    LeaveRecovery(maps, {{14, 0, 1, 1}});
    const auto before = Snapshot(maps);

    // A running program holds the folder.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        FolderLock::Result lock = FolderLock::Acquire(maps);
        const char done = lock.ok() ? 'y' : 'n';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &done, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(done, 'y');
    const auto locked = Snapshot(maps);
    Result r = RunTool({"recover", maps.string()});
    EXPECT_EQ(r.code, ExitIoError);
    EXPECT_NE(r.err.find("открыта в Тропинце (процесс " + std::to_string(child) + ")"), std::string::npos)
        << r.err;
    EXPECT_EQ(Snapshot(maps), locked);
    // The other writers refuse it as well.
    std::ostringstream err;
    EXPECT_EQ(SaveMapFolder(*std::make_unique<MapModel>(), MapFilesState{}, maps, "merge", err), ExitIoError);
    EXPECT_EQ(Snapshot(maps), locked);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // A snapshot that cannot be read.
    WriteBytes(maps / RecoveryFolderName / "snapshot", "damaged");
    const auto damaged = Snapshot(maps);
    r = RunTool({"recover", maps.string()});
    EXPECT_EQ(r.code, ExitIoError);
    EXPECT_NE(r.err.find("не удалось прочитать"), std::string::npos) << r.err;
    auto after = Snapshot(maps);
    after.erase("recovery/lock"); // the killed child's, taken over and given back
    auto expected = damaged;
    expected.erase("recovery/lock");
    EXPECT_EQ(after, expected);

    EXPECT_EQ(RunTool({"recover"}).code, ExitBadArguments);
    EXPECT_EQ(RunTool({"recover", (root / "missing").string()}).code, ExitIoError);
}

TEST_F(MapsTool, RecoverRefusesWhatItCannotDoWhole)
{
    auto saved = std::make_unique<MapModel>();
    Explore(*saved, 1, 0, 1, 1);
    Save(*saved);
    const fs::path theirs = root / "theirs";
    fs::create_directory(theirs);
    LeaveRecovery(theirs, {{14, 0, 1, 1}});
    LeaveRecovery(maps, {{14, 0, 2, 2}});
    struct Case {
        const char *what;
        std::function<void()> spoil, mend;
        const char *errPart;
    };
    const fs::path rec = maps / RecoveryFolderName;
    const Case cases[] = {
        {"the -recovery set cannot be written",
         [&] { WriteBytes(maps / "backups", "a file where the folder belongs"); },
         [&] { fs::remove(maps / "backups"); }, "не удалось сохранить восстановление"},
        {"recovery/ is a link to another folder's",
         [&] {
             fs::rename(rec, root / "ours-aside");
             fs::create_directory_symlink(theirs / RecoveryFolderName, rec);
         },
         [&] {
             fs::remove(rec);
             fs::rename(root / "ours-aside", rec);
         },
         "символическая ссылка"},
        {"the journal is a link out of the folder",
         [&] {
             fs::rename(rec / "journal", root / "journal-aside");
             fs::create_symlink(theirs / RecoveryFolderName / "journal", rec / "journal");
         },
         [&] {
             fs::remove(rec / "journal");
             fs::rename(root / "journal-aside", rec / "journal");
         },
         "символическая ссылка"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        const auto before = Snapshot(root);
        const Result r = RunTool({"recover", maps.string()});
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        if (r.code == ExitDone)
            ADD_FAILURE() << "recovered";
        EXPECT_EQ(Snapshot(root), before);
        c.mend();
    }

    // A damaged journal header: the snapshot's cells only, and the drop said.
    std::string journal = ReadBytes(rec / "journal");
    ASSERT_GE(journal.size(), 20u);
    journal[10] ^= 0x01;
    WriteBytes(rec / "journal", journal);
    const Result r = RunTool({"recover", maps.string()});
    EXPECT_EQ(r.code, ExitDone) << r.err;
    EXPECT_NE(r.err.find("отброшено записей журнала: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(заголовок журнала повреждён)"), std::string::npos) << r.err;
}

// route on a small level of labyrinth 3, level 2: (1,1) open east to
// (2,1), a red door east of that to the exit at (3,1), and (2,1) open south
// to stairs down at (2,2); on level 3 their other half, open east to another
// exit at (3,2). Each run must leave the folder as it was.
TEST_F(MapsTool, RouteFindsTheWayAndChecksItsArguments)
{
    auto model = std::make_unique<MapModel>();
    *model->CellAt(1, 1, 2, 3) = {0, 0, 0, sideOpen, 1, 'n'};
    *model->CellAt(2, 1, 2, 3) = {0, sideOpen, sideOpen, sideDoor2, 1, 'n'};
    *model->CellAt(3, 1, 2, 3) = {0, 0, sideDoor2, 0, 1, mark::Exit};
    *model->CellAt(2, 2, 2, 3) = {sideOpen, 0, 0, 0, 1, mark::Down};
    *model->CellAt(2, 2, 3, 3) = {0, 0, 0, sideOpen, 1, mark::Up};
    *model->CellAt(3, 2, 3, 3) = {0, 0, sideOpen, 0, 1, mark::Exit};
    Save(*model);
    WriteBytes(root / "plain", "x");

    struct Case {
        std::vector<std::string> args; // after "route DIR"
        int code;
        std::string out;
        std::string errPart; // empty: stderr must be empty
    };
    const Case cases[] = {
        {{"3", "2", "1", "1", "exit", "--doors"}, 0, "2 2\n", ""},
        {{"--doors", "3", "2", "1", "1", "exit"}, 0, "2 2\n", ""},
        // Doors closed: the exit a level down, through the stairs.
        {{"3", "2", "1", "1", "exit"}, 0, "2 4 d 2\n", ""},
        {{"3", "2", "1", "1", "stairs"}, 0, "2 4\n", ""},
        {{"3", "2", "1", "1", "2,2"}, 0, "2 4\n", ""},
        {{"3", "2", "1", "1", "2,2,3"}, 0, "2 4 d\n", ""},
        {{"3", "3", "3", "2", "1,1,2"}, 0, "1 u 3 1\n", ""},
        {{"3", "02", "1", "1", "3,2,03"}, 0, "2 4 d 2\n", ""},
        {{"3", "2", "3", "1", "exit"}, 0, "\n", ""},
        {{"3", "2", "2", "2", "unexplored"}, 1, "", "путь не найден"},
        {{"3", "2", "1", "1", "30,30"}, 1, "", "путь не найден"},
        {{"3", "2", "1", "1", "1,1,4"}, 1, "", "путь не найден"},
        // Nothing is recorded on another level or labyrinth.
        {{"3", "4", "1", "1", "2,1"}, 1, "", "путь не найден"},
        {{"4", "2", "1", "1", "1,1"}, 0, "\n", ""},
        {{"14", "2", "100", "100", "exit"}, 1, "", "путь не найден"},
        // Bad arguments: digits only, in range, the argument named.
        // Without --doors, a way that only a door opens is said to be there.
        {{"3", "2", "1", "1", "3,1"}, 1, "", "путь не найден; путь есть через двери: --doors"},
        {{"3", "2", "1", "1", "3,1", "--doors"}, 0, "2 2\n", ""},
        // A labyrinth by its name, letter case aside.
        {{"Пещеры Драконов", "2", "1", "1", "exit", "--doors"}, 0, "2 2\n", ""},
        {{"пещеры ДРАКОНОВ", "2", "1", "1", "exit"}, 0, "2 4 d 2\n", ""},
        {{"Пещеры", "2", "1", "1", "exit"}, 2, "", "лабиринт «Пещеры» не номер от 1 до 20 и не название"},
        {{"0", "2", "1", "1", "exit"}, 2, "", "лабиринт «0» не номер от 1 до 20"},
        {{"21", "2", "1", "1", "exit"}, 2, "", "лабиринт «21»"},
        {{"x", "2", "1", "1", "exit"}, 2, "", "лабиринт «x»"},
        {{"-3", "2", "1", "1", "exit"}, 2, "", "лабиринт «-3»"},
        {{"3", "17", "1", "1", "exit"}, 2, "", "уровень «17» не число от 0 до 16"},
        {{"3", "+1", "1", "1", "exit"}, 2, "", "уровень «+1»"},
        {{"3", "-1", "1", "1", "exit"}, 2, "", "уровень «-1» не число от 0 до 16"},
        {{"3", "99999999999", "1", "1", "exit"}, 2, "", "уровень «99999999999»"},
        {{"3", "", "1", "1", "exit"}, 2, "", "уровень «»"},
        {{"3", "2", "31", "1", "exit"}, 2, "", "X «31» не число от 1 до 30"},
        {{"3", "2", "0", "1", "exit"}, 2, "", "X «0»"},
        {{"3", "2", "1e1", "1", "exit"}, 2, "", "X «1e1»"},
        {{"3", "2", "0x1", "1", "exit"}, 2, "", "X «0x1»"},
        {{"3", "2", "1", " 1", "exit"}, 2, "", "Y « 1»"},
        {{"3", "2", "1", "-1", "exit"}, 2, "", "Y «-1»"},
        {{"14", "2", "1", "101", "exit"}, 2, "", "Y «101» не число от 1 до 100"},
        {{"3", "2", "1", "1", "exits"}, 2, "", "цель «exits»"},
        {{"3", "2", "1", "1", "2, 2"}, 2, "", "цель «2, 2»: Y « 2»"},
        {{"3", "2", "1", "1", "2,31"}, 2, "", "цель «2,31»: Y «31» не число от 1 до 30"},
        {{"3", "2", "1", "1", "2,-1"}, 2, "", "цель «2,-1»: Y «-1»"},
        {{"3", "2", "1", "1", "1e1,2"}, 2, "", "цель «1e1,2»: X «1e1»"},
        {{"3", "2", "1", "1", "2;2"}, 2, "", "цель «2;2»"},
        {{"3", "2", "1", "1", "2,2,17"}, 2, "", "цель «2,2,17»: уровень «17» не число от 0 до 16"},
        {{"3", "2", "1", "1", "2,2,"}, 2, "", "цель «2,2,»: уровень «»"},
        {{"3", "2", "1", "1", "2,2,2,2"}, 2, "", "цель «2,2,2,2»"},
        {{"3", "2", "1", "1"}, 2, "", "не указан аргумент ЦЕЛЬ"},
        {{"3", "2", "1", "1", "exit", "more"}, 2, "", "лишний аргумент"},
        {{"3", "2", "1", "1", "exit", "--door"}, 2, "", "неизвестный параметр «--door»"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"route", maps.string()};
        std::string shown;
        for (const std::string &a : c.args) {
            args.push_back(a);
            shown += " '" + a + "'";
        }
        const auto before = Snapshot(maps);
        const Result r = RunTool(args);
        SCOPED_TRACE("tropinets-maps route DIR" + shown + "\nstdout: " + r.out + "\nstderr: " + r.err);
        EXPECT_EQ(Snapshot(maps), before);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        if (c.errPart.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.errPart), std::string::npos);
        }
        if (c.code == 2) {
            EXPECT_NE(r.err.find("\nСправка: tropinets-maps route --help\n"), std::string::npos);
            EXPECT_EQ(r.err.find("Использование:"), std::string::npos);
        }
        // The doors are named only when they would open a way.
        if (c.code == 1 && c.errPart == "путь не найден") {
            EXPECT_EQ(r.err, "tropinets-maps: route: путь не найден\n");
        }
    }

    // Folders and files that cannot be read: exit 3, nothing created.
    EXPECT_EQ(RunTool({"route", (root / "missing").string(), "3", "2", "1", "1", "exit"}).code, 3);
    EXPECT_FALSE(fs::exists(root / "missing"));
    EXPECT_EQ(RunTool({"route", (root / "plain").string(), "3", "2", "1", "1", "exit"}).code, 3);
    fs::remove(maps / "map1.map");
    fs::create_directory(maps / "map1.map");
    const Result unreadable = RunTool({"route", maps.string(), "3", "2", "1", "1", "exit"});
    EXPECT_EQ(unreadable.code, 3);
    EXPECT_NE(unreadable.err.find("map1.map"), std::string::npos) << unreadable.err;
    // A missing file reads as an empty map.
    fs::remove(maps / "map1.map");
    const Result empty = RunTool({"route", maps.string(), "3", "2", "1", "1", "1,1"});
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.out, "\n");
    EXPECT_FALSE(fs::exists(maps / "map1.map"));
}

} // namespace
