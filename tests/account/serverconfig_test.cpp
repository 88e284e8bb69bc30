// "server.ini": the two addresses, their defaults and what is refused.
#include "account/serverconfig.h"

#include "account/usersettings.h"
#include "model/cp1251.h"
#include "support/damagedfiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct ConfigCase {
    const char *name;
    std::string bytes;
    std::string server;
    std::string contact;
    std::size_t messages;
    bool blocked = false; // the address was refused: no login, no demo game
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
    EXPECT_EQ(config.loginBlocked, c.blocked);
    const bool demo = !c.blocked && (c.server == DefaultServerAddress || c.server == "http://localhost:8790");
    EXPECT_EQ(DemoGamePortOf(config), demo ? DemoGamePort : 0);
}

// What a case must give back for a key that is absent, empty or refused.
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
        ConfigCase{"NotHttp", "ServerAddress=ftp://host\n", Server, Contact, 1, true},
        ConfigCase{"Script", "ServerAddress=javascript:alert(1)\n", Server, Contact, 1, true},
        ConfigCase{"NoHost", "ServerAddress=http://\n", Server, Contact, 1, true},
        ConfigCase{"Quote", "ServerAddress=http://a\"b\n", Server, Contact, 1, true},
        ConfigCase{"Blank", "ServerAddress=http://a b\n", Server, Contact, 1, true},
        ConfigCase{"Cyrillic", Utf8ToCp1251("ServerAddress=http://сервер.рф\n"), Server, Contact, 1, true},
        ConfigCase{"LastOneWins", "ServerAddress=http://a\nServerAddress=http://b\n", "http://b", Contact, 0},
        ConfigCase{"EmptyContact", "ContactAddress=\n", Server, Contact, 0},
        ConfigCase{"ContactIn1251", Utf8ToCp1251("ContactAddress=почта@пример.рф\r\n"), Server,
                   "почта@пример.рф", 0},
        ConfigCase{"Utf8WithMark",
                   "\xEF\xBB\xBF"
                   "ContactAddress=почта@пример.рф\r\n",
                   Server, "почта@пример.рф", 0},
        ConfigCase{"ZeroBytes", std::string("ServerAddress=http://a\0b\n", 25), Server, Contact, 1, true},
        ConfigCase{"RefusedThenGood", "ServerAddress=ftp://a\nServerAddress=http://b\n", "http://b", Contact,
                   0},
        ConfigCase{"GoodThenRefused", "ServerAddress=http://b\nServerAddress=ftp://a\n", Server, Contact, 1,
                   true},
        ConfigCase{"DemoGameByName", "ServerAddress=http://localhost:8790/\n", "http://localhost:8790",
                   Contact, 0}),
    [](const testing::TestParamInfo<ConfigCase> &p) { return std::string(p.param.name); });

TEST(LoadServerConfig, MissingFileGivesTheDefaults)
{
    ServerConfig config = LoadServerConfig("/nonexistent/server.ini");
    EXPECT_EQ(config.ServerAddress, DefaultServerAddress);
    EXPECT_EQ(config.ContactAddress, DefaultContactAddress);
    // A missing file is a normal setup, so nothing is reported.
    EXPECT_TRUE(config.messages.empty());
}

// A server.ini that is there but cannot be read blocks the login: the address
// it holds is unknown, and the default one must not get the password.
TEST(LoadServerConfig, FileThatCannotBeReadBlocksTheLogin)
{
    namespace fs = std::filesystem;
    const std::string valid = "ServerAddress=https://game.example\r\n";
    std::vector<DamagedFile> cases = {
        {"Readable",
         [](const fs::path &file, const std::string &contents) { WriteDamagedBytes(file, contents); },
         nullptr, false}};
    cases.insert(cases.end(), UnreadableFiles().begin(), UnreadableFiles().end());
    char pattern[] = "/tmp/trop-serverconfig-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path file = fs::path(pattern) / ServerConfigFileName;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUser && ::geteuid() == 0)
            continue;
        fs::remove_all(file);
        c.prepare(file, valid);
        const ServerConfig config = LoadServerConfig(file);
        if (!c.reason) {
            EXPECT_FALSE(config.loginBlocked);
            EXPECT_EQ(config.ServerAddress, "https://game.example");
            EXPECT_TRUE(config.messages.empty());
            EXPECT_TRUE(config.read.ok()) << config.read.text();
            continue;
        }
        EXPECT_TRUE(config.loginBlocked);
        EXPECT_TRUE(config.messages.empty());
        const std::string message = ServerConfigReadMessage(config.read);
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    fs::remove_all(pattern);
}

