#pragma once
// Where the document's map comes from and goes to. The document loads and
// saves only through this; storage/ implements it over a data folder.

#include "model/opresult.h"

#include <filesystem>
#include <stdexcept>
#include <string>

struct MapModel;

// Raised when the map could not be loaded or saved, built from the outcome of
// what failed. what() is the message the user reads (UTF-8): the heading line
// saying what failed, then the result's lines (a path each, with its reason).
class MapError : public std::runtime_error
{
public:
    MapError(const std::string &heading, OpResult result)
        : std::runtime_error(result.ok()       ? heading
                             : heading.empty() ? result.text()
                                               : heading + "\n" + result.text()),
          m_heading(heading), m_result(std::move(result))
    {
    }

    const std::string &heading() const { return m_heading; }
    // What failed, path by path.
    const OpResult &result() const { return m_result; }

private:
    std::string m_heading;
    OpResult m_result;
};

// What a save did. A save whose files would be byte-equal to those on disk
// writes nothing: no backup, no file.
struct MapSaveOutcome {
    bool written = false;  // false: the files held these bytes already
    std::string backupSet; // the backup set made before the write (its folder's name); "" for none
};

class MapStore
{
public:
    virtual ~MapStore() = default;
    // The data folder the maps belong to; the recovery, the backups and the
    // lock live beside them.
    virtual const std::filesystem::path &dataDir() const = 0;
    // Reads the maps into `model`. Raises MapError after reading all it could.
    virtual void Load(MapModel &model) = 0;
    // Writes the maps unless the store holds these bytes already. Raises
    // MapError when anything was not written.
    virtual MapSaveOutcome Save(const MapModel &model) = 0;
    // What the last load found beside the maps: the files of a size other
    // than their record's, each named with its size (UTF-8); "" for none.
    virtual std::string wrongSizeMessage() const = 0;
};
