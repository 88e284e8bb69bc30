#include "storage/datafolder.h"

#include "storage/backup.h"
#include "storage/filewriter.h"
#include "storage/mapfiles.h"
#include "storage/recovery.h"
#include "storage/setmanifest.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The recovery of a program whose save a kill cut off describes the files
// before that save; once the save is completed it starts from them instead,
// or the next start would take that program's own save for a change by
// someone else. The recovery of any other program is left as it is. ok() when
// there was nothing to do.
OpResult RebaseOwnRecovery(const fs::path &dataDir, const InterruptedSet &set, const FolderLock *held)
{
    if (set.outcome != InterruptedSet::Outcome::Completed || set.writer.start == 0)
        return {};
    const std::optional<ProcessStamp> recoveryWriter = held ? held->replaced() : LockWriter(dataDir);
    if (!recoveryWriter || *recoveryWriter != set.writer || !RecoveryFolderProblem(dataDir).ok())
        return {};
    OpResult error;
    const std::optional<MapDigests> files = DigestMapFiles(dataDir, error);
    if (!files)
        return error;
    return RebaseRecovery(dataDir, *files);
}

} // namespace

std::string PreparedFolder::line() const
{
    std::string text = set.line();
    if (!rebase.ok())
        text += "; восстановление не удалось перевести на завершённые файлы: " + rebase.line();
    if (removedTemporaries != 0) {
        const std::string count =
            "удалено временных файлов прерванных записей: " + std::to_string(removedTemporaries);
        text = text.empty() ? "В папке «" + dir.string() + "» " + count : text + "; " + count;
    }
    return text;
}

PreparedFolder PrepareDataFolder(const fs::path &dataDir, const FolderLock *held)
{
    std::vector<std::string> names;
    for (const MapFile file : AllMapFiles)
        names.push_back(MapFileName(file));
    PreparedFolder prepared;
    prepared.dir = dataDir;
    prepared.set = CompleteInterruptedSet(dataDir, MapSetManifestName, names);
    prepared.rebase = RebaseOwnRecovery(dataDir, prepared.set, held);
    int removed = RemoveStaleTemporaries(dataDir);
    // Neither folder is followed when it is a link: what it leads to is not ours to clean.
    const auto ownFolder = [](const fs::path &path) {
        struct stat st {
        };
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    const fs::path backups = dataDir / BackupFolderName;
    if (ownFolder(backups)) {
        removed += RemoveStaleTemporaries(backups, true);
        std::error_code ec;
        for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec))
            if (ownFolder(it->path()))
                removed += RemoveStaleTemporaries(it->path());
    }
    if (const fs::path recovery = dataDir / RecoveryFolderName; ownFolder(recovery))
        removed += RemoveStaleTemporaries(recovery);
    prepared.removedTemporaries = removed;
    return prepared;
}
