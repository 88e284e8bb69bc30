#include "storage/setmanifest.h"

#include "model/errortext.h"
#include "storage/digest.h"
#include "storage/fd.h"
#include "storage/fileio.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// The first line must equal this exactly, so a manifest with any other number is refused.
constexpr std::string_view ManifestHeader = "tropinets-set 1";

// A path in a manifest line: bytes that would break the line's fields escaped as %XX.
std::string Escape(const std::string &text)
{
    std::string out;
    // Taken as unsigned, because bytes of UTF-8 text above 0x7f could otherwise be negative and
    // fall under the test for control characters.
    for (const unsigned char c : text) {
        // The percent sign is escaped as well, which keeps the reverse unambiguous: "my map%"
        // becomes "my%20map%25".
        if (c <= 0x20 || c == 0x7f || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Reverses Escape and gives nothing for a broken escape, so a damaged path is refused and not used
// half decoded.
std::optional<std::string> Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // Both digits must be there: "%4" at the end of the text is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        // Parsing must consume both characters. "%20" gives 32, a space, while "%4G" stops after
        // the 4 and is refused.
        if (std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr != text.data() + i + 3)
            return std::nullopt;
        out += char(value);
        i += 2;
    }
    return out;
}

// How a path is kept in the manifest: by its name when it lies in the set's
// folder, so that a moved folder still completes, else whole.
std::string ManifestPath(const fs::path &dir, const fs::path &path)
{
    if (path.parent_path() == dir)
        return path.filename().string();
    std::error_code ec;
    const fs::path whole = fs::absolute(path, ec);
    return ec ? path.string() : whole.string();
}

// A bare name is joined to the folder as it is called now, not as it was called when the manifest
// was written.
fs::path FromManifest(const fs::path &dir, const std::string &text)
{
    const fs::path p(text);
    return p.is_absolute() ? p : dir / p;
}

struct ManifestEntry {
    std::string name; // the target as the set names it, inside the folder
    fs::path target;  // the file replaced: links followed at the write
    fs::path temp;
    std::uint64_t size = 0;
    Digest digest; // of the kind the manifest's writer used
};

// The process id and its start time together identify the writer, since the system may give the id
// alone to another program later.
struct Manifest {
    pid_t pid = 0;
    unsigned long long start = 0;
    std::vector<ManifestEntry> entries;
};

// The writer line alone is enough to tell a manifest still being written by a running program.
std::optional<Manifest> ParseManifest(const fs::path &dir, const std::string &text, bool &writerKnown)
{
    writerKnown = false;
    Manifest m;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != ManifestHeader)
        return std::nullopt;
    {
        if (!std::getline(in, line))
            return std::nullopt;
        std::istringstream words(line);
        std::string word, pid, start, rest;
        unsigned long long p = 0, t = 0;
        if (!(words >> word >> pid >> start) || word != "writer" || (words >> rest) || !ParseNumber(pid, p) ||
            !ParseNumber(start, t) || p == 0 || p > INT_MAX)
            return std::nullopt;
        m.pid = pid_t(p);
        m.start = t;
        writerKnown = true;
    }
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        std::istringstream words(line);
        std::string word, size, digest, name, target, temp, rest;
        unsigned long long n = 0;
        if (!(words >> word >> size >> digest >> name >> target >> temp) || word != "file" ||
            (words >> rest) || !ParseNumber(size, n))
            return std::nullopt;
        const std::optional<Digest> listed = ParseDigestText(digest);
        if (!listed)
            return std::nullopt;
        const auto plainName = Unescape(name), targetText = Unescape(target), tempText = Unescape(temp);
        if (!plainName || !targetText || !tempText || !IsFileName(*plainName) ||
            fs::path(*plainName) != fs::path(*plainName).filename())
            return std::nullopt;
        // Which of these paths may be touched is CheckMembers's to say.
        m.entries.push_back(
            {*plainName, FromManifest(dir, *targetText), FromManifest(dir, *tempText), n, *listed});
    }
    if (!ended || m.entries.empty() || std::getline(in, line))
        return std::nullopt;
    return m;
}

