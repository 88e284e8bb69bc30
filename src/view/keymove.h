#pragma once
// Keyboard movement: an arrow key becomes the game page's own move script when
// the recorded side of the player's cell lets the player through.

#include "model/mapmodel.h"
#include "model/route.h"

#include <optional>
#include <string>

// Windows virtual key codes of the arrow keys, as the key table uses them.
inline constexpr int VkLeft = 37;
inline constexpr int VkUp = 38;
inline constexpr int VkRight = 39;
inline constexpr int VkDown = 40;
// Space: the next step of the route shown.
inline constexpr int VkSpace = 32;

// The language every page script is run in.
inline constexpr const char *PageScriptLanguage = "javascript";

// Why an arrow key sends nothing, in the order the reasons are checked.
enum class KeyRefusal {
    None,       // the move is allowed
    NotAnArrow, // not a key of the key table: ignored without a word
    NoPosition, // no position read yet on a known labyrinth
    Exhausted,  // exhaustion 6 or less
    Wall,       // a wall on that side
    Door,       // a door while doors may not be passed
};

struct KeyMove {
    KeyRefusal refusal = KeyRefusal::NotAnArrow;
    std::string script; // "goTo(1)" .. "goTo(4)" when allowed
};

// The decision on an arrow key (a virtual key code) for the player's cell:
// the script ("goTo(1)" .. "goTo(4)") to run in the game frame, or why
// nothing is sent. `player` is the cell whose recorded sides are checked.
KeyMove CheckKeyMove(int virtualKey, const MapModel &model, const MapPlace &player, int exhaustion,
                     bool doorsAllowed);

// What the status line says of a refused key (UTF-8); empty when there is
// nothing to say.
std::string RefusalText(KeyRefusal refusal, int exhaustion);

// The arrow key (virtual key code) that sends goTo(n), or 0 for n outside 1..4.
int ArrowKeyOfMove(int goTo);
