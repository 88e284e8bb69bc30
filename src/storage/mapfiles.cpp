#include "storage/mapfiles.h"

#include "storage/backup.h"
#include "storage/fd.h"
#include "storage/filewriter.h"
#include "storage/setmanifest.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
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
    // Reached only by a value outside the enumerators; the callers here use the pointer without
    // checking it for null.
    return nullptr;
}

const unsigned char *RecordOf(const MapModel &model, MapFile file)
{
    // The cast lets both overloads share one switch; the result turns const again on return, so
    // nothing is written through it.
    return RecordOf(const_cast<MapModel &>(model), file);
}

// Reads up to `size` bytes; a regular file only returns fewer at its end.
// Returns the count read, or -1 with errno set.
long ReadUpTo(int fd, unsigned char *into, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        // One read may bring less than asked, so the loop goes on from `done` until the record is
        // full or the file ends.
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

// How a load treats a missing file.
enum class Missing { Create, ReadAsZeros };

// Loads one file; returns false with `failure` filled in when it could not be read.
bool LoadOne(unsigned char *record, std::size_t size, const fs::path &path, Missing missing,
             OpResult::Failure &failure, std::uint64_t &fileSize)
{
    // Set before the open, so a file that is absent or cannot be opened reports size 0, which
    // HasWrongSize does not count as wrong.
    fileSize = 0;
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
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG
        // check below then refuses it.
        fd.reset(OpenRetry(path.c_str(), O_RDONLY | O_NONBLOCK));
        if (!fd.ok() && errno == ENOENT)
            return true; // nothing there: the structure keeps its zeros
    }
    if (!fd.ok()) {
        failure.doing = "не удалось открыть файл";
        failure.error = errno;
        return false;
    }
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0) {
        failure.doing = "не удалось проверить файл";
        failure.error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        failure.doing = "это не обычный файл";
        return false;
    }
    // This is the size on disk, not the count of bytes read: a file longer than the record is cut
    // by the read, and only this number shows it.
    fileSize = std::uint64_t(st.st_size);
    // A short file fills the start of the structure; a longer one gives its first record.
    if (ReadUpTo(fd.get(), record, size) < 0) {
        failure.doing = "не удалось прочитать файл";
        failure.error = errno;
        return false;
    }
    return true;
}

} // namespace

// LoadMaps, ReadMaps and SaveMaps all find the files by these names. After changing one, LoadMaps
// would create an empty file under the new name and leave the old maps unread.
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

// The view points into the model and copies nothing: it shows later changes and must not outlive
// the model.
std::string_view MapFileImage(const MapModel &model, MapFile file)
{
    return {reinterpret_cast<const char *>(RecordOf(model, file)), MapFileRecordSize(file)};
}

unsigned char *MapFileRecord(MapModel &model, MapFile file)
{
    return RecordOf(model, file);
}

namespace
{
// One index `i` runs through AllMapFiles, `state.sizes`, `state.unreadable` and `paths`, so
// `paths` must be empty or hold one path per map file in that same order. A failure does not end
// the loop, so the other files are still loaded and one message names every file that failed.
OpResult LoadAll(MapModel &model, MapFilesState &state, const fs::path &dir, Missing missing,
                 const std::vector<fs::path> &paths = {})
{
    OpResult failures;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
        const MapFile file = AllMapFiles[i];
        OpResult::Failure failure;
        const fs::path path = paths.empty() ? dir / MapFileName(file) : paths[i];
        const bool ok =
            LoadOne(RecordOf(model, file), MapFileRecordSize(file), path, missing, failure, state.sizes[i]);
        state.unreadable[i] = !ok;
        if (!ok)
            failures.failures.push_back(failure);
    }
    return failures;
}
} // namespace

// Size 0 passes because LoadMaps itself creates missing files empty. With a record of 1000 bytes,
// 0 and 1000 are accepted, while 999 and 1001 are wrong.
bool HasWrongSize(MapFile file, std::uint64_t size)
{
    return size != 0 && size != MapFileRecordSize(file);
}

std::string WrongSizeMessage(const MapFilesState &state, const std::filesystem::path &dir)
{
    std::string list;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
        const MapFile file = AllMapFiles[i];
        // An unreadable file is left out, as LoadMaps already reports it in its exception.
        if (state.unreadable[i] || !HasWrongSize(file, state.sizes[i]))
            continue;
        list += "«" + (dir / MapFileName(file)).string() + "»: " + std::to_string(state.sizes[i]) +
                " байт вместо " + std::to_string(MapFileRecordSize(file)) + "\n";
    }
    // An empty result tells the caller that no size is wrong.
    if (list.empty())
        return {};
    return "Файлы карт неверного размера:\n" + list +
           "Карты взяты такими, как прочитаны. Перед первым сохранением поверх этих файлов они "
           "будут сохранены как есть в папку резервной копии с окончанием «-wrongsize» в «" +
           (dir / BackupFolderName).string() + "».";
}

MapResult LoadMaps(MapModel &model, MapFilesState &state, const std::filesystem::path &dir)
{
    return MapFailures("Не удалось загрузить файлы карт (поверх них карты сохраняться не будут):",
                       LoadAll(model, state, dir, Missing::Create));
}

MapResult ReadMaps(MapModel &model, const std::filesystem::path &dir, std::string *note)
{
    MapFilesState state;
    std::vector<std::string> names;
    for (const MapFile file : AllMapFiles)
        names.push_back(MapFileName(file));
    std::string found;
    const std::vector<fs::path> paths = SetFilesToRead(dir, names, MapSetManifestName, found);
    if (note)
        *note = found;
    return MapFailures("Не удалось прочитать файлы карт:",
                       LoadAll(model, state, dir, Missing::ReadAsZeros, paths));
}

OpResult ProtectedMapFiles(const MapFilesState &state, const std::filesystem::path &dir)
{
    OpResult failures;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
        if (state.unreadable[i]) // its map was never loaded: writing it would replace the user's map
            failures.Fail(dir / MapFileName(AllMapFiles[i]),
                          "не сохранён: при запуске его не удалось прочитать, поэтому он оставлен как есть");
    return failures;
}

MapSaveOutcome SaveMaps(const MapModel &model, const MapFilesState &state, const std::filesystem::path &dir,
                        const WriteStepHook &hook)
{
    OpResult failures = ProtectedMapFiles(state, dir);
    std::vector<FileContent> files;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
        const MapFile file = AllMapFiles[i];
        if (state.unreadable[i])
            continue;
        files.push_back(
            {MapFileName(file), std::string_view(reinterpret_cast<const char *>(RecordOf(model, file)),
                                                 MapFileRecordSize(file))});
    }
    const WriteResult written = WriteFileSet(dir, files, hook, MapSetManifestName);
    failures.Add(written);
    MapSaveOutcome outcome;
    outcome.written = !written.replaced.empty();
    outcome.result = MapFailures("Не удалось сохранить файлы карт:", failures);
    outcome.replaced = written.replaced;
    return outcome;
}

MapResult ReadOtherMaps(MapModel &theirs, const std::filesystem::path &dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    // Each is its own reason: no heading.
    OpResult failed;
    if (status.type() == fs::file_type::not_found)
        failed.Fail({}, "папка «" + dir.string() + "» не существует");
    else if (ec)
        failed.Fail({}, "не удалось открыть папку «" + dir.string() + "»", ec.value());
    else if (status.type() != fs::file_type::directory)
        failed.Fail({}, "«" + dir.string() + "» не папка");
    if (!failed.ok())
        return MapFailures("", failed);
    return ReadMaps(theirs, dir);
}