// The size and digest (of `kind`) of a file, or nothing when it cannot be read.
std::optional<std::pair<std::uint64_t, Digest>> FileDigest(const fs::path &path, DigestKind kind)
{
    Fd fd(OpenRetry(path.c_str(), O_RDONLY | O_NONBLOCK));
    if (!fd.ok())
        return std::nullopt;
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Digester digester(kind);
    std::uint64_t size = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        digester.Add(std::string_view(buffer.data(), std::size_t(n)));
        size += std::uint64_t(n);
    }
    return std::pair(size, digester.Finish());
}

bool Holds(const fs::path &path, const ManifestEntry &e)
{
    const auto found = FileDigest(path, e.digest.kind);
    return found && found->first == e.size && found->second == e.digest;
}

// A temporary is renamed over a map file only when it is a file of its own,
// never a link that would put another file in the map's place.
bool PlainFile(const fs::path &path)
{
    struct stat st {
    };
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WriterRuns(const Manifest &m)
{
    const std::optional<unsigned long long> start = ProcessStartTime(m.pid);
    return start && *start == m.start;
}

// One file of the set with the paths that may be touched for it, found from
// the folder as it is now: the only thing taken from the manifest is the
// number that ends its temporary's name.
struct Member {
    const ManifestEntry *entry = nullptr;
    fs::path target; // the set's file in the folder, links followed as the writer follows them
    fs::path temp;   // "<target>.tmp-<pid>-<n>" beside it
};

fs::path Whole(const fs::path &path)
{
    std::error_code ec;
    const fs::path whole = fs::absolute(path, ec);
    return (ec ? path : whole).lexically_normal();
}

// The manifest's files checked against `names`, the files the set may hold:
// each named once, its target the file that name leads to now, its temporary
// one of the writer's beside that target. Anything else was never written by
// a writer of this folder, so nothing it names is touched; the result says
// why, ok() when every file is the set's.
OpResult CheckMembers(const fs::path &dir, const std::vector<std::string> &names, const Manifest &m,
                      std::vector<Member> &members)
{
    const auto refused = [](std::string why) {
        OpResult result;
        result.Fail({}, std::move(why));
        return result;
    };
    members.clear();
    for (const ManifestEntry &e : m.entries) {
        if (std::find(names.begin(), names.end(), e.name) == names.end())
            return refused("«" + e.name + "» не файл набора");
        for (const Member &seen : members)
            if (seen.entry->name == e.name)
                return refused("«" + e.name + "» назван дважды");
        fs::path now;
        if (ResolveTarget(dir / e.name, now) != 0 || !IsFileName(now.filename()))
            return refused("не удалось пройти по ссылке «" + e.name + "»");
        const fs::path target = Whole(now);
        if (Whole(e.target) != target)
            return refused("«" + e.target.string() + "» не файл «" + e.name + "» этой папки");
        const fs::path temp = Whole(e.temp);
        const std::string prefix = target.filename().string() + ".tmp-" + std::to_string(m.pid) + "-";
        const std::string tempName = temp.filename().string();
        if (temp.parent_path() != target.parent_path() || tempName.compare(0, prefix.size(), prefix) != 0 ||
            !AllDigits(std::string_view(tempName).substr(prefix.size())))
            return refused("«" + e.temp.string() + "» не временный файл рядом с «" + e.name + "»");
        members.push_back({&e, now, now.parent_path() / tempName});
    }
    return {};
}

// Why a manifest that could not be read is no manifest of ours, or empty when
// the error is one of reading.
std::string NotAManifest(int error)
{
    switch (error) {
    case EFBIG:
        return "он больше 64 КиБ";
    case EINVAL:
        return "это не обычный файл";
    case ELOOP:
        return "это символическая ссылка";
    default:
        return {};
    }
}

// The writer a manifest cut short names on its second line still runs.
bool CutShortWriterRuns(const std::string &text)
{
    Manifest writer;
    std::istringstream in(text);
    std::string line, word;
    std::getline(in, line);
    std::getline(in, line);
    std::istringstream(line) >> word >> writer.pid >> writer.start;
    return WriterRuns(writer);
}

// The members whose target does not hold its new bytes yet; `whole` stays
// true when each of their temporaries is a plain file holding them.
std::vector<const Member *> Remaining(const std::vector<Member> &members, bool &whole)
{
    std::vector<const Member *> remaining;
    for (const Member &f : members) {
        if (Holds(f.target, *f.entry))
            continue;
        remaining.push_back(&f);
        whole = whole && PlainFile(f.temp) && Holds(f.temp, *f.entry);
    }
    return remaining;
}

// Renames each temporary over its target and syncs their folders; one line
// ("name: reason") per rename that failed.
std::vector<std::string> RenameRemaining(const std::vector<const Member *> &remaining)
{
    std::vector<std::string> failed;
    std::vector<fs::path> folders;
    for (const Member *f : remaining) {
        if (::rename(f->temp.c_str(), f->target.c_str()) != 0) {
            failed.push_back(f->entry->name + ": " + ErrorText(errno));
            continue;
        }
        if (std::find(folders.begin(), folders.end(), f->target.parent_path()) == folders.end())
            folders.push_back(f->target.parent_path());
    }
    for (const fs::path &folder : folders)
        SyncDirectory(folder);
    return failed;
}

// The outcome and its line once the manifest is gone: completed (`whole`),
// rolled back (no file was new yet) or a mix.
void TellEnded(InterruptedSet &found, const std::string &where, bool whole, std::size_t members,
               const std::vector<const Member *> &remaining)
{
    const std::size_t done = members - remaining.size();
    const std::string count = std::to_string(members);
    if (whole) {
        found.outcome = InterruptedSet::Outcome::Completed;
        found.note = "Прерванная запись карт в " + where + " завершена: заменено файлов " +
                     std::to_string(remaining.size()) + " из " + count;
    } else if (done == 0) {
        found.outcome = InterruptedSet::Outcome::RolledBack;
        found.note = "Прерванная запись карт в " + where +
                     " отменена: временные файлы неполные, файлы карт остались прежними";
    } else {
        found.outcome = InterruptedSet::Outcome::Mixed;
        std::string list;
        for (const Member *f : remaining)
            list += (list.empty() ? "" : ", ") + f->entry->name;
        found.result.Fail({}, "Прерванную запись карт в " + where + " не удалось завершить: новых файлов " +
                                  std::to_string(done) + " из " + count + ", прежними остались " + list);
    }
}

} // namespace

