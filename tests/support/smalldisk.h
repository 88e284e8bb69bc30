#pragma once
// Writes that run out of room: a folder on a tmpfs of its own, as small as a
// test needs (mounting needs root, or the right to mount; without it
// `mounted()` is false and the test skips), and a file size limit for the
// whole process.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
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

// Makes writes beyond `bytes` fail with EFBIG, for root too, while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};
