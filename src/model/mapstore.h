#pragma once
// Where the document's map comes from and goes to. The document loads and
// saves only through this; storage/ implements it over a data folder.

#include <filesystem>
#include <stdexcept>
#include <string>

struct MapModel;

// Raised when the map could not be loaded or saved; what() is the message the
// user reads (UTF-8), naming every file that failed and why.
class MapError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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
    // Writes the maps. Raises MapError when anything was not written.
    virtual void Save(const MapModel &model) = 0;
};
