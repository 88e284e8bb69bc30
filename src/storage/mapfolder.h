#pragma once
// The map store of a data folder: the four map files, read at load, backed up
// and written as one set at save.

#include "model/mapstore.h"
#include "storage/backup.h"
#include "storage/mapfiles.h"

#include <filesystem>

class MapFolder : public MapStore
{
public:
    explicit MapFolder(std::filesystem::path dir) : m_dir(std::move(dir)) {}

    const std::filesystem::path &dataDir() const override { return m_dir; }
    // LoadMaps: missing files are created empty; files that could not be read
    // are kept from being saved over.
    MapResult Load(MapModel &model) override { return LoadMaps(model, m_files, m_dir); }
    // SaveMapsAfterBackup: nothing when the files hold these bytes already;
    // fails with backupFailed when the backup failed (nothing was written).
    MapSaveOutcome Save(const MapModel &model) override
    {
        return SaveMapsAfterBackup(model, m_files, m_dir, m_backup);
    }

    std::string wrongSizeMessage() const override { return WrongSizeMessage(m_files, m_dir); }
    const MapFilesState &filesState() const { return m_files; }
    // The backups' clock and writer seams (tests).
    void setBackupOptions(BackupOptions options) { m_backup = std::move(options); }

private:
    std::filesystem::path m_dir;
    MapFilesState m_files;
    BackupOptions m_backup;
};
