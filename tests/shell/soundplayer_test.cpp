// The sound player and the sound files of the working directory.
#include "shell/soundplayer.h"
#include "support/files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

// CopyMissingSounds is run on temporary folders and judged by the files it leaves and the list of
// failures it returns, which is empty on success. QtSoundPlayer then gets a folder filled that
// way. It is judged by a counter in place of the beep and by the name it last played, so no sound
// has to be heard.
TEST(CopyMissingSounds, CopiesTheSixIntoAnEmptyFolder)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    EXPECT_TRUE(CopyMissingSounds(dir).empty());
    for (const char *name : SoundFileNames) {
        const std::string bytes = ReadBytes(dir / name);
        // A plain WAV header takes 44 bytes, so a longer file also holds samples. "RIFF" stands at
        // offset 0 and "WAVE" at 8, with a four-byte size between them.
        ASSERT_GT(bytes.size(), 44u) << name;
        EXPECT_EQ(bytes.substr(0, 4), "RIFF") << name;
        EXPECT_EQ(bytes.substr(8, 4), "WAVE") << name;
    }
}

TEST(CopyMissingSounds, LeavesTheUsersOwnFilesAlone)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // copy looks.
    std::ofstream(dir / "trap.wav", std::ios::binary) << "my own trap";
    CopyMissingSounds(dir);
    EXPECT_EQ(ReadBytes(dir / "trap.wav"), "my own trap");
    EXPECT_TRUE(fs::exists(dir / "res.wav"));
}

// A sound linked to a file that is not there yet gets that file; the link stays.
TEST(CopyMissingSounds, WritesThroughALinkAndKeepsIt)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    fs::create_directory(dir / "sounds");
    // A relative target is resolved from the link's own folder, here to sounds/trap.wav, which
    // does not exist yet.
    fs::create_symlink("sounds/trap.wav", dir / "trap.wav");
    EXPECT_TRUE(CopyMissingSounds(dir).empty());
    EXPECT_TRUE(fs::is_symlink(dir / "trap.wav"));
    EXPECT_EQ(ReadBytes(dir / "sounds" / "trap.wav").substr(0, 4), "RIFF");
}

TEST(CopyMissingSounds, ReportsWhatCannotBeWritten)
{
    QTemporaryDir tmp;
    const fs::path dir = fs::path(tmp.path().toStdString()) / "no-such-folder";
    // One report for each sound: the folder is not created, and the first failure does not end the
    // loop.
    EXPECT_EQ(CopyMissingSounds(dir).size(), std::size(SoundFileNames));
}

TEST(QtSoundPlayer, BeepsForAMissingOrForeignFile)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    CopyMissingSounds(dir);
    QtSoundPlayer player(dir);
    int beeps = 0;
    player.setBeep([&] { ++beeps; });

    struct Case {
        const char *file;
        bool plays;
    };
    // Names with a path are refused even though trap.wav exists. The refused rows follow ones that
    // played, so they also show that lastPlayed is emptied.
    const Case cases[] = {
        {"trap.wav", true}, {"chest.wav", true},    {"missing.wav", false},
        {"", false},        {"../trap.wav", false}, {"/etc/passwd", false},
    };
    int expectedBeeps = 0;
    for (const Case &c : cases) {
        player.PlaySoundAsync(c.file);
        if (!c.plays)
            ++expectedBeeps;
        EXPECT_EQ(beeps, expectedBeeps) << c.file;
        EXPECT_EQ(player.lastPlayed(), c.plays ? std::string(c.file) : std::string()) << c.file;
    }
}
