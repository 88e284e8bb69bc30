// tropinets-maps publish and party run in-process: what publish puts into the
// party folder and nowhere else, what party merges into a map folder, and the
// refusals that leave every folder as it was.
#include "mapstool/mapstool.h"
#include "support/mapresult.h"
#include "support/recoverysetup.h"
#include "toolsupport.h"

#include "account/windowstate.h"
#include "model/mapmodel.h"
#include "storage/mapfiles.h"
#include "storage/partyformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

using namespace toolsupport;

class PartyTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tropinets-partytool-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (fs::path *dir : {&maps, &anna, &boris, &party}) {
            *dir = root / *dir;
            fs::create_directory(*dir);
        }
        // Ours: one cell of labyrinth 2. Аня (id aaaaaaaa) and Боря (bbbbbbbb)
        // both explored (2,1); Боря also a cell of labyrinth 15.
        *ours->CellAt(1, 1, 0, 2) = {0, 1, 0, 1, 1, 'n'};
        *annaMap->CellAt(2, 1, 0, 2) = {1, 1, 1, 1, 1, 'M'};
        *borisMap->CellAt(2, 1, 0, 2) = {0, 0, 0, 0, 1, 'F'};
        *borisMap->CellAt(50, 60, 3, 15) = {1, 0, 1, 0, 1, 'n'};
        EXPECT_TRUE(Succeeded(SaveMaps(*ours, MapFilesState{}, maps)));
        EXPECT_TRUE(Succeeded(SaveMaps(*annaMap, MapFilesState{}, anna)));
        EXPECT_TRUE(Succeeded(SaveMaps(*borisMap, MapFilesState{}, boris)));
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    fs::path maps = "maps", anna = "anna", boris = "boris", party = "PARTY";
    std::unique_ptr<MapModel> ours = std::make_unique<MapModel>();
    std::unique_ptr<MapModel> annaMap = std::make_unique<MapModel>();
    std::unique_ptr<MapModel> borisMap = std::make_unique<MapModel>();
};

