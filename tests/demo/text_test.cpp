// Text helpers of the demo game: code page conversion, HTML escapes, URL encoding.

#include "text.h"

#include <gtest/gtest.h>

using namespace demo;

TEST(DemoText, ConvertsBetweenUtf8AndCp1251)
{
    struct Case {
        std::string utf8, cp1251;
    };
    const Case cases[] = {
        {"", ""},
        {"abc 123", "abc 123"},
        {"Тест", "\xD2\xE5\xF1\xF2"},
        {"ёЁ№", "\xB8\xA8\xB9"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ToCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(FromCp1251(c.cp1251), c.utf8) << c.utf8;
    }
}

TEST(DemoText, ReplacesWhatCp1251Lacks)
{
    EXPECT_EQ(ToCp1251("a\xE2\x82\xAC"
                       "b"),
              "a\x88"
              "b"); // the euro sign exists in 1251
    EXPECT_EQ(ToCp1251("a\xE4\xB8\xAD"
                       "b"),
              "a?b"); // a CJK character does not
    EXPECT_EQ(ToCp1251("a\xF0\x9F\x98\x80"
                       "b"),
              "a?b"); // nor does an emoji
    EXPECT_EQ(ToCp1251("a\xFF"
                       "b"),
              "a?b");                   // broken UTF-8
    EXPECT_EQ(ToCp1251("a\xD0"), "a?"); // cut off at the end
    EXPECT_EQ(FromCp1251("a\x98"
                         "b"),
              "a?b"); // the one unassigned byte
}

TEST(DemoText, EscapesHtml)
{
    EXPECT_EQ(HtmlEscape("<a href=\"x\">Tom & 'Jerry'</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");
    EXPECT_EQ(HtmlEscape(std::string("a\x01\tb\x7F"
                                     "c",
                                     6)),
              "abc");
    EXPECT_EQ(HtmlEscape("Тест"), "Тест");
}

TEST(DemoText, EncodesQueryValues)
{
    EXPECT_EQ(UrlEncode("Az09-._~"), "Az09-._~");
    EXPECT_EQ(UrlEncode("a b&c=d/e"), "a%20b%26c%3Dd%2Fe");
    EXPECT_EQ(UrlEncode("\xD2\xE5"), "%D2%E5");
}
