#include "mapfiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The bytes of the structure a file holds: the file is their exact image.
unsigned char *RecordOf(MapModel &model, MapFile file)
{
    switch (file) {
    case MapFile::Small:
        return reinterpret_cast<unsigned char *>(model.SmallMaps);
    case MapFile::Medium:
        return reinterpret_cast<unsigned char *>(model.MediumMaps);
    case MapFile::Large:
        return reinterpret_cast<unsigned char *>(model.LargeMaps);
    case MapFile::Notes:
        return reinterpret_cast<unsigned char *>(model.LevelNotes);
    }
    return nullptr;
}

const unsigned char *RecordOf(const MapModel &model, MapFile file)
{
    return RecordOf(const_cast<MapModel &>(model), file);
}

// A system error with the file it happened to and what was being done.
struct Failure {
    std::string path;
    std::string doing;
    int error = 0;
};

std::string Describe(const std::vector<Failure> &failures)
{
    std::string text;
    for (const Failure &f : failures) {
        if (!text.empty())
            text += "\n";
        text += "\"" + f.path + "\": " + f.doing;
        if (f.error != 0)
            text += ": " + std::string(std::strerror(f.error));
    }
    return text;
}

// Closes the descriptor when the scope ends unless released first.
class Fd
{
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    bool ok() const { return fd_ >= 0; }
    // Closes now and reports the result: a delayed write error can surface here.
    int close()
    {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

int OpenRetry(const char *path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads up to `size` bytes; a regular file only returns fewer at its end.
// Returns the count read, or -1 with errno set.
long ReadUpTo(int fd, unsigned char *into, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return long(done);
}

// Writes all `size` bytes or fails with errno set.
bool WriteAll(int fd, const unsigned char *from, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, from + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// How a load treats a missing file.
enum class Missing { Create, ReadAsZeros };

// Loads one file; returns false with `failure` filled in when it could not be read.
bool LoadOne(unsigned char *record, std::size_t size, const std::string &path, Missing missing,
             Failure &failure)
{
    failure.path = path;
    Fd fd(-1);
    if (missing == Missing::Create) {
        // A missing file is created empty (also through a dangling link) and then reads as zero
        // bytes, so its structure keeps its state.
        fd.reset(OpenRetry(path.c_str(), O_RDWR | O_CREAT, 0666));
        if (!fd.ok() && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            // A file that may not be written can still be read; its save reports the problem.
            fd.reset(OpenRetry(path.c_str(), O_RDONLY));
        }
    } else {
        fd.reset(OpenRetry(path.c_str(), O_RDONLY | O_NONBLOCK));
        if (!fd.ok() && errno == ENOENT)
            return true; // nothing there: the structure keeps its zeros
    }
    if (!fd.ok()) {
        failure.doing = "cannot open the file";
        failure.error = errno;
        return false;
    }
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0) {
        failure.doing = "cannot examine the file";
        failure.error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        failure.doing = "not a regular file";
        return false;
    }
    // A short file fills the start of the structure; a longer one gives its first record.
    if (ReadUpTo(fd.get(), record, size) < 0) {
        failure.doing = "cannot read the file";
        failure.error = errno;
        return false;
    }
    return true;
}

// The file to replace: a symbolic link is followed so that the link stays.
fs::path ResolveTarget(const fs::path &path)
{
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)))
        return path;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

// Flushes a directory so that a rename inside it is on disk.
int SyncDirectory(const fs::path &dir)
{
    const std::string name = dir.empty() ? std::string(".") : dir.string();
    Fd fd(OpenRetry(name.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd.ok())
        return errno;
    if (::fsync(fd.get()) != 0)
        return errno;
    return fd.close() == 0 ? 0 : errno;
}

// Saves one file through a temporary file beside it: the target is either
// the previous file or the complete new one, never a torn mixture.
bool SaveOne(const unsigned char *record, std::size_t size, const fs::path &path, Failure &failure)
{
    failure.path = path.string();
    const fs::path target = ResolveTarget(path);
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat st {
    };
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            failure.doing = "cannot replace the file";
            failure.error = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            failure.doing = "not a regular file";
            return false;
        }
        // A file the user made read-only stays as it is, as it would when written in place.
        if (::access(target.c_str(), W_OK) != 0) {
            failure.doing = "cannot write the file";
            failure.error = errno;
            return false;
        }
        mode = st.st_mode & 07777;
        keepMode = true;
    } else if (errno != ENOENT) {
        failure.doing = "cannot examine the file";
        failure.error = errno;
        return false;
    }

