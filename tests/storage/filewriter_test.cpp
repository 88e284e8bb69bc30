// The one file writer: what a write replaces and what it refuses, a set's
// temporaries that are all written before any is renamed and all removed when
// one fails, and the clean-up of temporaries that dead writers left.
#include "storage/filewriter.h"
#include "support/files.h"
#include "support/smalldisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// While set, flushing a regular file fails as a failing disk would make it
// fail; folders still flush. The writer's calls land here: this definition
// stands in for the C library's in this test program.
static bool g_failFileFlush = false;

extern "C" int fsync(int fd)
{
    struct stat st {
    };
    if (g_failFileFlush && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

namespace
{

namespace fs = std::filesystem;

// Every temporary of the writer's pattern under `dir`, subfolders included.
std::vector<std::string> Temporaries(const fs::path &dir)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(entry.path().lexically_relative(dir).string());
    return found;
}

std::vector<std::string> Listing(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A pid that surely names no process: a child that has exited and been reaped.
pid_t DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class FileWriter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tropinets-filewriter-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path dir;
};

// One layout of the folder; every write goes to dir/"target".
struct WriteCase {
    const char *name;
    void (*prepare)(const fs::path &dir);
    bool writes;                        // the write succeeds
    void (*check)(const fs::path &dir); // what must hold afterwards
    bool needsUser = false;             // root may write any file: the case means nothing then
};

constexpr const char *NewBytes = "the new contents";

const WriteCase WriteCases[] = {
    {"NewFile", [](const fs::path &) {}, true,
     [](const fs::path &dir) {
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "target")));
         EXPECT_EQ(ReadBytes(dir / "target"), NewBytes);
     }},
    {"ReplacesAFile",
     [](const fs::path &dir) { WriteBytes(dir / "target", "old contents, longer than the new ones"); }, true,
     [](const fs::path &dir) { EXPECT_EQ(ReadBytes(dir / "target"), NewBytes); }},
    {"SymlinkStaysAndItsTargetIsReplaced",
     [](const fs::path &dir) {
         fs::create_directory(dir / "real");
         WriteBytes(dir / "real" / "file", "old");
         fs::create_symlink("real/file", dir / "target");
     },
     true,
     [](const fs::path &dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "target"));
         EXPECT_EQ(fs::read_symlink(dir / "target"), "real/file");
         EXPECT_EQ(ReadBytes(dir / "real" / "file"), NewBytes);
     }},
    // A link's relative path counts from the link's own folder, not from the first link's.
    {"LinkInAnotherFolderIsReadFromThere",
     [](const fs::path &dir) {
         fs::create_directory(dir / "sub");
         WriteBytes(dir / "file", "decoy");
         WriteBytes(dir / "sub" / "file", "old");
         fs::create_symlink("sub/link", dir / "target");
         fs::create_symlink("file", dir / "sub" / "link");
     },
     true,
     [](const fs::path &dir) {
         EXPECT_EQ(ReadBytes(dir / "sub" / "file"), NewBytes);
         EXPECT_EQ(ReadBytes(dir / "file"), "decoy");
         EXPECT_TRUE(fs::is_symlink(dir / "target"));
         EXPECT_TRUE(fs::is_symlink(dir / "sub" / "link"));
     }},
    {"DanglingSymlinkGetsItsTargetCreated",
     [](const fs::path &dir) { fs::create_symlink("missing", dir / "target"); }, true,
     [](const fs::path &dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "target"));
         EXPECT_EQ(ReadBytes(dir / "missing"), NewBytes);
     }},
    {"ModeKept",
     [](const fs::path &dir) {
         WriteBytes(dir / "target", "old");
         fs::permissions(dir / "target",
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
     },
     true,
     [](const fs::path &dir) {
         EXPECT_EQ(fs::status(dir / "target").permissions(),
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         EXPECT_EQ(ReadBytes(dir / "target"), NewBytes);
     }},
    {"DirectoryRefused",
     [](const fs::path &dir) {
         fs::create_directory(dir / "target");
         WriteBytes(dir / "target" / "inside", "kept");
     },
     false,
     [](const fs::path &dir) {
         EXPECT_TRUE(fs::is_directory(dir / "target"));
         EXPECT_EQ(ReadBytes(dir / "target" / "inside"), "kept");
     }},
    {"FifoRefused", [](const fs::path &dir) { ASSERT_EQ(::mkfifo((dir / "target").c_str(), 0644), 0); },
     false, [](const fs::path &dir) { EXPECT_TRUE(fs::is_fifo(dir / "target")); }},
    {"LinkLoopRefused",
     [](const fs::path &dir) {
         fs::create_symlink("other", dir / "target");
         fs::create_symlink("target", dir / "other");
     },
     false,
     [](const fs::path &dir) {
         EXPECT_EQ(fs::read_symlink(dir / "target"), "other");
         EXPECT_EQ(fs::read_symlink(dir / "other"), "target");
     }},
    {"LinkIntoAMissingFolderRefused",
     [](const fs::path &dir) { fs::create_symlink("no/such/file", dir / "target"); }, false,
     [](const fs::path &dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "target"));
         EXPECT_FALSE(fs::exists(dir / "no"));
     }},
    {"ReadOnlyFileRefused",
     [](const fs::path &dir) {
         WriteBytes(dir / "target", "read only");
         fs::permissions(dir / "target", fs::perms::owner_read);
     },
     false, [](const fs::path &dir) { EXPECT_EQ(ReadBytes(dir / "target"), "read only"); }, true},
};

