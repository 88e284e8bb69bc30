#pragma once
// Where the document's map comes from and goes to. The document loads and
// saves only through this; storage/ implements it over a data folder.

#include <filesystem>
#include <stdexcept>
#include <string>

struct MapModel;

// Raised when the map could not be loaded or saved. what() is the message the
// user reads (UTF-8): a heading line saying what failed, then one line per
// path that failed with the system's reason (ErrorText).
class MapError : public std::runtime_error
{
public:
    MapError(const std::string &heading, const std::string &reasons)
        : std::runtime_error(reasons.empty() ? heading : heading + "\n" + reasons), m_reasons(reasons)
    {
    }
    // A failure that is its own reason, without a heading.
    explicit MapError(const std::string &reason) : std::runtime_error(reason), m_reasons(reason) {}

    // The lines naming each path and why, without the heading.
    const std::string &reasons() const { return m_reasons; }
    // The same on one line, "; " between them (the status line).
    std::string reasonsInOneLine() const
    {
        std::string line = m_reasons;
        for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 2))
            line.replace(at, 1, "; ");
        return line;
    }

private:
    std::string m_reasons;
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
