#include "storage/mapfiles.h"

#include "storage/backup.h"
#include "storage/datafolder.h"
#include "support/files.h"
#include "support/mapresult.h"
#include "support/smalldisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Fills every byte of the model's stored structures with a repeatable pattern.
void FillPattern(MapModel &model, unsigned seed)
{
    std::mt19937 random(seed);
    for (MapFile file : AllMapFiles) {
        unsigned char *bytes = nullptr;
        switch (file) {
        case MapFile::Small:
            bytes = reinterpret_cast<unsigned char *>(model.SmallMaps);
            break;
        case MapFile::Medium:
            bytes = reinterpret_cast<unsigned char *>(model.MediumMaps);
            break;
        case MapFile::Large:
            bytes = reinterpret_cast<unsigned char *>(model.LargeMaps);
            break;
        case MapFile::Notes:
            bytes = reinterpret_cast<unsigned char *>(model.LevelNotes);
            break;
        }
        for (std::size_t i = 0; i < MapFileRecordSize(file); ++i)
            bytes[i] = static_cast<unsigned char>(random());
    }
}

// What each of the four files holds after a save of `model`, in file order.
std::array<std::string, 4> FileImages(const MapModel &model)
{
    const void *records[] = {model.SmallMaps, model.MediumMaps, model.LargeMaps, model.LevelNotes};
    std::array<std::string, 4> images;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
        images[i].assign(static_cast<const char *>(records[i]), MapFileRecordSize(AllMapFiles[i]));
    return images;
}

std::vector<std::string> Listing(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<std::string> FourFiles = {"map.crd", "map1.map", "map2.map", "map3.map"};

bool SameStructures(const MapModel &a, const MapModel &b)
{
    return std::memcmp(a.SmallMaps, b.SmallMaps, sizeof a.SmallMaps) == 0 &&
           std::memcmp(a.MediumMaps, b.MediumMaps, sizeof a.MediumMaps) == 0 &&
           std::memcmp(a.LargeMaps, b.LargeMaps, sizeof a.LargeMaps) == 0 &&
           std::memcmp(a.LevelNotes, b.LevelNotes, sizeof a.LevelNotes) == 0;
}

class MapFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tropinets-mapfiles-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    fs::path file(MapFile f) const { return dir / MapFileName(f); }

    fs::path dir;
    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();
    MapFilesState state;
};

TEST(MapFileLayout, NamesAndRecordSizes)
{
    const struct {
        MapFile file;
        const char *name;
        std::size_t size;
    } cases[] = {
        {MapFile::Small, "map1.map", 550800},
        {MapFile::Medium, "map2.map", 1142400},
        {MapFile::Large, "map3.map", 7140000},
        {MapFile::Notes, "map.crd", 1444660},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(MapFileName(c.file), c.name);
        EXPECT_EQ(MapFileRecordSize(c.file), c.size) << c.name;
    }
}

// The byte offsets the file format fixes, checked against where the model keeps the cells.
TEST(MapFileLayout, CellAndNoteOffsets)
{
    auto model = std::make_unique<MapModel>();
    const auto offsetOf = [&](int x, int y, int level, int labyrinth, const void *base) {
        return reinterpret_cast<const unsigned char *>(model->CellAt(x, y, level, labyrinth)) -
               static_cast<const unsigned char *>(base);
    };
    EXPECT_EQ(offsetOf(1, 1, 0, 2, model->SmallMaps), 6);
    EXPECT_EQ(offsetOf(1, 2, 0, 1, model->SmallMaps), 612);
    EXPECT_EQ(offsetOf(30, 30, 16, 6, model->SmallMaps), 550800 - 6);
    EXPECT_EQ(offsetOf(3, 5, 2, 9, model->MediumMaps), ((((3 - 1) * 40 + 4) * 17 + 2) * 7 + 2) * 6);
    EXPECT_EQ(offsetOf(100, 100, 16, 20, model->LargeMaps), 7140000 - 6);
    // x varies slowest: swapping x and y moves the cell.
    EXPECT_EQ(offsetOf(7, 93, 11, 17, model->LargeMaps), ((((7 - 1) * 100 + 92) * 17 + 11) * 7 + 3) * 6);

    const auto noteOffset = [&](int labyrinth, int level) {
        return reinterpret_cast<const unsigned char *>(model->NotesAt(labyrinth, level)) -
               reinterpret_cast<const unsigned char *>(model->LevelNotes);
    };
    EXPECT_EQ(noteOffset(1, 1), 4249);
    EXPECT_EQ(noteOffset(2, 0), 17 * 4249);
    EXPECT_EQ(noteOffset(20, 16), 1444660 - 4249);
}

