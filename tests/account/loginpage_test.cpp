// The login page: its eight lines byte for byte and the quoting of values.
#include "account/loginpage.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

TEST(LoginPage, MatchesTheGoldenPage)
{
    std::string golden = ReadBytes(std::filesystem::path(TROP_ACCOUNT_DATA) / "loginpage.html");
    // An empty golden file would make the comparison below meaningless, so the test stops here.
    ASSERT_FALSE(golden.empty());
    std::string page = BuildLoginPage("http://127.0.0.1:8790", "Вася \"Пупкин\" <b> & Co", "п ар\"о<ль&>");
    // The page holds the password: report only where it differs.
    auto diff = std::mismatch(page.begin(), page.end(), golden.begin(), golden.end());
    // Given both ends, mismatch stops at the shorter text's end, so pages of unequal length still
    // yield a valid position.
    EXPECT_TRUE(page == golden) << "the page differs from the golden file at byte "
                                << (diff.first - page.begin());
}

// Without a server to log in to, only the button differs: it is disabled.
TEST(LoginPage, WithoutSubmitTheButtonIsDisabled)
{
    std::string page = BuildLoginPage("http://127.0.0.1:8790", "hero", "pw");
    std::string disabled = BuildLoginPage("http://127.0.0.1:8790", "hero", "pw", false);
    const std::string button = "type=\"submit\"";
    // The expected page is made from the enabled one by adding the attribute right after the
    // button's type; everything else must be equal.
    page.insert(page.find(button) + button.size(), " disabled");
    EXPECT_TRUE(disabled == page) << "the page differs from the enabled one by more than the button";
}

TEST(LoginPage, EmptyValuesAndEightCrLfLines)
{
    std::string page = BuildLoginPage("https://example.org", "", "");
    EXPECT_NE(page.find("VALUE = \"\"></td></tr>\r\n<tr><td>"), std::string::npos);
    EXPECT_NE(page.find("action=\"https://example.org/login.php\">\r\n"), std::string::npos);
    std::size_t crlf = 0;
    // The search resumes two characters on, past the pair just counted.
    for (std::size_t at = page.find("\r\n"); at != std::string::npos; at = page.find("\r\n", at + 2))
        ++crlf;
    EXPECT_EQ(crlf, 8u);
    // The first line feed must belong to the first CR LF pair, so no bare one comes before it.
    EXPECT_EQ(page.find('\n'), page.find("\r\n") + 1);
    // Sixteen is the length of the two closing tags, seven each, plus CR LF.
    EXPECT_EQ(page.substr(page.size() - 16), "</body></html>\r\n");
}

TEST(LoginPage, ServerAddressCannotLeaveItsAttribute)
{
    std::string page = BuildLoginPage("http://a\"><script>x</script>", "", "");
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // The quote is escaped as well as the brackets; a raw one would end the attribute early.
    EXPECT_NE(page.find("http://a&quot;&gt;&lt;script&gt;"), std::string::npos);
}

TEST(HtmlEscape, ReplacesTheFourCharacters)
{
    // Input is escaped exactly once and without looking for existing entities: "&amp;" becomes
    // "&amp;amp;", while "<" gives "&lt;" and not "&amp;lt;". The apostrophe stays, so values must
    // be placed between double quotes.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a&b", "a&amp;b"},
        {"<>", "&lt;&gt;"},
        {"\"q\"", "&quot;q&quot;"},
        {"&amp;", "&amp;amp;"},
        {"'", "'"},
        {"Вася", "Вася"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HtmlEscape(c.in), c.out) << c.in;
}

} // namespace
