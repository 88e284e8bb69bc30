#pragma once
// The player lookup ("Найти игрока") and the about box ("?"): the player
// page's address and the about text.

#include <string>
#include <string_view>

// Percent-encodes the Windows-1251 bytes of a UTF-8 text: every byte other
// than A-Z, a-z, 0-9, '-', '.', '_' and '~' becomes "%XX" (upper case).
// Characters that Windows-1251 lacks are encoded as '?' (%3F).
std::string PercentEncode1251(std::string_view utf8);

// serverAddress + "/cgi/pl_info.php?login=" + the encoded nick.
std::string PlayerPageAddress(std::string_view serverAddress, std::string_view nickUtf8);

// The about box's text (UTF-8): the program and its version, the data folder
// and, unless the address is empty, the line with the contact address.
std::string AboutText(std::string_view version, std::string_view dataFolder, std::string_view contactAddress);

inline constexpr const char *FindPlayerTitle = "Введите ник игрока";
inline constexpr const char *FindPlayerPrompt = "Ник:";
