#pragma once
// A fuzz input read as the files of a folder, for the targets whose readers
// take a folder from another machine. The input is a list of entries:
//
//   name length (1 byte), name, how (1 byte), size (4 bytes), length (4 bytes), bytes
//
// little-endian. Each entry appends its bytes to the file `name` ("a/b" makes
// the folder "a" too) and then, with how & Pad, zeros until the file is
// `size` bytes long, so that a seed holds a large, mostly empty file in a few
// bytes. The first entry of a name decides the rest of `how`: Gzip writes the
// file gzipped, Fix lets the target put right a checksum inside it first (so
// that mutations reach what lies behind the checksum), Folder makes a folder
// of that name instead, Link a symbolic link to the bytes (only a relative
// target without "..", so that nothing outside the input's folder is
// reached), Fifo a named pipe (a reader that blocks on it hangs, which
// libFuzzer reports). A name with an empty part, "." or "..", or more than three parts
// is skipped. EncodeFolderEntries() writes the same format, for
// the seed generator.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fuzzinput
{

enum How : std::uint8_t {
    Pad = 1,
    Gzip = 2,
    Fix = 4,
    Folder = 8,
    Link = 16,
    Fifo = 32,
};

struct InputFile {
    std::string name;
    std::uint8_t how = 0;
    std::string bytes; // before Gzip
};

inline std::uint32_t Little32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline void PutLittle32(std::string &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

inline bool UsableName(std::string_view name)
{
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return false;
    int parts = 0;
    while (true) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == ".." || ++parts > 3)
            return false;
        if (slash == std::string_view::npos)
            return true;
        name.remove_prefix(slash + 1);
    }
}

// The files of an input in the order their names first came; no file grows
// beyond `limit` bytes.
inline std::vector<InputFile> DecodeFolderEntries(const std::uint8_t *data, std::size_t size,
                                                  std::size_t limit)
{
    std::vector<InputFile> files;
    std::map<std::string, std::size_t> index;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t nameLength = data[at++];
        if (size - at < nameLength + 9)
            break;
        std::string name(reinterpret_cast<const char *>(data + at), nameLength);
        at += nameLength;
        const std::uint8_t how = data[at++];
        const std::size_t padTo = Little32(data + at);
        std::size_t length = Little32(data + at + 4);
        at += 8;
        if (length > size - at)
            length = size - at;
        const std::string_view bytes(reinterpret_cast<const char *>(data + at), length);
        at += length;
        if (!UsableName(name))
            continue;
        auto [it, added] = index.try_emplace(name, files.size());
        if (added)
            files.push_back({name, how, {}});
        std::string &file = files[it->second].bytes;
        file.append(bytes.substr(0, limit - std::min(limit, file.size())));
        if ((how & Pad) && padTo > file.size())
            file.resize(std::min(padTo, limit), '\0');
    }
    return files;
}

// gzip at the lowest level: the target spends its time in the reader.
inline std::string GzipFast(std::string_view bytes)
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        __builtin_trap();
    std::string out(deflateBound(&z, uLong(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        __builtin_trap();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A folder of this process under /dev/shm (or the temporary folder), emptied
// for each input.
inline const std::filesystem::path &ScratchRoot()
{
    static const std::filesystem::path root = [] {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec))
            base = std::filesystem::temp_directory_path();
        return base / ("trop-fuzz-" + std::to_string(::getpid()));
    }();
    return root;
}

inline void RemoveScratch()
{
    std::error_code ec;
    std::filesystem::remove_all(ScratchRoot(), ec);
}

inline std::filesystem::path FreshFolder(const std::string &name)
{
    // Registered once the root exists, so it runs before the root goes.
    static const bool removedAtExit = (ScratchRoot(), std::atexit(RemoveScratch) == 0);
    (void)removedAtExit;
    std::error_code ec;
    const std::filesystem::path dir = ScratchRoot() / name;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    if (ec)
        __builtin_trap();
    return dir;
}

// Writes the files under `dir`; a file whose folder cannot be made (a file
// is in the way) is left out.
inline void WriteFolder(const std::filesystem::path &dir, const std::vector<InputFile> &files)
{
    for (const InputFile &file : files) {
        const std::filesystem::path path = dir / file.name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            continue;
        if (file.how & Folder) {
            std::filesystem::create_directory(path, ec);
            continue;
        }
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            continue;
        if (file.how & Fifo) {
            ::mkfifo(path.c_str(), 0600);
            continue;
        }
        if (file.how & Link) {
            const std::string_view target = file.bytes;
            if (!target.empty() && target[0] != '/' && target.find("..") == std::string_view::npos &&
                target.find('\0') == std::string_view::npos)
                std::filesystem::create_symlink(std::string(target), path, ec);
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        const std::string bytes = (file.how & Gzip) ? GzipFast(file.bytes) : file.bytes;
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
}

// One file as entries: runs of zeros longer than `gap` are left to Pad.
inline std::string EncodeFolderEntries(const std::string &name, std::uint8_t how, std::string_view bytes,
                                       std::size_t gap = 64)
{
    std::string out;
    std::size_t at = 0;
    bool first = true;
    while (first || at < bytes.size()) {
        // The next run of more than `gap` zeros, or the end.
        std::size_t end = at;
        std::size_t zeros = 0;
        while (end < bytes.size()) {
            zeros = bytes[end] == '\0' ? zeros + 1 : 0;
            ++end;
            if (zeros > gap)
                break;
        }
        const std::size_t kept = end - zeros;
        std::size_t next = end;
        while (next < bytes.size() && bytes[next] == '\0')
            ++next;
        out += char(name.size());
        out += name;
        out += char(how | (next > kept ? Pad : 0));
        PutLittle32(out, std::uint32_t(next));
        PutLittle32(out, std::uint32_t(kept - at));
        out.append(bytes.substr(at, kept - at));
        at = next;
        first = false;
    }
    return out;
}

} // namespace fuzzinput
