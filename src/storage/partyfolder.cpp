#include "storage/partyfolder.h"

#include "model/errortext.h"
#include "storage/fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace
{

PartyFileStamp StampOf(const struct stat &st)
{
    // The time becomes one count of nanoseconds, so 5 s and 20 ns is 5000000020. The inode is part
    // of the stamp because a file renamed over another can have the same size and time.
    return {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::uint64_t(st.st_ino)};
}

// The names of a folder's entries, "." and ".." left out.
std::vector<std::string> EntryNames(int dirFd)
{
    std::vector<std::string> names;
    // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and the
    // caller's stays open. Both share one read position, which an earlier listing leaves at the
    // end; without the rewinddir below, a second listing of the party folder would come back
    // empty.
    const int fd = ::dup(dirFd);
    if (fd < 0)
        return names;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent *e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Appends the number only if it is absent, so several teammates changing one labyrinth leave a
// single entry.
void AddLabyrinth(std::vector<int> &labyrinths, int labyrinth)
{
    if (std::find(labyrinths.begin(), labyrinths.end(), labyrinth) == labyrinths.end())
        labyrinths.push_back(labyrinth);
}

// Any cell of the labyrinth may look different.
void AddWhole(PartyPollResult &result, int labyrinth)
{
    // Single cells of this labyrinth are dropped once all of it is marked, so a labyrinth never
    // has entries in both wholeLabyrinths and cells.
    AddLabyrinth(result.labyrinths, labyrinth);
    AddLabyrinth(result.wholeLabyrinths, labyrinth);
    std::erase_if(result.cells, [labyrinth](const MapPlace &p) { return p.labyrinth == labyrinth; });
}

// The cells where a teammate's labyrinth went from `before` to `after` (either
// missing) in a way the view can show: explored on either side, differing,
// and not explored by us.
void AddChangedCells(PartyPollResult &result, const MapModel &ours, int labyrinth,
                     const LabyrinthCopy *before, const LabyrinthCopy *after)
{
    if (std::find(result.wholeLabyrinths.begin(), result.wholeLabyrinths.end(), labyrinth) !=
        result.wholeLabyrinths.end())
        return;
    AddLabyrinth(result.labyrinths, labyrinth);
    const int side = MapSize(labyrinth);
    const std::size_t first = result.cells.size();
    for (int x = 1; x <= side; ++x)
        for (int y = 1; y <= side; ++y)
            for (int level = 0; level < LevelCount; ++level) {
                const TMapCell *was = before ? before->CellAt(x, y, level) : nullptr;
                const TMapCell *is = after ? after->CellAt(x, y, level) : nullptr;
                const bool wasShown = was && was->Explored == 1, isShown = is && is->Explored == 1;
                if (!wasShown && !isShown)
                    continue;
                if (wasShown && isShown && std::memcmp(was, is, sizeof(TMapCell)) == 0)
                    continue;
                if (ours.CellAt(x, y, level, labyrinth)->Explored == 1)
                    continue;
                if (result.cells.size() - first >= PartyCellsAtMost) {
                    AddWhole(result, labyrinth);
                    return;
                }
                result.cells.push_back({labyrinth, level, x, y});
            }
}

} // namespace

std::optional<PartyFileStamp> StatPartyFile(int dirFd, const std::string &name, bool *isLink)
{
    struct stat st {
    };
    // Cleared first, so the caller's flag is right on every return; it tells a link apart from a
    // missing file, as both give no stamp.
    if (isLink)
        *isLink = false;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        if (isLink)
            *isLink = true;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return StampOf(st);
}

PartyFileRead ReadPartyFile(int dirFd, const std::string &name, std::size_t limit)
{
    PartyFileRead read;
    // O_NONBLOCK: a FIFO planted under the name must not hold the poll.
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            read.result.Fail({}, "это символическая ссылка");
        else
            read.result.Fail({}, {}, errno);
        return read;
    }
    const Fd owner(fd);
    struct stat st {
    };
    if (::fstat(fd, &st) != 0) {
        read.result.Fail({}, {}, errno);
        return read;
    }
    read.stamp = StampOf(st);
    if (!S_ISREG(st.st_mode)) {
        read.result.Fail({}, "это не обычный файл");
        return read;
    }
    if (std::uint64_t(st.st_size) > limit) {
        read.result.Fail({}, "файл больше, чем может быть");
        return read;
    }
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read.result.Fail({}, {}, errno);
            return read;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    if (got > limit) {
        read.result.Fail({}, "файл больше, чем может быть");
        return read;
    }
    bytes.resize(got);
    read.bytes = std::move(bytes);
    return read;
}

