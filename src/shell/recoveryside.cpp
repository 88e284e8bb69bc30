#include "shell/recoveryside.h"

#include "model/mapdocument.h"
#include "shell/statusline.h"
#include "storage/recoverystore.h"

#include <QDateTime>
#include <QPointer>

namespace
{
const QString RecoveryWarning = QStringLiteral("recovery");

QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}
} // namespace

RecoverySide::RecoverySide(MapDocument &document, StatusLine &status, QObject *parent)
    : QObject(parent), m_document(document), m_status(status)
{
}

// The observer goes first, so the document never calls a destroyed store. m_lock is destroyed
// after this body, so the folder stays locked until the store is gone.
RecoverySide::~RecoverySide()
{
    if (m_store) {
        m_document.RemoveObserver(m_store.get());
        m_store->setFailureHandler({});
        m_store.reset();
    }
}

void RecoverySide::Start(std::vector<QString> &messages, const RecoveryOptions &options)
{
    const std::filesystem::path &dir = m_document.dataDir();
    FolderLock::Result lock = FolderLock::Acquire(dir);
    if (lock.owner != 0) {
        messages.push_back(Text("Эта папка карт уже открыта в другой копии Тропинца (процесс %1). "
                                "В этом окне несохранённые изменения не записываются для восстановления "
                                "после сбоя; её восстановление не тронуто.")
                               .arg(lock.owner));
        return;
    }
    if (!lock.ok()) {
        messages.push_back(Text("Не удалось занять папку восстановления, несохранённые изменения не будут "
                                "записываться для восстановления после сбоя:\n") +
                           QString::fromStdString(lock.error.text()));
        return;
    }
    m_lock = std::move(lock.lock);
    m_store = std::make_unique<RecoveryStore>(m_document.model(), dir, options);
    QPointer<RecoverySide> self(this);
    m_store->setFailureHandler([self](const OpResult &written) {
        // The writer's thread: the status line is the window's.
        const QString text = QString::fromStdString(written.text());
        QMetaObject::invokeMethod(
            self.data(),
            [self, text] {
                if (self)
                    self->Failed(text);
            },
            Qt::QueuedConnection);
    });
    m_document.AddObserver(m_store.get());

    RecoveryRead read = ReadRecovery(dir);
    if (read.status == RecoveryRead::Status::Damaged) {
        const std::vector<std::string> aside = SetDamagedRecoveryAside(dir, std::time(nullptr));
        QString names;
        for (const std::string &name : aside)
            names += QStringLiteral(" ") + QString::fromStdString(name);
        messages.push_back(
            Text("Записи восстановления повреждены, их не удалось прочитать (%1). Они оставлены "
                 "в папке recovery под именами:%2")
                .arg(QString::fromStdString(read.error.text()), names));
    }
    if (read.status == RecoveryRead::Status::Found) {
        RecoveredChanges changes = ChangesOver(read.data, m_document.model());
        if (!changes.empty()) {
            OpResult error;
            const std::optional<MapDigests> files =
                DigestMapFiles(dir, error, BaseKind(read.data.snapshot.base));
            m_offer =
                Offer{std::move(changes), read.data.lastWrite, !files || *files != read.data.snapshot.base};
            // Kept as it is until the user has answered.
            m_store->Begin(false);
            m_store->Hold(true);
            return;
        }
    }
    m_store->Begin(true);
}

QString RecoverySide::QuestionText(int cells, std::int64_t lastWrite, bool filesChanged)
{
    QString text =
        Text("Программа была закрыта без сохранения карт. Восстановить несохранённые изменения?\n"
             "Изменено клеток: %1. Последняя запись: %2.")
            .arg(cells)
            .arg(QDateTime::fromSecsSinceEpoch(lastWrite).toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    if (filesChanged)
        text += Text("\nФайлы карт с тех пор изменились");
    return text;
}

void RecoverySide::AskAtStart(const std::function<std::optional<bool>(const QString &)> &ask,
                              const std::function<void(const QString &)> &message)
{
    if (!m_offer || !m_store)
        return;
    const Offer offer = std::move(*m_offer);
    m_offer.reset();
    const std::optional<bool> answer =
        ask(QuestionText(RecoveredCellCount(offer.changes), offer.lastWrite, offer.filesChanged));
    if (!answer)
        return; // held until the end: the recovery stays for the next start
    if (*answer) {
        m_document.ApplyRecovered(BytesOver(offer.changes));
        m_store->Hold(false);
        return;
    }
    const std::filesystem::path &dir = m_document.dataDir();
    const BackupResult kept = BackupRecovered(dir, offer.changes);
    if (kept.ok()) {
        RemoveRecovery(dir);
    } else {
        const std::vector<std::string> aside = SetDamagedRecoveryAside(dir, std::time(nullptr));
        QString names;
        for (const std::string &name : aside)
            names += QStringLiteral(" ") + QString::fromStdString(name);
        message(
            Text("Не удалось перенести несохранённые изменения в папку backups:\n%1\nОни оставлены в папке "
                 "recovery под именами:%2")
                .arg(QString::fromStdString(kept.text()), names));
    }
    m_store->Hold(false);
}

void RecoverySide::Closed()
{
    // Without a store this window does not hold the folder, so nothing in it may be deleted. It
    // also makes a second call harmless.
    if (!m_store)
        return;
    m_document.RemoveObserver(m_store.get());
    m_store->Discard();
    m_store->setFailureHandler({});
    m_store.reset();
    m_lock.Release();
    std::error_code ec;
    std::filesystem::remove(m_document.dataDir() / RecoveryFolderName, ec); // only when empty
    m_status.ClearWarning(RecoveryWarning);
}

bool RecoverySide::Flush(std::chrono::milliseconds timeout)
{
    // With no store there is nothing to write, which counts as success.
    return !m_store || m_store->Flush(timeout);
}

void RecoverySide::Failed(const QString &error)
{
    // An empty error means writing works again and takes the warning down.
    if (error.isEmpty()) {
        m_status.ClearWarning(RecoveryWarning);
        return;
    }
    m_status.ShowWarning(RecoveryWarning, Text("Изменения карт не записываются для восстановления: ") + error,
                         [this] { Flush(std::chrono::milliseconds(200)); });
}
