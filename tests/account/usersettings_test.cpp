// "user.dat": the token rules, defaults, clamping, the error rule and the
// password's way between the file and the secret store.
#include "account/usersettings.h"

#include "model/cp1251.h"

#include "settings_dir.h"

#include "support/damagedfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Covers user.dat from its bytes to the password's place in the secret store. The table-driven
// part runs ParseUserSettings and FormatUserSettings on text alone: eight lines holding login,
// password, labyrinth, cell size, auto login, doors, sounds and hidden panels. The fixture part
// runs LoadUserSettings and SaveUserSettings on a real file with a MemorySecretStore, and a
// PasswordState carries what the load learned to the saves after it. Tests that follow a store
// entry through a save therefore load first and pass the same state on. Texts are written as UTF-8
// here and converted to Windows-1251 where the file's bytes matter.
std::string Cp1251(const std::string &utf8)
{
    return Utf8ToCp1251(utf8);
}

void WriteBytes(const std::filesystem::path &file, const std::string &bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the caller goes on. Binary mode keeps the CR LF pairs as given.
    std::ofstream(file, std::ios::binary) << bytes;
}

struct ParseCase {
    const char *name;
    std::string bytes; // UTF-8 here, stored as Windows-1251
    // False when a number cannot be read. A file that simply ends early is still true, with
    // defaults for the lines it lacks.
    bool ok;
    UserSettings expected;
};

// Takes the values in the order of the file's lines, so a case can be compared with its text from
// left to right. Nothing is clamped here, which lets the format tests pass in values out of range.
UserSettings Make(std::string login, std::string password, int labyrinth, int cell, bool autoLogin,
                  bool doors, bool sounds, bool hide)
{
    UserSettings s;
    s.Login = std::move(login);
    s.Password = std::move(password);
    s.Labyrinth = labyrinth;
    s.CellSize = cell;
    s.AutoLoginOn = autoLogin;
    s.Doors = doors;
    s.Sounds = sounds;
    s.HidePanels = hide;
    return s;
}