PartyFolder::PartyFolder(std::filesystem::path partyDir, std::string ownId, PartyWatching watching,
                         PartyLimits limits)
    : m_dir(std::move(partyDir)), m_ownId(std::move(ownId)), m_limits(limits),
      m_watch(watching.inotify, watching.maxFolders)
{
}

void PartyFolder::Problem(const std::string &id, const std::string &file, const PartyFileStamp &stamp,
                          const std::string &text, PartyPollResult &result)
{
    // The key joins teammate and file, and the stored stamp is the one last complained about. A
    // refused file seen again with the same stamp stays silent; a changed stamp is told anew.
    // Callers erase the key once the file is good, so a later failure is told whatever its stamp.
    const auto [it, added] = m_told.try_emplace(id + "/" + file, stamp);
    if (!added && it->second == stamp)
        return;
    it->second = stamp;
    result.problems.push_back(text);
}

// Takes a teammate out of the layer, saying what that changes.
void PartyFolder::Forget(const std::string &id, PartyPollResult &result)
{
    const auto t = m_teammates.find(id);
    if (t == m_teammates.end())
        return;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        if (const auto &slot = t->second.labyrinths[std::size_t(labyrinth)]) {
            result.layerChanged = true;
            m_heldCells -= slot->HeldCells();
            AddWhole(result, labyrinth);
        }
    result.positionsChanged |= t->second.position.has_value();
    result.teammatesChanged = true;
    m_teammates.erase(t);
}

void PartyFolder::Unwatch(const std::string &id, Seen &seen)
{
    // The number is given up only while it still belongs to this id. inotify returns the same
    // number for the same folder, so after a rename from one id to another the new name may
    // already own it, and removing it would leave the new name unwatched.
    const auto w = m_watched.find(seen.watch);
    if (w != m_watched.end() && w->second == id) {
        m_watch.Remove(seen.watch);
        m_watched.erase(w);
    }
    seen.watch = -1;
}