TEST_F(FileWriter, WriteFileCases)
{
    for (const WriteCase &c : WriteCases) {
        SCOPED_TRACE(c.name);
        if (c.needsUser && ::geteuid() == 0)
            continue;
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.prepare(dir);

        const WriteResult result = WriteFile(dir / "target", NewBytes);
        EXPECT_EQ(result.ok(), c.writes) << result.text();
        EXPECT_FALSE(result.interrupted);
        if (!c.writes) {
            EXPECT_NE(result.text().find((dir / "target").string()), std::string::npos) << result.text();
            ASSERT_EQ(result.failures.size(), 1u);
            EXPECT_EQ(result.failures[0].path, dir / "target");
        }
        c.check(dir);
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>());
    }
}

// Every temporary is on disk, whole, when the first one is renamed.
TEST_F(FileWriter, SetWritesEveryTemporaryBeforeTheFirstRename)
{
    const std::vector<FileContent> files = {{"a", "first"}, {"b", "second file"}, {"c", "third"}};
    for (const FileContent &f : files)
        WriteBytes(dir / f.name, "old");
    std::vector<std::string> atFirstRename;
    bool renaming = false;
    const WriteResult result = WriteFileSet(dir, files, [&](WriteStep step, const fs::path &) {
        if (step == WriteStep::Rename && !renaming) {
            renaming = true;
            for (const std::string &temp : Temporaries(dir))
                atFirstRename.push_back(temp.substr(0, temp.find(".tmp-")) + "=" + ReadBytes(dir / temp));
            std::sort(atFirstRename.begin(), atFirstRename.end());
        }
        return true;
    });
    ASSERT_TRUE(result.ok()) << result.text();
    EXPECT_EQ(atFirstRename, (std::vector<std::string>{"a=first", "b=second file", "c=third"}));
    for (const FileContent &f : files)
        EXPECT_EQ(ReadBytes(dir / f.name), f.bytes);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a", "b", "c"}));
}

// One temporary that cannot be written (the file size limit holds for root
// too) removes them all, and no target is renamed.
TEST_F(FileWriter, SetWithOneFailedTemporaryReplacesNothing)
{
    const std::vector<std::string> names = {"a", "b", "c"};
    for (const std::string &name : names)
        WriteBytes(dir / name, "old " + name);
    const std::string large(5000, 'x');
    const std::vector<FileContent> files = {{"a", "new a"}, {"b", large}, {"c", "new c"}};

    bool renamed = false;
    WriteResult result;
    {
        FileSizeLimit limit(1000); // a and c fit, b does not
        result = WriteFileSet(dir, files, [&](WriteStep step, const fs::path &) {
            renamed |= step == WriteStep::Rename;
            return true;
        });
    }
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.interrupted);
    EXPECT_FALSE(renamed);
    ASSERT_EQ(result.failures.size(), 1u) << result.text();
    EXPECT_EQ(result.failures[0].path, dir / "b");
    EXPECT_EQ(result.failures[0].error, EFBIG);
    for (const std::string &name : names)
        EXPECT_EQ(ReadBytes(dir / name), "old " + name);
    EXPECT_EQ(Listing(dir), names);
}