std::string ManifestText(const std::filesystem::path &dir, const std::vector<SetMember> &files)
{
    std::string text(ManifestHeader);
    text += "\nwriter " + std::to_string(::getpid()) + " " +
            std::to_string(ProcessStartTime(::getpid()).value_or(0)) + "\n";
    for (const SetMember &f : files) {
        // The bytes in memory, never the temporary read back.
        text += "file " + std::to_string(f.bytes.size()) + " " +
                DigestText(DigestOf(NewDigestKind, f.bytes)) + " " + Escape(f.path.filename().string()) +
                " " + Escape(ManifestPath(dir, f.target)) + " " + Escape(ManifestPath(dir, f.temp)) + "\n";
    }
    text += "end\n";
    return text;
}

int WriteManifest(const std::filesystem::path &path, const std::string &text)
{
    Fd fd(OpenRetry(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644));
    if (!fd.ok())
        return errno;
    // The data is flushed before the close, and the directory after it, so that both the contents
    // and the name survive a crash. EIO replaces an errno of 0, which would read as success.
    if (!WriteAll(fd.get(), text.data(), text.size()) || ::fsync(fd.get()) != 0 || fd.close() != 0)
        return errno != 0 ? errno : EIO;
    return SyncDirectory(path.parent_path());
}

InterruptedSet CompleteInterruptedSet(const std::filesystem::path &dir, std::string_view manifest,
                                      const std::vector<std::string> &names)
{
    InterruptedSet found;
    const fs::path path = dir / fs::path(manifest);
    const std::string where = "«" + dir.string() + "»";
    const std::string manifestName = "«" + std::string(manifest) + "»";
    // A manifest that names what no writer of this folder writes changes nothing, itself included.
    const auto foreign = [&](const std::string &why) {
        found.outcome = InterruptedSet::Outcome::Damaged;
        found.result.Fail({}, "Прерванная запись карт в " + where + ": список набора " + manifestName +
                                  " повреждён (" + why + "), ничего не изменено");
        return found;
    };
    std::string text;
    int error = 0;
    if (!ReadSmallFile(path, text, error)) {
        if (error == ENOENT)
            return found;
        if (const std::string why = NotAManifest(error); !why.empty())
            return foreign(why);
        found.outcome = InterruptedSet::Outcome::Damaged;
        found.result.Fail({}, "Прерванная запись карт в " + where + ": список набора " + manifestName +
                                  " не удалось прочитать (" + ErrorText(error) + "), файлы не тронуты");
        return found;
    }
    bool writerKnown = false;
    std::optional<Manifest> m = ParseManifest(dir, text, writerKnown);
    if (!m) {
        // Cut short while it was written: no rename had started. Unless its writer still writes it.
        if (writerKnown && CutShortWriterRuns(text)) {
            found.outcome = InterruptedSet::Outcome::Running;
            return found;
        }
        ::unlink(path.c_str());
        SyncDirectory(dir);
        found.outcome = InterruptedSet::Outcome::Damaged;
        found.result.Fail({}, "Прерванная запись карт в " + where +
                                  ": список набора повреждён и удалён, файлы остались прежними");
        return found;
    }
    if (WriterRuns(*m)) {
        found.outcome = InterruptedSet::Outcome::Running;
        found.writer = {m->pid, m->start};
        return found;
    }
    std::vector<Member> members;
    if (const OpResult refused = CheckMembers(dir, names, *m, members); !refused.ok())
        return foreign(refused.line());
    found.writer = {m->pid, m->start};

    bool whole = true;
    const std::vector<const Member *> remaining = Remaining(members, whole);
    const std::vector<std::string> failed = whole ? RenameRemaining(remaining) : std::vector<std::string>();
    if (!failed.empty()) {
        // The manifest stays, so that the next writer tries again.
        found.outcome = InterruptedSet::Outcome::Mixed;
        std::string list;
        for (const std::string &f : failed)
            list += (list.empty() ? "" : "; ") + f;
        found.result.Fail({}, "Прерванную запись карт в " + where + " не удалось завершить: " + list);
        return found;
    }
    // What is left of the set is of no use once its manifest goes: the
    // temporaries of files already done, or of a set that cannot be finished.
    for (const Member &f : members)
        if (PlainFile(f.temp))
            ::unlink(f.temp.c_str());
    ::unlink(path.c_str());
    SyncDirectory(dir);
    TellEnded(found, where, whole, members.size(), remaining);
    return found;
}

