#include "text.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace demo
{
namespace
{

// One conversion through iconv; an unconvertible or broken sequence becomes
// "?" and the walk goes on after it (one byte further for broken UTF-8).
std::string Convert(const char *to, const char *from, std::string_view in, bool fromUtf8)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert between these code pages");
    std::string out;
    out.reserve(in.size() * 2);
    char *src = const_cast<char *>(in.data());
    std::size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char *dst = buf;
        std::size_t room = sizeof buf;
        const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<std::size_t>(dst - buf));
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        out += '?';
        // Skip the whole offending UTF-8 character, or one byte if it is broken.
        std::size_t skip = 1;
        if (fromUtf8) {
            const auto lead = static_cast<unsigned char>(*src);
            std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            std::size_t ok = 1;
            while (ok < want && ok < left && (static_cast<unsigned char>(src[ok]) & 0xC0) == 0x80)
                ++ok;
            skip = errno == EILSEQ && ok == want ? want : 1;
        }
        if (skip > left)
            skip = left;
        src += skip;
        left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

} // namespace

std::string ToCp1251(std::string_view utf8)
{
    return Convert("WINDOWS-1251", "UTF-8", utf8, true);
}

std::string FromCp1251(std::string_view cp1251)
{
    return Convert("UTF-8", "WINDOWS-1251", cp1251, false);
}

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