// Cases print as their names only (some carry passwords).
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParseUserSettingsTest : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseUserSettingsTest, GivesTheSettledValues)
{
    const ParseCase &c = GetParam();
    ParsedUserSettings parsed = ParseUserSettings(Cp1251(c.bytes));
    EXPECT_EQ(parsed.ok, c.ok);
    // Checked for failed parses as well: the values read before the bad line are kept, and those
    // from it on are defaults. The password is the exception. It comes back empty after a failure
    // although its line was read, as with "pw" in NotANumberOnLine5.
    const UserSettings &s = parsed.settings;
    EXPECT_EQ(s.Login, c.expected.Login);
    EXPECT_PASSWORD(s.Password, c.expected.Password);
    EXPECT_EQ(s.Labyrinth, c.expected.Labyrinth);
    EXPECT_EQ(s.CellSize, c.expected.CellSize);
    EXPECT_EQ(s.AutoLoginOn, c.expected.AutoLoginOn);
    EXPECT_EQ(s.Doors, c.expected.Doors);
    EXPECT_EQ(s.Sounds, c.expected.Sounds);
    EXPECT_EQ(s.HidePanels, c.expected.HidePanels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUserSettingsTest,
    testing::Values(ParseCase{"EmptyFile", "", true, UserSettings{}},
                    ParseCase{"FullFile", "Вася Пупкин\r\nсекрет 1\r\n5\r\n20\r\n1\r\n1\r\n0\r\n1\r\n", true,
                              Make("Вася Пупкин", "секрет 1", 5, 20, true, true, false, true)},
                    ParseCase{"OnlyFourLines", "a\r\np\r\n3\r\n12\r\n", true,
                              Make("a", "p", 3, 12, false, false, false, false)},
                    ParseCase{"EndsBeforeCellSize", "a\r\np\r\n3\r\n", true,
                              Make("a", "p", 3, 15, false, false, false, false)},
                    ParseCase{"CellSizeTooLarge", "a\r\n\r\n1\r\n40\r\n", true,
                              Make("a", "", 1, 25, false, false, false, false)},
                    ParseCase{"CellSizeTooSmall", "a\r\n\r\n1\r\n3\r\n", true,
                              Make("a", "", 1, 10, false, false, false, false)},
                    ParseCase{"CellSizeZero", "a\r\n\r\n1\r\n0\r\n", true,
                              Make("a", "", 1, 10, false, false, false, false)},
                    ParseCase{"NotANumberOnLine5", "Вася\r\npw\r\n7\r\n18\r\nabc\r\n1\r\n1\r\n1\r\n", false,
                              Make("Вася", "", 7, 18, false, false, false, false)},
                    ParseCase{"NotANumberOnLine8", "x\r\npw\r\n2\r\n11\r\n1\r\n1\r\n1\r\n1a\r\n", false,
                              Make("x", "", 2, 11, true, true, true, false)},
                    // The labyrinth is selected only after line 4 has been read.
                    ParseCase{"NotANumberOnLine4", "x\r\npw\r\n9\r\nbig\r\n", false,
                              Make("x", "", 1, 15, false, false, false, false)},
                    ParseCase{"NotANumberOnLine3", "x\r\npw\r\nтри\r\n12\r\n", false,
                              Make("x", "", 1, 15, false, false, false, false)},
                    ParseCase{"LabyrinthZero", "x\r\n\r\n0\r\n15\r\n", true,
                              Make("x", "", 1, 15, false, false, false, false)},
                    ParseCase{"LabyrinthTooLarge", "x\r\n\r\n21\r\n15\r\n", true,
                              Make("x", "", 1, 15, false, false, false, false)},
                    ParseCase{"LabyrinthNegative", "x\r\n\r\n-3\r\n15\r\n", true,
                              Make("x", "", 1, 15, false, false, false, false)},
                    ParseCase{"LabyrinthLast", "x\r\n\r\n20\r\n15\r\n", true,
                              Make("x", "", 20, 15, false, false, false, false)},
                    ParseCase{"NumberTooLong", "x\r\n\r\n99999999999\r\n15\r\n", false,
                              Make("x", "", 1, 15, false, false, false, false)},
                    // Blanks and empty lines before a number are skipped, the rest of its line ignored.
                    ParseCase{"BlankLinesAndTrailingWords",
                              "x\r\n\r\n\r\n\r\n  4 ignored words\r\n\t16\r\n1 0\r\n\r\n1\r\n1\r\n0\r\n",
                              true, Make("x", "", 4, 16, true, true, true, false)},
                    ParseCase{"OptionTwoIsOff", "x\r\n\r\n1\r\n15\r\n2\r\n-1\r\n1\r\n01\r\n", true,
                              Make("x", "", 1, 15, false, false, true, true)},
                    ParseCase{"PlusSign", "x\r\n\r\n+6\r\n15\r\n", true,
                              Make("x", "", 6, 15, false, false, false, false)},
                    ParseCase{"LoneSigns", "x\r\n\r\n-\r\n", false,
                              Make("x", "", 1, 15, false, false, false, false)},
                    ParseCase{"LineFeedsOnly", "лог ин\npass word\n3\n12\n1\n0\n0\n0\n", true,
                              Make("лог ин", "pass word", 3, 12, true, false, false, false)},
                    ParseCase{"SpacesKeptInLoginAndPassword", "  a b  \r\n p \r\n", true,
                              Make("  a b  ", " p ", 1, 15, false, false, false, false)},
                    ParseCase{"NoFinalLineEnd", "x\r\n\r\n3\r\n12\r\n1\r\n1\r\n1\r\n1", true,
                              Make("x", "", 3, 12, true, true, true, true)}),
    [](const testing::TestParamInfo<ParseCase> &p) { return std::string(p.param.name); });

TEST(FormatUserSettings, WritesTheGoldenFile)
{
    UserSettings s = Make("Вася Пупкин", "секрет", 13, 22, true, false, true, false);
    std::string golden = ReadBytes(std::filesystem::path(TROP_ACCOUNT_DATA) / "user.dat");
    // Stops here if the golden file is missing or empty, so that the comparison below does not
    // report a format error instead.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(FormatUserSettings(s), golden);
}

TEST(FormatUserSettings, SettlesValuesAndKeepsEightLines)
{
    UserSettings s = Make("a\r\nb", "pw", 33, 99, false, true, false, true);
    // Line by line: the login loses its line break, since keeping it would push every later value
    // down a line; the password line is left blank although "pw" is set; 33 is no labyrinth and
    // becomes 1; 99 is cut to 25; then come the four options.
    EXPECT_EQ(FormatUserSettings(s), "ab\r\n\r\n1\r\n25\r\n0\r\n1\r\n0\r\n1\r\n");
}

TEST(FormatUserSettings, ReadsBackWhatItWrites)
{
    // The password is empty because it is never written to the file, so any other would not read
    // back equal. 17 and 10 are within their ranges and pass unchanged.
    UserSettings s = Make(" Тёма \"<&>\" ", "", 17, 10, true, true, true, true);
    ParsedUserSettings parsed = ParseUserSettings(FormatUserSettings(s));
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.settings, s);
}

