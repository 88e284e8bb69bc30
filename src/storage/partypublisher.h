#pragma once
// Our own part of the party folder, PARTY/<id>/: player.ini, position and one
// labyrinth-NN.gz per labyrinth with an explored cell, all written through
// WriteFile and nowhere else. The publisher decides what is due; the caller
// tells it what changed and what time it is (a monotonic clock), so nothing
// here sleeps or reads a clock of its own.

#include "model/mapmodel.h"
#include "storage/partyfolder.h"
#include "storage/partyformat.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct MapChange;

using PartyClock = std::chrono::steady_clock;
// A changed labyrinth is written at most this often; a move at most once a second.
inline constexpr std::chrono::seconds PartyMapInterval{10};
inline constexpr std::chrono::seconds PartyPositionInterval{1};
// Our subfolder is written again whole at most once in so many checks.
inline constexpr int PartyRewriteEveryPolls = 10;
inline constexpr std::string_view PartyForeignWriterText = "Другая копия Тропинца публикует под вашим именем";

// What one call wrote; its failures are for the status line (Russian, each
// whole in its text()), and what failed stays due for the next call.
struct PartyPublishResult : OpResult {
    std::vector<std::string> written; // file names, in the order written
    std::vector<std::string> removed;
};

class PartyPublisher
{
public:
    // `partyDir` is PARTY; `player` names our subfolder (its id) and what
    // player.ini says.
    // `instance` marks player.ini as this program's (PlayerFileInstance).
    PartyPublisher(std::filesystem::path partyDir, PartyPlayer player, std::string instance = {});

    std::filesystem::path ownDir() const { return m_dir / m_player.id; }

    // Makes our subfolder when it is missing, writes player.ini when it
    // differs, and brings every labyrinth file in line with the map: one that
    // differs from it (or cannot be read) is rewritten, one of a labyrinth
    // with no explored cell removed. What is left there is ours from now on.
    PartyPublishResult Start(const MapModel &model, PartyClock::time_point now);

    // The labyrinths a change of the document touched become due.
    void Changed(const MapChange &change);
    void LabyrinthChanged(int labyrinth);
    // Where the player now stands; the same place again is no move.
    void Moved(const PartyPosition &position);

    // Writes what is due: the changed labyrinths when PartyMapInterval has
    // passed since the last labyrinth write, a move when
    // PartyPositionInterval has passed since the last one.
    PartyPublishResult Tick(const MapModel &model, PartyClock::time_point now);
    // Writes everything pending now, whatever the time (close, stop signals).
    PartyPublishResult Flush(const MapModel &model, PartyClock::time_point now);
    // When the next Tick has something to write; nothing when nothing is pending.
    std::optional<PartyClock::time_point> NextDue() const;
    bool pending() const { return !m_dirty.empty() || m_pendingPosition.has_value(); }

    // A poll's look at our subfolder. Each file is stat-ed; one whose size,
    // time or inode is not what we left is read back and compared with what
    // we wrote. When the folder is missing, emptied, or holds what we did not
    // write, it is written again whole (player.ini, every labyrinth with an
    // explored cell, the position), at most once every PartyRewriteEveryPolls
    // checks. Another program is seen writing there when player.ini changes
    // to another instance mark than ours; while it goes on changing our
    // folder, nothing is rewritten (two copies would rewrite each other
    // forever), and a check that finds nothing changed by others since the
    // one before ends it.
    struct OwnCheck {
        PartyPublishResult written; // what a rewrite wrote, when there was one
        bool rewritten = false;
        bool foreign = false; // another program is seen writing there
    };
    OwnCheck CheckOwnFolder(const MapModel &model, PartyClock::time_point now);

private:
    struct Written {
        // The uncompressed image our file holds; nothing when we have no
        // file, "" for a file that says nothing we could read.
        std::optional<std::string> image;
    };
    bool OwnFolderUsable(OpResult &failures, bool create);
    void WriteLabyrinth(const MapModel &model, int labyrinth, PartyPublishResult &result);
    bool WriteOwn(const std::string &name, std::string_view bytes, PartyPublishResult &result);
    void WritePosition(PartyClock::time_point now, PartyPublishResult &result);
    void Record(const std::string &name);
    // Our files there now (player.ini, position, labyrinths); nothing when
    // the folder is missing or no folder.
    std::optional<std::map<std::string, PartyFileStamp>> OwnFiles() const;
    // Whether a file of ours that is not as we left it still says what we
    // wrote; `foreignMark` is set for a player.ini of another instance.
    bool SaysWhatWeWrote(int dirFd, const std::string &name, bool &foreignMark) const;
    PartyPublishResult Rewrite(const MapModel &model, PartyClock::time_point now);

    std::filesystem::path m_dir;
    PartyPlayer m_player;
    std::string m_instance;
    std::array<Written, LabyrinthCount + 1> m_labyrinths{}; // [0] unused
    std::set<int> m_dirty;
    std::optional<PartyClock::time_point> m_lastMapWrite;
    std::optional<PartyClock::time_point> m_lastPositionWrite;
    std::optional<PartyPosition> m_pendingPosition;
    std::optional<MapPlace> m_place; // the place last published or pending
    // Every file of ours as we left it; anything else there is not ours.
    std::map<std::string, PartyFileStamp> m_own;
    std::optional<std::string> m_positionText; // the position file as we last wrote it
    int m_checksSinceRewrite = PartyRewriteEveryPolls;
    bool m_foreign = false; // another program is seen writing our folder
    // The files not as we left them at the last check, to tell whether
    // someone else is still writing.
    std::map<std::string, PartyFileStamp> m_lastStrange;
};
