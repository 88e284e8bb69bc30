#include "account/windowstate.h"

#include "account/usersettings.h"
#include "model/errortext.h"
#include "model/filewriter.h"

#include <charconv>
#include <set>

namespace
{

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

} // namespace

WindowState ParseWindowState(std::string_view text)
{
    WindowState state;
    std::set<std::string_view> seen;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return {};
        const std::string_view name = Trimmed(line.substr(0, eq));
        const std::string_view value = Trimmed(line.substr(eq + 1));
        const WindowStateKey *key = KeyNamed(name);
        if (!key)
            continue;
        int number = 0;
        const auto [rest, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (ec != std::errc() || rest != value.data() + value.size() || number < key->min ||
            number > key->max || !seen.insert(key->name).second)
            return {};
        state.*(key->field) = number;
    }
    for (const WindowStateKey &key : WindowStateKeys)
        if (key.required && !seen.count(key.name))
            return {};
    state.fromFile = true;
    return state;
}

std::string FormatWindowState(const WindowState &state)
{
    std::string text;
    for (const WindowStateKey &key : WindowStateKeys)
        text.append(key.name).append("=").append(std::to_string(state.*(key.field))).append("\n");
    return text;
}

WindowState LoadWindowState(const std::filesystem::path &file)
{
    const SmallFile read = ReadSmallFile(file);
    return read.bytes ? ParseWindowState(*read.bytes) : WindowState{};
}

std::string SaveWindowState(const std::filesystem::path &file, const WindowState &state)
{
    const WriteResult written = WriteFile(file, FormatWindowState(state));
    if (written.ok())
        return {};
    const WriteFailure &failure = written.failures.front();
    return "Не удалось записать файл «" + file.filename().string() +
           "»: " + (failure.error != 0 ? ErrorText(failure.error) : failure.doing);
}
