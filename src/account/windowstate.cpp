#include "account/windowstate.h"

#include "account/usersettings.h"
#include "storage/filewriter.h"
#include "storage/partyformat.h"

#include <charconv>
#include <map>
#include <set>

namespace
{

// A CR is taken off the back only, which is how a CR LF line loses its line end. The result is a
// view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

const WindowStateKey *KeyNamed(std::string_view name)
{
    for (const WindowStateKey &key : WindowStateKeys)
        if (name == key.name)
            return &key;
    return nullptr;
}

// A name added here also needs a branch in SetPartyKey, whose last branch takes whatever is left
// as the ignored list, and a row in FormatWindowState.
constexpr std::string_view PartyKeys[] = {"party_folder", "party_name", "party_id", "party_ignored"};

bool IsPartyKey(std::string_view name)
{
    for (std::string_view key : PartyKeys)
        if (name == key)
            return true;
    return false;
}

std::vector<std::string> BlankSeparated(std::string_view text)
{
    std::vector<std::string> words;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        // The last word has no blank after it, so find_first_of gives npos; the minimum turns that
        // into the rest of the text.
        const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
        words.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return words;
}

void SetPartyKey(WindowState &state, std::string_view key, std::string_view value)
{
    if (key == "party_folder")
        state.PartyFolder = value;
    else if (key == "party_name")
        state.PartyName = value;
    else if (key == "party_id")
        state.PartyId = value;
    else
        state.PartyIgnored = BlankSeparated(value);
}

} // namespace

bool PartyValueReadable(std::string_view key, std::string_view value)
{
    // The parser drops the blanks after '=', so a value starting with one would come back changed.
    if (!IsPlainText(value) || value.find_first_of(" \t") == 0)
        return false;
    if (key == "party_id")
        return IsPartyId(value);
    if (key == "party_ignored") {
        for (const std::string &id : BlankSeparated(value))
            if (!IsPartyId(id))
                return false;
        return true;
    }
    return IsPartyKey(key);
}

WindowState ParseWindowState(std::string_view text)
{
    WindowState state;
    bool damaged = false;
    std::set<std::string_view> seen;
    // Each party key's values, to drop one given twice.
    std::map<std::string_view, std::vector<std::string_view>> party;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view line = Trimmed(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            damaged = true;
            continue;
        }
        const std::string_view name = Trimmed(line.substr(0, eq));
        // The value is cut from the raw line, not the trimmed one, so a folder name ending in a
        // space keeps it.
        if (IsPartyKey(name)) {
            if (!raw.empty() && raw.back() == '\r')
                raw.remove_suffix(1);
            std::string_view value = raw.substr(raw.find('=') + 1);
            value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
            party[name].push_back(value);
            continue;
        }
        const std::string_view value = Trimmed(line.substr(eq + 1));
        const WindowStateKey *key = KeyNamed(name);
        // Once the layout is damaged its numbers no longer matter, but the loop goes on for the
        // party keys further down.
        if (!key || damaged)
            continue;
        int number = 0;
        const auto [rest, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        // The number must fill the whole value: "40px" stops at 'p' and damages the file, as does
        // an empty value. The insert stands last and fails when the key was already read.
        if (ec != std::errc() || rest != value.data() + value.size() || number < key->min ||
            number > key->max || !seen.insert(key->name).second)
            damaged = true;
        else
            state.*(key->field) = number;
    }
    for (const WindowStateKey &key : WindowStateKeys)
        if (key.required && !seen.count(key.name))
            damaged = true;
    // The reset replaces the whole state, so it has to come before the party values are set.
    if (damaged)
        state = WindowState{};
    else
        state.fromFile = true;
    for (const auto &[key, values] : party)
        if (values.size() == 1 && PartyValueReadable(key, values.front()))
            SetPartyKey(state, key, values.front());
    return state;
}

std::string FormatWindowState(const WindowState &state)
{
    std::string text;
    for (const WindowStateKey &key : WindowStateKeys)
        text.append(key.name).append("=").append(std::to_string(state.*(key.field))).append("\n");
    std::string ignored;
    for (const std::string &id : state.PartyIgnored)
        ignored.append(ignored.empty() ? "" : " ").append(id);
    const std::pair<std::string_view, std::string_view> party[] = {
        {"party_folder", state.PartyFolder},
        {"party_name", state.PartyName},
        {"party_id", state.PartyId},
        {"party_ignored", ignored},
    };
    for (const auto &[key, value] : party)
        if (!value.empty() && PartyValueReadable(key, value))
            text.append(key).append("=").append(value).append("\n");
    return text;
}

WindowState LoadWindowState(const std::filesystem::path &file)
{
    const SmallFile read = ReadSmallFile(file);
    // An empty file ends in the start layout too, because its required keys are missing.
    return read.bytes ? ParseWindowState(*read.bytes) : WindowState{};
}

OpResult SaveWindowState(const std::filesystem::path &file, const WindowState &state)
{
    return WriteFile(file, FormatWindowState(state));
}
