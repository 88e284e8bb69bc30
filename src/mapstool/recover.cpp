// tropinets-maps recover DIR: puts what a recovery holds into the four map
// files (after a backup of them) and moves the recovery into backups/ as a
// "-recovery" set, as the window's "Да" and "Нет" together would.

#include "mapstool/command.h"

#include "model/mapmodel.h"
#include "storage/lock.h"
#include "storage/mapfiles.h"
#include "storage/recovery.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace
{

namespace fs = std::filesystem;

// The exit status when `dir` holds no recovery folder that can be used (told on `err`).
std::optional<int> NoRecoveryFolder(const std::string &dir, std::ostream &err)
{
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        Report(err, "recover: «" + dir + "» не папка или её нет");
        return ExitIoError;
    }
    if (!fs::exists(fs::path(dir) / RecoveryFolderName, ec)) {
        Report(err, "recover: в папке «" + dir + "» нечего восстанавливать");
        return ExitNothing;
    }
    if (const OpResult problem = RecoveryFolderProblem(dir); !problem.ok()) {
        Report(err, "recover: папку recovery в «" + dir +
                        "» нельзя использовать, ничего не изменено: " + problem.text());
        return ExitIoError;
    }
    return std::nullopt;
}

// The exit status when the map files cannot be read or are not the ones the
// recovery started from (`base`), unless `force`.
std::optional<int> OtherBase(const std::string &dir, const MapDigests &base, bool force, std::ostream &err)
{
    // A recovery started from other files than these belongs to another state of them.
    OpResult error;
    const std::optional<MapDigests> digests = DigestMapFiles(dir, error, BaseKind(base));
    if (!digests) {
        Report(err, "recover: файлы карт в папке «" + dir + "» не удалось прочитать, ничего не изменено:\n" +
                        error.text());
        return ExitIoError;
    }
    if (*digests != base && !force) {
        Report(err, "recover: восстановление в папке «" + dir +
                        "» начато с других файлов карт (они изменились после него), ничего не изменено; "
                        "--force восстановит всё равно");
        return ExitIoError;
    }
    return std::nullopt;
}

int RunRecover(const ParsedArgs &args, std::ostream &out, std::ostream &err)
{
    const std::string &dir = args.operands[0];
    if (const std::optional<int> refused = NoRecoveryFolder(dir, err))
        return *refused;
    // Held while the files change, so that no window starts on them meanwhile.
    FolderLock::Result lock = FolderLock::Acquire(dir);
    if (lock.owner != 0) {
        Report(err, "recover: папка «" + dir + "» открыта в Тропинце (процесс " + std::to_string(lock.owner) +
                        "); закройте программу, ничего не изменено");
        return ExitIoError;
    }
    if (!lock.ok()) {
        Report(err,
               "recover: не удалось занять папку «" + dir + "», ничего не изменено: " + lock.error.text());
        return ExitIoError;
    }
    PrepareMapFolder(dir, "recover", err, &lock.lock);
    const RecoveryRead read = ReadRecovery(dir);
    if (read.status == RecoveryRead::Status::None) {
        Report(err, "recover: в папке «" + dir + "» нечего восстанавливать");
        return ExitNothing;
    }
    if (read.status == RecoveryRead::Status::Damaged) {
        Report(err, "recover: восстановление в папке «" + dir +
                        "» не удалось прочитать, ничего не изменено: " + read.error.text());
        return ExitIoError;
    }
    if (read.data.droppedRecords != 0 || !read.data.dropped.ok())
        Report(err, "recover: отброшено записей журнала: " + std::to_string(read.data.droppedRecords) + " (" +
                        read.data.dropped.line() + ")");
    if (const std::optional<int> refused = OtherBase(dir, read.data.snapshot.base, args.has("--force"), err))
        return *refused;
    auto files = std::make_unique<MapModel>();
    if (const MapResult onDisk = ReadMaps(*files, dir); !onDisk.ok()) {
        Report(err, "recover: файлы карт в папке «" + dir + "» не удалось прочитать, ничего не изменено:\n" +
                        onDisk.message());
        return ExitIoError;
    }
    const RecoveredChanges changes = ChangesOver(read.data, *files);
    if (changes.empty()) {
        // Everything it holds is in the files already.
        RemoveRecovery(dir);
        Report(err, "recover: в папке «" + dir + "» нечего восстанавливать: файлы карт уже содержат всё");
        return ExitNothing;
    }
    // The recovered state goes into backups first: should the save fail, the
    // recovery is still where it was.
    const BackupResult kept = BackupRecovered(dir, changes);
    if (!kept.ok()) {
        Report(err, "recover: не удалось сохранить восстановление в backups/, ничего не изменено:\n" +
                        kept.text());
        return ExitIoError;
    }
    ApplyChanges(*files, changes);
    if (const int code = SaveMapFolder(*files, MapFilesState{}, dir, "recover", err); code != ExitDone)
        return code;
    if (const OpResult removed = RemoveRecovery(dir); !removed.ok())
        Report(err, "recover: карты восстановлены, но папку recovery не удалось очистить: " + removed.text());
    out << "Восстановлено клеток: " << RecoveredCellCount(changes) << "\n";
    return ExitDone;
}

constexpr std::string_view RecoverOperands[] = {"ПАПКА"};
// The false means the option takes no value: Parse refuses --force=1, and RunRecover asks only
// whether the option was given.
constexpr OptionSpec RecoverOptions[] = {{"--force", false}};

} // namespace

const Command RecoverCommand{
    "recover",
    "восстановить несохранённые изменения",
    "Переносит в файлы карт изменения, которые программа записала в папку\n"
    "ПАПКА/recovery, но не успела сохранить (сбой, kill, выключение). Перед\n"
    "записью файлы карт копируются в backups/, восстановленное состояние\n"
    "переносится в backups/…-recovery/. Печатает «Восстановлено клеток: N»;\n"
    "отброшенные повреждённые записи журнала называет с причиной.\n"
    "Если файлы карт изменились после начала восстановления (recovery/base\n"
    "не совпадает с ними), ничего не делает без --force. Папка recovery,\n"
    "которая сама или чьи файлы — символические ссылки, не используется.\n"
    "Коды выхода: 0 восстановлено; 1 нечего восстанавливать; 2 неверные\n"
    "аргументы; 3 ошибка ввода-вывода, восстановление не от этих файлов или\n"
    "папка открыта в Тропинце (ничего не изменено).\n",
    RecoverOperands,
    RecoverOptions,
    RunRecover,
};