// Files in a fresh directory of their own.
class UserSettingsFileTest : public SettingsDirTest
{
protected:
    UserSettingsFileTest() : SettingsDirTest("usersettings") {}

    // Held in memory, so the tests never touch the keyring of the user who runs them.
    MemorySecretStore store;
    // Stands for one run of the program. A test that plays a second start needs a fresh one.
    PasswordState state;
};

TEST_F(UserSettingsFileTest, FirstStartCreatesAnEmptyFileAndTheFirstCloseWritesEightLines)
{
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    EXPECT_TRUE(loaded.readError);
    EXPECT_EQ(loaded.settings, UserSettings{});
    EXPECT_TRUE(loaded.read.ok()) << loaded.read.text();
    EXPECT_FALSE(loaded.passwordNotStored);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);

    EXPECT_FALSE(SaveUserSettings(file, loaded.settings, store, state).passwordNotStored);
    EXPECT_EQ(ReadBytes(file), "\r\n\r\n1\r\n15\r\n0\r\n0\r\n0\r\n0\r\n");
    EXPECT_FALSE(store.entry.has_value());
}

TEST_F(UserSettingsFileTest, PasswordOnLine2MovesIntoTheStore)
{
    WriteBytes(file, Cp1251("Вася\r\nстарый пароль\r\n2\r\n15\r\n1\r\n0\r\n0\r\n0\r\n"));
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    EXPECT_FALSE(loaded.readError);
    EXPECT_PASSWORD(loaded.settings.Password, "старый пароль");

    EXPECT_FALSE(SaveUserSettings(file, loaded.settings, store, state).passwordNotStored);
    ASSERT_TRUE(store.entry.has_value());
    EXPECT_PASSWORD(*store.entry, "старый пароль");
    EXPECT_EQ(ReadBytes(file), Cp1251("Вася\r\n\r\n2\r\n15\r\n1\r\n0\r\n0\r\n0\r\n"));

    PasswordState next;
    LoadedUserSettings again = LoadUserSettings(file, store, next);
    EXPECT_PASSWORD(again.settings.Password, "старый пароль");
}

TEST_F(UserSettingsFileTest, TheStoreWinsOverLine2)
{
    store.entry = "из хранилища";
    WriteBytes(file, "x\r\nfrom file\r\n1\r\n15\r\n");
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    EXPECT_PASSWORD(loaded.settings.Password, "из хранилища");
}

