// The start of every writer: what writers that are gone left in the data
// folder goes, and the recovery of a program whose save was cut off follows
// that save once it is completed.

#include "storage/datafolder.h"

#include "storage/recovery.h"
#include "support/files.h"
#include "support/mapresult.h"
#include "support/recoverysetup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// A writer's start removes what writers that are gone left in the data folder,
// in backups/ (a set cut off while written, a stray temporary inside a set)
// and in recovery/; this process's own temporaries stay, and neither folder is
// followed when it is a link elsewhere.
TEST(DataFolder, TemporariesOfGoneWritersGoEverywhereTheWriterWrites)
{
    TempDir dir, elsewhere;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = ".tmp-" + std::to_string(child) + "-0";
    const std::string mine = ".tmp-" + std::to_string(::getpid()) + "-0";
    const fs::path d = dir.path;
    const std::vector<std::string> stale = {
        "map1.map" + dead, "backups/20240601-120000" + dead + "/map1.map.gz",
        "backups/20240601-110000/map2.map.gz" + dead, "recovery/snapshot" + dead};
    const std::vector<std::string> kept = {"map1.map", "map1.map" + mine,
                                           "backups/20240601-110000/map1.map.gz", "recovery/journal",
                                           "recovery/snapshot" + mine};
    for (const std::string &name : stale) {
        fs::create_directories((d / name).parent_path());
        std::ofstream(d / name) << "left by a kill";
    }
    for (const std::string &name : kept) {
        fs::create_directories((d / name).parent_path());
        std::ofstream(d / name) << "kept";
    }
    const std::string found = PrepareDataFolder(d).line();
    EXPECT_NE(found.find("удалено временных файлов прерванных записей: 4"), std::string::npos) << found;
    for (const std::string &name : stale)
        EXPECT_FALSE(fs::exists(d / name)) << name;
    EXPECT_FALSE(fs::exists(d / ("backups/20240601-120000" + dead)));
    for (const std::string &name : kept)
        EXPECT_EQ(ReadBytes(d / name), "kept") << name;
    EXPECT_EQ(PrepareDataFolder(d).line(), "");

    // Links to another folder's backups and recovery: left alone.
    for (const char *sub : {"backups", "recovery"}) {
        fs::remove_all(d / sub);
        fs::create_directories(elsewhere.path / sub);
        std::ofstream(elsewhere.path / sub / ("x" + dead)) << "not ours";
        fs::create_directory_symlink(elsewhere.path / sub, d / sub);
    }
    EXPECT_EQ(PrepareDataFolder(d).line(), "");
    EXPECT_TRUE(fs::exists(elsewhere.path / "backups" / ("x" + dead)));
    EXPECT_TRUE(fs::exists(elsewhere.path / "recovery" / ("x" + dead)));
}

// A save killed between its renames by the window whose recovery is in the
// folder: once the next writer completes it, the recovery starts from the
// completed files, as after a save that went through, since nothing but that
// window changed them; its journal is still read. The recovery of another
// program than the one whose save was completed keeps its base: the files did
// change under it.
TEST(DataFolder, ACompletedSaveOfTheRecoverysOwnProgramBecomesItsBase)
{
    const std::vector<MapPlace> cells = {{14, 2, 5, 6}, {14, 2, 5, 7}, {3, 0, 1, 1}};
    for (const bool ownSave : {true, false}) {
        SCOPED_TRACE(ownSave ? "the recovery's own save" : "another program's save");
        TempDir dir;
        LeaveRecoveryAndCutSave(dir.path, cells, {14, 2, 9, 9}, ownSave);
        const RecoveryRead before = ReadRecovery(dir.path);
        ASSERT_EQ(before.status, RecoveryRead::Status::Found) << before.error.text();
        ASSERT_EQ(before.data.records, 2);

        const std::string found = PrepareDataFolder(dir.path).line();
        EXPECT_NE(found.find("завершена"), std::string::npos) << found;
        EXPECT_EQ(found.find("восстановление"), std::string::npos) << found;
        OpResult error;
        const std::optional<MapDigests> files = DigestMapFiles(dir.path, error);
        ASSERT_TRUE(files) << error.text();
        ASSERT_NE(*files, before.data.snapshot.base);
        const RecoveryRead after = ReadRecovery(dir.path);
        ASSERT_EQ(after.status, RecoveryRead::Status::Found) << after.error.text();
        EXPECT_EQ(after.data.snapshot.base == *files, ownSave);
        EXPECT_EQ(ReadBytes(dir.path / RecoveryFolderName / "base") == BaseText(*files), ownSave);
        // Apart from its base, the same recovery: the snapshot's id (which the
        // journal names), the journal's records, the cells and the map.
        EXPECT_EQ(after.data.snapshot.id, before.data.snapshot.id);
        EXPECT_EQ(after.data.records, before.data.records);
        EXPECT_TRUE(after.data.dropped.ok()) << after.data.dropped.line();
        EXPECT_EQ(after.data.cells, before.data.cells);
        for (MapFile file : AllMapFiles)
            EXPECT_TRUE(MapFileImage(*after.data.state, file) == MapFileImage(*before.data.state, file))
                << MapFileName(file);
        // The completed files hold all it has.
        auto model = std::make_unique<MapModel>();
        EXPECT_TRUE(Succeeded(ReadMaps(*model, dir.path)));
        EXPECT_TRUE(ChangesOver(after.data, *model).empty());
        EXPECT_EQ(PrepareDataFolder(dir.path).line(), "");
    }
}

} // namespace
