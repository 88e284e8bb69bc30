#pragma once
// The ways a small settings file can be there and still not be readable, for
// the tables of the files that must then be named and kept: each case turns
// `file` into its damage from the `valid` bytes a readable file would hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

struct DamagedFile {
    const char *name;
    void (*prepare)(const std::filesystem::path &file, const std::string &valid);
    const char *reason; // what the message says of it
    bool needsUser;     // root reads any file: the case runs in the unprivileged run
};

inline void WriteDamagedBytes(const std::filesystem::path &file, const std::string &bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline const std::vector<DamagedFile> &UnreadableFiles()
{
    namespace fs = std::filesystem;
    static const std::vector<DamagedFile> cases = {
        {"NoReadPermission",
         [](const fs::path &file, const std::string &valid) {
             WriteDamagedBytes(file, valid);
             fs::permissions(file, fs::perms::none);
         },
         "нет прав на чтение", true},
        {"OverOneMebibyte",
         [](const fs::path &file, const std::string &valid) {
             WriteDamagedBytes(file, valid + std::string(std::size_t(1) << 20, '#'));
         },
         "больше 1 МиБ", false},
        {"Folder",
         [](const fs::path &file, const std::string &valid) {
             fs::create_directory(file);
             WriteDamagedBytes(file / "inside", valid);
         },
         "папка", false},
        {"Fifo",
         [](const fs::path &file, const std::string &) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "не обычный файл", false},
    };
    return cases;
}
