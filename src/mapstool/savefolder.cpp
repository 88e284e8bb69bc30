// Writing a map folder from a subcommand: the folder made ready, a backup, then the save.

#include "mapstool/command.h"

#include "storage/backup.h"
#include "storage/datafolder.h"
#include "storage/lock.h"
#include "storage/mapfiles.h"
#include "storage/recovery.h"

#include <unistd.h>

#include <string>

void PrepareMapFolder(const std::filesystem::path &dir, std::string_view command, std::ostream &err,
                      const FolderLock *held)
{
    if (const std::string found = PrepareDataFolder(dir, held).line(); !found.empty())
        Report(err, std::string(command) + ": " + found);
}

int SaveMapFolder(const MapModel &model, const MapFilesState &state, const std::filesystem::path &dir,
                  std::string_view command, std::ostream &err)
{
    const std::string prefix = std::string(command) + ": ";
    // A running window writes this folder's maps itself: ours would be lost at its next save.
    if (const std::optional<pid_t> owner = LiveLockOwner(dir); owner && *owner != ::getpid()) {
        Report(err, prefix + "папка «" + dir.string() + "» открыта в Тропинце (процесс " +
                        std::to_string(*owner) + "); закройте программу, ничего не изменено");
        return ExitIoError;
    }
    const MapSaveOutcome saved = SaveMapsAfterBackup(model, state, dir);
    if (saved.ok())
        return ExitDone;
    if (saved.backupFailed)
        Report(err, prefix + "не удалось сделать резервную копию карт в папке «" + dir.string() +
                        "», ничего не изменено:\n" + saved.result.message());
    else
        Report(err, prefix + "не удалось сохранить карты в папке «" + dir.string() + "»:\n" +
                        saved.result.message());
    return ExitIoError;
}
