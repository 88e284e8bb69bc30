#pragma once
// Backups of the four map files, made before anything overwrites them: a set
// folder "backups/YYYYMMDD-HHMMSS[-n][-kind]/" in the data folder holding
// "map1.map.gz", "map2.map.gz", "map3.map.gz" and "map.crd.gz" (gzip). The
// stamp is local time; "-n" (1, 2, ...) tells apart sets made in the same
// second. Of the plain sets (no kind suffix) the newest are kept, the others
// removed; sets with a suffix ("-wrongsize", "-recovery") are never removed.
//
// To restore a set, with the program closed: gunzip its four files and copy
// them over the four map files.

#include "model/mapmodel.h"
#include "storage/filewriter.h"
#include "storage/mapfiles.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *BackupFolderName = "backups";
inline constexpr int KeptPlainBackups = 20;

enum class BackupKind {
    Plain,     // before a save
    WrongSize, // files of an unexpected size, kept before they are replaced
    Recovery,  // the recovered state the user declined
};

// The clock and the writer's seams, for tests.
struct BackupOptions {
    std::function<std::time_t()> now; // empty: the system clock
    WriteStepHook hook;               // the set's WriteFileSet seam
    int keep = KeptPlainBackups;      // plain sets kept after a new one
};

// The outcome. Its failures never name the set's own folder, so the same
// failure reads the same on every attempt.
struct BackupResult : OpResult {
    std::filesystem::path set; // the folder made; empty when there was nothing to back up
};

// "YYYYMMDD-HHMMSS" of the local time of `t`.
std::string BackupStamp(std::time_t t);

// gzip of the bytes (one member, read by zlib and gunzip; made by libdeflate);
// raises std::runtime_error only when the library itself fails.
std::string GzipBytes(std::string_view bytes);
// The bytes a gzip stream holds; nullopt when it is damaged or truncated, or
// when it unpacks to more than `limit` bytes (unpacking stops there, so a
// small damaged file never takes more memory than that).
inline constexpr std::size_t MaxUnpackedBytes = std::size_t(256) << 20;
std::optional<std::string> GunzipBytes(std::string_view gz, std::size_t limit = MaxUnpackedBytes);

// Writes a set of the given contents (named after the map files, without
// ".gz") into dataDir/backups/, then prunes the plain sets. Every file is
// compressed in memory and the set written through WriteFileSet into a folder
// "<set>.tmp-<pid>-<n>", renamed to the set's name once whole; a set that
// fails is removed again. Pruning counts whole plain sets only and never
// removes the one just made.
BackupResult WriteBackupSet(const std::filesystem::path &dataDir, const std::vector<FileContent> &files,
                            BackupKind kind, const BackupOptions &options = {});

// Backs up the four map files of `dataDir` as they are on disk. Nothing is
// made when all four are missing or empty. A missing file goes into the set
// as an empty one. A file that cannot be read fails the backup, except one
// `state` marks unreadable since the load: a save leaves it as it is, so the
// set goes without it. When a file has a wrong size (HasWrongSize), the set
// is a "-wrongsize" one, which is never pruned.
BackupResult BackupMapFiles(const std::filesystem::path &dataDir, const MapFilesState &state,
                            const BackupOptions &options = {});

// The writer of the four files for every program (the window, the tools'
// subcommands, tropinets-scan): reads the four files on disk; when every file
// the save would write holds exactly the model's bytes already (and no set is
// left unfinished there), writes nothing at all, neither a backup nor a file.
// Else backs up what it read, then SaveMaps. The comparison is with the files
// as they are now, so a file damaged since the last save is written again.
// The outcome fails when the backup did (backupFailed: nothing written) or
// the save did, also for a file protected since the load when the others were
// left as they were.
[[nodiscard]] MapSaveOutcome SaveMapsAfterBackup(const MapModel &model, const MapFilesState &state,
                                                 const std::filesystem::path &dir,
                                                 const BackupOptions &backup = {},
                                                 const WriteStepHook &hook = {});