TEST_F(MapFiles, FirstStartCreatesFourEmptyFiles)
{
    EXPECT_TRUE(Succeeded(LoadMaps(*model, state, dir)));
    for (MapFile f : AllMapFiles) {
        ASSERT_TRUE(fs::exists(file(f))) << MapFileName(f);
        EXPECT_EQ(fs::file_size(file(f)), 0u) << MapFileName(f);
    }
    EXPECT_TRUE(SameStructures(*model, *std::make_unique<MapModel>()));
}

TEST_F(MapFiles, SaveThenLoadKeepsEveryByte)
{
    FillPattern(*model, 7);
    EXPECT_TRUE(Succeeded(SaveMaps(*model, state, dir)));
    for (MapFile f : AllMapFiles)
        EXPECT_EQ(fs::file_size(file(f)), MapFileRecordSize(f)) << MapFileName(f);

    auto loaded = std::make_unique<MapModel>();
    MapFilesState loadedState;
    EXPECT_TRUE(Succeeded(LoadMaps(*loaded, loadedState, dir)));
    EXPECT_TRUE(SameStructures(*model, *loaded));
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
        EXPECT_FALSE(loadedState.unreadable[i]);
}

TEST_F(MapFiles, ShortFileFillsTheStartAndStaysAsItIsUntilSaved)
{
    const std::string fixture = ReadBytes(fs::path(TROP_MODEL_DATA) / "map1-100.map");
    ASSERT_EQ(fixture.size(), 100u);
    fs::copy_file(fs::path(TROP_MODEL_DATA) / "map1-100.map", file(MapFile::Small));

    EXPECT_TRUE(Succeeded(LoadMaps(*model, state, dir)));
    // 16 whole cells and 4 bytes of the 17th: x runs slowest, so these are y 1..17 of x 1 (labyrinth
    // fastest).
    EXPECT_EQ(std::memcmp(model->SmallMaps, fixture.data(), 100), 0);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(model->SmallMaps);
    for (std::size_t i = 100; i < 200; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(ReadBytes(file(MapFile::Small)), fixture);

    EXPECT_TRUE(Succeeded(SaveMaps(*model, state, dir)));
    const std::string saved = ReadBytes(file(MapFile::Small));
    ASSERT_EQ(saved.size(), MapFileRecordSize(MapFile::Small));
    EXPECT_EQ(saved.substr(0, 100), fixture);
}

TEST_F(MapFiles, LongFileGivesItsFirstRecordAndIsCutAtSave)
{
    std::string bytes(MapFileRecordSize(MapFile::Notes) + 17, '\x05');
    bytes.back() = '\x09';
    WriteBytes(file(MapFile::Notes), bytes);

    EXPECT_TRUE(Succeeded(LoadMaps(*model, state, dir)));
    EXPECT_EQ(
        reinterpret_cast<const unsigned char *>(model->LevelNotes)[MapFileRecordSize(MapFile::Notes) - 1], 5);
    EXPECT_TRUE(Succeeded(SaveMaps(*model, state, dir)));
    EXPECT_EQ(fs::file_size(file(MapFile::Notes)), MapFileRecordSize(MapFile::Notes));
}

TEST_F(MapFiles, NotesFileDeletedWhileRunningIsWrittenAgainInFull)
{
    EXPECT_TRUE(Succeeded(LoadMaps(*model, state, dir)));
    model->NotesAt(3, 2)->Exits[0].assign("L-2(5x6); ");
    fs::remove(file(MapFile::Notes));
    EXPECT_TRUE(Succeeded(SaveMaps(*model, state, dir)));
    ASSERT_EQ(fs::file_size(file(MapFile::Notes)), MapFileRecordSize(MapFile::Notes));

    auto loaded = std::make_unique<MapModel>();
    MapFilesState loadedState;
    EXPECT_TRUE(Succeeded(LoadMaps(*loaded, loadedState, dir)));
    EXPECT_EQ(loaded->NotesAt(3, 2)->Exits[0].view(), "L-2(5x6); ");
}

// A file that cannot be read at start is reported and left out of every later
// save, while the other three load and are saved as usual.
TEST_F(MapFiles, UnreadableFileIsReportedAndProtectedFromSaving)
{
    fs::create_directory(file(MapFile::Medium)); // in the way: neither readable nor replaceable
    FillPattern(*model, 3);
    auto before = std::make_unique<MapModel>();
    FillPattern(*before, 3);

    const std::string loaded = LoadMaps(*model, state, dir).message();
    EXPECT_NE(loaded.find("map2.map"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("map1.map"), std::string::npos) << loaded;
    EXPECT_TRUE(state.unreadable[1]);
    EXPECT_FALSE(state.unreadable[0]);
    EXPECT_FALSE(state.unreadable[2]);
    EXPECT_FALSE(state.unreadable[3]);
    // The files after the failed one were still processed.
    EXPECT_TRUE(fs::exists(file(MapFile::Large)));
    EXPECT_TRUE(fs::exists(file(MapFile::Notes)));
    // The medium maps kept their state; the loaded (empty) files kept theirs too.
    EXPECT_EQ(std::memcmp(model->MediumMaps, before->MediumMaps, sizeof model->MediumMaps), 0);

    fs::remove(file(MapFile::Medium));
    WriteBytes(file(MapFile::Medium), "precious");
    FillPattern(*model, 4);
    const std::string what = SaveMaps(*model, state, dir).result.message();
    EXPECT_NE(what.find("map2.map"), std::string::npos) << what;
    for (const char *written : {"map1.map", "map3.map", "map.crd"})
        EXPECT_EQ(what.find(written), std::string::npos) << what;
    EXPECT_EQ(ReadBytes(file(MapFile::Medium)), "precious");
    const auto images = FileImages(*model);
    for (std::size_t i : {0, 2, 3})
        EXPECT_TRUE(ReadBytes(file(AllMapFiles[i])) == images[i]) << MapFileName(AllMapFiles[i]);
    EXPECT_EQ(Listing(dir), FourFiles);
}

// A save that cannot complete leaves the previous file whole and no temporary files behind.
TEST_F(MapFiles, FailedSaveKeepsThePreviousFiles)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    FillPattern(*model, 1);
    EXPECT_TRUE(Succeeded(SaveMaps(*model, state, dir)));
    const std::string previous = ReadBytes(file(MapFile::Small));

    FillPattern(*model, 2);
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(SaveMaps(*model, state, dir).ok());
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);

    EXPECT_EQ(ReadBytes(file(MapFile::Small)), previous);
    int entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 4);
}