PartyPollResult PartyFolder::Poll(const MapModel &ours)
{
    PartyPollResult result;
    bool full = m_polls++ % PartyFullPollEvery == 0;
    std::set<std::string> named; // entries the watch says changed
    bool quiet = false;
    // Drained even while the party folder is not watched, so that the
    // descriptor is not left readable with the ends of old watches.
    if (m_watch.ok()) {
        const FolderWatch::Drained drained = m_watch.Drain([&](const FolderWatch::Event &e) {
            if (e.watch == m_partyWatch) {
                if (!e.name.empty())
                    named.emplace(e.name);
                full |= e.self; // the party folder itself: looked at anew
                if (e.gone)
                    m_partyWatch = -1;
                return;
            }
            const auto w = m_watched.find(e.watch);
            if (w == m_watched.end())
                return; // a watch given up on
            named.insert(w->second);
            if (e.gone) {
                const auto seen = m_seen.find(w->second);
                if (seen != m_seen.end() && seen->second.watch == e.watch)
                    seen->second.watch = -1;
                m_watched.erase(w);
            }
        });
        full |= drained == FolderWatch::Drained::Overflow;
        // A deleted party folder that we still hold open tells nothing of
        // itself, only its entries' going; then it is looked at anew.
        struct stat st {
        };
        if (m_partyWatch >= 0 && !full && !named.empty() &&
            (::fstat(m_partyFd.get(), &st) != 0 || st.st_nlink == 0))
            full = true;
        const bool unwatched = std::any_of(m_seen.begin(), m_seen.end(),
                                           [](const auto &entry) { return entry.second.watch < 0; });
        quiet = m_partyWatch >= 0 && !full && named.empty() && !unwatched; // nothing happened
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_unlisted = 0;
    if (quiet)
        ; // only the places in the layer may change (a teammate left out or taken in)
    else if (m_partyWatch >= 0 && !full)
        EventPoll(named, now.tv_sec, ours, result);
    else
        StatPoll(full, now.tv_sec, ours, result);
    if (m_partyFd.ok())
        Admit(now.tv_sec, ours, result);
    if (m_unlisted > 0)
        Problem("", "folders", {},
                "Общая карта: в папке больше " + std::to_string(m_limits.folders) +
                    " папок игроков, остальные не читаются",
                result);
    std::sort(result.labyrinths.begin(), result.labyrinths.end());
    std::sort(result.wholeLabyrinths.begin(), result.wholeLabyrinths.end());
    return result;
}

bool PartyFolder::LookAt(const std::string &name, int partyFd, bool force, std::int64_t nowSec,
                         const MapModel &ours, PartyPollResult &result)
{
    struct stat sub {
    };
    if (::fstatat(partyFd, name.c_str(), &sub, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(sub.st_mode)) {
        Problem(name, "", StampOf(sub),
                "Общая карта: папка «" + name + "» — символическая ссылка, она не читается", result);
        return false;
    }
    if (!S_ISDIR(sub.st_mode))
        return false;
    if (!m_seen.count(name) && m_seen.size() >= m_limits.folders) {
        ++m_unlisted; // those known keep their places
        return false;
    }
    Seen &seen = m_seen[name];
    const PartyFileStamp stamp = StampOf(sub);
    // A time this close to now may still be shared by a change to come.
    const bool settled = nowSec - stamp.mtimeNs / 1000000000 >= 2;
    if (!force && seen.settled && seen.folder == stamp)
        return true;
    seen.folder = stamp;
    seen.settled = settled;
    PollTeammate(name, partyFd, ours, result);
    return true;
}

void PartyFolder::StatPoll(bool full, std::int64_t nowSec, const MapModel &ours, PartyPollResult &result)
{
    std::set<std::string> present;
    // The folder stays open between polls; a folder put in its place (another
    // inode under the same name) is opened anew.
    struct stat st {
    };
    // This follows a symbolic link, so the configured party path may itself be one, unlike the
    // subfolders in it.
    const bool statted = ::stat(m_dir.c_str(), &st) == 0;
    bool found = statted && S_ISDIR(st.st_mode);
    int error = statted ? ENOTDIR : errno;
    bool opened = false;
    if (found && (!m_partyFd.ok() || StampOf(st).inode != m_partyStamp.inode)) {
        m_partyFd.reset(::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        found = m_partyFd.ok();
        error = errno;
        m_partySettled = false;
        opened = true;
    }
    const int partyFd = m_partyFd.get();
    if (!found) {
        // Empty id and file make the key "/", and the stamp is always the default one, so an
        // unavailable folder is told once. Erasing "/" below, when the folder is found, lets the
        // next outage be told again.
        Problem("", "", {}, "Папка общей карты «" + m_dir.string() + "» недоступна: " + ErrorText(error),
                result);
        m_partyFd.reset(-1);
        // With no names left, `present` stays empty and the last loop takes every teammate out of
        // the layer.
        m_names.clear();
        m_partySettled = false;
        if (m_partyWatch >= 0)
            m_watch.Remove(m_partyWatch);
        m_partyWatch = -1;
    } else {
        m_told.erase("/");
        // Watched before its names are listed: a name that comes after the
        // listing is told by the watch.
        if (m_watch.ok() && (opened || m_partyWatch < 0)) {
            // Tried again at each such poll while there is no watch, so watching can start late.
            // After a reopening the old watch is removed only if the new number differs; otherwise
            // the fresh watch would be lost.
            const int watch = m_watch.Add(partyFd);
            if (m_partyWatch >= 0 && watch != m_partyWatch)
                m_watch.Remove(m_partyWatch);
            m_partyWatch = watch;
        }
        const PartyFileStamp partyStamp = StampOf(st);
        // The names are reused while the folder's stamp is unchanged and was old enough when they
        // were listed. Reopening clears m_partySettled, so another folder under the same path is
        // always listed.
        if (full || !m_partySettled || partyStamp != m_partyStamp) {
            m_names.clear();
            // Only players' folders count; .stfolder, .stversions, conflict
            // copies and temporaries are no business of ours.
            for (std::string &name : EntryNames(partyFd))
                if (IsPartyId(name) && name != m_ownId)
                    m_names.push_back(std::move(name));
            m_partyStamp = partyStamp;
            m_partySettled = nowSec - partyStamp.mtimeNs / 1000000000 >= 2;
        }
        for (const std::string &name : m_names)
            if (LookAt(name, partyFd, full, nowSec, ours, result))
                present.insert(name);
    }
    // Folders that went away take their teammates with them.
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        // Covers names no longer listed as well as those for which LookAt returned false. The
        // layer entry and the watch go first, since both need the id and the number kept in this
        // element.
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        Forget(it->first, result);
        Unwatch(it->first, it->second);
        it = m_seen.erase(it);
    }
}

void PartyFolder::EventPoll(const std::set<std::string> &named, std::int64_t nowSec, const MapModel &ours,
                            PartyPollResult &result)
{
    const int partyFd = m_partyFd.get();
    // Gathered before anything is looked at, because the loop below adds to and erases from
    // m_seen. The set also merges a name that is both reported and unwatched.
    std::set<std::string> look;
    for (const std::string &name : named)
        if (IsPartyId(name) && name != m_ownId)
            look.insert(name);
    for (const auto &[id, seen] : m_seen)
        if (seen.watch < 0)
            look.insert(id); // not watched: stat-polled as without a watch
    for (const std::string &name : look) {
        // A reported name is forced, since writing a file in place does not change its folder's
        // time. One that is here only for lack of a watch is left to its stamp.
        const bool present = LookAt(name, partyFd, named.count(name) > 0, nowSec, ours, result);
        const auto listed = std::find(m_names.begin(), m_names.end(), name);
        if (present) {
            // m_names is kept in step, because a later StatPoll may use it without listing the
            // folder again.
            if (listed == m_names.end())
                m_names.push_back(name);
            continue;
        }
        if (listed != m_names.end())
            m_names.erase(listed);
        const auto it = m_seen.find(name);
        if (it != m_seen.end()) {
            Forget(name, result);
            Unwatch(name, it->second);
            m_seen.erase(it);
        }
    }
}

void PartyFolder::PollTeammate(const std::string &id, int partyFd, const MapModel &ours,
                               PartyPollResult &result)
{
    Seen &seen = m_seen[id];
    const int fd = ::openat(partyFd, id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const Fd owner(fd);
    if (fd < 0) {
        Drop(id, seen, result);
        return;
    }
    WatchTeammate(id, fd, seen);

    // Only the names that are there are looked at.
    const std::string playerName(PartyPlayerFile);
    const std::vector<std::string> entries = EntryNames(fd);
    const std::set<std::string_view> here(entries.begin(), entries.end());
    const std::optional<PartyFileStamp> playerStamp =
        here.count(playerName) ? StatPartyFile(fd, playerName) : std::nullopt;
    if (!playerStamp) {
        Drop(id, seen, result);
        return;
    }
    if (!TakePlayerFile(id, fd, *playerStamp, seen, result))
        return;
    PartyTeammate &t = m_teammates[id];
    t.playerTime = seen.files[playerName].mtimeNs / 1000000000;
    const Folder folder{id, fd, here, seen, t};
    TakePosition(folder, result);
    // The maps only of a teammate given a place in the layer (Admit).
    if (seen.held)
        ReadLabyrinths(folder, ours, result);
}

void PartyFolder::Drop(const std::string &id, Seen &seen, PartyPollResult &result)
{
    Forget(id, result);
    seen.held = false;
    seen.valid = false;
    seen.files.clear();
}

void PartyFolder::WatchTeammate(const std::string &id, int fd, Seen &seen)
{
    // Watched before its names are listed, so that nothing written after the
    // listing goes unseen; a folder put in place of the watched one takes
    // over its name.
    if (m_partyWatch < 0)
        return;
    const int watch = m_watch.Add(fd);
    if (watch != seen.watch) {
        Unwatch(id, seen);
        seen.watch = watch;
        if (watch >= 0)
            m_watched[watch] = id;
    }
}

bool PartyFolder::TakePlayerFile(const std::string &id, int fd, const PartyFileStamp &stamp, Seen &seen,
                                 PartyPollResult &result)
{
    const std::string playerName(PartyPlayerFile);
    const auto knownPlayer = seen.files.find(playerName);
    if (knownPlayer != seen.files.end() && knownPlayer->second == stamp)
        return seen.valid; // when not: the same file that named another player, or none
    const PartyFileRead read = ReadPartyFile(fd, playerName, MaxPlayerFileBytes);
    ++result.filesRead;
    result.bytesRead += read.bytes ? read.bytes->size() : 0;
    const std::optional<PartyPlayer> player = read.bytes ? ParsePlayerFile(*read.bytes) : std::nullopt;
    if (!player || player->id != id) {
        Drop(id, seen, result);
        // Remembered so that the same wrong file is not read at every poll.
        seen.files[playerName] = read.stamp;
        return false;
    }
    const bool wasValid = seen.valid;
    seen.valid = true;
    seen.files[playerName] = read.stamp;
    PartyTeammate &t = m_teammates[id];
    if (!wasValid || t.name != player->name || t.version != player->version)
        result.teammatesChanged = true;
    t.id = id;
    t.name = player->name;
    t.version = player->version;
    t.lastChange = std::max(t.lastChange, read.stamp.mtimeNs / 1000000000);
    return true;
}

void PartyFolder::TakePosition(const Folder &folder, PartyPollResult &result)
{
    PartyTeammate &t = folder.mate;
    const std::string positionName(PartyPositionFile);
    bool gone = false;
    if (std::optional<PartyFileRead> read = Fetch(folder, positionName, MaxPositionFileBytes, gone, result)) {
        std::optional<PartyPosition> position;
        if (!read->bytes) {
            Refuse(folder, positionName, read->stamp, read->result.line(), result);
        } else if (!(position = ParsePosition(*read->bytes))) {
            Refuse(folder, positionName, read->stamp, "неверная запись места", result);
        } else {
            m_told.erase(folder.id + "/" + positionName);
        }
        if (t.position != position) {
            t.position = position;
            result.positionsChanged = true;
        }
    } else if (gone && t.position) {
        t.position.reset();
        result.positionsChanged = true;
    }
}

std::optional<PartyFileRead> PartyFolder::Fetch(const Folder &f, const std::string &name, std::size_t limit,
                                                bool &gone, PartyPollResult &result)
{
    gone = false;
    bool link = false;
    const std::optional<PartyFileStamp> stamp =
        f.here.count(name) ? StatPartyFile(f.fd, name, &link) : std::nullopt;
    const auto known = f.seen.files.find(name);
    if (!stamp) {
        if (link) {
            struct stat st {
            };
            ::fstatat(f.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
            Problem(f.id, name, StampOf(st),
                    "Общая карта: файл «" + name + "» игрока " + f.mate.name +
                        " отклонён: это символическая ссылка",
                    result);
        }
        if (known != f.seen.files.end()) {
            f.seen.files.erase(known);
            gone = true;
        }
        return std::nullopt;
    }
    if (known != f.seen.files.end() && known->second == *stamp)
        return std::nullopt;
    PartyFileRead read = ReadPartyFile(f.fd, name, limit);
    ++result.filesRead;
    result.bytesRead += read.bytes ? read.bytes->size() : 0;
    f.seen.files[name] = read.stamp;
    f.mate.lastChange = std::max(f.mate.lastChange, read.stamp.mtimeNs / 1000000000);
    return read;
}

void PartyFolder::Refuse(const Folder &f, const std::string &name, const PartyFileStamp &stamp,
                         const std::string &why, PartyPollResult &result)
{
    Problem(f.id, name, stamp, "Общая карта: файл «" + name + "» игрока " + f.mate.name + " отклонён: " + why,
            result);
}

void PartyFolder::ReadLabyrinths(const Folder &f, const MapModel &ours, PartyPollResult &result)
{
    PartyTeammate &t = f.mate;
    bool gone = false;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const std::string name = LabyrinthFileName(labyrinth);
        auto &slot = t.labyrinths[std::size_t(labyrinth)];
        std::optional<PartyFileRead> read = Fetch(f, name, MaxLabyrinthFileBytes(labyrinth), gone, result);
        if (!read) {
            if (gone && slot) {
                AddChangedCells(result, ours, labyrinth, slot.get(), nullptr);
                m_heldCells -= slot->HeldCells();
                slot.reset();
                result.layerChanged = true;
            }
            continue;
        }
        std::shared_ptr<const LabyrinthCopy> next;
        if (!read->bytes) {
            Refuse(f, name, read->stamp, read->result.line(), result);
        } else {
            UnpackedLabyrinth unpacked = UnpackLabyrinth(*read->bytes, labyrinth);
            if (!unpacked.labyrinth) {
                Refuse(f, name, read->stamp, unpacked.result.line(), result);
            } else {
                m_told.erase(f.id + "/" + name);
                next = std::make_shared<const LabyrinthCopy>(std::move(*unpacked.labyrinth));
            }
        }
        if (!slot && !next)
            continue;
        if (slot && next && *slot == *next)
            continue; // the same publication again
        const std::size_t held =
            m_heldCells - (slot ? slot->HeldCells() : 0) + (next ? next->HeldCells() : 0);
        if (held > m_limits.cells) {
            // Past the bound the teammate is not shown at all: half a map
            // would look like walls where there are none.
            next.reset();
            Release(f.id, ours, result);
            f.seen.overBudget = m_heldCells;
            t.notShown =
                "не показан: у товарищей вместе больше " + std::to_string(m_limits.cells) + " клеток";
            Problem(f.id, "", {},
                    "Общая карта: карта игрока " + t.name + " не показана: у товарищей вместе больше " +
                        std::to_string(m_limits.cells) + " клеток",
                    result);
            return;
        }
        m_heldCells = held;
        if (next && Shown(f.id)) {
            const int added = KnownBefore(ours, *next);
            if (added > 0)
                result.news.push_back({f.id, t.name, labyrinth, added});
        }
        AddChangedCells(result, ours, labyrinth, slot.get(), next.get());
        slot = std::move(next);
        result.layerChanged = true;
    }
}

// Lets go of a teammate's maps; its files are read again when it is given a
// place again.
void PartyFolder::Release(const std::string &id, const MapModel &ours, PartyPollResult &result)
{
    const auto t = m_teammates.find(id);
    const auto seen = m_seen.find(id);
    if (seen != m_seen.end()) {
        seen->second.held = false;
        for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
            seen->second.files.erase(LabyrinthFileName(labyrinth));
    }
    if (t == m_teammates.end())
        return;
    bool freed = false;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        if (auto &slot = t->second.labyrinths[std::size_t(labyrinth)]) {
            AddChangedCells(result, ours, labyrinth, slot.get(), nullptr);
            m_heldCells -= slot->HeldCells();
            slot.reset();
            result.layerChanged = true;
            freed = true;
        }
    if (freed)
        result.teammatesChanged = true;
}

// Gives the teammates their places in the layer: those held keep theirs, the
// newest of the others (by player.ini, a time ahead of ours counting as now)
// take the free ones, up to the bound; the rest are listed as not shown.
void PartyFolder::Admit(std::int64_t nowSec, const MapModel &ours, PartyPollResult &result)
{
    std::size_t shown = 0;
    std::vector<std::pair<std::int64_t, std::string>> waiting;
    for (auto &[id, t] : m_teammates) {
        Seen &seen = m_seen[id];
        if (m_ignored.count(id)) {
            if (seen.held)
                Release(id, ours, result);
            t.notShown.clear();
            continue;
        }
        if (seen.held) {
            ++shown;
            continue;
        }
        // One refused for the cells it would take waits until some are freed.
        if (seen.overBudget != NotOverBudget && m_heldCells >= seen.overBudget)
            continue;
        seen.overBudget = NotOverBudget;
        waiting.emplace_back(-std::min(t.playerTime, nowSec), id);
    }
    std::sort(waiting.begin(), waiting.end());
    std::size_t left = 0;
    for (const auto &[time, id] : waiting) {
        PartyTeammate &t = m_teammates[id];
        if (shown >= m_limits.teammates) {
            ++left;
            if (t.notShown.empty())
                result.teammatesChanged = true;
            t.notShown = "не показан: показаны первые " + std::to_string(m_limits.teammates) + " товарищей";
            continue;
        }
        const Fd fd(::openat(m_partyFd.get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.ok())
            continue;
        Seen &seen = m_seen[id];
        seen.held = true;
        t.notShown.clear();
        result.teammatesChanged = true;
        const std::vector<std::string> entries = EntryNames(fd.get());
        const std::set<std::string_view> here(entries.begin(), entries.end());
        ReadLabyrinths(Folder{id, fd.get(), here, seen, t}, ours, result);
        if (seen.held)
            ++shown;
    }
    if (left == 0) {
        m_told.erase("/teammates");
    } else {
        Problem("", "teammates", {},
                "Общая карта: показаны " + std::to_string(m_limits.teammates) + " товарищей, ещё " +
                    std::to_string(left) + " не показаны (список — в окне «Общая карта»)",
                result);
    }
}

// The cells of `lab` explored there that the view did not show explored
// before it came: not ours and no shown teammate's, this one's earlier
// publication included.
int PartyFolder::KnownBefore(const MapModel &ours, const LabyrinthCopy &lab) const
{
    int n = 0;
    for (int x = 1; x <= lab.side(); ++x)
        for (int y = 1; y <= lab.side(); ++y)
            for (int level = 0; level < LevelCount; ++level) {
                if (lab.CellAt(x, y, level)->Explored != 1)
                    continue;
                const MapPlace place{lab.labyrinth(), level, x, y};
                if (CellAt(ours, place).cell->Explored != 1)
                    ++n;
            }
    return n;
}

std::vector<std::filesystem::path> PartyFolder::WatchedFolders() const
{
    std::vector<std::filesystem::path> folders{m_dir};
    // Goes through m_seen, not the teammates, so a folder whose player file is missing or wrong is
    // included and its correction can be noticed.
    for (const auto &[id, seen] : m_seen)
        folders.push_back(m_dir / id);
    return folders;
}

void ForEachPublication(const std::filesystem::path &partyDir, const std::string &ownId,
                        const std::function<void(const PartyPlayer &, const LabyrinthCopy &)> &each,
                        const std::function<void(const std::string &)> &problem)
{
    const Fd party(::open(partyDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!party.ok()) {
        problem("Папка общей карты «" + partyDir.string() + "» недоступна: " + ErrorText(errno));
        return;
    }
    std::vector<std::string> ids;
    for (std::string &name : EntryNames(party.get()))
        if (IsPartyId(name) && name != ownId)
            ids.push_back(std::move(name));
    std::sort(ids.begin(), ids.end());
    for (const std::string &id : ids) {
        struct stat sub {
        };
        if (::fstatat(party.get(), id.c_str(), &sub, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(sub.st_mode)) {
            problem("Общая карта: папка «" + id + "» — символическая ссылка, она не читается");
            continue;
        }
        const Fd fd(::openat(party.get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.ok())
            continue;
        const PartyFileRead player =
            ReadPartyFile(fd.get(), std::string(PartyPlayerFile), MaxPlayerFileBytes);
        const std::optional<PartyPlayer> who = player.bytes ? ParsePlayerFile(*player.bytes) : std::nullopt;
        if (!who || who->id != id)
            continue; // not a player's folder, as for the window
        const std::vector<std::string> entries = EntryNames(fd.get());
        const std::set<std::string> here(entries.begin(), entries.end());
        for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
            const std::string name = LabyrinthFileName(labyrinth);
            if (!here.count(name))
                continue;
            const PartyFileRead read = ReadPartyFile(fd.get(), name, MaxLabyrinthFileBytes(labyrinth));
            const auto refuse = [&](const std::string &why) {
                problem("Общая карта: файл «" + name + "» игрока " + who->name + " отклонён: " + why);
            };
            if (!read.bytes) {
                refuse(read.result.line());
                continue;
            }
            const UnpackedLabyrinth unpacked = UnpackLabyrinth(*read.bytes, labyrinth);
            if (!unpacked.labyrinth) {
                refuse(unpacked.result.line());
                continue;
            }
            each(*who, *unpacked.labyrinth);
        }
    }
}