    std::string temp;
    int fdNumber = -1;
    for (int attempt = 0; attempt < 100 && fdNumber < 0; ++attempt) {
        temp = target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fdNumber = OpenRetry(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fdNumber < 0 && errno != EEXIST)
            break;
    }
    Fd fd(fdNumber);
    if (!fd.ok()) {
        failure.doing = "cannot create a temporary file beside it";
        failure.error = errno;
        return false;
    }
    auto fail = [&](const char *doing) {
        failure.doing = doing;
        failure.error = errno;
        if (fd.ok())
            fd.close();
        ::unlink(temp.c_str());
        return false;
    };
    if (keepMode && ::fchmod(fd.get(), mode) != 0)
        return fail("cannot set the permissions of the temporary file");
    if (!WriteAll(fd.get(), record, size))
        return fail("cannot write the file");
    if (::fsync(fd.get()) != 0)
        return fail("cannot flush the file to disk");
    if (fd.close() != 0)
        return fail("cannot close the file");
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail("cannot replace the file");
    if (const int e = SyncDirectory(target.parent_path()); e != 0) {
        failure.doing = "written, but its folder could not be flushed to disk";
        failure.error = e;
        return false;
    }
    return true;
}

} // namespace

const char *MapFileName(MapFile file)
{
    switch (file) {
    case MapFile::Small:
        return "map1.map";
    case MapFile::Medium:
        return "map2.map";
    case MapFile::Large:
        return "map3.map";
    case MapFile::Notes:
        return "map.crd";
    }
    return "";
}

std::size_t MapFileRecordSize(MapFile file)
{
    switch (file) {
    case MapFile::Small:
        return sizeof(MapModel::SmallMaps);
    case MapFile::Medium:
        return sizeof(MapModel::MediumMaps);
    case MapFile::Large:
        return sizeof(MapModel::LargeMaps);
    case MapFile::Notes:
        return sizeof(MapModel::LevelNotes);
    }
    return 0;
}

namespace
{
std::vector<Failure> LoadAll(MapModel &model, MapFilesState &state, const fs::path &dir, Missing missing)
{
    std::vector<Failure> failures;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
        const MapFile file = AllMapFiles[i];
        Failure failure;
        const bool ok = LoadOne(RecordOf(model, file), MapFileRecordSize(file),
                                (dir / MapFileName(file)).string(), missing, failure);
        state.unreadable[i] = !ok;
        if (!ok)
            failures.push_back(failure);
    }
    return failures;
}
} // namespace

void LoadMaps(MapModel &model, MapFilesState &state, const std::filesystem::path &dir)
{
    const std::vector<Failure> failures = LoadAll(model, state, dir, Missing::Create);
    if (!failures.empty())
        throw MapFileError("Map files could not be loaded (they will not be saved over):\n" +
                           Describe(failures));
}

void ReadMaps(MapModel &model, const std::filesystem::path &dir)
{
    MapFilesState state;
    const std::vector<Failure> failures = LoadAll(model, state, dir, Missing::ReadAsZeros);
    if (!failures.empty())
        throw MapFileError("Map files could not be read:\n" + Describe(failures));
}

void SaveMaps(const MapModel &model, const MapFilesState &state, const std::filesystem::path &dir)
{
    std::vector<Failure> failures;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
        const MapFile file = AllMapFiles[i];
        const fs::path path = dir / MapFileName(file);
        if (state.unreadable[i]) {
            // Its map was never loaded: writing it would replace the user's map with an empty one.
            failures.push_back(
                {path.string(), "not saved: it could not be read at start, so it was left as it is", 0});
            continue;
        }
        Failure failure;
        if (!SaveOne(RecordOf(model, file), MapFileRecordSize(file), path, failure))
            failures.push_back(failure);
    }
    if (!failures.empty())
        throw MapFileError("Map files could not be saved:\n" + Describe(failures));
}