// A locked keyring would ask at every close: an unchanged password is not
// written again, and a store that could not be read is never emptied.
TEST_F(UserSettingsFileTest, TheStoreIsWrittenOnlyWhenThePasswordChanged)
{
    // Counts the calls that change the store. Reads are left out, since each load may make them.
    struct CountingStore : MemorySecretStore {
        int calls = 0;
        SecretStatus writePassword(const std::string &s) override
        {
            // The comma operator counts first and then returns the status of the real write.
            return ++calls, MemorySecretStore::writePassword(s);
        }
        SecretStatus removePassword() override { return ++calls, MemorySecretStore::removePassword(); }
    };
    const struct {
        const char *what;
        std::optional<std::string> entry;
        // Whether the store answers during the load; it is switched on again before the close.
        bool available;
        std::string password; // at the close
        // Expected after the first save, and still the same after the second.
        int calls;
    } cases[] = {
        {"unchanged", "pw", true, "pw", 0},
        {"changed", "pw", true, "other", 1},
        {"emptied", "pw", true, "", 1},
        {"no entry, none typed", std::nullopt, true, "", 0},
        {"read failed, none typed", "pw", false, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CountingStore counting;
        counting.entry = c.entry;
        counting.available = c.available;
        PasswordState st;
        WriteBytes(file, "x\r\n\r\n1\r\n15\r\n");
        LoadedUserSettings loaded = LoadUserSettings(file, counting, st);
        // In the last case the store is back by the time of the close, so a removal would succeed
        // and wipe "pw". The count of 0 shows that the save holds back because the read had
        // failed, not because the store is unreachable.
        counting.available = true;
        loaded.settings.Password = c.password;
        SaveUserSettings(file, loaded.settings, counting, st);
        EXPECT_EQ(counting.calls, c.calls);
        // A second save of the same settings must find nothing to do: the first one has noted in
        // the state what the store now holds.
        SaveUserSettings(file, loaded.settings, counting, st);
        EXPECT_EQ(counting.calls, c.calls) << "written again";
    }
}

TEST_F(UserSettingsFileTest, EmptyPasswordRemovesTheEntry)
{
    store.entry = "pw";
    WriteBytes(file, "x\r\n\r\n1\r\n15\r\n");
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    // After a load that went well, an empty password is the user's own choice, so the entry goes.
    // The next two tests show the opposite case.
    loaded.settings.Password.clear();
    SaveUserSettings(file, loaded.settings, store, state);
    EXPECT_FALSE(store.entry.has_value());
}

TEST_F(UserSettingsFileTest, DamagedFileKeepsItsBytesAndTheStoredPassword)
{
    store.entry = "stored";
    const std::string bytes = Cp1251("Вася\r\n\r\n7\r\n18\r\nabc\r\n1\r\n1\r\n1\r\n");
    WriteBytes(file, bytes);
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    EXPECT_TRUE(loaded.readError);
    EXPECT_EQ(loaded.settings.Login, "Вася");
    EXPECT_EQ(loaded.settings.Labyrinth, 7);
    EXPECT_EQ(loaded.settings.CellSize, 18);
    // The stored password is withheld after a damaged file.
    EXPECT_PASSWORD(loaded.settings.Password, "");
    // Loading alone must not repair or rewrite the file.
    EXPECT_EQ(ReadBytes(file), bytes);

    SaveUserSettings(file, loaded.settings, store, state);
    ASSERT_TRUE(store.entry.has_value());
    // The password was empty at the save, yet the entry stays: after a read error an empty
    // password does not mean that the user cleared it.
    EXPECT_PASSWORD(*store.entry, "stored");
    EXPECT_EQ(ReadBytes(file), Cp1251("Вася\r\n\r\n7\r\n18\r\n0\r\n0\r\n0\r\n0\r\n"));
}

TEST_F(UserSettingsFileTest, MissingFileKeepsTheStoredPassword)
{
    store.entry = "stored";
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    // A deleted user.dat must not cost the user the stored password as well.
    SaveUserSettings(file, loaded.settings, store, state);
    ASSERT_TRUE(store.entry.has_value());
}

TEST_F(UserSettingsFileTest, NoStoreKeepsThePasswordForTheRunAndTellsOnce)
{
    store.available = false;
    WriteBytes(file, "x\r\nold\r\n1\r\n15\r\n");
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    EXPECT_PASSWORD(loaded.settings.Password, "old");
    EXPECT_TRUE(loaded.passwordNotStored); // told with PasswordNotStoredMessage, which names no password

    EXPECT_FALSE(SaveUserSettings(file, loaded.settings, store, state).passwordNotStored);
    EXPECT_EQ(ReadBytes(file), "x\r\n\r\n1\r\n15\r\n0\r\n0\r\n0\r\n0\r\n");
}

TEST_F(UserSettingsFileTest, NoStoreAtSaveTellsOnce)
{
    store.available = false;
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    EXPECT_FALSE(loaded.passwordNotStored);
    loaded.settings.Password = "new one";
    EXPECT_TRUE(SaveUserSettings(file, loaded.settings, store, state).passwordNotStored);
    EXPECT_FALSE(SaveUserSettings(file, loaded.settings, store, state).passwordNotStored);
    EXPECT_EQ(ReadBytes(file).find("new one"), std::string::npos);
}

TEST_F(UserSettingsFileTest, FailedWriteIsReportedAndKeepsTheOldFile)
{
    const std::string old = "x\r\n\r\n1\r\n15\r\n1\r\n1\r\n1\r\n1\r\n";
    WriteBytes(file, old);
    UserSettings s;
    s.Password = "secret-pw";
    std::filesystem::path missingDir = dir / "no" / UserSettingsFileName;
    const SavedUserSettings saved = SaveUserSettings(missingDir, s, store, state);
    ASSERT_FALSE(saved.written.ok()) << "no error for a file in a missing folder";
    const std::string message = SettingsWriteMessage(saved.written);
    EXPECT_NE(message.find(UserSettingsFileName), std::string::npos);
    EXPECT_EQ(message.find("secret-pw"), std::string::npos);

    if (geteuid() != 0) {
        std::filesystem::permissions(dir,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(SaveUserSettings(file, s, store, state).written.ok());
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    }
    EXPECT_EQ(ReadBytes(file), old);
}

// A user.dat kept elsewhere and linked into the folder stays linked.
TEST_F(UserSettingsFileTest, SymlinkedFileStaysALinkAfterASave)
{
    const std::filesystem::path real = dir / "elsewhere" / UserSettingsFileName;
    std::filesystem::create_directory(dir / "elsewhere");
    WriteBytes(real, "old\r\n");
    // The link target is relative, so it has to be resolved from the folder of the link and not
    // from the current directory.
    std::filesystem::create_symlink(std::filesystem::path("elsewhere") / UserSettingsFileName, file);

    UserSettings s;
    s.Login = "x";
    SaveUserSettings(file, s, store, state);
    // Putting a new file in place of the linked path would turn the link into a plain file and
    // leave the real one outdated.
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(ReadBytes(real), FormatUserSettings(s));
}

// A user.dat that is there but cannot be read is named at start and kept as
// it is: the close writes neither it nor the password entry.
TEST_F(UserSettingsFileTest, FileThatCannotBeReadIsReportedAndKept)
{
    namespace fs = std::filesystem;
    const std::string valid = Cp1251("Вася\r\n\r\n7\r\n20\r\n1\r\n1\r\n1\r\n1\r\n");
    for (const DamagedFile &c : UnreadableFiles()) {
        SCOPED_TRACE(c.name);
        if (c.needsUser && ::geteuid() == 0)
            continue;
        fs::remove_all(file);
        c.prepare(file, valid);
        const fs::file_status before = fs::symlink_status(file);
        MemorySecretStore kept;
        kept.entry = "stored";
        PasswordState st;

        LoadedUserSettings loaded = LoadUserSettings(file, kept, st);
        EXPECT_TRUE(loaded.readError);
        EXPECT_EQ(loaded.settings, UserSettings{});
        const std::string notice = SettingsReadMessage(loaded.read);
        EXPECT_NE(notice.find(file.string()), std::string::npos) << notice;
        EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;

        UserSettings changed = loaded.settings;
        changed.Login = "new";
        changed.Password = "new password";
        EXPECT_FALSE(SaveUserSettings(file, changed, kept, st).passwordNotStored);
        changed.Password.clear();
        EXPECT_FALSE(SaveUserSettings(file, changed, kept, st).passwordNotStored);
        EXPECT_PASSWORD(kept.entry, std::optional<std::string>("stored"));
        const fs::file_status after = fs::symlink_status(file);
        EXPECT_EQ(after.type(), before.type());
        EXPECT_EQ(after.permissions(), before.permissions());
        if (fs::is_regular_file(file)) {
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(ReadBytes(file).substr(0, valid.size()), valid);
        }
    }
}

TEST_F(UserSettingsFileTest, UnreadableFileIsAnErrorNotACrash)
{
    std::filesystem::create_directory(file); // a folder where the file should be
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    EXPECT_TRUE(loaded.readError);
    EXPECT_EQ(loaded.settings, UserSettings{});
    // The folder must still be there: the load may not clear the path to create its own empty
    // file.
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

} // namespace
