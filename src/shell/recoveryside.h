#pragma once
// The window's side of the recovery: the folder's lock, the store that writes
// recovery/ while the program runs, and the question at start when the last
// run ended without saving.

#include "storage/lock.h"
#include "storage/recovery.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MapDocument;
class RecoveryStore;
class StatusLine;
struct RecoveryOptions;

class RecoverySide : public QObject
{
    Q_OBJECT
public:
    // The document and the status line must outlive it.
    RecoverySide(MapDocument &document, StatusLine &status, QObject *parent = nullptr);
    // Writes what is pending and lets the lock go; the recovery stays on disk.
    ~RecoverySide() override;

    // Once the maps are loaded: takes the folder's lock and starts the store.
    // A recovery left by a run that ended unsaved is kept, untouched, for
    // AskAtStart; one that differs in nothing from the files is removed.
    // What the user must be told goes to `messages`.
    void Start(std::vector<QString> &messages, const RecoveryOptions &options);
    // Whether Start found a recovery to offer.
    bool hasOffer() const { return m_offer.has_value(); }
    // The question about it: "Да" loads the recovered state (the map is then
    // modified and the recovery goes on), "Нет" moves it into backups/ as a
    // "-recovery" set. `ask` returns true for "Да", nothing when the program
    // is ending before an answer came (the recovery then stays as it is).
    void AskAtStart(const std::function<std::optional<bool>(const QString &text)> &ask,
                    const std::function<void(const QString &text)> &message);
    // The window closes for good: the recovery and the lock are removed.
    void Closed();
    // Writes and flushes every change so far, waiting at most `timeout`.
    bool Flush(std::chrono::milliseconds timeout);
    // False when another program holds the folder (or the lock could not be taken).
    bool active() const { return m_store != nullptr; }

    static QString QuestionText(int cells, std::int64_t lastWrite, bool filesChanged);

private:
    struct Offer {
        RecoveredChanges changes;
        std::int64_t lastWrite = 0;
        bool filesChanged = false;
    };
    void Failed(const QString &error);

    MapDocument &m_document;
    StatusLine &m_status;
    FolderLock m_lock;
    std::unique_ptr<RecoveryStore> m_store;
    std::optional<Offer> m_offer;
};
