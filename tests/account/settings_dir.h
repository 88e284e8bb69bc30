#pragma once
// Shared pieces of the tests of "user.dat" and the secret store: a fresh
// directory for each test, the bytes of a file, and password comparisons that
// never print a password.

#include "account/usersettings.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#define EXPECT_PASSWORD(actual, expected) EXPECT_TRUE((actual) == (expected)) << "the password differs"

// A directory of its own under /tmp ("trop-<name>-XXXXXX"), removed after
// the test; `file` is the settings file inside it.
class SettingsDirTest : public testing::Test
{
protected:
    explicit SettingsDirTest(std::string name) : m_pattern("/tmp/trop-" + std::move(name) + "-XXXXXX") {}

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(m_pattern.data()), nullptr);
        dir = m_pattern;
        file = dir / UserSettingsFileName;
    }
    void TearDown() override
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    std::filesystem::path file;

private:
    std::string m_pattern;
};