// A name that would leave the set's folder, or name the folder itself, is
// refused before anything is written.
TEST_F(FileWriter, SetRefusesNamesThatAreNotPlainFileNames)
{
    const std::string absolute = (dir / "absolute").string();
    for (const std::string &name :
         {std::string(), std::string("."), std::string(".."), std::string("../escaped"),
          std::string("sub/file"), absolute, std::string("nul\0byte", 8)}) {
        SCOPED_TRACE(name);
        fs::create_directory(dir / "set");
        const WriteResult result = WriteFileSet(dir / "set", {{"good", "bytes"}, {name, "bytes"}});
        EXPECT_FALSE(result.ok());
        ASSERT_EQ(result.failures.size(), 1u) << result.text();
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"set"});
        EXPECT_EQ(Listing(dir / "set"), std::vector<std::string>());
        fs::remove_all(dir / "set");
    }
}

// A temporary that could not be flushed is no file to rename: the write fails
// and every target is left as it was, with no temporary behind.
TEST_F(FileWriter, TemporaryThatCannotBeFlushedFailsTheWrite)
{
    struct Case {
        const char *name;
        std::function<WriteResult()> write;
        std::vector<std::string> targets;
    };
    const Case cases[] = {
        {"one file", [&] { return WriteFile(dir / "a", NewBytes); }, {"a"}},
        {"a set",
         [&] {
             return WriteFileSet(dir, {{"a", NewBytes}, {"b", NewBytes}});
         },
         {"a", "b"}},
        {"a set with a manifest",
         [&] {
             return WriteFileSet(dir, {{"a", NewBytes}, {"b", NewBytes}}, {}, "set.commit");
         },
         {"a", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &t : c.targets)
            WriteBytes(dir / t, "old");
        g_failFileFlush = true;
        const WriteResult result = c.write();
        g_failFileFlush = false;
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.text().find("не удалось сбросить файл на диск"), std::string::npos) << result.text();
        EXPECT_TRUE(result.replaced.empty());
        for (const std::string &t : c.targets)
            EXPECT_EQ(ReadBytes(dir / t), "old") << t;
        EXPECT_EQ(Listing(dir), c.targets);
    }
}

// Only the temporaries of writers that are gone are removed; those of this
// process, names that only look alike and anything not a plain file stay.
TEST_F(FileWriter, RemoveStaleTemporariesRemovesOnlyDeadWritersFiles)
{
    const std::string dead = std::to_string(DeadPid());
    const std::string self = std::to_string(::getpid());
    const std::vector<std::string> stale = {"map1.map.tmp-" + dead + "-0", "map.crd.tmp-" + dead + "-17"};
    const std::vector<std::string> kept = {
        "map1.map",
        "map1.map.tmp-" + self + "-0",        // this process may be writing it right now
        "map1.map.tmp-0-0",                   // pid 0 would mean this process group
        ".tmp-" + dead + "-0",                // no name before the pattern
        "map1.map.tmp-" + dead,               // no counter
        "map1.map.tmp-" + dead + "-1a",       // not a counter
        "map1.map.tmp--" + dead + "-0",       // not a pid
        "map1.map.tmp-99999999999999999999-0" // no pid at all
    };
    for (const std::string &name : stale)
        WriteBytes(dir / name, "left by a kill");
    for (const std::string &name : kept)
        WriteBytes(dir / name, "kept");
    // The writer makes its temporaries as plain files; anything else is someone else's.
    const std::string folder = "folder.tmp-" + dead + "-0";
    const std::string link = "link.tmp-" + dead + "-0";
    fs::create_directory(dir / folder);
    fs::create_symlink("map1.map", dir / link);

    EXPECT_EQ(RemoveStaleTemporaries(dir), 2);

    std::vector<std::string> expected = kept;
    expected.push_back(folder);
    expected.push_back(link);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(dir), expected);
    EXPECT_EQ(ReadBytes(dir / "map1.map"), "kept");
    EXPECT_EQ(RemoveStaleTemporaries(dir / "missing"), 0);
}

} // namespace
