#pragma once
// Where the document's map comes from and goes to. The document loads and
// saves only through this; storage/ implements it over a data folder.

#include "model/opresult.h"

#include <filesystem>
#include <string>
#include <vector>

struct MapModel;

// The outcome of reading or writing the maps: what failed, path by path, and
// the heading line saying what failed ("" when each failure says it itself).
struct MapResult : OpResult {
    std::string heading;
    // What the user reads (UTF-8): the heading, then a line per failure; ""
    // when nothing failed.
    std::string message() const
    {
        if (ok())
            return {};
        return heading.empty() ? text() : heading + "\n" + text();
    }
};

// `failures` under `heading`; no heading when nothing failed.
inline MapResult MapFailures(const std::string &heading, const OpResult &failures)
{
    MapResult result;
    if (!failures.ok())
        result.heading = heading;
    result.Add(failures);
    return result;
}

// What a save did. A save whose files would be byte-equal to those on disk
// writes nothing: no backup, no file.
struct MapSaveOutcome {
    bool written = false;      // false: no file was replaced (they held these bytes already, or it failed)
    std::string backupSet;     // the backup set made before the write (its folder's name); "" for none
    MapResult result;          // what was not written and why; ok() when the save succeeded
    bool backupFailed = false; // the backup before the write failed, so nothing was written
    // The files the save replaced: when a failed one has some here, the files
    // on disk are a mix of the new and the old set.
    std::vector<std::filesystem::path> replaced;
    bool ok() const { return result.ok(); }
};

class MapStore
{
public:
    virtual ~MapStore() = default;
    // The data folder the maps belong to; the recovery, the backups and the
    // lock live beside them.
    virtual const std::filesystem::path &dataDir() const = 0;
    // Reads the maps into `model`; what failed, after reading all it could.
    [[nodiscard]] virtual MapResult Load(MapModel &model) = 0;
    // Writes the maps unless the store holds these bytes already; its result
    // names what was not written.
    [[nodiscard]] virtual MapSaveOutcome Save(const MapModel &model) = 0;
    // What the last load found beside the maps: the files of a size other
    // than their record's, each named with its size (UTF-8); "" for none.
    virtual std::string wrongSizeMessage() const = 0;
};