// A refused address starts nothing: the message says the login is off and
// no demo game starts in its place.
TEST(ServerConfig, RefusalMessageNamesTheFileAndWhatIsOff)
{
    ServerConfig config = ParseServerConfig("ServerAddress=gopher://x\n");
    ASSERT_EQ(config.messages.size(), 1u);
    EXPECT_NE(config.messages[0].find("server.ini"), std::string::npos);
    EXPECT_NE(config.messages[0].find("«gopher://x»"), std::string::npos);
    EXPECT_NE(config.messages[0].find("вход в игру отключён"), std::string::npos);
    EXPECT_NE(config.messages[0].find("демонстрационная игра не запускается"), std::string::npos);
}

// "--demo-port N": this run plays the demo game on N whatever the file said.
TEST(ServerConfig, ARunOnTheDemoGamesOtherPort)
{
    struct Case {
        const char *what;
        std::string file;
        bool unreadable;
    };
    const Case cases[] = {
        {"no server.ini", "", false},
        {"another server", "ServerAddress=https://game.example\nGameOrigins=https://www.game.example\n",
         false},
        {"a refused address", "ServerAddress=ftp://x\n", false},
        {"a file that cannot be read", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServerConfig config = ParseServerConfig(c.file);
        if (c.unreadable) {
            config.loginBlocked = true;
            config.read.Fail("server.ini", "unreadable");
        }
        config.ContactAddress = "me@example.org";
        UseDemoGame(config, 18790);
        EXPECT_EQ(config.ServerAddress, "http://127.0.0.1:18790");
        EXPECT_EQ(GameFrameOrigins(config), std::vector<std::string>{"http://127.0.0.1:18790"});
        EXPECT_FALSE(config.loginBlocked);
        EXPECT_TRUE(config.messages.empty());
        EXPECT_TRUE(config.read.ok());
        EXPECT_EQ(DemoGamePortOf(config), 18790);
        EXPECT_EQ(config.ContactAddress, "me@example.org");
    }
}

// The origin a game frame must have: scheme and host in lower case, the
// default port filled in, everything after the host dropped.
TEST(ServerConfig, OriginOfAnAddress)
{
    // An empty result means the address has no usable origin. Ports are compared as numbers:
    // "0080" becomes 80, 65535 is the last one accepted, and 0 and 65536 are refused. User and
    // password are dropped, and the brackets of an IPv6 host stay, as they separate its colons
    // from the one before the port.
    const std::pair<const char *, const char *> cases[] = {
        {"http://127.0.0.1:8790", "http://127.0.0.1:8790"},
        {"HTTP://Game.Example", "http://game.example:80"},
        {"https://game.example/path?q=1#f", "https://game.example:443"},
        {"https://game.example:443", "https://game.example:443"},
        {"http://game.example:0080/", "http://game.example:80"},
        {"http://game.example:/", "http://game.example:80"},
        {"http://user:pw@game.example:81", "http://game.example:81"},
        {"http://[::1]:8790/x", "http://[::1]:8790"},
        {"http://[::1]", "http://[::1]:80"},
        {"ftp://game.example", ""},
        {"javascript:alert(1)", ""},
        {"http://", ""},
        {"http://:80", ""},
        {"http://game.example:65535", "http://game.example:65535"},
        {"http://game.example:65536", ""},
        {"http://game.example:0", ""},
        {"http://game.example:8x", ""},
        {"http://[::1", ""},
        {"null", ""},
    };
    for (const auto &[address, origin] : cases)
        EXPECT_EQ(OriginOf(address), origin) << address;
}

TEST(ServerConfig, GameOriginsAddToTheServersOwn)
{
    struct Case {
        const char *name;
        std::string bytes;
        // In order: the server's own origin first, then the added ones as they stand in the file.
        std::vector<std::string> origins;
        std::size_t messages;
    };
    const Case cases[] = {
        {"none", "", {"http://127.0.0.1:8790"}, 0},
        {"the server's own only", "ServerAddress=https://Game.Example/\n", {"https://game.example:443"}, 0},
        {"two more, blanks and tabs between",
         "ServerAddress=http://a\nGameOrigins=  https://B.example \t http://c:81/x  \n",
         {"http://a:80", "https://b.example:443", "http://c:81"},
         0},
        {"the own and repeated ones once",
         "GameOrigins=http://127.0.0.1:8790 http://d http://D:80\n",
         {"http://127.0.0.1:8790", "http://d:80"},
         0},
        {"bad ones are named and skipped",
         "GameOrigins=ftp://x http://e javascript:1\n",
         {"http://127.0.0.1:8790", "http://e:80"},
         2},
        {"the last line wins",
         "GameOrigins=http://f\nGameOrigins=http://g\n",
         {"http://127.0.0.1:8790", "http://g:80"},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ServerConfig config = ParseServerConfig(c.bytes);
        EXPECT_EQ(GameFrameOrigins(config), c.origins);
        EXPECT_EQ(config.messages.size(), c.messages);
    }
}

} // namespace
