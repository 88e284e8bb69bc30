#pragma once
// "window.ini" in the data folder: where the window stood and how its regions
// were sized, and options that have no place in "user.dat". One `key=value`
// line per entry, written at every attempt to close and on a stop signal.
// The layout keys are decimal integers (a 0/1 key is an on/off switch); the
// party keys are UTF-8 text to the line end.
//
//   x=40            the restored window's place and size, in pixels
//   maximized=1     1 when the window was maximized
//   map_width=242   a region's size while shown; for a collapsed region the
//   map_collapsed=0 size a click on its splitter brings back
//   show_frontier=1 options of the window's own controls
//   party_folder=/home/me/Sync/party   the shared party folder ("" none)
//   party_name=Вася                    the name the teammates see
//   party_id=0a1b2c3d                  our subfolder there, made once
//   party_ignored=1234abcd 99ffee00    teammates left out of the map

#include "model/opresult.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *WindowStateFileName = "window.ini";

// The defaults are the start layout of a first start.
struct WindowState {
    int X = 0;
    int Y = 0;
    int Width = 868;
    int Height = 766;
    int Maximized = 1;
    int MapWidth = 242;
    int MapCollapsed = 0;
    int SettingsWidth = 185;
    int SettingsCollapsed = 0;
    int StatusHeight = 59;
    int StatusCollapsed = 0;
    int ShowFrontier = 0; // "Показывать неисследованные проходы"
    // The party folder's keys: each is read on its own, so one that cannot
    // be read is left empty and neither the others nor the layout are lost.
    std::string PartyFolder;
    std::string PartyName;
    std::string PartyId; // 8 lower-case hex digits, or "" before it is made
    std::vector<std::string> PartyIgnored;
    // True when the values came from a whole file; false for the start layout.
    bool fromFile = false;

    bool operator==(const WindowState &) const = default;
};

// One key of the file. A new option is one more field above and one more row
// of WindowStateKeys; `required` keys make a file without them damaged, the
// others keep their default when missing (files written before they existed).
struct WindowStateKey {
    const char *name;
    int WindowState::*field;
    int min;
    int max;
    bool required;
};

inline constexpr WindowStateKey WindowStateKeys[] = {
    {"x", &WindowState::X, -100000, 100000, true},
    {"y", &WindowState::Y, -100000, 100000, true},
    {"width", &WindowState::Width, 1, 100000, true},
    {"height", &WindowState::Height, 1, 100000, true},
    {"maximized", &WindowState::Maximized, 0, 1, true},
    {"map_width", &WindowState::MapWidth, 0, 100000, true},
    {"map_collapsed", &WindowState::MapCollapsed, 0, 1, true},
    {"settings_width", &WindowState::SettingsWidth, 0, 100000, true},
    {"settings_collapsed", &WindowState::SettingsCollapsed, 0, 1, true},
    {"status_height", &WindowState::StatusHeight, 0, 100000, true},
    {"status_collapsed", &WindowState::StatusCollapsed, 0, 1, true},
    {"show_frontier", &WindowState::ShowFrontier, 0, 1, false},
};

// The file's text as a state. A line that is not `key=value` with a known key
// and an integer in its range, a key given twice, or a required key missing
// makes the file damaged: the start layout is returned (fromFile false).
// Unknown keys (a later version's) are skipped; blanks around keys and values
// and CR line ends are allowed; empty lines and lines starting with '#' are
// skipped.
// The party keys stand apart: their value is the rest of the line after the
// blanks that follow '=' (a final CR left out). A party key given twice, not
// valid UTF-8, holding a control character, or (party_id, party_ignored) not
// made of ids is dropped alone; the party keys are read even from a file whose
// layout is damaged.
WindowState ParseWindowState(std::string_view text);

// True when a party key's value can be written and read back as it is.
bool PartyValueReadable(std::string_view key, std::string_view value);

// Every key in the order of WindowStateKeys, each line ended by LF, then the
// party keys that are set and readable (one that is not is left out).
std::string FormatWindowState(const WindowState &state);

// Reads `file`; missing, unreadable, too large or damaged gives the start layout.
WindowState LoadWindowState(const std::filesystem::path &file);

// Writes `file` through WriteFile; SettingsWriteMessage words a failure.
OpResult SaveWindowState(const std::filesystem::path &file, const WindowState &state);
