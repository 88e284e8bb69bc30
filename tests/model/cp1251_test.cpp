#include "model/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(Cp1251, ConvertsBothWays)
{
    const struct {
        std::string utf8;
        std::string cp1251;
    } cases[] = {
        {"", ""},
        {"L-3(12x7); ", "L-3(12x7); "},
        {"Выход", "\xC2\xFB\xF5\xEE\xE4"},
        {"Ёё№", "\xA8\xB8\xB9"},
        {"«—»", "\xAB\x97\xBB"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(Cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
    }
}

TEST(Cp1251, UnknownCharactersAndBrokenInput)
{
    const struct {
        std::string utf8;
        std::string cp1251;
    } cases[] = {
        {"a\xE2\x98\x83z", "a?z"}, // a snowman has no Windows-1251 code
        {"\xF0\x9F\x98\x80", "?"}, // nor has an emoji
        {"x\xFFy", "x?y"},         // invalid UTF-8 byte
        {"\xD0", "?"},             // sequence cut short at the end
        {"Ж\xC3(Ж", "\xC6?(\xC6"}, // invalid continuation in the middle
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251);
    EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");
}

TEST(Cp1251, MissingCharactersAreNamedOnceInOrder)
{
    const struct {
        std::string utf8;
        std::string missing;
    } cases[] = {
        {"", ""},
        {"Пароль ё € № «» ?", ""}, // all of these have codes
        {"pässwörd😀", "äö😀"},
        {"äÄä", "äÄ"},                    // each once
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"}, // what 0x98 reads as cannot be written back
    };
    for (const auto &c : cases)
        EXPECT_EQ(Cp1251Missing(c.utf8), c.missing) << c.utf8;
}

TEST(Cp1251, EveryByteButOneRoundTrips)
{
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98)
            continue;
        const std::string one(1, char(b));
        EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(one)), one) << "byte " << b;
    }
}

} // namespace
