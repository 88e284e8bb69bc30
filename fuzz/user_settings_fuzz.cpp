// Arbitrary bytes as "user.dat" and as "server.ini": never a crash, and the
// result always within the allowed ranges.
#include "account/serverconfig.h"
#include "account/usersettings.h"
#include "model/cp1251.h"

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

    ServerConfig config = ParseServerConfig(bytes);
    if (!IsServerAddress(config.ServerAddress))
        std::abort();
    return 0;
}
