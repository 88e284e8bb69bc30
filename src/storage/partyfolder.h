#pragma once
// The party folder read into a PartyLayer (model/partylayer.h). Poll() reads
// only the files whose size or time changed since the last poll, and looks
// only where something may have changed:
// - Watched (inotify on the party folder and on each teammate's folder): a
//   poll asks the watch what happened, one read when nothing did, and looks
//   into the folders it names. An overflow of the watch or the party folder
//   itself moved or deleted make a poll look everywhere, as does every
//   PartyFullPollEvery-th poll, for what a watch cannot see.
// - Not watched (no inotify, the watch limit reached): a poll stats the
//   folders. Sync engines and our own writer replace a file by renaming a new
//   one over it, which changes its folder's time, so a folder whose time is
//   unchanged and was already two seconds old when last seen is not looked
//   into; every PartyFullPollEvery-th poll stats every file anyway, for
//   writers that change files in place.
// Everything in the folder is untrusted: symbolic links are refused, nothing
// outside the folder is followed, and nothing there is ever written.

#include "model/mapmodel.h"
#include "model/opresult.h"
#include "model/partylayer.h"
#include "storage/fd.h"
#include "storage/folderwatch.h"
#include "storage/partyformat.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr int PartyFullPollEvery = 6;

// What a poll last saw of one file; a file is read again when this changes.
struct PartyFileStamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    bool operator==(const PartyFileStamp &) const = default;
};

// A teammate's publication that brought cells we did not know (neither ours
// nor any teammate's before it).
struct PartyNews {
    std::string id;
    std::string name;
    int labyrinth = 0;
    int newCells = 0;
};

struct PartyPollResult {
    bool layerChanged = false;     // a labyrinth of the layer changed, came or went
    bool positionsChanged = false; // a teammate's position changed, came or went
    bool teammatesChanged = false; // a teammate came, went, or changed its name
    std::vector<int> labyrinths;   // the labyrinths whose layer may look different
    // Of those, the ones where any cell may; in the others only `cells` may.
    std::vector<int> wholeLabyrinths;
    std::vector<MapPlace> cells;
    std::vector<PartyNews> news;
    // Refused files, each told once until the file changes (Russian).
    std::vector<std::string> problems;
    int filesRead = 0;
    std::uint64_t bytesRead = 0;
};

// More cells than this changed in one labyrinth count as the whole labyrinth.
inline constexpr std::size_t PartyCellsAtMost = 4096;

// How a PartyFolder watches; tests turn inotify off or cap the folders.
struct PartyWatching {
    bool inotify = true;
    std::size_t maxFolders = std::size_t(-1); // the party folder included
};

// A file read from the party folder (ReadPartyFile).
struct PartyFileRead {
    std::optional<std::string> bytes;
    PartyFileStamp stamp;
    OpResult result; // why it could not be read; ok() when `bytes` holds it
};

// What the layer holds at most, whatever the teammates publish: the maps of
// so many teammates, and so many cells of theirs in all (6 bytes each).
struct PartyLimits {
    std::size_t teammates = 64;
    std::size_t cells = 20000000;
    // Players' folders looked at (listed, shown or not); more are not read.
    std::size_t folders = 1000;
};

class PartyFolder : public PartyLayer
{
public:
    // `partyDir` is PARTY; `ownId` is our own subfolder, which is never read
    // as a teammate (empty: every subfolder is a teammate).
    // Of the teammates, those with a place in the layer (PartyLimits) have
    // their maps read and shown: those held keep their places, the free ones
    // go to the newest by player.ini; the others are listed with the reason
    // in PartyTeammate::notShown and hold no map.
    PartyFolder(std::filesystem::path partyDir, std::string ownId, PartyWatching watching = {},
                PartyLimits limits = {});
    // The teammates' cells held now.
    std::size_t heldCells() const { return m_heldCells; }

    const std::filesystem::path &partyDir() const { return m_dir; }

    // Stats the party folder and reads what changed. `ours` is only read, to
    // count the cells a publication adds.
    PartyPollResult Poll(const MapModel &ours);

