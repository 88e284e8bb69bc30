#include "account/serverconfig.h"

#include "account/usersettings.h"
#include "model/cp1251.h"

#include <algorithm>
#include <cctype>

namespace
{

// Returns a view into the same bytes, so the text behind `s` must outlive the result. '\r' is cut
// only at the end, where splitting at '\n' leaves it on CR LF lines.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// `prefix` must be in lower case, as only the characters of `s` are lowered. The size check comes
// first because std::equal reads prefix.size() characters from `s`.
bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(),
                      [](char p, char c) { return std::tolower(static_cast<unsigned char>(c)) == p; });
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string OriginOf(std::string_view address)
{
    const std::size_t colon = address.find("://");
    if (colon == std::string_view::npos)
        return {};
    const std::string scheme = Lower(address.substr(0, colon));
    const char *defaultPort = scheme == "http" ? "80" : scheme == "https" ? "443" : nullptr;
    if (!defaultPort)
        return {};
    std::string_view authority = address.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // The last '@' counts: "u@x@h" leaves "h".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host contains colons itself, so the port is looked for only after the bracket:
    // "[::1]:8080" splits into "[::1]" and "8080". A search for the last colon would break "[::1]"
    // apart.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return {};
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return {};
        port = rest.empty() ? rest : rest.substr(1);
    } else if (const std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        port = authority.substr(c + 1);
    }
    // An unbracketed host that still has a colon, as in "a:b:80", is refused.
    if (host.empty() || (host.front() != '[' && host.find_first_of(" \t:@") != std::string_view::npos))
        return {};
    // Leading zeros name the same port; more than five digits are no port.
    while (port.size() > 1 && port.front() == '0')
        port.remove_prefix(1);
    // The length and digit checks keep stol below from throwing; it sees at most 99999.
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    // An empty port, with or without the colon, takes the scheme's default. "000" has been cut to
    // "0" and is refused here.
    if (!port.empty()) {
        const long n = std::stol(std::string(port));
        if (n < 1 || n > 65535)
            return {};
    }
    return scheme + "://" + Lower(host) + ":" + (port.empty() ? std::string(defaultPort) : std::string(port));
}

std::vector<std::string> GameFrameOrigins(const ServerConfig &config)
{
    std::vector<std::string> origins;
    if (std::string own = OriginOf(config.ServerAddress); !own.empty())
        origins.push_back(std::move(own));
    // Plain string comparison finds duplicates because both sides come in OriginOf's form.
    for (const std::string &o : config.GameOrigins)
        if (std::find(origins.begin(), origins.end(), o) == origins.end())
            origins.push_back(o);
    return origins;
}

bool IsServerAddress(std::string_view address)
{
    std::string_view rest;
    if (StartsWithNoCase(address, "http://"))
        rest = address.substr(7);
    else if (StartsWithNoCase(address, "https://"))
        rest = address.substr(8);
    else
        return false;
    if (rest.empty() || rest.front() == '/' || rest.front() == ':')
        return false;
    // Covers the whole address, path included. The unsigned byte makes every non-ASCII character
    // fail the 0x7f limit.
    return std::all_of(address.begin(), address.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b > ' ' && b < 0x7f && c != '"' && c != '\'' && c != '<' && c != '>' && c != '\\' && c != '`';
    });
}

#ifndef TROP_CONTACT_ADDRESS
#define TROP_CONTACT_ADDRESS ""
#endif
// The header's extern declaration gives this const pointer external linkage; without it the name
// would be local to this file.
const char *const DefaultContactAddress = TROP_CONTACT_ADDRESS;

bool IsDemoGameAddress(std::string_view address)
{
    // An exact comparison: another case or a trailing slash does not match. ParseServerConfig has
    // already cut the slashes.
    return address == "http://127.0.0.1:8790" || address == "http://localhost:8790";
}

ServerConfig ParseServerConfig(std::string_view bytes)
{
    ServerConfig config;
    // Editors that write a byte order mark write UTF-8; without one the text
    // is Windows-1251 (plain ASCII being both).
    std::string text;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        text = Cp1251ToUtf8(Utf8ToCp1251(bytes.substr(3)));
    else
        text = Cp1251ToUtf8(bytes);
    std::string_view all(text);
    std::string refused; // the last ServerAddress, when it was refused
    while (!all.empty()) {
        std::size_t end = all.find('\n');
        std::string_view line = Trim(all.substr(0, end));
        all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[')
            continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value = Trim(line.substr(eq + 1));
        if (key == "ServerAddress") {
            while (!value.empty() && value.back() == '/')
                value.remove_suffix(1);
            // The last line decides, as for every key.
            config.ServerAddress = IsServerAddress(value) ? std::string(value) : DefaultServerAddress;
            config.loginBlocked = !IsServerAddress(value);
            if (config.loginBlocked)
                refused = std::string(value);
        } else if (key == "GameOrigins") {
            config.GameOrigins.clear();
            while (!value.empty()) {
                const std::size_t blank = value.find_first_of(" \t");
                const std::string_view item = value.substr(0, blank);
                value = blank == std::string_view::npos ? std::string_view() : Trim(value.substr(blank));
                const std::string origin = IsServerAddress(item) ? OriginOf(item) : std::string();
                if (origin.empty())
                    config.messages.push_back("В файле «server.ini» в GameOrigins «" + std::string(item) +
                                              "» не является адресом http или https; он пропущен.");
                else if (std::find(config.GameOrigins.begin(), config.GameOrigins.end(), origin) ==
                         config.GameOrigins.end())
                    config.GameOrigins.push_back(origin);
            }
        } else if (key == "ContactAddress") {
            config.ContactAddress = value.empty() ? DefaultContactAddress : std::string(value);
        }
    }
    // A refused address is no reason to send the password elsewhere, to the
    // demo game least of all: the user meant a server of their own.
    if (config.loginBlocked)
        config.messages.insert(config.messages.begin(),
                               "В файле «server.ini» адрес сервера «" + refused +
                                   "» не является адресом http или https. Адрес игрового сервера "
                                   "неизвестен, поэтому вход в игру отключён и демонстрационная игра не "
                                   "запускается; исправьте файл и перезапустите программу.");
    return config;
}

std::string DemoGameAddress(int port)
{
    return "http://127.0.0.1:" + std::to_string(port);
}

void UseDemoGame(ServerConfig &config, int port)
{
    config.ServerAddress = DemoGameAddress(port);
    config.GameOrigins.clear();
    config.loginBlocked = false;
    config.messages.clear();
    config.read = {};
    config.demoPort = port;
}

int DemoGamePortOf(const ServerConfig &config)
{
    if (config.loginBlocked)
        return 0;
    if (config.demoPort != 0)
        return config.demoPort;
    return IsDemoGameAddress(config.ServerAddress) ? DemoGamePort : 0;
}

ServerConfig LoadServerConfig(const std::filesystem::path &file)
{
    const SmallFile read = ReadSmallFile(file);
    if (read.missing)
        return {};
    if (!read.bytes) {
        ServerConfig config;
        config.loginBlocked = true;
        config.read = read.result;
        return config;
    }
    return ParseServerConfig(*read.bytes);
}

std::string ServerConfigReadMessage(const OpResult &read)
{
    if (read.ok())
        return {};
    const OpResult::Failure &failure = read.failures.front();
    return "Не удалось прочитать файл «" + failure.path.string() + "»: " + failure.reason() +
           ". Адрес игрового сервера неизвестен, поэтому вход в игру отключён; "
           "исправьте файл и перезапустите программу.";
}
