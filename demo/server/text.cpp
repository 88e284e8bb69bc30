#include "text.h"

#include "model/cp1251.h"

namespace demo
{

std::string ToCp1251(std::string_view utf8)
{
    return Utf8ToCp1251(utf8);
}

std::string FromCp1251(std::string_view cp1251)
{
    // The one unassigned byte, 0x98, comes back as U+FFFD; the game's pages
    // show a plain "?" for it.
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out = Cp1251ToUtf8(cp1251);
    for (std::size_t at = out.find(replacement); at != std::string::npos; at = out.find(replacement, at + 1))
        out.replace(at, replacement.size(), "?");
    return out;
}

// Not the login page's escape (account/loginpage.h): the demo's pages also
// escape the apostrophe and drop control characters.
std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out += c;
        }
    }
    return out;
}

std::string UrlEncode(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace demo
