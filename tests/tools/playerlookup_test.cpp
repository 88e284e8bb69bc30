// The player page's address: the nick percent-encoded from Windows-1251.
#include "tools/playerlookup.h"

#include <gtest/gtest.h>

namespace
{

// One nick as UTF-8 text and the exact escaped text expected for it.
struct EncodeCase {
    const char *nick;
    const char *encoded;
};

// Cases print as their nicks.
void PrintTo(const EncodeCase &c, std::ostream *os)
{
    *os << c.nick;
}

class PercentEncodeTest : public testing::TestWithParam<EncodeCase>
{
};

TEST_P(PercentEncodeTest, EncodesTheWindows1251Bytes)
{
    EXPECT_EQ(PercentEncode1251(GetParam().nick), GetParam().encoded);
}

// ASCII letters, digits and - . _ ~ pass unchanged; other bytes become % and two uppercase hex
// digits, so a space is %20, not +. The euro sign has a Windows-1251 byte, 0x88, while the snowman
// has none and turns into '?', itself escaped as %3F. A lone 0xFF is not valid UTF-8 and ends the
// same way.
INSTANTIATE_TEST_SUITE_P(Cases, PercentEncodeTest,
                         testing::Values(EncodeCase{"", ""}, EncodeCase{"Hero-1.a_b~Z", "Hero-1.a_b~Z"},
                                         EncodeCase{"a b", "a%20b"}, EncodeCase{"a&b=c", "a%26b%3Dc"},
                                         EncodeCase{"Вася", "%C2%E0%F1%FF"}, EncodeCase{"ёЁ", "%B8%A8"},
                                         EncodeCase{"+%#?/", "%2B%25%23%3F%2F"},
                                         // Outside Windows-1251: becomes '?'.
                                         EncodeCase{"a€b", "a%88b"}, EncodeCase{"x☃y", "x%3Fy"},
                                         EncodeCase{"\xff", "%3F"}));

TEST(PlayerPageAddress, IsOneQueryValue)
{
    // The & inside the nick must come out as %26: left bare, it would end the login value and
    // start another parameter.
    EXPECT_EQ(
        PlayerPageAddress("http://127.0.0.1:8790", "Тёмный рыцарь & Co"),
        "http://127.0.0.1:8790/cgi/pl_info.php?login=%D2%B8%EC%ED%FB%E9%20%F0%FB%F6%E0%F0%FC%20%26%20Co");
}

TEST(AboutText, NamesVersionFolderAndTheAddressWhenThereIsOne)
{
    EXPECT_EQ(AboutText("1.2.3", "/home/u/.local/share/tropinets", "a@b.c"),
              "Тропинец 1.2.3\nДанные: /home/u/.local/share/tropinets\n"
              "Все пожелания и предложения отправляйте на E-mail: a@b.c");
    // With an empty address the third line goes together with the newline before it.
    EXPECT_EQ(AboutText("1.2.3", "/d", ""), "Тропинец 1.2.3\nДанные: /d");
}

} // namespace
