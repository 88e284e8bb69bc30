#include "storage/filewriter.h"

#include "storage/fd.h"
#include "storage/fileio.h"
#include "storage/setmanifest.h"
#include "storage/writedeadline.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>

namespace
{

namespace fs = std::filesystem;

// Temporaries of one target tried before giving up ("<name>.tmp-<pid>-0" onwards).
constexpr int MaxTemporaryAttempts = 1000;

// One file on its way: checked, then its temporary written and flushed, then renamed.
struct Pending {
    fs::path path; // as the caller named it
    std::string_view bytes;
    fs::path target; // the file replaced: symbolic links followed
    mode_t mode = 0; // the target's permission bits, when it exists
    bool keepMode = false;
    std::string temp; // the temporary beside the target, once made
    Fd fd;

    // Closes and removes the temporary: the target is left as it was.
    void discard()
    {
        fd.reset(-1);
        if (!temp.empty())
            ::unlink(temp.c_str());
        temp.clear();
    }
};

// Checks that the file may be replaced and notes its permission bits.
bool Examine(Pending &f, WriteResult &result)
{
    if (!IsFileName(f.path.filename())) {
        result.Fail(f.path, "это не имя файла", 0);
        return false;
    }
    if (const int e = ResolveTarget(f.path, f.target); e != 0) {
        result.Fail(f.path, "не удалось пройти по символической ссылке", e);
        return false;
    }
    if (!IsFileName(f.target.filename())) {
        result.Fail(f.path, "символическая ссылка не указывает на файл", 0);
        return false;
    }
    struct stat st {
    };
    if (::stat(f.target.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true; // a new file
        result.Fail(f.path, "не удалось проверить файл", errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        result.Fail(f.path, "не удалось заменить файл", EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        result.Fail(f.path, "это не обычный файл", 0);
        return false;
    }
    // A file the user made read-only stays as it is, as it would when written in place.
    if (::access(f.target.c_str(), W_OK) != 0) {
        result.Fail(f.path, "не удалось записать файл", errno);
        return false;
    }
    f.mode = st.st_mode & 07777;
    f.keepMode = true;
    return true;
}

// A step of a temporary file's writing: `doing` names the one that failed
// (errno says why) and then the file is told and removed; nullptr when none did.
bool Checked(Pending &f, WriteResult &result, const char *doing)
{
    if (!doing)
        return true;
    result.Fail(f.path, doing, errno);
    f.discard();
    return false;
}

// Makes the temporary beside the target and writes the bytes into it.
bool WriteTemporary(Pending &f, WriteResult &result)
{
    const std::string prefix = f.target.string() + ".tmp-" + std::to_string(::getpid()) + "-";
    // A file that keeps its bits is created private first: it may hold what others may not read.
    const mode_t createMode = f.keepMode ? 0600 : 0666;
    int error = EEXIST;
    for (int n = 0; n < MaxTemporaryAttempts && error == EEXIST; ++n) {
        const std::string name = prefix + std::to_string(n);
        f.fd.reset(OpenRetry(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, createMode));
        if (f.fd.ok())
            f.temp = name;
        error = f.fd.ok() ? 0 : errno;
    }
    if (!f.fd.ok()) {
        result.Fail(f.path, "не удалось создать рядом временный файл", error);
        return false;
    }
    const char *doing = nullptr;
    if (f.keepMode && ::fchmod(f.fd.get(), f.mode) != 0)
        doing = "не удалось задать права временного файла";
    else if (!WriteAll(f.fd.get(), f.bytes.data(), f.bytes.size()))
        doing = "не удалось записать файл";
    return Checked(f, result, doing);
}

bool FlushTemporary(Pending &f, WriteResult &result)
{
    const char *doing = nullptr;
    if (FlushToDisk(f.fd.get()) != 0)
        doing = "не удалось сбросить файл на диск";
    else if (f.fd.close() != 0)
        doing = "не удалось закрыть файл";
    return Checked(f, result, doing);
}

const char *StepName(WriteStep step)
{
    switch (step) {
    case WriteStep::Write:
        return "записью";
    case WriteStep::Flush:
        return "сбросом на диск";
    case WriteStep::Commit:
        return "записью списка набора";
    case WriteStep::Rename:
        return "заменой файла";
    }
    return "";
}

std::vector<SetMember> Members(const std::vector<Pending> &files)
{
    std::vector<SetMember> members;
    for (const Pending &f : files)
        members.push_back({f.path, f.target, f.temp, f.bytes});
    return members;
}

// True when the hook stops the write before `step`: everything stays as it is now.
bool StoppedBefore(WriteStep step, const Pending &f, const WriteStepHook &hook, std::vector<Pending> &files,
                   WriteResult &result)
{
    if (!hook || hook(step, f.path))
        return false;
    result.interrupted = true;
    result.Fail(f.path, std::string("прервано перед ") + StepName(step), 0);
    for (Pending &each : files)
        each.fd.reset(-1);
    return true;
}

// Before the first rename, a write that cannot end before the stop deadline is given up whole.
bool OutOfTime(int flushesLeft, const Pending &f, std::vector<Pending> &files, WriteResult &result)
{
    if (!WriteWouldPassDeadline(flushesLeft))
        return false;
    result.Fail(f.path, "не хватило времени до выхода", 0);
    for (Pending &each : files)
        each.discard();
    return true;
}

// Writes the manifest naming every temporary and its target; false, with every
// temporary discarded (or, when the hook stops it, left), when it was not written.
bool CommitManifest(const fs::path &manifestPath, const fs::path &dir, std::vector<Pending> &files,
                    const WriteStepHook &hook, WriteResult &result)
{
    if (hook && !hook(WriteStep::Commit, manifestPath)) {
        result.interrupted = true;
        result.Fail(manifestPath, std::string("прервано перед ") + StepName(WriteStep::Commit), 0);
        return false;
    }
    if (const int e = WriteManifest(manifestPath, ManifestText(dir, Members(files))); e != 0) {
        result.Fail(manifestPath, "не удалось записать список набора", e);
        ::unlink(manifestPath.c_str());
        for (Pending &f : files)
            f.discard();
        return false;
    }
    return true;
}

void SyncFolders(const std::vector<fs::path> &folders, WriteResult &result)
{
    for (const fs::path &folder : folders) {
        if (const int e = SyncDirectory(folder); e != 0)
            result.Fail(folder.empty() ? fs::path(".") : folder,
                        "файлы записаны, но папку не удалось сбросить на диск", e);
    }
}

WriteResult WriteAllOf(std::vector<Pending> &files, const WriteStepHook &hook, const fs::path &dir = {},
                       std::string_view manifest = {})
{
    WriteResult result;
    bool refused = false;
    for (Pending &f : files)
        refused |= !Examine(f, result);
    if (refused)
        return result;

    const auto stopped = [&](WriteStep step, const Pending &f) {
        return StoppedBefore(step, f, hook, files, result);
    };
    const auto outOfTime = [&](int flushesLeft, const Pending &f) {
        return OutOfTime(flushesLeft, f, files, result);
    };

    // Every temporary is tried, so that one message names every file that cannot be written.
    bool failed = false;
    // Each file, then the manifest's, then the folder after the renames.
    const int afterTemporaries = (manifest.empty() ? 0 : FlushesPerManifest) + 1;
    int flushesLeft = int(files.size()) + afterTemporaries;
    for (Pending &f : files) {
        if (outOfTime(flushesLeft--, f))
            return result;
        if (stopped(WriteStep::Write, f))
            return result;
        if (!WriteTemporary(f, result)) {
            failed = true;
            continue;
        }
        if (stopped(WriteStep::Flush, f))
            return result;
        failed |= !FlushTemporary(f, result);
    }
    if (failed) {
        for (Pending &f : files)
            f.discard();
        return result;
    }

    if (!files.empty() && outOfTime(afterTemporaries, files.front()))
        return result;

    const fs::path manifestPath = manifest.empty() ? fs::path() : dir / fs::path(manifest);
    if (!manifest.empty() && !CommitManifest(manifestPath, dir, files, hook, result))
        return result;

    std::vector<fs::path> folders;
    for (Pending &f : files) {
        if (stopped(WriteStep::Rename, f))
            return result;
        if (::rename(f.temp.c_str(), f.target.c_str()) != 0) {
            result.Fail(f.path, "не удалось заменить файл", errno);
            f.discard();
            continue;
        }
        f.temp.clear();
        result.replaced.push_back(f.path);
        const fs::path folder = f.target.parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    SyncFolders(folders, result);
    // Once the renames are on disk the set needs no completing; a manifest left by a
    // failed removal only leads the next writer to find every target done.
    if (!manifest.empty() && ::unlink(manifestPath.c_str()) == 0)
        SyncDirectory(dir);
    return result;
}

// The writer's pid in a name "<name>.tmp-<pid>-<n>", or 0 when the name is not one.
pid_t TemporaryWriter(std::string_view name)
{
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || !AllDigits(name.substr(dash + 1)))
        return 0;
    constexpr std::string_view marker = ".tmp-";
    const std::string_view head = name.substr(0, dash);
    const std::size_t at = head.rfind(marker);
    if (at == std::string_view::npos || at == 0)
        return 0;
    const std::string_view digits = head.substr(at + marker.size());
    long long pid = 0;
    if (!AllDigits(digits) ||
        std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc())
        return 0;
    // kill() reads 0 as the caller's process group: such a name is no writer's.
    return pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

} // namespace

WriteResult WriteFile(const std::filesystem::path &path, std::string_view bytes, const WriteStepHook &hook)
{
    std::vector<Pending> files(1);
    files[0].path = path;
    files[0].bytes = bytes;
    return WriteAllOf(files, hook);
}

WriteResult WriteFileSet(const std::filesystem::path &dir, const std::vector<FileContent> &files,
                         const WriteStepHook &hook, std::string_view manifest)
{
    WriteResult result;
    std::vector<Pending> pending(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path name(files[i].name);
        pending[i].path = dir / name;
        pending[i].bytes = files[i].bytes;
        if (name != name.filename() || !IsFileName(name) || files[i].name.find('\0') != std::string::npos)
            result.Fail(pending[i].path, "это не простое имя файла", 0);
    }
    if (!manifest.empty() && !IsFileName(fs::path(manifest)))
        result.Fail(dir / fs::path(manifest), "это не простое имя файла", 0);
    if (!result.ok())
        return result;
    return WriteAllOf(pending, hook, dir, manifest);
}

int RemoveStaleTemporaries(const std::filesystem::path &dir, bool folders)
{
    const std::string name = dir.empty() ? std::string(".") : dir.string();
    Fd fd(OpenRetry(name.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd.ok())
        return 0;
    DIR *listing = ::fdopendir(fd.get());
    if (!listing)
        return 0;
    const int dirFd = fd.release(); // closed with the listing
    int removed = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const pid_t pid = TemporaryWriter(entry->d_name);
        if (pid == 0 || pid == ::getpid())
            continue;
        // Only a writer that is surely gone: EPERM means the process runs under another user.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {
        };
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && folders) {
            std::error_code ec;
            if (fs::remove_all(fs::path(name) / entry->d_name, ec) > 0)
                ++removed;
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

std::string TemporaryName(const std::string &name, int n)
{
    return name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n);
}
