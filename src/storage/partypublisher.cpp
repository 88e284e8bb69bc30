#include "storage/partypublisher.h"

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

// The names CheckOwnFolder looks at; other files are ignored. Conflict copies left by a file
// synchroniser count too, and as they are never recorded they show up as foreign.
bool IsOwnFileName(std::string_view name)
{
    return name == PartyPlayerFile || name == PartyPositionFile || LabyrinthOfFileName(name) != 0 ||
           name.find(".sync-conflict-") != std::string_view::npos;
}

// The image a labyrinth file holds, as written from a map; nothing when it
// is no labyrinth file or holds a cell no map can hold (then it is not ours).
std::optional<std::string> ImageOfFile(std::string_view bytes, int labyrinth)
{
    const UnpackedLabyrinth unpacked = UnpackLabyrinth(bytes, labyrinth);
    if (!unpacked.labyrinth || unpacked.invalidCells != 0)
        return std::nullopt;
    auto scratch = std::make_unique<MapModel>();
    PutLabyrinth(*scratch, *unpacked.labyrinth);
    return LabyrinthImage(*scratch, labyrinth);
}

} // namespace

PartyPublisher::PartyPublisher(std::filesystem::path partyDir, PartyPlayer player, std::string instance)
    : m_dir(std::move(partyDir)), m_player(std::move(player)), m_instance(std::move(instance))
{
    m_player.version = PartyFormatVersion;
}

bool PartyPublisher::OwnFolderUsable(OpResult &failures, bool create)
{
    const std::filesystem::path own = ownDir();
    struct stat st {
    };
    if (::lstat(own.c_str(), &st) != 0) {
        if (errno == ENOENT && create && ::mkdir(own.c_str(), 0755) == 0)
            return true;
        const int error = errno;
        failures.Fail({}, "Общая карта: папку «" + own.string() + "» не удалось создать", error);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A link would carry our writes out of the party folder.
        failures.Fail({}, "Общая карта: «" + own.string() + "» — не папка, публикация остановлена");
        return false;
    }
    return true;
}

// Has to follow each of our writes; otherwise CheckOwnFolder would take the new stamp for someone
// else's work.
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
        result.Fail({}, "Общая карта: «" + target.string() + "» — не обычный файл, он не перезаписан");
        return false;
    }
    const WriteResult written = WriteFile(target, bytes);
    if (!written.ok()) {
        result.Fail({},
                    "Общая карта: не удалось записать «" + name + "»: " + written.failures.front().reason());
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
            const int error = errno;
            result.Fail({}, "Общая карта: не удалось удалить «" + name + "»", error);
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
        result.Fail({}, "Общая карта: «" + name + "» не удалось сжать");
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
    const std::string text = FormatPosition(*m_pendingPosition);
    if (WriteOwn(std::string(PartyPositionFile), text, result)) {
        m_positionText = text;
        m_pendingPosition.reset();
        m_lastPositionWrite = now;
    }
}

PartyPublishResult PartyPublisher::Start(const MapModel &model, PartyClock::time_point now)
{
    PartyPublishResult result;
    if (!OwnFolderUsable(result, true))
        return result;
    // Temporaries of our writers that a kill left behind: a sync would carry
    // them to every teammate.
    RemoveStaleTemporaries(ownDir());
    const Fd dir(::open(ownDir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok()) {
        const int error = errno;
        result.Fail({}, "Общая карта: папку «" + ownDir().string() + "» не удалось открыть", error);
        return result;
    }
    const std::string playerName(PartyPlayerFile);
    const std::string playerText = FormatPlayerFile(m_player, m_instance);
    const PartyFileRead player = ReadPartyFile(dir.get(), playerName, MaxPlayerFileBytes);
    if (player.bytes == playerText)
        Record(playerName);
    else
        WriteOwn(playerName, playerText, result);

    const std::string positionName(PartyPositionFile);
    if (const PartyFileRead position = ReadPartyFile(dir.get(), positionName, MaxPositionFileBytes);
        position.bytes && ParsePosition(*position.bytes)) {
        m_positionText = *position.bytes;
        Record(positionName);
    }

    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const std::string name = LabyrinthFileName(labyrinth);
        Written &known = m_labyrinths[std::size_t(labyrinth)];
        known = {};
        const PartyFileRead read = ReadPartyFile(dir.get(), name, MaxLabyrinthFileBytes(labyrinth));
        if (read.bytes) {
            // What the file says, as an image of the map it was written from;
            // unreadable, or with cells no map holds: replaced (or removed) below.
            known.image = ImageOfFile(*read.bytes, labyrinth).value_or(std::string());
            if (!known.image->empty())
                Record(name);
        }
        m_dirty.insert(labyrinth);
        WriteLabyrinth(model, labyrinth, result);
    }
    if (!result.written.empty() || !result.removed.empty())
        m_lastMapWrite = now;
    return result;
}

void PartyPublisher::LabyrinthChanged(int labyrinth)
{
    // WriteLabyrinth indexes m_labyrinths with these numbers, so one out of range must not get
    // into m_dirty.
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
    // Standing still causes no write, though the time moves on. Of several moves before the next
    // write, the newest position is kept.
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
    // The conditions mirror those in Tick. Before the first write the clock's zero is given,
    // meaning due at once.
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
    if (!OwnFolderUsable(result, true))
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
    if (!pending() || !OwnFolderUsable(result, true))
        return result;
    const std::set<int> due = m_dirty;
    for (int labyrinth : due)
        WriteLabyrinth(model, labyrinth, result);
    if (!due.empty())
        m_lastMapWrite = now;
    WritePosition(now, result);
    return result;
}

