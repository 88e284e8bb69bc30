// The replay tool's JSON output: string escaping and object layout.

#include "scan/replay/json.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Valid UTF-8 passes through unescaped. In bad input each byte is replaced on its own, not the
// sequence as a whole: the three bytes of a surrogate give three replacement characters.
TEST(JsonString, EscapesAndKeepsOutputValidUtf8)
{
    // The UTF-8 bytes of U+FFFD.
    const std::string replacement = "\xEF\xBF\xBD";
    // "\xD0" and "a" are separate literals because a hex escape takes in every hex digit that
    // follows it.
    const struct {
        std::string text, json;
    } cases[] = {
        {"", "\"\""},
        {"map.html", "\"map.html\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"Процент открытия уровня: 5%", "\"Процент открытия уровня: 5%\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},                            // four-byte sequence kept
        {"\xCF\xF0\xEE", "\"" + replacement + replacement + replacement + "\""}, // Windows-1251 bytes
        {"a\xD0", "\"a" + replacement + "\""},                                   // cut sequence at the end
        {"\xD0"
         "a",
         "\"" + replacement + "a\""},
        {"\xC0\x80", "\"" + replacement + replacement + "\""}, // overlong form
        {"\xE0\x80\xAF", "\"" + replacement + replacement + replacement + "\""},
        {"\xED\xA0\x80", "\"" + replacement + replacement + replacement + "\""}, // surrogate
        {"\xF4\x90\x80\x80", "\"" + replacement + replacement + replacement + replacement + "\""},
        {"\xF5\x80", "\"" + replacement + replacement + "\""},
    };
    // PrintToString escapes control bytes, which keeps a failure message readable.
    for (const auto &c : cases)
        EXPECT_EQ(JsonString(c.text), c.json) << testing::PrintToString(c.text);
}

TEST(JsonObject, KeysInTheOrderAdded)
{
    EXPECT_EQ(JsonObject().Text(), "{}");
    JsonObject object;
    // The product is 8589934588, too large for 32 bits, so it shows that wide numbers are kept
    // whole. AddNull writes null, unlike the empty string, which stays "".
    object.Add("page", "a.html").Add("x", -3).Add("big", 2147483647LL * 4).AddNull("sound").Add("s", "");
    EXPECT_EQ(object.Text(), "{\"page\":\"a.html\",\"x\":-3,\"big\":8589934588,\"sound\":null,\"s\":\"\"}");
}

} // namespace
