#pragma once
// Text helpers of the demo game. Pages are written in UTF-8 and sent in
// Windows-1251, the code page of the game's pages and forms.

#include <string>
#include <string_view>

namespace demo
{

// The program's own conversion (model/cp1251.h): characters that
// Windows-1251 lacks, invalid UTF-8 and the unassigned byte 0x98 become "?".
std::string ToCp1251(std::string_view utf8);
std::string FromCp1251(std::string_view cp1251);

// Escapes & < > " ' for text and quoted attribute values; drops control characters.
std::string HtmlEscape(std::string_view text);

// Percent-encodes bytes for a query value: all but A-Z a-z 0-9 - . _ ~.
std::string UrlEncode(std::string_view bytes);

} // namespace demo
