#pragma once
// Conversion between UTF-8 (the program's own strings) and Windows-1251 (the
// game's pages and every text the program writes to a file).

#include <string>
#include <string_view>

// Characters that Windows-1251 lacks, and invalid UTF-8, become '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// Every byte has a meaning in Windows-1251 except 0x98, which becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view cp1251);

// The characters of `utf8` that Windows-1251 lacks, each once, in the order
// they first occur (UTF-8). Empty when the whole text can be written.
std::string Cp1251Missing(std::string_view utf8);
