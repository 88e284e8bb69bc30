#include "storage/backup.h"

#include "storage/fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <zlib.h>

namespace
{

namespace fs = std::filesystem;

// Set names tried in one second before giving up ("-1" onwards).
constexpr int MaxSameSecond = 1000;

const char *Suffix(BackupKind kind)
{
    switch (kind) {
    case BackupKind::Plain:
        return "";
    case BackupKind::WrongSize:
        return "-wrongsize";
    case BackupKind::Recovery:
        return "-recovery";
    }
    return "";
}

// Flushes a folder of the set with a plain fsync: the backup's flushes are
// not timed for the stop deadline, whose estimates are the save's.
int SyncSetFolder(const fs::path &dir)
{
    Fd fd(OpenRetry(dir.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd.ok())
        return errno;
    if (::fsync(fd.get()) != 0)
        return errno;
    return fd.close() == 0 ? 0 : errno;
}

// A plain set's name "YYYYMMDD-HHMMSS" or "YYYYMMDD-HHMMSS-n": its stamp and n
// (0 without a number), or nullopt for any other name.
struct PlainName {
    std::string stamp;
    long n = 0;
};

std::optional<PlainName> ParsePlainName(const std::string &name)
{
    auto digits = [&](std::size_t from, std::size_t count) {
        return from + count <= name.size() &&
               std::all_of(name.begin() + long(from), name.begin() + long(from + count),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (name.size() < 15 || !digits(0, 8) || name[8] != '-' || !digits(9, 6))
        return std::nullopt;
    PlainName parsed{name.substr(0, 15), 0};
    if (name.size() == 15)
        return parsed;
    const std::size_t rest = name.size() - 16;
    if (name[15] != '-' || rest == 0 || rest > 6 || !digits(16, rest) || name[16] == '0')
        return std::nullopt;
    parsed.n = std::stol(name.substr(16));
    return parsed;
}

// A set folder that holds what a set is made of and nothing else: some of the
// four compressed map files, no temporaries. Anything else in backups/ is no
// set of ours to count or to remove.
bool IsWholeSet(const fs::path &folder)
{
    int files = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool known = std::any_of(AllMapFiles.begin(), AllMapFiles.end(), [&](MapFile f) {
            return name == std::string(MapFileName(f)) + ".gz";
        });
        if (!known || it->is_symlink(ec) || !it->is_regular_file(ec))
            return false;
        ++files;
    }
    return !ec && files > 0;
}

struct PlainSet {
    timespec modified{};
    PlainName name;
    fs::path path;
};

// Removes the oldest whole plain sets so that `keep` remain, the one just
// made among them and never removed. A set's age is its folder's modification
// time, ties broken by name, "-n" as a number: stamps are local time and say
// nothing of the order once the clock went back. Failing to remove one is no
// failure of the backup just made: it is tried again next time.
void Prune(const fs::path &backups, int keep, const fs::path &made)
{
    std::vector<PlainSet> plain;
    std::error_code ec;
    for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path() == made || it->is_symlink(ec) || !it->is_directory(ec))
            continue;
        std::optional<PlainName> name = ParsePlainName(it->path().filename().string());
        struct stat st {
        };
        if (!name || ::lstat(it->path().c_str(), &st) != 0 || !IsWholeSet(it->path()))
            continue;
        plain.push_back({st.st_mtim, std::move(*name), it->path()});
    }
    const std::size_t others = std::size_t(std::max(keep - 1, 0));
    if (plain.size() <= others)
        return;
    std::sort(plain.begin(), plain.end(), [](const PlainSet &a, const PlainSet &b) {
        if (a.modified.tv_sec != b.modified.tv_sec)
            return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec)
            return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.name.stamp != b.name.stamp ? a.name.stamp < b.name.stamp : a.name.n < b.name.n;
    });
    for (std::size_t i = 0; i + others < plain.size(); ++i)
        fs::remove_all(plain[i].path, ec);
}

