#pragma once
// Files for tests: a whole file's bytes in and out, and a folder of the
// test's own under the temporary directory, removed with what it holds.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

// The bytes of `path`; empty when it cannot be read.
inline std::string ReadBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `path` holding exactly `bytes`, written in place (not through the program's writer).
inline void WriteBytes(const std::filesystem::path &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A new empty folder "tropinets-<name>-XXXXXX" under the temporary directory.
// Removed at the end even where a test took the owner's rights away.
class TempDir
{
public:
    explicit TempDir(std::string_view name = "test")
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("tropinets-" + std::string(name) + "-XXXXXX"))
                .string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path = pattern;
    }
    ~TempDir()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::filesystem::path path;
};
