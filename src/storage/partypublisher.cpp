#include "storage/partypublisher.h"

#include "model/errortext.h"
#include "model/mapdocument.h"
#include "storage/fd.h"
#include "storage/filewriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace
{

bool IsOwnFileName(std::string_view name)
{
    return name == PartyPlayerFile || name == PartyPositionFile || LabyrinthOfFileName(name) != 0 ||
           name.find(".sync-conflict-") != std::string_view::npos;
}

} // namespace

PartyPublisher::PartyPublisher(std::filesystem::path partyDir, PartyPlayer player)
    : m_dir(std::move(partyDir)), m_player(std::move(player))
{
    m_player.version = PartyFormatVersion;
}

bool PartyPublisher::OwnFolderUsable(std::vector<std::string> &errors, bool create)
{
    const std::filesystem::path own = ownDir();
    struct stat st {
    };
    if (::lstat(own.c_str(), &st) != 0) {
        if (errno == ENOENT && create && ::mkdir(own.c_str(), 0755) == 0)
            return true;
        errors.push_back("Общая карта: папку «" + own.string() + "» не удалось создать: " + ErrorText(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A link would carry our writes out of the party folder.
        errors.push_back("Общая карта: «" + own.string() + "» — не папка, публикация остановлена");
        return false;
    }
    return true;
}

void PartyPublisher::Record(const std::string &name)
{
    const Fd dir(::open(ownDir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::optional<PartyFileStamp> stamp = dir.ok() ? StatPartyFile(dir.get(), name) : std::nullopt;
    if (stamp)
        m_own[name] = *stamp;
    else
        m_own.erase(name);
}

bool PartyPublisher::WriteOwn(const std::string &name, std::string_view bytes, PartyPublishResult &result)
{
    const std::filesystem::path target = ownDir() / name;
    struct stat st {
    };
    // WriteFile follows a link; in our folder one would lead elsewhere.
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        result.errors.push_back("Общая карта: «" + target.string() +
                                "» — не обычный файл, он не перезаписан");
        return false;
    }
    const WriteResult written = WriteFile(target, bytes);
    if (!written.ok()) {
        result.errors.push_back("Общая карта: не удалось записать «" + name +
                                "»: " + written.failures.front().reason());
        return false;
    }
    Record(name);
    result.written.push_back(name);
    return true;
}

void PartyPublisher::WriteLabyrinth(const MapModel &model, int labyrinth, PartyPublishResult &result)
{
    Written &known = m_labyrinths[std::size_t(labyrinth)];
    const std::string name = LabyrinthFileName(labyrinth);
    if (!HasExploredCell(model, labyrinth)) {
        const std::filesystem::path target = ownDir() / name;
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
            result.errors.push_back("Общая карта: не удалось удалить «" + name + "»: " + ErrorText(errno));
            return;
        }
        if (known.image)
            result.removed.push_back(name);
        known = {};
        m_own.erase(name);
        m_dirty.erase(labyrinth);
        return;
    }
    PackedLabyrinth packed = PackLabyrinthWithImage(model, labyrinth);
    if (packed.gz.empty()) {
        result.errors.push_back("Общая карта: «" + name + "» не удалось сжать");
        return;
    }
    if (known.image == packed.image) {
        m_dirty.erase(labyrinth);
        return; // changed and changed back: the file already says this
    }
    if (!WriteOwn(name, packed.gz, result))
        return;
    known.image = std::move(packed.image);
    m_dirty.erase(labyrinth);
}

void PartyPublisher::WritePosition(PartyClock::time_point now, PartyPublishResult &result)
{
    if (!m_pendingPosition)
        return;
    if (WriteOwn(std::string(PartyPositionFile), FormatPosition(*m_pendingPosition), result)) {
        m_pendingPosition.reset();
        m_lastPositionWrite = now;
    }
}

PartyPublishResult PartyPublisher::Start(const MapModel &model, PartyClock::time_point now)
{
    PartyPublishResult result;
    if (!OwnFolderUsable(result.errors, true))
        return result;
    // Temporaries of our writers that a kill left behind: a sync would carry
    // them to every teammate.
    RemoveStaleTemporaries(ownDir());
    const Fd dir(::open(ownDir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok()) {
        result.errors.push_back("Общая карта: папку «" + ownDir().string() +
                                "» не удалось открыть: " + ErrorText(errno));
        return result;
    }
    const std::string playerName(PartyPlayerFile);
    const std::string playerText = FormatPlayerFile(m_player);
    const PartyFileRead player = ReadPartyFile(dir.get(), playerName, MaxPlayerFileBytes);
    if (player.bytes == playerText)
        Record(playerName);
    else
        WriteOwn(playerName, playerText, result);

    const std::string positionName(PartyPositionFile);
    if (StatPartyFile(dir.get(), positionName))
        Record(positionName);

    auto scratch = std::make_unique<MapModel>();
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const std::string name = LabyrinthFileName(labyrinth);
        Written &known = m_labyrinths[std::size_t(labyrinth)];
        known = {};
        const PartyFileRead read = ReadPartyFile(dir.get(), name, MaxLabyrinthFileBytes(labyrinth));
        if (read.bytes) {
            // What the file says, as an image of the map it was written from.
            const UnpackedLabyrinth unpacked = UnpackLabyrinth(*read.bytes, labyrinth);
            if (unpacked.labyrinth && unpacked.invalidCells == 0) {
                PutLabyrinth(*scratch, *unpacked.labyrinth);
                known.image = LabyrinthImage(*scratch, labyrinth);
                Record(name);
            } else {
                // Unreadable: make sure it is replaced (or removed) below.
                known.image = std::string();
            }
        }
        m_dirty.insert(labyrinth);
        WriteLabyrinth(model, labyrinth, result);
    }
    if (!result.written.empty() || !result.removed.empty())
        m_lastMapWrite = now;
    m_toldForeign.clear();
    return result;
}

void PartyPublisher::LabyrinthChanged(int labyrinth)
{
    if (labyrinth >= 1 && labyrinth <= LabyrinthCount)
        m_dirty.insert(labyrinth);
}

void PartyPublisher::Changed(const MapChange &change)
{
    LabyrinthChanged(change.labyrinth);
    for (int labyrinth : change.wholeLabyrinths)
        LabyrinthChanged(labyrinth);
    for (const MapPlace &place : change.cells)
        LabyrinthChanged(place.labyrinth);
    for (const NoteSlotRef &slot : change.noteSlots)
        LabyrinthChanged(slot.labyrinth);
}

void PartyPublisher::Moved(const PartyPosition &position)
{
    if (m_place == position.place)
        return;
    m_place = position.place;
    m_pendingPosition = position;
}

std::optional<PartyClock::time_point> PartyPublisher::NextDue() const
{
    std::optional<PartyClock::time_point> due;
    const auto earliest = [&due](PartyClock::time_point t) {
        if (!due || t < *due)
            due = t;
    };
    if (!m_dirty.empty())
        earliest(m_lastMapWrite ? *m_lastMapWrite + PartyMapInterval : PartyClock::time_point{});
    if (m_pendingPosition)
        earliest(m_lastPositionWrite ? *m_lastPositionWrite + PartyPositionInterval
                                     : PartyClock::time_point{});
    return due;
}

PartyPublishResult PartyPublisher::Tick(const MapModel &model, PartyClock::time_point now)
{
    PartyPublishResult result;
    const bool mapDue = !m_dirty.empty() && (!m_lastMapWrite || now - *m_lastMapWrite >= PartyMapInterval);
    const bool positionDue =
        m_pendingPosition && (!m_lastPositionWrite || now - *m_lastPositionWrite >= PartyPositionInterval);
    if (!mapDue && !positionDue)
        return result;
    if (!OwnFolderUsable(result.errors, true))
        return result;
    if (mapDue) {
        const std::set<int> due = m_dirty;
        for (int labyrinth : due)
            WriteLabyrinth(model, labyrinth, result);
        // A failed write is tried again after the interval, not at every tick.
        m_lastMapWrite = now;
    }
    if (positionDue)
        WritePosition(now, result);
    return result;
}

PartyPublishResult PartyPublisher::Flush(const MapModel &model, PartyClock::time_point now)
{
    PartyPublishResult result;
    if (!pending() || !OwnFolderUsable(result.errors, true))
        return result;
    const std::set<int> due = m_dirty;
    for (int labyrinth : due)
        WriteLabyrinth(model, labyrinth, result);
    if (!due.empty())
        m_lastMapWrite = now;
    WritePosition(now, result);
    return result;
}

std::string PartyPublisher::CheckOwnFolder()
{
    std::string amiss;
    const Fd dir(::open(ownDir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::map<std::string, PartyFileStamp> found;
    if (dir.ok()) {
        if (DIR *d = ::fdopendir(::dup(dir.get()))) {
            while (const dirent *e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (!IsOwnFileName(name))
                    continue;
                bool link = false;
                const std::optional<PartyFileStamp> stamp = StatPartyFile(dir.get(), name, &link);
                found[name] = stamp ? *stamp : PartyFileStamp{-2, 0, 0};
            }
            ::closedir(d);
        }
    }
    for (const auto &[name, stamp] : found) {
        const auto it = m_own.find(name);
        if (it == m_own.end() || it->second != stamp)
            amiss += name + ":" + std::to_string(stamp.size) + ":" + std::to_string(stamp.mtimeNs) + ":" +
                     std::to_string(stamp.inode) + "\n";
    }
    for (const auto &[name, stamp] : m_own)
        if (!found.count(name))
            amiss += name + ":gone\n";
    if (amiss.empty() || amiss == m_toldForeign) {
        m_toldForeign = amiss;
        return {};
    }
    m_toldForeign = amiss;
    return "Другая копия Тропинца публикует под вашим именем";
}
