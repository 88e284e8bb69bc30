/*
 * Runs both directions of conversion through one iconv loop, with the wrappers choosing the
 * character sets, the replacement and how far to skip after bad input. Bad text never stops a
 * conversion; an exception is thrown when iconv cannot be opened for the pair. The search for
 * missing characters converts them one at a time with the same code, so it agrees with what a real
 * conversion would replace.
 */
#include "model/cp1251.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace
{

// Converts with iconv, putting `replacement` for every input sequence that
// cannot be converted and going on after it.
std::string Convert(const char *to, const char *from, std::string_view in, std::string_view replacement,
                    std::size_t badInputStep)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    std::string out;
    out.reserve(in.size() * 2 + 4);
    char *src = const_cast<char *>(in.data());
    std::size_t srcLeft = in.size();
    char buffer[4096];
    while (srcLeft > 0) {
        char *dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        if (r != std::size_t(-1))
            continue;
        // The buffer filled up. Its contents are already appended and src has moved on, so the
        // next pass continues with an empty buffer.
        if (errno == E2BIG)
            continue;
        // EILSEQ: not representable or invalid; EINVAL: truncated at the end.
        out += replacement;
        std::size_t step = badInputStep;
        if (badInputStep == 0) {
            // Skip one whole UTF-8 sequence (or one stray byte).
            const auto lead = static_cast<unsigned char>(*src);
            step = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (step > 1) {
                std::size_t i = 1;
                // Only real continuation bytes are skipped: 0xE2 announces three bytes, but when a
                // plain letter follows it the step is 1 and the letter survives.
                while (i < step && i < srcLeft && (static_cast<unsigned char>(src[i]) & 0xC0) == 0x80)
                    ++i;
                step = i;
            }
        }
        if (step > srcLeft)
            step = srcLeft;
        src += step;
        srcLeft -= step;
        // Puts the converter back in its initial state before it goes on after the skipped bytes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

} // namespace

std::string Utf8ToCp1251(std::string_view utf8)
{
    return Convert("CP1251", "UTF-8", utf8, "?", 0);
}

std::string Cp1251ToUtf8(std::string_view cp1251)
{
    return Convert("UTF-8", "CP1251", cp1251, "\xEF\xBF\xBD", 1);
}

std::string Cp1251Missing(std::string_view utf8)
{
    std::string missing;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        std::size_t i = 1;
        while (i < n && at + i < utf8.size() && (static_cast<unsigned char>(utf8[at + i]) & 0xC0) == 0x80)
            ++i;
        const std::string_view character = utf8.substr(at, i);
        // Moving on before the test is fine because `character` already views its own bytes.
        at += i;
        // Only '?' itself may come out as '?'.
        if (character != "?" && Utf8ToCp1251(character) == "?" &&
            missing.find(character) == std::string::npos)
            missing += character;
    }
    return missing;
}