// One file that fails half way (here: the file size limit, which holds for
// root too) keeps all four previous files whole, the ones that could be
// written included, and leaves no temporary behind.
TEST_F(MapFiles, FailedTemporaryLeavesAllFourOldFilesWhole)
{
    FillPattern(*model, 1);
    EXPECT_TRUE(Succeeded(SaveMaps(*model, state, dir)));
    const auto previous = FileImages(*model);

    FillPattern(*model, 2);
    std::string message;
    {
        FileSizeLimit limit(1000000); // the small maps fit, the medium ones do not
        message = SaveMaps(*model, state, dir).result.message();
    }

    EXPECT_NE(message.find("map2.map"), std::string::npos) << message;
    EXPECT_EQ(message.find("map1.map"), std::string::npos) << message;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
        EXPECT_TRUE(ReadBytes(file(AllMapFiles[i])) == previous[i]) << MapFileName(AllMapFiles[i]);
    EXPECT_EQ(Listing(dir), FourFiles);
}

// Files that cannot be replaced are all named, and the save writes none of the four.
TEST_F(MapFiles, FilesThatCannotBeReplacedAreAllNamedAndNoneIsWritten)
{
    FillPattern(*model, 1);
    EXPECT_TRUE(Succeeded(SaveMaps(*model, state, dir)));
    const auto previous = FileImages(*model);
    fs::remove(file(MapFile::Small));
    fs::create_directory(file(MapFile::Small));
    fs::remove(file(MapFile::Notes));
    fs::create_directory(file(MapFile::Notes));
    FillPattern(*model, 5);

    const std::string what = SaveMaps(*model, state, dir).result.message();
    EXPECT_NE(what.find("map1.map"), std::string::npos) << what;
    EXPECT_NE(what.find("map.crd"), std::string::npos) << what;
    EXPECT_EQ(what.find("map2.map"), std::string::npos) << what;
    EXPECT_EQ(what.find("map3.map"), std::string::npos) << what;
    EXPECT_TRUE(ReadBytes(file(MapFile::Medium)) == previous[1]);
    EXPECT_TRUE(ReadBytes(file(MapFile::Large)) == previous[2]);
    EXPECT_TRUE(fs::is_directory(file(MapFile::Small)));
    EXPECT_TRUE(fs::is_directory(file(MapFile::Notes)));
    EXPECT_EQ(Listing(dir), FourFiles);
}

