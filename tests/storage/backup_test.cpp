// Backups of the map files: when a set is made and what it holds, how sets of
// one second are told apart, which sets are pruned, and what a failed backup
// or a full disk leaves behind.

#include "storage/backup.h"
#include "storage/mapfolder.h"

#include "model/mapdocument.h"
#include "support/files.h"
#include "support/mapresult.h"
#include "support/smalldisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::vector<std::string> Listing(const fs::path &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the four files hold, in file order.
std::array<std::string, 4> FilesOf(const fs::path &dir)
{
    std::array<std::string, 4> files;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
        files[i] = ReadBytes(dir / MapFileName(AllMapFiles[i]));
    return files;
}

// The four files a set holds, unpacked, in file order.
std::array<std::string, 4> Unpacked(const fs::path &set)
{
    std::array<std::string, 4> files;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
        const std::optional<std::string> bytes =
            GunzipBytes(ReadBytes(set / (std::string(MapFileName(AllMapFiles[i])) + ".gz")));
        EXPECT_TRUE(bytes) << set << ": " << MapFileName(AllMapFiles[i]);
        files[i] = bytes.value_or("");
    }
    return files;
}

// Local time is what names a set.
struct LocalZone {
    std::string before;
    bool had = false;
    explicit LocalZone(const char *zone)
    {
        if (const char *tz = std::getenv("TZ")) {
            before = tz;
            had = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalZone()
    {
        if (had)
            ::setenv("TZ", before.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
};

TEST(Backup, StampIsLocalTime)
{
    const std::time_t t = 1717243509; // 2024-06-01 12:05:09 UTC
    {
        LocalZone utc("UTC0");
        EXPECT_EQ(BackupStamp(t), "20240601-120509");
    }
    {
        LocalZone east("XYZ-3"); // three hours east of UTC
        EXPECT_EQ(BackupStamp(t), "20240601-150509");
    }
}

TEST(Backup, GzipRoundTripAndDamage)
{
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 97)
        bytes[i] = char(i);
    const std::string gz = GzipBytes(bytes);
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b"); // the gzip magic
    EXPECT_EQ(GunzipBytes(gz), bytes);
    EXPECT_EQ(GunzipBytes(GzipBytes("")), "");
    EXPECT_FALSE(GunzipBytes(gz.substr(0, gz.size() / 2))) << "truncated";
    std::string damaged = gz;
    damaged[gz.size() - 6] ^= 0x55; // the CRC
    EXPECT_FALSE(GunzipBytes(damaged));
    // A limit: exactly the size unpacks, one byte less stops there.
    EXPECT_EQ(GunzipBytes(gz, bytes.size()), bytes);
    EXPECT_FALSE(GunzipBytes(gz, bytes.size() - 1));
    EXPECT_FALSE(GunzipBytes(GzipBytes(std::string(3 << 20, 'x')), 1 << 20)) << "a bomb stops at the limit";
}

// Large inputs are compressed in pieces on several threads and joined into
// one gzip member: around and across the pieces' edges, what comes back (from
// our reader and from gunzip) is every byte, in order.
TEST(Backup, GzipInPiecesIsOneMemberForEveryReader)
{
    TempDir dir("gzip");
    constexpr std::size_t Piece = std::size_t(1) << 19;
    for (const std::size_t size : {Piece - 1, Piece, Piece + 1, 5 * Piece + 7}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        std::uint32_t x = 35;
        for (std::size_t i = 0; i < size; ++i) {
            x = x * 1664525u + 1013904223u;
            bytes[i] = char(i % 6 == 4 ? 1 : (x >> 24) % 9); // cells' sides, unlike anything before them
        }
        const std::string gz = GzipBytes(bytes);
        EXPECT_LT(gz.size(), size / 2);
        EXPECT_EQ(GunzipBytes(gz), bytes);
        WriteBytes(dir.path / "file.gz", gz);
        ASSERT_EQ(std::system(("gzip -dc '" + (dir.path / "file.gz").string() + "' > '" +
                               (dir.path / "file").string() + "'")
                                  .c_str()),
                  0);
        EXPECT_EQ(ReadBytes(dir.path / "file"), bytes);
    }
}

// A backup compresses again only the pieces that changed since the last one:
// each set still holds exactly the bytes it was given, wherever they changed.
TEST(Backup, EachSetHoldsItsOwnBytesWhenPiecesAreReused)
{
    TempDir dir("reuse");
    std::string bytes(3 * (std::size_t(1) << 19) + 99, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    BackupOptions options;
    std::time_t clock = 1700000000;
    options.now = [&] { return clock++; };
    for (const std::size_t at :
         {std::size_t(0), std::size_t(0), (std::size_t(1) << 19) + 5, bytes.size() - 1}) {
        SCOPED_TRACE(at);
        bytes[at] = char(bytes[at] + 1);
        const BackupResult made = WriteBackupSet(dir.path, {{"map3.map", bytes}}, BackupKind::Plain, options);
        ASSERT_TRUE(made.ok()) << made.text();
        EXPECT_EQ(GunzipBytes(ReadBytes(made.set / "map3.map.gz")), bytes);
    }
}

// A file as an earlier save left it: the record's size, some bytes set.
std::string SavedBefore(MapFile f)
{
    std::string bytes(MapFileRecordSize(f), '\0');
    bytes.replace(0, 12, "saved before");
    return bytes;
}

class Backups : public ::testing::Test
{
protected:
    TempDir dir;
    MapFolder *folder = nullptr; // the document's store, kept to reach its seams
    std::unique_ptr<MapDocument> doc = Document();
    std::time_t clock = 1717243509;
    fs::path backups = dir.path / BackupFolderName;

    // A document over the folder, as a new start makes one.
    std::unique_ptr<MapDocument> Document()
    {
        auto store = std::make_unique<MapFolder>(dir.path);
        folder = store.get();
        return std::make_unique<MapDocument>(std::move(store));
    }
    MapFolder &Folder() { return *folder; }

    void SetUp() override
    {
        Folder().setBackupOptions({[this] { return clock; }, {}, KeptPlainBackups});
    }
    // One explored cell more, so every save writes other bytes.
    void Edit(int n)
    {
        MapEdit edit = doc->BeginEdit();
        edit.Cell(1 + n % 30, 1 + n / 30, 0, 1)->Explored = 1;
        doc->Commit(edit, ChangeCause::HandEdit);
    }
    std::vector<std::string> Sets() const { return Listing(backups); }
};

// Each case starts in an empty folder (or one whose maps were saved before),
// loads, and saves with the clock at the given times, editing before each
// save. The set the last save made holds the files as that save found them.
TEST_F(Backups, WhenSetsAreMadeAndWhichAreKept)
{
    const std::time_t t = clock;
    auto saves = [t](int n) {
        std::vector<std::time_t> at;
        for (int i = 0; i < n; ++i)
            at.push_back(t + i);
        return at;
    };
    auto stamps = [t](int from, int to) {
        std::vector<std::string> names;
        for (int i = from; i <= to; ++i)
            names.push_back(BackupStamp(t + i));
        return names;
    };
    const std::vector<std::string> others = {"20000101-000000-recovery", "20000101-000000-wrongsize",
                                             "notes"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string s = BackupStamp(t + 1);

    auto reversed = [](std::vector<std::string> names) {
        std::reverse(names.begin(), names.end());
        return names;
    };
    const std::string u = BackupStamp(t - 50);
    auto sameSecond = [&u](int from, int to) {
        std::vector<std::string> names;
        for (int n = from; n <= to; ++n)
            names.push_back(u + "-" + std::to_string(n));
        return names;
    };
    struct Case {
        const char *what;
        bool savedBefore;               // the folder holds saved maps already
        std::vector<std::string> extra; // whole sets in backups/ beforehand, oldest first
        std::vector<std::time_t> saves;
        std::vector<std::string> sets; // backups/ afterwards
        bool oneAge = false;           // the extra sets' folders share one modification time
    };
    const Case cases[] = {
        {"first save into empty files: nothing to back up", false, {}, {t}, {}},
        {"second save: one set", false, {}, {t, t + 5}, {BackupStamp(t + 5)}},
        {"maps saved before: the first save backs them up", true, {}, {t}, {BackupStamp(t)}},
        {"saves in one second", false, {}, {t, t + 1, t + 1, t + 1}, {s, s + "-1", s + "-2"}},
        {"21 saves: 20 sets", false, {}, saves(21), stamps(1, 20)},
        {"22 saves: the oldest set goes", false, {}, saves(22), stamps(2, 21)},
        {"sets with a suffix and other folders are never pruned",
         true,
         join(stamps(-100, -81), others),
         {t},
         join(join(stamps(-99, -81), {BackupStamp(t)}), others)},
        {"clock set back: the set just made stays, the oldest folder goes whatever its name",
         true,
         reversed(stamps(100, 119)),
         {t},
         join(stamps(100, 118), {BackupStamp(t)})},
        {"sets of one second and one age: -n counts as a number",
         true,
         sameSecond(1, 22),
         {t},
         join(sameSecond(4, 22), {BackupStamp(t)}),
         true},
        {"a set holding only a temporary is no set: neither counted nor pruned",
         true,
         join({"20000101-000000"}, stamps(-100, -81)),
         {t},
         join({"20000101-000000"}, join(stamps(-99, -81), {BackupStamp(t)}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
        doc = Document();
        SetUp();
        if (c.savedBefore)
            for (MapFile f : AllMapFiles)
                std::ofstream(dir.path / MapFileName(f)) << SavedBefore(f);
        const timespec base{std::time(nullptr) - 10000, 0};
        for (std::size_t i = 0; i < c.extra.size(); ++i) {
            const fs::path set = backups / c.extra[i];
            fs::create_directories(set);
            if (c.extra[i] == "notes")
                continue;
            if (c.extra[i] == "20000101-000000") {
                // What a kill during a set's write left before sets got their name only when whole.
                std::ofstream(set / "map1.map.gz.tmp-99999-0") << "part";
                continue;
            }
            for (MapFile f : AllMapFiles)
                std::ofstream(set / (std::string(MapFileName(f)) + ".gz")) << GzipBytes("");
            const timespec age{base.tv_sec + (c.oneAge ? 0 : long(i)), 0};
            const timespec times[2] = {age, age};
            ASSERT_EQ(::utimensat(AT_FDCWD, set.c_str(), times, 0), 0);
        }
        EXPECT_TRUE(Succeeded(doc->Load()));

        std::array<std::string, 4> found;
        std::vector<std::string> setsBefore;
        for (std::size_t i = 0; i < c.saves.size(); ++i) {
            clock = c.saves[i];
            Edit(int(i));
            found = FilesOf(dir.path);
            setsBefore = Sets();
            EXPECT_TRUE(Succeeded(doc->Save()));
        }
        std::vector<std::string> expected = c.sets;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Sets(), expected);

        std::vector<std::string> made;
        for (const std::string &name : Sets())
            if (std::find(setsBefore.begin(), setsBefore.end(), name) == setsBefore.end())
                made.push_back(name);
        ASSERT_EQ(made.size(), expected.empty() ? 0u : 1u);
        if (made.empty())
            continue;
        EXPECT_EQ(Listing(backups / made[0]),
                  (std::vector<std::string>{"map.crd.gz", "map1.map.gz", "map2.map.gz", "map3.map.gz"}));
        EXPECT_EQ(Unpacked(backups / made[0]), found);
    }
}

// A backup that cannot be made cancels the save: the files stay as they were,
// the map stays modified and the clear stays undoable; once the cause is gone
// the save goes through.
TEST_F(Backups, AFailedBackupCancelsTheSave)
{
    EXPECT_TRUE(Succeeded(doc->Load()));
    Edit(1);
    EXPECT_TRUE(Succeeded(doc->Save()));
    Edit(2);
    doc->SelectLabyrinth(0);
    doc->ClearMaps();
    ASSERT_TRUE(doc->canUndo());
    const auto files = FilesOf(dir.path);
    auto memory = std::make_unique<MapModel>(doc->model());

    std::ofstream(backups) << "a file where the backups' folder belongs";
    const MapSaveOutcome failed = doc->Save();
    EXPECT_TRUE(failed.backupFailed) << "saved without a backup";
    EXPECT_NE(failed.result.message().find(backups.string()), std::string::npos) << failed.result.message();
    EXPECT_EQ(FilesOf(dir.path), files);
    EXPECT_EQ(std::memcmp(memory.get(), &doc->model(), sizeof(MapModel)), 0);
    EXPECT_TRUE(doc->isModified());
    EXPECT_TRUE(doc->canUndo());

    fs::remove(backups);
    EXPECT_TRUE(Succeeded(doc->Save()));
    EXPECT_FALSE(doc->isModified());
    EXPECT_TRUE(doc->canUndo()); // a save keeps the undo stack
    ASSERT_EQ(Sets().size(), 1u);
    EXPECT_EQ(Unpacked(backups / Sets().front()), files);
}

// A save compares with the files as they are now: when it would leave them
// byte-equal it writes nothing, neither a set nor a file, however often it
// is made, so the older sets stay; a file changed on disk since the last save
// (damaged, cut, removed) or a set left half written is written again, after
// its backup.
TEST_F(Backups, ASaveWithoutChangesWritesNothing)
{
    const auto mtimes = [this] {
        std::array<fs::file_time_type, 4> times;
        for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
            times[i] = fs::last_write_time(dir.path / MapFileName(AllMapFiles[i]));
        return times;
    };
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> change; // done to the folder after the last save
        bool written;
        std::string suffix = ""; // of the set made
    };
    const Case cases[] = {
        {"nothing changed", [](const fs::path &) {}, false},
        {"one byte of map3.map changed",
         [](const fs::path &d) {
             std::string bytes = ReadBytes(d / "map3.map");
             bytes[4000] ^= 0x20;
             WriteBytes(d / "map3.map", bytes);
         },
         true},
        {"map.crd cut short", [](const fs::path &d) { fs::resize_file(d / "map.crd", 1000); }, true,
         "-wrongsize"},
        {"map1.map removed", [](const fs::path &d) { fs::remove(d / "map1.map"); }, true},
        {"a set manifest left beside equal files",
         [](const fs::path &d) { WriteBytes(d / MapSetManifestName, "tropinets-set 1\n"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
        doc = Document();
        SetUp();
        EXPECT_TRUE(Succeeded(doc->Load()));
        for (int n = 0; n < 3; ++n) {
            ++clock;
            Edit(n);
            EXPECT_TRUE(Succeeded(doc->Save()));
        }
        const std::vector<std::string> sets = Sets();
        ASSERT_EQ(sets.size(), 2u) << "the first save had nothing to back up";
        const auto saved = FilesOf(dir.path);
        const auto times = mtimes();

        // 20 saves with nothing changed, as many closes with "Да" would make.
        for (int n = 0; n < 20; ++n) {
            ++clock;
            const MapSaveOutcome outcome = doc->Save();
            EXPECT_FALSE(outcome.written);
            EXPECT_EQ(outcome.backupSet, "");
        }
        EXPECT_EQ(Sets(), sets);
        EXPECT_EQ(mtimes(), times) << "no file was written";

        c.change(dir.path);
        const auto changed = FilesOf(dir.path);
        ++clock;
        const MapSaveOutcome outcome = doc->Save();
        EXPECT_EQ(outcome.written, c.written);
        EXPECT_EQ(FilesOf(dir.path), saved) << "the files hold the map";
        if (!c.written) {
            EXPECT_EQ(Sets(), sets);
            continue;
        }
        EXPECT_EQ(outcome.backupSet, BackupStamp(clock) + c.suffix);
        ASSERT_EQ(Sets().size(), 3u);
        EXPECT_EQ(Sets().back(), outcome.backupSet);
        EXPECT_EQ(Unpacked(backups / outcome.backupSet), changed) << "the set holds the files as found";
        EXPECT_FALSE(fs::exists(dir.path / MapSetManifestName));
    }
}

// The bytes of the structure a map file holds.
std::string_view RecordBytes(const MapModel &model, MapFile f)
{
    const void *records[] = {model.SmallMaps, model.MediumMaps, model.LargeMaps, model.LevelNotes};
    return {static_cast<const char *>(records[std::size_t(f)]), MapFileRecordSize(f)};
}

// Map files of a wrong size: named at start with their sizes (an empty file
// is normal and not named), used as they were read, and backed up as they
// are into a "-wrongsize" set before the first save pads or cuts them; that
// set outlives every pruning.
TEST_F(Backups, FilesOfAWrongSizeAreNamedAndKeptBeforeTheFirstSave)
{
    struct Case {
        const char *what;
        std::array<long, 4> sizes; // -1: the record's size
        std::vector<std::string> named;
    };
    const long R = -1;
    const Case cases[] = {
        {"all of the record's size", {R, R, R, R}, {}},
        {"map1.map of 100 bytes", {100, R, R, R}, {"map1.map»: 100 байт вместо 550800"}},
        {"map.crd 17 bytes too long", {R, R, R, 1444660 + 17}, {"map.crd»: 1444677 байт вместо 1444660"}},
        {"map2.map empty: created so at the first start", {R, 0, R, R}, {}},
        {"two short, one empty",
         {1, 0, 7139999, R},
         {"map1.map»: 1 байт вместо 550800", "map3.map»: 7139999 байт вместо 7140000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
        doc = Document();
        Folder().setBackupOptions({[this] { return clock; }, {}, 1});
        std::array<std::string, 4> original;
        for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
            const MapFile f = AllMapFiles[i];
            original[i] = SavedBefore(f);
            original[i].resize(c.sizes[i] < 0 ? MapFileRecordSize(f) : std::size_t(c.sizes[i]), 'x');
            std::ofstream(dir.path / MapFileName(f), std::ios::binary) << original[i];
        }

        EXPECT_TRUE(Succeeded(doc->Load()));
        const std::string message = WrongSizeMessage(Folder().filesState(), dir.path);
        EXPECT_EQ(message.empty(), c.named.empty()) << message;
        for (const std::string &named : c.named)
            EXPECT_NE(message.find((dir.path / named).string()), std::string::npos) << message;
        for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
            const MapFile f = AllMapFiles[i];
            // Each name appears only when it is one of the wrong ones.
            const bool wrong = c.sizes[i] > 0 && std::size_t(c.sizes[i]) != MapFileRecordSize(f);
            EXPECT_EQ(message.find(std::string(MapFileName(f)) + "»") != std::string::npos, wrong)
                << MapFileName(f);
            // The map as read: the file's bytes first, zeros after a short file's end.
            std::string expected = original[i].substr(0, MapFileRecordSize(f));
            expected.resize(MapFileRecordSize(f), '\0');
            EXPECT_TRUE(RecordBytes(doc->model(), f) == expected) << MapFileName(f);
        }
        EXPECT_EQ(FilesOf(dir.path), original) << "loading changes no file";

        // Three saves, keeping one plain set: the first save's set holds the
        // files as they were, and is a -wrongsize one when any size was wrong.
        for (int n = 0; n < 3; ++n) {
            clock += 1;
            Edit(n);
            EXPECT_TRUE(Succeeded(doc->Save()));
            if (n == 0) {
                ASSERT_EQ(Sets().size(), 1u);
                EXPECT_EQ(Sets()[0], BackupStamp(clock) + (c.named.empty() ? "" : "-wrongsize"));
                EXPECT_EQ(Unpacked(backups / Sets()[0]), original);
            }
        }
        std::vector<std::string> expected = {BackupStamp(clock)};
        if (!c.named.empty())
            expected.insert(expected.begin(), BackupStamp(clock - 2) + "-wrongsize");
        EXPECT_EQ(Sets(), expected);
        for (MapFile f : AllMapFiles)
            EXPECT_EQ(fs::file_size(dir.path / MapFileName(f)), MapFileRecordSize(f));
    }
}

// A file that could not be read at start is never saved over, so its backup
// goes without it; the others are backed up and saved.
TEST_F(Backups, AFileProtectedSinceTheLoadIsLeftOut)
{
    fs::create_directories(dir.path / "map1.map"); // not a file: unreadable
    for (MapFile f : {MapFile::Medium, MapFile::Large, MapFile::Notes})
        std::ofstream(dir.path / MapFileName(f)) << "old";
    EXPECT_FALSE(doc->Load().ok());
    Edit(1);
    const MapSaveOutcome saved = doc->Save();
    EXPECT_FALSE(saved.ok()) << "a protected file is reported";
    EXPECT_FALSE(saved.backupFailed) << "the backup failed: " << saved.result.message();
    ASSERT_EQ(Sets().size(), 1u);
    EXPECT_EQ(Listing(backups / Sets().front()),
              (std::vector<std::string>{"map.crd.gz", "map2.map.gz", "map3.map.gz"}));
    EXPECT_TRUE(fs::is_directory(dir.path / "map1.map"));
    EXPECT_EQ(fs::file_size(dir.path / "map3.map"), MapFileRecordSize(MapFile::Large));

    // Saved again with nothing changed: no set, and the protected file is still named.
    ++clock;
    const std::string again = doc->Save().result.message();
    EXPECT_NE(again.find("map1.map"), std::string::npos) << "a protected file is reported: " << again;
    EXPECT_EQ(Sets().size(), 1u);
}

// A full disk: the data folder on a tmpfs with room for one set of maps and
// little more. Each file is the old one or the new one, never a mix; the map
// in memory is kept and stays modified.
TEST(BackupsFullDisk, TheFilesAreTheOldSetOrTheNewOne)
{
    SmallDisk disk(10302520 + 400 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << disk.why();
    const fs::path dir = disk.path();
    MapDocument doc(std::make_unique<MapFolder>(dir));
    EXPECT_TRUE(Succeeded(doc.Load()));
    MapEdit edit = doc.BeginEdit();
    edit.Cell(3, 3, 0, 1)->Explored = 1;
    doc.Commit(edit, ChangeCause::HandEdit);
    EXPECT_TRUE(Succeeded(doc.Save())); // the first set fits
    const auto oldFiles = FilesOf(dir);

    auto check = [&](const char *what, bool backupFails) {
        SCOPED_TRACE(what);
        MapEdit more = doc.BeginEdit();
        more.Cell(4, 4, 0, 20)->Mark = mark::Flag;
        doc.Commit(more, ChangeCause::HandEdit);
        auto memory = std::make_unique<MapModel>(doc.model());
        const auto setsBefore = Listing(dir / BackupFolderName);
        const MapSaveOutcome saved = doc.Save();
        EXPECT_FALSE(saved.ok()) << "a second set does not fit";
        if (!saved.ok() && !saved.backupFailed) {
            EXPECT_NE(saved.result.message().find("на диске нет места"), std::string::npos)
                << saved.result.message();
        }
        EXPECT_EQ(saved.backupFailed, backupFails);
        EXPECT_EQ(FilesOf(dir), oldFiles);
        EXPECT_EQ(std::memcmp(memory.get(), &doc.model(), sizeof(MapModel)), 0);
        EXPECT_TRUE(doc.isModified());
        // No temporaries are left, and no half set.
        for (const std::string &name : Listing(dir))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        for (const std::string &set : Listing(dir / BackupFolderName))
            EXPECT_EQ(Listing(dir / BackupFolderName / set).size(), 4u) << set;
        if (backupFails) {
            EXPECT_EQ(Listing(dir / BackupFolderName), setsBefore);
        }
    };
    check("the backup fits, the new files do not", false);

    {
        std::ofstream filler(dir / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            ;
    }
    check("not even the backup fits", true);
}

} // namespace