std::vector<std::filesystem::path> SetFilesToRead(const std::filesystem::path &dir,
                                                  const std::vector<std::string> &names,
                                                  std::string_view manifest, std::string &note)
{
    note.clear();
    std::vector<fs::path> paths;
    for (const std::string &name : names)
        paths.push_back(dir / name);
    const std::string damaged =
        "В папке «" + dir.string() + "» список набора «" + std::string(manifest) + "» прерванной записи ";
    std::string text;
    int error = 0;
    if (!ReadSmallFile(dir / fs::path(manifest), text, error)) {
        if (const std::string why = NotAManifest(error); !why.empty())
            note = damaged + "повреждён (" + why + "): прочитаны файлы как есть";
        return paths;
    }
    bool writerKnown = false;
    const std::optional<Manifest> m = ParseManifest(dir, text, writerKnown);
    if (!m) {
        note = "В папке «" + dir.string() + "» неполный список набора «" + std::string(manifest) +
               "» прерванной записи: прочитаны файлы как есть";
        return paths;
    }
    std::vector<Member> members;
    if (const OpResult refused = CheckMembers(dir, names, *m, members); !refused.ok()) {
        note = damaged + "повреждён (" + refused.line() + "): прочитаны файлы как есть";
        return paths;
    }
    std::size_t fromTemporaries = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (const Member &f : members) {
            if (f.entry->name != names[i] || Holds(f.target, *f.entry) || !PlainFile(f.temp) ||
                !Holds(f.temp, *f.entry))
                continue;
            paths[i] = f.temp;
            ++fromTemporaries;
        }
    }
    note = "В папке «" + dir.string() +
           "» запись карт была прервана: прочитан новый набор (из временных файлов: " +
           std::to_string(fromTemporaries) + "), в папке ничего не изменено";
    return paths;
}
