// "server.ini": the two addresses, their defaults and what is refused.
#include "account/serverconfig.h"

#include "model/cp1251.h"

#include <gtest/gtest.h>

namespace
{

struct ConfigCase {
    const char *name;
    std::string bytes;
    std::string server;
    std::string contact;
    std::size_t messages;
};

// Cases print as their names only.
void PrintTo(const ConfigCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParseServerConfigTest : public testing::TestWithParam<ConfigCase>
{
};

TEST_P(ParseServerConfigTest, GivesTheAddresses)
{
    const ConfigCase &c = GetParam();
    ServerConfig config = ParseServerConfig(c.bytes);
    EXPECT_EQ(config.ServerAddress, c.server);
    EXPECT_EQ(config.ContactAddress, c.contact);
    EXPECT_EQ(config.messages.size(), c.messages);
}

const std::string Server = DefaultServerAddress;
const std::string Contact = DefaultContactAddress;

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseServerConfigTest,
    testing::Values(
        ConfigCase{"Empty", "", Server, Contact, 0},
        ConfigCase{"Both", "ServerAddress=https://game.example\r\nContactAddress=me@example.org\r\n",
                   "https://game.example", "me@example.org", 0},
        ConfigCase{"OnlyContact", "ContactAddress=a@b\n", Server, "a@b", 0},
        ConfigCase{"TrailingSlashesCut", "ServerAddress=http://10.0.0.1:81//\n", "http://10.0.0.1:81",
                   Contact, 0},
        ConfigCase{"BlanksTrimmed", "  ServerAddress =  HTTP://Host  \r\n", "HTTP://Host", Contact, 0},
        ConfigCase{"CommentsSectionsAndJunk",
                   "; note\r\n# other\r\n[server]\r\nno equals sign\r\nOther=1\r\n", Server, Contact, 0},
        ConfigCase{"NotHttp", "ServerAddress=ftp://host\n", Server, Contact, 1},
        ConfigCase{"Script", "ServerAddress=javascript:alert(1)\n", Server, Contact, 1},
        ConfigCase{"NoHost", "ServerAddress=http://\n", Server, Contact, 1},
        ConfigCase{"Quote", "ServerAddress=http://a\"b\n", Server, Contact, 1},
        ConfigCase{"Blank", "ServerAddress=http://a b\n", Server, Contact, 1},
        ConfigCase{"Cyrillic", Utf8ToCp1251("ServerAddress=http://сервер.рф\n"), Server, Contact, 1},
        ConfigCase{"LastOneWins", "ServerAddress=http://a\nServerAddress=http://b\n", "http://b", Contact, 0},
        ConfigCase{"EmptyContact", "ContactAddress=\n", Server, Contact, 0},
        ConfigCase{"ContactIn1251", Utf8ToCp1251("ContactAddress=почта@пример.рф\r\n"), Server,
                   "почта@пример.рф", 0},
        ConfigCase{"Utf8WithMark",
                   "\xEF\xBB\xBF"
                   "ContactAddress=почта@пример.рф\r\n",
                   Server, "почта@пример.рф", 0},
        ConfigCase{"ZeroBytes", std::string("ServerAddress=http://a\0b\n", 25), Server, Contact, 1}),
    [](const testing::TestParamInfo<ConfigCase> &info) { return std::string(info.param.name); });

TEST(LoadServerConfig, MissingFileGivesTheDefaults)
{
    ServerConfig config = LoadServerConfig("/nonexistent/server.ini");
    EXPECT_EQ(config.ServerAddress, DefaultServerAddress);
    EXPECT_EQ(config.ContactAddress, DefaultContactAddress);
    EXPECT_TRUE(config.messages.empty());
}

TEST(ServerConfig, RefusalMessageNamesTheFileAndTheDefault)
{
    ServerConfig config = ParseServerConfig("ServerAddress=gopher://x\n");
    ASSERT_EQ(config.messages.size(), 1u);
    EXPECT_NE(config.messages[0].find("server.ini"), std::string::npos);
    EXPECT_NE(config.messages[0].find(DefaultServerAddress), std::string::npos);
}

} // namespace
