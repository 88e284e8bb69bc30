#pragma once
// The two addresses the program talks to, read from the optional "server.ini"
// in the working directory: one `Key=value` line each, Windows-1251 or ASCII
// (UTF-8 when the file starts with a byte order mark).
//
//   ServerAddress=http://127.0.0.1:8790
//   ContactAddress=someone@example.org
//   GameOrigins=https://game.example http://127.0.0.1:8791
//
// GameOrigins names, separated by blanks, further origins whose "no_combat"
// frame the game tab takes as the game's, besides ServerAddress's own.

#include "model/opresult.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *ServerConfigFileName = "server.ini";
// The bundled demo game listens here.
inline constexpr const char *DefaultServerAddress = "http://127.0.0.1:8790";
// The about box's address unless "server.ini" names one; set when building
// (-DTROP_CONTACT_ADDRESS=...), empty by default.
extern const char *const DefaultContactAddress;
// The demo game's port; the program starts the game itself for these addresses.
inline constexpr int DemoGamePort = 8790;

struct ServerConfig {
    std::string ServerAddress = DefaultServerAddress;   // scheme and host, no trailing slash
    std::string ContactAddress = DefaultContactAddress; // UTF-8
    std::vector<std::string> GameOrigins;               // further game origins, as OriginOf gives them
    std::vector<std::string> messages;                  // what was ignored and why, for the user (UTF-8)
    // The file is there but could not be read (no access, a folder, over 1 MiB):
    // its path and why (words for the user: ServerConfigReadMessage).
    OpResult read;
    // The file could not be read, or its ServerAddress was refused: the
    // address is unknown, so this run logs in nowhere and starts no demo game.
    bool loginBlocked = false;
    // The port of the bundled demo game this run plays instead of the file's
    // server (UseDemoGame); 0 when the file decides.
    int demoPort = 0;
};

// True for an http or https address that is safe to put into a page and an
// address bar: printable ASCII without blanks, quotes or angle brackets, and
// a host after the scheme.
bool IsServerAddress(std::string_view address);

// The origin of an http or https address as "scheme://host:port": scheme and
// host in lower case, the port given or the scheme's default (80, 443); the
// user name and password, path, query and fragment are dropped. "" for an
// address of another scheme, without a host or with a bad port.
std::string OriginOf(std::string_view address);

// The origins whose "no_combat" frame is the game's: ServerAddress's first,
// then GameOrigins.
std::vector<std::string> GameFrameOrigins(const ServerConfig &config);

// True for the addresses at which the program starts the bundled demo game
// when nothing answers there: http://127.0.0.1:8790 and http://localhost:8790.
bool IsDemoGameAddress(std::string_view address);

// The address of the bundled demo game on a port: "http://127.0.0.1:<port>".
std::string DemoGameAddress(int port);

// One run with the bundled demo game on `port` ("tropinets --demo-port N"),
// whatever the file says: the address is the demo game's, login is allowed,
// and what the file's address lines refused does not apply to this run. The
// file itself is never written.
void UseDemoGame(ServerConfig &config, int port);

// The port on which the program starts the bundled demo game when nothing
// listens there: UseDemoGame's, DemoGamePort for the demo game's own address,
// 0 for any other address and whenever the login is blocked.
int DemoGamePortOf(const ServerConfig &config);

// Parses the file's text. Blank lines and lines starting with ';', '#' or '['
// are skipped, unknown keys ignored; blanks around keys and values are trimmed
// and trailing slashes are cut from ServerAddress. A ServerAddress that is no
// http or https address blocks the login (loginBlocked), with a message.
ServerConfig ParseServerConfig(std::string_view bytes);

// Reads `file`; a missing file gives the defaults without a message. One that
// cannot be read gives loginBlocked and the failure in `read`.
ServerConfig LoadServerConfig(const std::filesystem::path &file);

// What the user reads at start when server.ini could not be read (UTF-8):
// the file, the reason and what follows; "" when it was read.
std::string ServerConfigReadMessage(const OpResult &read);