    // The folders a file system watcher should watch: the party folder and
    // each teammate's, as the last poll found them. Not needed while
    // Watching(): NotifyFd() is then readable when a poll has work.
    std::vector<std::filesystem::path> WatchedFolders() const;
    // True when the party folder is watched (the last poll could watch it).
    bool Watching() const { return m_partyWatch >= 0; }
    // The watch's descriptor, readable when an event is pending; -1 without
    // inotify. It stays the same for the object's life.
    int NotifyFd() const { return m_watch.fd(); }

private:
    struct Seen {
        std::map<std::string, PartyFileStamp> files; // by file name
        bool valid = false;                          // player.ini matched the folder's name
        PartyFileStamp folder;                       // the subfolder's own stamp
        bool settled = false;                        // its time was old enough to trust
        int watch = -1;                              // its inotify watch; -1: stat-polled
        bool held = false;                           // its maps are read and held
        // Refused for the cells it would take while this many were held; it
        // waits until fewer are.
        std::size_t overBudget = NotOverBudget;
    };
    static constexpr std::size_t NotOverBudget = std::size_t(-1);
    // One teammate's open folder while it is read.
    struct Folder {
        const std::string &id;
        int fd;
        const std::set<std::string_view> &here; // the names in it
        Seen &seen;
        PartyTeammate &mate;
    };
    // Looks at the entry `name` of the party folder; false when it is no folder.
    // `force`: looked into even when its stamp says nothing changed.
    bool LookAt(const std::string &name, int partyFd, bool force, std::int64_t nowSec, const MapModel &ours,
                PartyPollResult &result);
    void StatPoll(bool full, std::int64_t nowSec, const MapModel &ours, PartyPollResult &result);
    void EventPoll(const std::set<std::string> &named, std::int64_t nowSec, const MapModel &ours,
                   PartyPollResult &result);
    void PollTeammate(const std::string &id, int partyFd, const MapModel &ours, PartyPollResult &result);
    // The parts of PollTeammate: the folder's watch, the player file (false
    // when it names no player of this folder), the position file.
    void WatchTeammate(const std::string &id, int fd, Seen &seen);
    bool TakePlayerFile(const std::string &id, int fd, const PartyFileStamp &stamp, Seen &seen,
                        PartyPollResult &result);
    void TakePosition(const Folder &folder, PartyPollResult &result);
    // Forgets the teammate: its folder is not (or no longer) a player's.
    void Drop(const std::string &id, Seen &seen, PartyPollResult &result);
    // Stats a file; reads it when its stamp changed. Nothing when it is
    // unchanged, or missing (then `gone` is set when it was there before).
    std::optional<PartyFileRead> Fetch(const Folder &folder, const std::string &name, std::size_t limit,
                                       bool &gone, PartyPollResult &result);
    void Refuse(const Folder &folder, const std::string &name, const PartyFileStamp &stamp,
                const std::string &why, PartyPollResult &result);
    void ReadLabyrinths(const Folder &folder, const MapModel &ours, PartyPollResult &result);
    void Release(const std::string &id, const MapModel &ours, PartyPollResult &result);
    void Admit(std::int64_t nowSec, const MapModel &ours, PartyPollResult &result);
    void Unwatch(const std::string &id, Seen &seen);
    void Problem(const std::string &id, const std::string &file, const PartyFileStamp &stamp,
                 const std::string &text, PartyPollResult &result);
    void Forget(const std::string &id, PartyPollResult &result);
    int KnownBefore(const MapModel &ours, const LabyrinthCopy &lab) const;

    std::filesystem::path m_dir;
    std::string m_ownId;
    PartyLimits m_limits;
    std::size_t m_heldCells = 0;
    std::size_t m_unlisted = 0; // folders past PartyLimits::folders in this poll
    std::map<std::string, Seen> m_seen;
    int m_polls = 0;
    Fd m_partyFd;
    PartyFileStamp m_partyStamp; // the party folder's, when its names were listed
    bool m_partySettled = false;
    std::vector<std::string> m_names; // the players' folder names listed then
    FolderWatch m_watch;
    int m_partyWatch = -1;                // -1: not watched, every poll stats
    std::map<int, std::string> m_watched; // a teammate folder's watch -> its id
    // The problems already told: teammate/file -> the stamp it was told for.
    std::map<std::string, PartyFileStamp> m_told;
};

// Reads a file under an open folder without following a symbolic link and
// only when it is a regular file of at most `limit` bytes; `why` says what
// was wrong (Russian). Used for the party folder and our own subfolder.
PartyFileRead ReadPartyFile(int dirFd, const std::string &name, std::size_t limit);
// The stamp of a regular file under an open folder, without following a
// link; nothing when it is missing, a link or not a regular file.
std::optional<PartyFileStamp> StatPartyFile(int dirFd, const std::string &name, bool *isLink = nullptr);

// Every teammate's publication in the party folder, one teammate at a time in
// the order of their ids and one labyrinth file at a time, each read, checked
// as a poll checks it and handed to `each` before the next is read (for the
// tools: nothing is held between two calls). `ownId`'s folder is left out;
// `problem` is told what a poll would tell (Russian).
void ForEachPublication(const std::filesystem::path &partyDir, const std::string &ownId,
                        const std::function<void(const PartyPlayer &, const LabyrinthCopy &)> &each,
                        const std::function<void(const std::string &)> &problem);
