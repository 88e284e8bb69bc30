// The password entry in a real Secret Service (run under with-keyring.sh),
// and a machine without one (run under without-keyring.sh).
#include "account/keychainstore.h"
#include "account/usersettings.h"

#include "settings_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{

// One fixture serves both environments. The aliases below give its tests two suite names, so each
// group can be chosen by name.
class TempDir : public SettingsDirTest
{
protected:
    TempDir() : SettingsDirTest("keychain") {}
};

using Keyring = TempDir;

TEST_F(Keyring, WritesReadsAndRemovesTheEntry)
{
    KeychainSecretStore store(QStringLiteral("tropinets-test"));
    // Clears an entry left by an earlier run. Removing succeeds when there is nothing to remove,
    // as the last line of this test checks too.
    ASSERT_EQ(store.removePassword(), SecretStatus::Ok);
    std::string secret = "unchanged";
    EXPECT_EQ(store.readPassword(secret), SecretStatus::NotFound);
    // A read that finds nothing must leave the caller's string alone.
    EXPECT_EQ(secret, "unchanged");

    // Outer spaces, Cyrillic letters, quotes and markup characters must all come back unchanged.
    const std::string password = " пароль с \"кавычкой\" <&> ";
    ASSERT_EQ(store.writePassword(password), SecretStatus::Ok);
    ASSERT_EQ(store.readPassword(secret), SecretStatus::Ok);
    EXPECT_PASSWORD(secret, password);

    // A second write replaces the entry instead of failing on the existing one.
    ASSERT_EQ(store.writePassword("second"), SecretStatus::Ok);
    ASSERT_EQ(store.readPassword(secret), SecretStatus::Ok);
    EXPECT_PASSWORD(secret, "second");

    EXPECT_EQ(store.removePassword(), SecretStatus::Ok);
    EXPECT_EQ(store.readPassword(secret), SecretStatus::NotFound);
    EXPECT_EQ(store.removePassword(), SecretStatus::Ok);
}

TEST_F(Keyring, LineTwoPasswordMovesIntoTheKeyringAndBack)
{
    KeychainSecretStore store(QStringLiteral("tropinets-test"));
    ASSERT_EQ(store.removePassword(), SecretStatus::Ok);
    std::ofstream(file, std::ios::binary) << "hero\r\nold secret\r\n4\r\n15\r\n1\r\n0\r\n0\r\n0\r\n";

    PasswordState state;
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    EXPECT_PASSWORD(loaded.settings.Password, "old secret");
    EXPECT_FALSE(loaded.passwordNotStored);
    EXPECT_FALSE(SaveUserSettings(file, loaded.settings, store, state).passwordNotStored);
    EXPECT_EQ(ReadBytes(file), "hero\r\n\r\n4\r\n15\r\n1\r\n0\r\n0\r\n0\r\n");

    PasswordState next;
    LoadedUserSettings again = LoadUserSettings(file, store, next);
    EXPECT_PASSWORD(again.settings.Password, "old secret");

    // An emptied password removes the entry.
    again.settings.Password.clear();
    SaveUserSettings(file, again.settings, store, next);
    std::string secret;
    EXPECT_EQ(store.readPassword(secret), SecretStatus::NotFound);
}

using NoSecretService = TempDir;

TEST_F(NoSecretService, EveryCallIsUnavailable)
{
    KeychainSecretStore store(QStringLiteral("tropinets-test"));
    std::string secret = "unchanged";
    // Without a service the answer is Unavailable, not NotFound, so callers can tell a missing
    // store from a missing entry.
    EXPECT_EQ(store.readPassword(secret), SecretStatus::Unavailable);
    EXPECT_EQ(secret, "unchanged");
    EXPECT_EQ(store.writePassword("pw"), SecretStatus::Unavailable);
    EXPECT_EQ(store.removePassword(), SecretStatus::Unavailable);
}

TEST_F(NoSecretService, PasswordIsKeptForTheRunOnlyAndTheUserToldOnce)
{
    KeychainSecretStore store(QStringLiteral("tropinets-test"));
    std::ofstream(file, std::ios::binary) << "hero\r\nline two secret\r\n4\r\n15\r\n1\r\n0\r\n0\r\n0\r\n";
    PasswordState state;
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    EXPECT_PASSWORD(loaded.settings.Password, "line two secret");
    EXPECT_TRUE(loaded.passwordNotStored);

    loaded.settings.Password = "typed in the panel";
    EXPECT_FALSE(SaveUserSettings(file, loaded.settings, store, state).passwordNotStored);
    // Nothing of either password is written anywhere in the folder.
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::string bytes = ReadBytes(entry.path());
        EXPECT_EQ(bytes.find("secret"), std::string::npos) << entry.path().filename();
        EXPECT_EQ(bytes.find("panel"), std::string::npos) << entry.path().filename();
    }
    EXPECT_EQ(ReadBytes(file), "hero\r\n\r\n4\r\n15\r\n1\r\n0\r\n0\r\n0\r\n");
}

TEST_F(NoSecretService, ANewPasswordIsToldAboutAtTheFirstSaveOnly)
{
    KeychainSecretStore store(QStringLiteral("tropinets-test"));
    PasswordState state;
    LoadedUserSettings loaded = LoadUserSettings(file, store, state);
    EXPECT_FALSE(loaded.passwordNotStored);
    loaded.settings.Password = "new";
    EXPECT_TRUE(SaveUserSettings(file, loaded.settings, store, state).passwordNotStored);
    EXPECT_FALSE(SaveUserSettings(file, loaded.settings, store, state).passwordNotStored);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's event handling needs an application object, so it is created before the tests run and
    // outlives them.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
