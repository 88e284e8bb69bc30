#pragma once
// The user's settings file "user.dat" and the password entry beside it.
//
// The file is eight lines of Windows-1251 text, each ended by CR LF: login,
// an always empty password line, labyrinth, cell size and four 0/1 options.
// The password itself lives in the secret store.

#include "model/mapmodel.h"
#include "model/opresult.h"
#include "platform/secretstore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char *UserSettingsFileName = "user.dat";
inline constexpr int MinCellSize = 10;
inline constexpr int MaxCellSize = 25;
inline constexpr int DefaultCellSize = 15;

struct UserSettings {
    std::string Login;              // UTF-8
    std::string Password;           // UTF-8; never written into the file
    int Labyrinth = 1;              // 1..20, the item of ComboBox1 plus one
    int CellSize = DefaultCellSize; // pixels, MinCellSize..MaxCellSize
    bool AutoLoginOn = false;
    bool Doors = false;      // cb4 "Проходить через двери"
    bool Sounds = false;     // CheckBox8 "Проигрывать звуки"
    bool HidePanels = false; // CheckBox7, hide the side panels in a fight

    bool operator==(const UserSettings &) const = default;
};

// What this run knows about the file and the password entry, kept by the
// window from loading to saving.
struct PasswordState {
    // The file exists but could not be read (no access, a folder, too large):
    // the save then writes neither the file nor the password entry, so that
    // settings this run never saw are not replaced by defaults.
    bool keepFile = false;
    // The user has been told that the password could not be kept in the
    // secret store; they are told once a run.
    bool noticeShown = false;
    // What the store holds as far as this run knows: the entry the read
    // returned or the last save wrote, "" for no entry. Unknown (nullopt)
    // while the read has not answered, when it failed, or when it was never
    // asked (a missing or damaged "user.dat"). The save writes the store only
    // when the password differs from what it holds; with nothing known only a
    // password that is not empty is written, so that a failed read never
    // removes the entry.
    std::optional<std::string> stored;
};

// What the file's bytes give, before the secret store is asked. On a broken
// line 3..8 `ok` is false, the values before it are kept and Password is empty.
// A number missing at the end of the file reads as 0 (off); a missing cell
// size keeps the default, a labyrinth outside 1..20 gives the first one.
struct ParsedUserSettings {
    UserSettings settings;
    bool ok = true;
};
ParsedUserSettings ParseUserSettings(std::string_view bytes);

struct LoadedUserSettings {
    UserSettings settings;
    bool readError = false; // the file was missing, unreadable or broken
    // The file is there but could not be read: its path and why (words for
    // the user: SettingsReadMessage). ok() otherwise, a missing file included.
    OpResult read;
    // The user is to be told PasswordNotStoredMessage (once a run).
    bool passwordNotStored = false;
};

// Reads `file` without asking the store: Password is line 2. A missing file
// is created empty; a broken one is left as it is; one that cannot be read is
// reported and kept (state.keepFile). Never throws for a bad or missing file.
// The store is to be asked only when `askStore` is true in the result.
struct LoadedUserSettingsFile : LoadedUserSettings {
    bool askStore = false; // the file was read whole: its password may be in the store
};
LoadedUserSettingsFile LoadUserSettingsFile(const std::filesystem::path &file, PasswordState &state);

// Takes the store's answer to the read: an entry replaces `settings.Password`;
// without one line 2's password stands (moved into the store at the next
// save). True when the user is to be told PasswordNotStoredMessage (once a run).
bool TakeStoredPassword(UserSettings &settings, SecretStatus status, const std::string &secret,
                        PasswordState &state);

// Both of the above in one go, with the store's readPassword (tools and tests).
LoadedUserSettings LoadUserSettings(const std::filesystem::path &file, SecretStore &store,
                                    PasswordState &state);

// Far beyond any settings file; a larger one is not read.
inline constexpr std::size_t MaxSmallFileBytes = 1 << 20;

// A settings file as read: its bytes, or why there are none.
struct SmallFile {
    std::optional<std::string> bytes; // the whole file when it could be read
    bool missing = false;             // there is no such file
    // Else the failure: the file, and why it could not be read as `doing`
    // (Russian, no file name), which reason() gives.
    OpResult result;
};

// Reads a whole settings file. A folder, anything but a regular file and a file
// over MaxSmallFileBytes are not read. Never throws.
SmallFile ReadSmallFile(const std::filesystem::path &file);

// The file's eight lines for `settings`; line 2 is empty.
std::string FormatUserSettings(const UserSettings &settings);

// Whether a save would write the password into the store (or remove it):
// it differs from what the store holds as far as `state` knows.
bool PasswordChanged(const UserSettings &settings, const PasswordState &state);

// Puts the password into `store` when it changed (an empty one removes the
// entry; see PasswordState::stored) and writes the file with WriteFile (a
// link to it stays a link); does neither when state.keepFile is set. With
// `useStore` false the store is left alone (a stop signal, which must not
// wait for it). The result holds the file's failed write (the old file is
// kept; SettingsWriteMessage words it) and whether the user is to be told
// PasswordNotStoredMessage, which they are once a run.
struct SavedUserSettings {
    OpResult written;
    bool passwordNotStored = false;
};
SavedUserSettings SaveUserSettings(const std::filesystem::path &file, const UserSettings &settings,
                                   SecretStore &store, PasswordState &state, bool useStore = true);

// "Не удалось записать файл «NAME»: REASON" for the first failure of a
// settings file's write; "" when it was written.
std::string SettingsWriteMessage(const OpResult &written);
// What the user reads at start when user.dat is there but could not be read
// (UTF-8): the file, the reason and what follows; "" when it was read.
std::string SettingsReadMessage(const OpResult &read);

// The one message about a password that the store could not take.
extern const char *const PasswordNotStoredMessage;