// Renames a folder into place unless that name is taken; 0, EEXIST or errno.
int RenameNoReplace(const fs::path &from, const fs::path &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == ENOTEMPTY)
        return EEXIST;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: the name is checked first.
    struct stat st {
    };
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The whole file. nullopt with a failure in `result` when it exists but cannot
// be read; a missing file reads as empty.
std::optional<std::string> ReadWhole(const fs::path &path, OpResult &result)
{
    Fd fd(OpenRetry(path.c_str(), O_RDONLY | O_NONBLOCK));
    if (!fd.ok()) {
        if (errno == ENOENT)
            return std::string();
        result.Fail(path, "не удалось открыть файл", errno);
        return std::nullopt;
    }
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0) {
        result.Fail(path, "не удалось проверить файл", errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        result.Fail(path, "это не обычный файл");
        return std::nullopt;
    }
    // One byte more than its size, so that its end is seen without growing.
    std::string bytes(std::size_t(st.st_size) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(bytes.size() + 65536); // the file grew meanwhile
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.Fail(path, "не удалось прочитать файл", errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace

std::string BackupStamp(std::time_t t)
{
    std::tm local{};
    if (!::localtime_r(&t, &local))
        ::gmtime_r(&t, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", (local.tm_year + 1900) % 10000,
                  (local.tm_mon + 1) % 100, local.tm_mday % 100, local.tm_hour % 100, local.tm_min % 100,
                  local.tm_sec % 100);
    return text;
}

namespace
{

struct Packed {
    std::string bytes;
    uLong crc = 0; // of the piece before compression
};

// One piece of a gzip member's deflate stream, compressed on its own: every
// piece but the last ends on a byte with a sync flush, so that the pieces
// joined are one stream. Nothing when zlib fails.
std::optional<Packed> DeflatePiece(std::string_view bytes, bool last)
{
    z_stream zs{};
    // -15: raw deflate, the frame is written around the joined pieces.
    if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::string out(deflateBound(&zs, uLong(bytes.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = uInt(bytes.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int r = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool whole = last ? r == Z_STREAM_END : r == Z_OK && zs.avail_in == 0 && zs.avail_out != 0;
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (!whole)
        return std::nullopt;
    return Packed{std::move(out),
                  ::crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size()))};
}

void PutLittleEndian(std::string &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

} // namespace

namespace
{

// A file's bytes as last compressed and their pieces: a piece whose bytes
// are the same again keeps its stream, which depends on nothing else.
struct Remembered {
    std::string bytes;
    std::vector<Packed> pieces;
};

// zlib's fastest level, half a megabyte on each thread: the map files take a
// few milliseconds each, not the hundreds zlib's default level takes, and
// come out a little larger than with it. With `last`, the pieces that equal
// its bytes are taken from it, and it then holds these bytes.
std::string GzipInPieces(std::string_view bytes, Remembered *last)
{
    constexpr std::size_t Piece = std::size_t(1) << 19;
    const std::size_t count = std::max<std::size_t>(1, (bytes.size() + Piece - 1) / Piece);
    const auto piece = [&](std::size_t i) { return bytes.substr(i * Piece, Piece); };
    const bool comparable = last && last->bytes.size() == bytes.size() && last->pieces.size() == count;
    const auto pack = [&](std::size_t i) -> std::optional<Packed> {
        if (comparable && std::string_view(last->bytes).substr(i * Piece, Piece) == piece(i))
            return last->pieces[i];
        return DeflatePiece(piece(i), i + 1 == count);
    };
    std::vector<std::future<std::optional<Packed>>> others;
    for (std::size_t i = 1; i < count; ++i)
        others.push_back(std::async(std::launch::async, pack, i));
    std::vector<std::optional<Packed>> packed;
    packed.push_back(pack(0));
    for (auto &f : others)
        packed.push_back(f.get());

    // The gzip frame: no name, no time, made on Unix.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    uLong crc = ::crc32(0, nullptr, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (!packed[i]) {
            if (last)
                *last = {};
            throw std::runtime_error("zlib: не удалось сжать данные");
        }
        out += packed[i]->bytes;
        crc = ::crc32_combine(crc, packed[i]->crc, z_off_t(piece(i).size()));
    }
    PutLittleEndian(out, std::uint32_t(crc));
    PutLittleEndian(out, std::uint32_t(bytes.size()));
    if (last) {
        last->bytes.assign(bytes);
        last->pieces.clear();
        for (std::optional<Packed> &p : packed)
            last->pieces.push_back(std::move(*p));
    }
    return out;
}

// The map files as the last backup compressed them, by name: between two
// saves a walk changes a few cells, so most of a file's pieces come from here.
struct BackupMemory {
    std::mutex mutex; // for the map
    std::map<std::string, std::pair<std::mutex, Remembered>> files;
};
BackupMemory &Memory()
{
    static BackupMemory memory;
    return memory;
}

std::string GzipRemembered(const std::string &name, std::string_view bytes)
{
    BackupMemory &memory = Memory();
    std::pair<std::mutex, Remembered> *entry = nullptr;
    {
        const std::lock_guard<std::mutex> lock(memory.mutex);
        entry = &memory.files[name]; // map nodes stay where they are
    }
    const std::lock_guard<std::mutex> lock(entry->first);
    return GzipInPieces(bytes, &entry->second);
}

} // namespace

std::string GzipBytes(std::string_view bytes)
{
    return GzipInPieces(bytes, nullptr);
}

std::optional<std::string> GunzipBytes(std::string_view gz, std::size_t limit)
{
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return std::nullopt;
    std::string out(std::min<std::size_t>(limit + 1, std::max<std::size_t>(gz.size() * 4, 1 << 16)), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.data()));
    zs.avail_in = uInt(gz.size());
    int r = Z_OK;
    while (r == Z_OK) {
        if (zs.total_out == out.size()) {
            if (out.size() > limit)
                break; // more than the caller takes
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + zs.total_out);
        zs.avail_out = uInt(out.size() - zs.total_out);
        r = inflate(&zs, Z_NO_FLUSH);
        if (r == Z_BUF_ERROR && zs.avail_in > 0)
            r = Z_OK;
    }
    const bool whole = r == Z_STREAM_END && zs.avail_in == 0 && zs.total_out <= limit;
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return whole ? std::optional(std::move(out)) : std::nullopt;
}

namespace
{

// A new folder for a set under the temporary name of `name`; empty, with the
// failure in `result`, when none could be made.
fs::path MakeTemporarySetFolder(const fs::path &backups, const std::string &name, BackupResult &result)
{
    for (int n = 0; n < MaxSameSecond; ++n) {
        const fs::path candidate = backups / TemporaryName(name, n);
        if (::mkdir(candidate.c_str(), 0777) == 0)
            return candidate;
        if (errno != EEXIST) {
            result.Fail(backups, "не удалось создать в ней папку копии", errno);
            return {};
        }
    }
    result.Fail(backups, "слишком много копий за одну секунду");
    return {};
}

// Renames the whole set `temp` to the first free name of its stamp (result.set);
// false, with `temp` removed and the failure in `result`, when none could be taken.
bool NameSetFolder(const fs::path &temp, const fs::path &backups, const std::string &stamp, BackupKind kind,
                   BackupResult &result)
{
    std::error_code ec;
    for (int n = 0; n < MaxSameSecond; ++n) {
        std::string name = stamp;
        if (n != 0)
            name.append("-").append(std::to_string(n));
        name.append(Suffix(kind));
        const fs::path candidate = backups / name;
        const int e = RenameNoReplace(temp, candidate);
        if (e == 0) {
            result.set = candidate;
            return true;
        }
        if (e != EEXIST) {
            fs::remove_all(temp, ec);
            result.Fail(backups, "не удалось дать имя папке копии", e);
            return false;
        }
    }
    fs::remove_all(temp, ec);
    result.Fail(backups, "слишком много копий за одну секунду");
    return false;
}

} // namespace

BackupResult WriteBackupSet(const fs::path &dataDir, const std::vector<FileContent> &files, BackupKind kind,
                            const BackupOptions &options)
{
    BackupResult result;
    const fs::path backups = dataDir / BackupFolderName;

    // Each file compressed on a thread of its own: the set takes as long as its largest file.
    std::vector<std::future<std::string>> packing;
    for (std::size_t i = 1; i < files.size(); ++i)
        packing.push_back(std::async(std::launch::async,
                                     [&files, i] { return GzipRemembered(files[i].name, files[i].bytes); }));
    std::vector<std::string> compressed;
    compressed.reserve(files.size());
    if (!files.empty())
        compressed.push_back(GzipRemembered(files[0].name, files[0].bytes));
    for (std::future<std::string> &f : packing)
        compressed.push_back(f.get());
    std::vector<FileContent> set;
    for (std::size_t i = 0; i < files.size(); ++i)
        set.push_back({files[i].name + ".gz", compressed[i]});

    std::error_code ec;
    if (!fs::is_directory(backups, ec)) {
        if (::mkdir(backups.c_str(), 0777) != 0 && errno != EEXIST) {
            result.Fail(backups, "не удалось создать папку", errno);
            return result;
        }
        SyncSetFolder(dataDir.empty() ? fs::path(".") : dataDir);
    }

    // The set is written under a temporary name and takes its own only when
    // whole, so that a kill never leaves a set's name on part of one.
    const std::string stamp = BackupStamp(options.now ? options.now() : std::time(nullptr));
    const fs::path temp = MakeTemporarySetFolder(backups, stamp + Suffix(kind), result);
    if (temp.empty())
        return result;

    const WriteResult written = WriteFileSet(temp, set, options.hook);
    if (!written.ok()) {
        // Worded without the set's name, which changes with every attempt.
        for (const OpResult::Failure &f : written.failures) {
            const std::string name = f.path == temp ? "новая копия" : f.path.filename().string();
            result.Fail(backups, name + ": " + f.doing, f.error);
        }
        // A set that failed is no backup; one stopped as by a kill stays as the kill left it,
        // under its temporary name.
        if (!written.interrupted)
            fs::remove_all(temp, ec);
        return result;
    }

    // One step for the seam, whichever name the set gets.
    if (options.hook && !options.hook(WriteStep::Rename, backups / (stamp + Suffix(kind)))) {
        result.Fail(backups, "новая копия: прервано перед заменой файла");
        return result;
    }
    if (!NameSetFolder(temp, backups, stamp, kind, result))
        return result;
    if (const int e = SyncSetFolder(backups); e != 0) {
        result.Fail(backups, "не удалось сбросить папку на диск", e);
        result.set.clear();
        return result;
    }
    if (kind == BackupKind::Plain)
        Prune(backups, options.keep, result.set);
    return result;
}

namespace
{

// The four files as a save finds them on disk, read once for the comparison
// and the backup. A file `state` protects and that cannot be read is left out.
struct FilesOnDisk {
    std::array<std::optional<std::string>, 4> bytes; // per file; nullopt when left out
    OpResult failures;                               // files that exist but could not be read
};

FilesOnDisk ReadFilesOnDisk(const fs::path &dataDir, const MapFilesState &state)
{
    FilesOnDisk disk;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i) {
        OpResult read;
        disk.bytes[i] = ReadWhole(dataDir / MapFileName(AllMapFiles[i]), read);
        if (!disk.bytes[i] && !state.unreadable[i]) // else the save leaves this file alone
            disk.failures.Add(read);
    }
    return disk;
}

// True when a save would leave every file it writes byte-equal to what is
// there: the protected ones it does not write, and nothing half done (a set
// manifest beside them) that its write would complete.
bool SaveChangesNothing(const MapModel &model, const MapFilesState &state, const fs::path &dir,
                        const FilesOnDisk &disk)
{
    if (!disk.failures.ok())
        return false;
    std::error_code ec;
    if (fs::symlink_status(dir / MapSetManifestName, ec).type() != fs::file_type::not_found)
        return false;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
        if (!state.unreadable[i] && (!disk.bytes[i] || *disk.bytes[i] != MapFileImage(model, AllMapFiles[i])))
            return false;
    return true;
}

BackupResult BackupFilesOnDisk(const fs::path &dataDir, const FilesOnDisk &disk, const BackupOptions &options)
{
    if (!disk.failures.ok()) {
        BackupResult result;
        result.Add(disk.failures);
        return result;
    }
    std::vector<FileContent> files;
    bool anyBytes = false;
    for (std::size_t i = 0; i < AllMapFiles.size(); ++i)
        if (disk.bytes[i]) {
            anyBytes = anyBytes || !disk.bytes[i]->empty();
            files.push_back({MapFileName(AllMapFiles[i]), *disk.bytes[i]});
        }
    if (!anyBytes)
        return {};
    // A file of a wrong size is about to be padded or cut: its original goes
    // into a set that is never pruned.
    const bool wrongSize = std::any_of(files.begin(), files.end(), [](const FileContent &f) {
        for (const MapFile file : AllMapFiles)
            if (f.name == MapFileName(file))
                return HasWrongSize(file, f.bytes.size());
        return false;
    });
    return WriteBackupSet(dataDir, files, wrongSize ? BackupKind::WrongSize : BackupKind::Plain, options);
}

} // namespace

BackupResult BackupMapFiles(const fs::path &dataDir, const MapFilesState &state, const BackupOptions &options)
{
    return BackupFilesOnDisk(dataDir, ReadFilesOnDisk(dataDir, state), options);
}

MapSaveOutcome SaveMapsAfterBackup(const MapModel &model, const MapFilesState &state, const fs::path &dir,
                                   const BackupOptions &backup, const WriteStepHook &hook)
{
    const FilesOnDisk disk = ReadFilesOnDisk(dir, state);
    if (SaveChangesNothing(model, state, dir, disk)) {
        MapSaveOutcome outcome;
        outcome.result = MapFailures("Не удалось сохранить файлы карт:", ProtectedMapFiles(state, dir));
        return outcome;
    }
    const BackupResult made = BackupFilesOnDisk(dir, disk, backup);
    if (!made.ok()) {
        MapSaveOutcome outcome;
        outcome.result = MapFailures("Файлы карт не сохранены: не удалось сделать их резервную копию:", made);
        outcome.backupFailed = true;
        return outcome;
    }
    MapSaveOutcome outcome = SaveMaps(model, state, dir, hook);
    outcome.backupSet = made.set.filename().string();
    return outcome;
}
