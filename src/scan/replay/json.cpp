/*
 * Turns text and numbers into the members of a flat JSON object. JsonString copies its input one
 * UTF-8 sequence at a time, using Utf8SequenceLength to tell whole sequences from stray bytes.
 * Both Add methods and AddNull write the name through Key, append the value and return the object
 * for chaining. The text stays open, since the closing brace is added only to the copy that Text
 * returns.
 */
#include "scan/replay/json.h"

#include <cstdio>

namespace
{

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the bytes
// there do not form one (overlong forms and surrogates included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
{
    // Plain char may be signed, and 0xD0 would then compare as a negative number.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms of ASCII, so the range starts at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Below E0 A0 the value would fit in two bytes; from ED A0 on it would be a surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Below F0 90 the value would fit in three bytes; above F4 8F it would pass U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below; a sequence cut off by the end of the text counts as invalid.
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else if (const std::size_t n = Utf8SequenceLength(text, i); n == 0) {
                // Only one byte is consumed, so E2 82 41 gives two U+FFFD and then "A".
                out += "\xEF\xBF\xBD"; // U+FFFD for a stray byte
            } else {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        }
        ++i;
    }
    out += '"';
    return out;
}

void JsonObject::Key(std::string_view key)
{
    // m_text starts as "{", so anything longer already holds a member and needs a comma.
    if (m_text.size() > 1)
        m_text += ',';
    m_text += JsonString(key);
    m_text += ':';
}

JsonObject &JsonObject::Add(std::string_view key, std::string_view value)
{
    Key(key);
    m_text += JsonString(value);
    return *this;
}

JsonObject &JsonObject::Add(std::string_view key, long long value)
{
    Key(key);
    m_text += std::to_string(value);
    return *this;
}

JsonObject &JsonObject::AddNull(std::string_view key)
{
    Key(key);
    m_text += "null";
    return *this;
}