std::optional<std::map<std::string, PartyFileStamp>> PartyPublisher::OwnFiles() const
{
    const Fd dir(::open(ownDir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok())
        return std::nullopt;
    std::map<std::string, PartyFileStamp> found;
    if (DIR *d = ::fdopendir(::dup(dir.get()))) {
        while (const dirent *e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (!IsOwnFileName(name))
                continue;
            const std::optional<PartyFileStamp> stamp = StatPartyFile(dir.get(), name);
            found[name] = stamp ? *stamp : PartyFileStamp{-2, 0, 0};
        }
        ::closedir(d);
    }
    return found;
}

bool PartyPublisher::SaysWhatWeWrote(int dirFd, const std::string &name, bool &foreignMark) const
{
    if (name == PartyPlayerFile) {
        const PartyFileRead read = ReadPartyFile(dirFd, name, MaxPlayerFileBytes);
        if (!read.bytes)
            return false;
        if (*read.bytes == FormatPlayerFile(m_player, m_instance))
            return true;
        const std::string instance = PlayerFileInstance(*read.bytes);
        if (!instance.empty() && instance != m_instance)
            foreignMark = true;
        return false;
    }
    if (name == PartyPositionFile) {
        const PartyFileRead read = ReadPartyFile(dirFd, name, MaxPositionFileBytes);
        return read.bytes && m_positionText && *read.bytes == *m_positionText;
    }
    const int labyrinth = LabyrinthOfFileName(name);
    if (labyrinth == 0)
        return false;
    const std::optional<std::string> &known = m_labyrinths[std::size_t(labyrinth)].image;
    if (!known || known->empty())
        return false;
    const PartyFileRead read = ReadPartyFile(dirFd, name, MaxLabyrinthFileBytes(labyrinth));
    return read.bytes && ImageOfFile(*read.bytes, labyrinth) == *known;
}

PartyPublishResult PartyPublisher::Rewrite(const MapModel &model, PartyClock::time_point now)
{
    PartyPublishResult result;
    if (!OwnFolderUsable(result, true))
        return result;
    RemoveStaleTemporaries(ownDir());
    m_own.clear(); // ours from now on: what this writes
    WriteOwn(std::string(PartyPlayerFile), FormatPlayerFile(m_player, m_instance), result);
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const std::string name = LabyrinthFileName(labyrinth);
        if (!HasExploredCell(model, labyrinth) && ::access((ownDir() / name).c_str(), F_OK) == 0)
            m_labyrinths[std::size_t(labyrinth)].image = std::string(); // someone else's: removed
        else
            m_labyrinths[std::size_t(labyrinth)] = {};
        m_dirty.insert(labyrinth);
        WriteLabyrinth(model, labyrinth, result);
    }
    m_lastMapWrite = now;
    // A position due is written by the next Tick; one we never wrote goes.
    if (m_positionText && !m_pendingPosition)
        WriteOwn(std::string(PartyPositionFile), *m_positionText, result);
    else if (!m_positionText && !m_pendingPosition)
        ::unlink((ownDir() / PartyPositionFile).c_str());
    return result;
}

PartyPublisher::OwnCheck PartyPublisher::CheckOwnFolder(const MapModel &model, PartyClock::time_point now)
{
    OwnCheck check;
    ++m_checksSinceRewrite;
    const std::optional<std::map<std::string, PartyFileStamp>> found = OwnFiles();
    bool amiss = !found;
    bool foreignMark = false;
    std::map<std::string, PartyFileStamp> strange;
    if (found) {
        const Fd dir(::open(ownDir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // player.ini first: while another program writes here, the rest is
        // not read back.
        std::vector<std::string> names;
        if (found->count(std::string(PartyPlayerFile)))
            names.emplace_back(PartyPlayerFile);
        for (const auto &[name, stamp] : *found)
            if (name != PartyPlayerFile)
                names.push_back(name);
        for (const std::string &name : names) {
            const PartyFileStamp &stamp = found->at(name);
            const auto it = m_own.find(name);
            if (it != m_own.end() && it->second == stamp)
                continue;
            if (!foreignMark && name.find(".sync-conflict-") == std::string::npos && dir.ok() &&
                SaysWhatWeWrote(dir.get(), name, foreignMark)) {
                m_own[name] = stamp; // touched, or copied back as it was
                continue;
            }
            // A conflict copy of a sync engine is no file of ours to heal.
            if (name.find(".sync-conflict-") != std::string::npos)
                continue;
            strange[name] = stamp;
            amiss = true;
        }
        for (const auto &[name, stamp] : m_own)
            if (!found->count(name)) {
                strange[name] = PartyFileStamp{-3, 0, 0};
                amiss = true;
            }
        if (found->empty())
            amiss = true; // emptied
    }
    // Another program writes here while player.ini bears its mark and what is
    // not ours keeps changing from one check to the next.
    m_foreign = foreignMark && strange != m_lastStrange;
    m_lastStrange = std::move(strange);
    check.foreign = m_foreign;
    if (m_foreign || !amiss || m_checksSinceRewrite < PartyRewriteEveryPolls)
        return check;
    check.written = Rewrite(model, now);
    check.rewritten = true;
    m_checksSinceRewrite = 0;
    m_lastStrange.clear();
    return check;
}