TEST_F(PartyTool, PublishWritesOnlyItsOwnSubfolderAndOnlyWhatDiffers)
{
    fs::create_directory(party / "cccccccc");
    WriteBytes(party / "cccccccc" / "player.ini", "id=cccccccc\n");
    const auto dirBefore = Snapshot(boris);
    Result r = RunTool({"publish", boris.string(), party.string(), "bbbbbbbb", "Боря"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "player.ini\nlabyrinth-02.gz\nlabyrinth-15.gz\n");
    EXPECT_EQ(Snapshot(boris), dirBefore);
    auto after = Snapshot(party);
    EXPECT_EQ(after.size(), 6u); // two folders, cccccccc's file, our three
    EXPECT_EQ(after["cccccccc/player.ini"], "id=cccccccc\n");
    EXPECT_EQ(after["bbbbbbbb/player.ini"], "id=bbbbbbbb\nname=Боря\nversion=1\n");
    EXPECT_FALSE(after.count("bbbbbbbb/position"));
    const UnpackedLabyrinth lab = UnpackLabyrinth(after["bbbbbbbb/labyrinth-15.gz"], 15);
    ASSERT_TRUE(lab.labyrinth) << lab.result.line();
    EXPECT_EQ(std::memcmp(lab.labyrinth->CellAt(50, 60, 3), borisMap->CellAt(50, 60, 3, 15), 6), 0);

    // Again: nothing to write, nothing to do. Then labyrinth 15 forgotten: its file goes.
    r = RunTool({"publish", boris.string(), party.string(), "bbbbbbbb", "Боря"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(party), after);
    *borisMap->CellAt(50, 60, 3, 15) = {};
    EXPECT_TRUE(Succeeded(SaveMaps(*borisMap, MapFilesState{}, boris)));
    r = RunTool({"--", "publish", boris.string(), party.string(), "bbbbbbbb", "Боря"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "-labyrinth-15.gz\n");
}

TEST_F(PartyTool, RefusalsLeaveEveryFolderAsItWas)
{
    // Missing map files read as empty maps; full ones would only make each
    // snapshot read 10 MB more.
    fs::remove_all(anna);
    fs::remove_all(boris);
    for (MapFile file : AllMapFiles)
        fs::remove(maps / MapFileName(file));
    WriteBytes(root / "plain", "x");
    fs::create_directories(party / "aaaaaaaa");
    fs::create_directories(root / "unreadable" / "map1.map"); // a folder where a file belongs
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::vector<std::string> args; // DIR, PARTY and ROOT/... stand for the folders
        bool lock;                     // DIR held by a running program
        int code;
        std::string errPart;
    };
    const Case cases[] = {
        {{"publish", "DIR", "PARTY", "BBBBBBBB", "Боря"}, false, 2, "номер игрока"},
        {{"publish", "DIR", "PARTY", "bbbbbbb", "Боря"}, false, 2, "номер игрока"},
        {{"publish", "DIR", "PARTY", "bbbbbbbb", ""}, false, 2, "имя игрока"},
        {{"publish", "DIR", "PARTY", "bbbbbbbb", "a\nb"}, false, 2, "имя игрока"},
        {{"publish", "DIR", "PARTY", "bbbbbbbb"}, false, 2, "ИМЯ"},
        {{"publish", "ROOT/missing", "PARTY", "bbbbbbbb", "Боря"}, false, 3, "не существует"},
        {{"publish", "DIR", "ROOT/plain", "bbbbbbbb", "Боря"}, false, 3, "не папка"},
        {{"publish", "ROOT/unreadable", "PARTY", "bbbbbbbb", "Боря"}, false, 3, "map1.map"},
        {{"party", "DIR"}, false, 2, "ОБЩАЯ"},
        {{"party", "DIR", "ROOT/missing"}, false, 3, "не существует"},
        {{"party", "ROOT/unreadable", "PARTY"}, false, 3, "map1.map"},
        {{"party", "DIR", "PARTY"}, true, 3, "процесс " + self},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args;
        std::string shown;
        for (const std::string &a : c.args) {
            args.push_back(a == "DIR"               ? maps.string()
                           : a == "PARTY"           ? party.string()
                           : a.starts_with("ROOT/") ? (root / a.substr(5)).string()
                                                    : a);
            shown += " " + a;
        }
        if (c.lock) {
            fs::create_directories(maps / "recovery");
            WriteBytes(maps / "recovery" / "lock", LockOf(::getpid()));
        }
        const auto before = Snapshot(root);
        const Result r = RunTool(args);
        EXPECT_EQ(r.code, c.code) << shown << "\n" << r.err;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << shown << "\n" << r.err;
        EXPECT_EQ(Snapshot(root), before) << shown;
        fs::remove_all(maps / "recovery");
    }
}

TEST_F(PartyTool, PartyMergesTeammatesInTheOrderOfTheirIdsAfterABackup)
{
    // Боря publishes first; Аня's smaller id still makes her cell the one taken.
    ASSERT_EQ(RunTool({"publish", boris.string(), party.string(), "bbbbbbbb", "Боря"}).code, 0);
    ASSERT_EQ(RunTool({"publish", anna.string(), party.string(), "aaaaaaaa", "Аня"}).code, 0);
    // A broken file of a third teammate is told and left out.
    fs::create_directory(party / "cccccccc");
    WriteBytes(party / "cccccccc" / "player.ini", "id=cccccccc\nname=Вика\n");
    WriteBytes(party / "cccccccc" / "labyrinth-03.gz", "not gzip");
    const auto partyBefore = Snapshot(party);

    Result r = RunTool({"party", maps.string(), party.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "2\t1\n15\t1\n");
    EXPECT_NE(r.err.find("«labyrinth-03.gz» игрока Вика отклонён"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(party), partyBefore);
    auto merged = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*merged, maps)));
    EXPECT_EQ(merged->CellAt(2, 1, 0, 2)->Mark, 'M');
    EXPECT_EQ(merged->CellAt(50, 60, 3, 15)->Explored, 1);
    EXPECT_EQ(std::memcmp(merged->CellAt(1, 1, 0, 2), ours->CellAt(1, 1, 0, 2), 6), 0);
    ASSERT_TRUE(fs::exists(maps / "backups"));
    EXPECT_EQ(std::distance(fs::directory_iterator(maps / "backups"), fs::directory_iterator{}), 1);

    // Nothing new the second time: exit 1, no second backup, nothing written.
    const auto mapsBefore = Snapshot(maps);
    r = RunTool({"party", maps.string(), party.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(maps), mapsBefore);
}

TEST_F(PartyTool, PartyLeavesOutTheFoldersOwnPublication)
{
    // Our own earlier publication holds (2,1), cleared from our maps since.
    ASSERT_EQ(RunTool({"publish", anna.string(), party.string(), "aaaaaaaa", "Аня"}).code, 0);
    WindowState state;
    state.PartyId = "aaaaaaaa";
    WriteBytes(maps / WindowStateFileName, FormatWindowState(state));
    const auto mapsBefore = Snapshot(maps);

    const Result r = RunTool({"party", maps.string(), party.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(Snapshot(maps), mapsBefore);

    // Another teammate's is still taken.
    ASSERT_EQ(RunTool({"publish", boris.string(), party.string(), "bbbbbbbb", "Боря"}).code, 0);
    EXPECT_EQ(RunTool({"party", maps.string(), party.string()}).code, 0);
    auto merged = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*merged, maps)));
    EXPECT_EQ(merged->CellAt(2, 1, 0, 2)->Mark, 'F');
}

// A pid that names no process: a child that has exited and been reaped.
pid_t GonePid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::vector<std::string> Temporaries(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            names.push_back(entry.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A party run killed after its set's manifest and before its first rename:
// the next run completes that set first, finds nothing more to add, and
// leaves the new files and no temporaries, instead of merging into the set
// read from the temporaries and leaving the old files.
TEST_F(PartyTool, PartyCompletesASaveAKillCutOffFirst)
{
    ASSERT_EQ(RunTool({"publish", boris.string(), party.string(), "bbbbbbbb", "Боря"}).code, 0);
    auto merged = std::make_unique<MapModel>(*ours);
    *merged->CellAt(2, 1, 0, 2) = *borisMap->CellAt(2, 1, 0, 2);
    *merged->CellAt(50, 60, 3, 15) = *borisMap->CellAt(50, 60, 3, 15);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stopped before its first rename, as a kill would stop it.
        (void)SaveMaps(*merged, MapFilesState{}, maps,
                       [](WriteStep step, const fs::path &) { return step != WriteStep::Rename; });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(Temporaries(maps).empty());

    const Result r = RunTool({"party", maps.string(), party.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Temporaries(maps), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(maps / MapSetManifestName));
    auto read = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*read, maps)));
    EXPECT_EQ(read->CellAt(2, 1, 0, 2)->Mark, 'F');
    EXPECT_EQ(read->CellAt(50, 60, 3, 15)->Explored, 1);
}

// Temporaries a killed publish left in our subfolder go with the next
// publish; those of a writer still running stay.
TEST_F(PartyTool, PublishRemovesTheTemporariesOfKilledWriters)
{
    fs::create_directories(party / "bbbbbbbb");
    const std::string gone = std::to_string(GonePid());
    const std::string running = std::to_string(::getpid());
    for (const std::string &name : {"player.ini.tmp-" + gone + "-1", "labyrinth-02.gz.tmp-" + gone + "-7",
                                    "labyrinth-15.gz.tmp-" + running + "-2"})
        WriteBytes(party / "bbbbbbbb" / name, "half");
    // A teammate's are none of our business.
    fs::create_directories(party / "cccccccc");
    WriteBytes(party / "cccccccc" / ("position.tmp-" + gone + "-1"), "half");

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Result r = RunTool({"publish", boris.string(), party.string(), "bbbbbbbb", "Боря"});
        ASSERT_EQ(r.code, run == 0 ? 0 : 1) << r.err; // the second has nothing to write
        EXPECT_EQ(Temporaries(party),
                  (std::vector<std::string>{"bbbbbbbb/labyrinth-15.gz.tmp-" + running + "-2",
                                            "cccccccc/position.tmp-" + gone + "-1"}));
    }
}

} // namespace
