#pragma once
// A folder on a tmpfs of its own, as small as a test needs, for writes that
// run out of space. Mounting needs root (or the right to mount); without it
// `mounted()` is false and the test skips.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <system_error>
#include <unistd.h>

class SmallDisk
{
public:
    explicit SmallDisk(std::size_t bytes)
    {
        namespace fs = std::filesystem;
        m_path = fs::temp_directory_path() / ("tropinets-disk-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(m_path);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!m_mounted)
            m_why = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    bool mounted() const { return m_mounted; }
    const std::string &why() const { return m_why; }

private:
    std::filesystem::path m_path;
    bool m_mounted = false;
    std::string m_why;
};
