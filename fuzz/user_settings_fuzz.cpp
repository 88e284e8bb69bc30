// Arbitrary bytes as "user.dat", "window.ini" and "server.ini": never a
// crash, the result always within the allowed ranges, and what was read,
// written back and read again, is what was read.
#include "account/serverconfig.h"
#include "account/usersettings.h"
#include "account/windowstate.h"
#include "model/cp1251.h"
#include "storage/partyformat.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char *>(data), size);

    ParsedUserSettings parsed = ParseUserSettings(bytes);
    const UserSettings &s = parsed.settings;
    if (s.Labyrinth < 1 || s.Labyrinth > LabyrinthCount || s.CellSize < MinCellSize ||
        s.CellSize > MaxCellSize)
        std::abort();
    if (!parsed.ok && !s.Password.empty())
        std::abort();
    if (s.Login.find_first_of("\r\n") != std::string::npos)
        std::abort();
    // What is written reads back the same, apart from the password and the
    // one byte Windows-1251 leaves undefined (read as U+FFFD, written as '?').
    ParsedUserSettings again = ParseUserSettings(FormatUserSettings(s));
    UserSettings expected = s;
    expected.Password.clear();
    expected.Login = Cp1251ToUtf8(Utf8ToCp1251(s.Login));
    if (!again.ok || !(again.settings == expected))
        std::abort();

    // window.ini: the layout within its ranges, the party keys readable, and
    // the file written for it reads back the same (as a whole file).
    const WindowState window = ParseWindowState(bytes);
    for (const WindowStateKey &key : WindowStateKeys)
        if (window.*(key.field) < key.min || window.*(key.field) > key.max)
            std::abort();
    if (!window.PartyId.empty() && !IsPartyId(window.PartyId))
        std::abort();
    for (const std::string &id : window.PartyIgnored)
        if (!IsPartyId(id))
            std::abort();
    WindowState expectedWindow = window;
    expectedWindow.fromFile = true;
    if (!(ParseWindowState(FormatWindowState(window)) == expectedWindow))
        std::abort();

    // server.ini: usable addresses, and a file naming them (UTF-8 with its
    // byte order mark) reads back the same.
    ServerConfig config = ParseServerConfig(bytes);
    if (!IsServerAddress(config.ServerAddress) || config.ServerAddress.back() == '/')
        std::abort();
    std::string origins;
    for (const std::string &origin : config.GameOrigins) {
        if (OriginOf(origin) != origin)
            std::abort();
        origins += origin + " ";
    }
    if (config.ContactAddress.find('\n') != std::string::npos)
        std::abort();
    const ServerConfig reread =
        ParseServerConfig("\xEF\xBB\xBFServerAddress=" + config.ServerAddress +
                          "\nContactAddress=" + config.ContactAddress + "\nGameOrigins=" + origins + "\n");
    if (reread.ServerAddress != config.ServerAddress || reread.GameOrigins != config.GameOrigins ||
        reread.ContactAddress != Cp1251ToUtf8(Utf8ToCp1251(config.ContactAddress)) ||
        !reread.messages.empty())
        std::abort();
    return 0;
}