// A save with its backup stopped after any of their steps, as a kill would
// stop it. Until the manifest is on disk the four files are the old set; from
// then on, even with some files renamed and others not, a reader that changes
// nothing reads the new set, and the next writer completes it to the new set.
// The backup set carries its name only once whole. The next writer leaves no
// temporary behind, and says in one line what it found.
TEST_F(MapFiles, SaveStoppedAfterAnyStepIsWholeOnceTheNextWriterStarts)
{
    auto oldModel = std::make_unique<MapModel>();
    FillPattern(*oldModel, 1);
    FillPattern(*model, 2);
    const auto oldImages = FileImages(*oldModel);
    const auto newImages = FileImages(*model);
    const fs::path backups = dir / BackupFolderName;
    const auto writeOldSet = [&] {
        fs::remove_all(backups);
        for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
            WriteBytes(file(AllMapFiles[i]), oldImages[i]);
    };

    std::vector<std::pair<WriteStep, fs::path>> steps;
    writeOldSet();
    const auto record = [&](WriteStep step, const fs::path &target) {
        steps.emplace_back(step, target);
        return true;
    };
    EXPECT_TRUE(Succeeded(SaveMapsAfterBackup(*model, state, dir, BackupOptions{{}, record}, record)));
    const auto indexOf = [&](WriteStep step, const fs::path &folder) {
        return std::size_t(
            std::find_if(steps.begin(), steps.end(),
                         [&](const auto &s) { return s.first == step && s.second.parent_path() == folder; }) -
            steps.begin());
    };
    const std::size_t setNamed = indexOf(WriteStep::Rename, backups);
    const std::size_t commit = indexOf(WriteStep::Commit, dir);
    ASSERT_LT(setNamed, commit);
    ASSERT_LT(commit, steps.size());
    // The four are one set: every file is written and flushed, then the manifest, then the renames.
    EXPECT_TRUE(std::all_of(steps.begin() + long(commit) + 1, steps.end(),
                            [](const auto &s) { return s.first == WriteStep::Rename; }));
    EXPECT_EQ(Listing(dir),
              (std::vector<std::string>{"backups", "map.crd", "map1.map", "map2.map", "map3.map"}))
        << "the manifest outlives a whole save";

    for (std::size_t k = 0; k <= steps.size(); ++k) {
        SCOPED_TRACE("stopped after step " + std::to_string(k) + " of " + std::to_string(steps.size()));
        writeOldSet();

        // The save runs in a child that ends where the hook stops it, so its temporaries
        // carry the pid of a process that is gone, as after a kill.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::size_t done = 0;
            const auto stop = [&](WriteStep, const fs::path &) { return done++ < k; };
            (void)SaveMapsAfterBackup(*model, state, dir, BackupOptions{{}, stop}, stop); // stopped as meant
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const bool manifestWritten = k > commit;
        const bool finished = k == steps.size();
        const auto &expected = manifestWritten ? newImages : oldImages;

        const auto everything = [&] {
            std::vector<std::string> names;
            for (const auto &entry : fs::recursive_directory_iterator(dir))
                names.push_back(entry.path().lexically_relative(dir).string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const std::vector<std::string> left = everything();
        auto read = std::make_unique<MapModel>();
        std::string note;
        EXPECT_TRUE(Succeeded(ReadMaps(*read, dir, &note)));
        EXPECT_EQ(FileImages(*read), expected);
        EXPECT_EQ(note.empty(), !manifestWritten || finished) << note;
        EXPECT_EQ(everything(), left) << "the reader changed the folder";

        const std::string found = PrepareDataFolder(dir).line();
        // Right after the backup, before the save's first temporary, nothing is left to find.
        EXPECT_EQ(found.empty(), finished || k == setNamed + 1) << found;
        EXPECT_EQ(found.find('\n'), std::string::npos) << found;
        for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
            EXPECT_EQ(ReadBytes(file(AllMapFiles[i])), expected[i]) << MapFileName(AllMapFiles[i]);
        EXPECT_EQ(Listing(dir),
                  (std::vector<std::string>{"backups", "map.crd", "map1.map", "map2.map", "map3.map"}));
        // No set name on part of a set: either none, or the whole old set.
        const std::vector<std::string> sets = Listing(backups);
        ASSERT_EQ(sets.size(), k > setNamed ? 1u : 0u);
        if (!sets.empty()) {
            EXPECT_EQ(sets[0].find(".tmp-"), std::string::npos);
            for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
                EXPECT_EQ(GunzipBytes(ReadBytes(backups / sets[0] /
                                                (std::string(MapFileName(AllMapFiles[i])) + ".gz"))),
                          oldImages[i]);
        }
    }
}

// Map files the user may only read (a shared or archived folder) are loaded
// all the same; only their save fails. Run unprivileged to mean anything.
TEST_F(MapFiles, FilesTheUserMayOnlyReadAreLoaded)
{
    auto saved = std::make_unique<MapModel>();
    FillPattern(*saved, 3);
    EXPECT_TRUE(Succeeded(SaveMaps(*saved, state, dir)));
    for (MapFile f : AllMapFiles)
        fs::permissions(file(f), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(Succeeded(LoadMaps(*model, state, dir)));
    EXPECT_TRUE(SameStructures(*model, *saved));
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
        EXPECT_FALSE(state.unreadable[i]) << MapFileName(AllMapFiles[i]);
}

TEST_F(MapFiles, SymbolicLinkStaysALink)
{
    const fs::path real = dir / "elsewhere.map";
    fs::create_symlink(real, file(MapFile::Small));
    EXPECT_TRUE(Succeeded(LoadMaps(*model, state, dir)));
    FillPattern(*model, 11);
    EXPECT_TRUE(Succeeded(SaveMaps(*model, state, dir)));
    EXPECT_TRUE(fs::is_symlink(file(MapFile::Small)));
    EXPECT_EQ(fs::file_size(real), MapFileRecordSize(MapFile::Small));
}

// A save replaces each file's bytes, not its permission bits.
TEST_F(MapFiles, SaveKeepsEachFilesMode)
{
    const struct {
        MapFile file;
        fs::perms mode;
    } cases[] = {{MapFile::Small, fs::perms(0640)},
                 {MapFile::Medium, fs::perms(0664)},
                 {MapFile::Large, fs::perms(0660)},
                 {MapFile::Notes, fs::perms(0604)}};
    EXPECT_TRUE(Succeeded(LoadMaps(*model, state, dir)));
    for (const auto &c : cases)
        fs::permissions(file(c.file), c.mode);
    FillPattern(*model, 12);
    EXPECT_TRUE(Succeeded(SaveMaps(*model, state, dir)));
    for (const auto &c : cases) {
        EXPECT_EQ(fs::status(file(c.file)).permissions(), c.mode) << MapFileName(c.file);
        EXPECT_EQ(fs::file_size(file(c.file)), MapFileRecordSize(c.file)) << MapFileName(c.file);
    }
}

// Reading another player's folder leaves it exactly as it was.
TEST_F(MapFiles, ReadMapsCreatesNothingInTheFolder)
{
    const auto before = Listing(dir);
    EXPECT_TRUE(Succeeded(ReadMaps(*model, dir)));
    EXPECT_EQ(Listing(dir), before);
    EXPECT_TRUE(SameStructures(*model, *std::make_unique<MapModel>()));
}

TEST_F(MapFiles, ReadMapsShortFileReadsAsZerosAfterItsBytes)
{
    fs::copy_file(fs::path(TROP_MODEL_DATA) / "map1-100.map", file(MapFile::Small));
    const std::string fixture = ReadBytes(file(MapFile::Small));
    ASSERT_EQ(fixture.size(), 100u);

    EXPECT_TRUE(Succeeded(ReadMaps(*model, dir)));
    std::string expected = FileImages(*std::make_unique<MapModel>())[0];
    expected.replace(0, fixture.size(), fixture);
    EXPECT_TRUE(FileImages(*model)[0] == expected);
    EXPECT_EQ(ReadBytes(file(MapFile::Small)), fixture);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"map1.map"});
}

// Nothing writes into the FIFO: a reader that waited for a writer would never return.
TEST_F(MapFiles, ReadMapsFifoIsAnErrorAndDoesNotBlock)
{
    ASSERT_EQ(::mkfifo(file(MapFile::Small).c_str(), 0644), 0);
    const std::string what = ReadMaps(*model, dir).message();
    EXPECT_NE(what.find("map1.map"), std::string::npos) << what;
    EXPECT_TRUE(fs::is_fifo(file(MapFile::Small)));
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"map1.map"});
}

} // namespace
