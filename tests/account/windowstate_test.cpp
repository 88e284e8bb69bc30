// "window.ini": what is written reads back, a file written before an optional
// key existed is still whole, and a party key that cannot be read costs only
// itself.
#include "account/windowstate.h"

#include <gtest/gtest.h>

namespace
{

// Checks the text form of the window state in both directions, FormatWindowState and
// ParseWindowState, without touching a file. The keys fall into two groups with different rules.
// The layout keys stand or fall together: one that is damaged or missing brings back the whole
// start layout, with show_frontier allowed to be absent. The party keys are judged one by one, so
// a bad one is emptied and its neighbours stay, even beside a damaged layout. fromFile tells
// whether the layout was taken from the text.
TEST(WindowStateFile, WhatIsWrittenReadsBack)
{
    WindowState s;
    s.X = -40;
    s.Y = 12;
    s.Width = 1400;
    s.Height = 900;
    s.Maximized = 0;
    s.MapWidth = 333;
    s.MapCollapsed = 1;
    s.StatusHeight = 70;
    s.ShowFrontier = 1;
    s.fromFile = true;
    EXPECT_EQ(ParseWindowState(FormatWindowState(s)), s);
    // A file from before the frontier option: whole, the option off.
    std::string older = FormatWindowState(s);
    // Cuts from this key to the end of the text, so it relies on the other layout keys being
    // written before it.
    older.erase(older.find("show_frontier="));
    const WindowState read = ParseWindowState(older);
    EXPECT_TRUE(read.fromFile);
    EXPECT_EQ(read.ShowFrontier, 0);
    EXPECT_EQ(read.MapWidth, 333);
    EXPECT_EQ(FormatWindowState(s).substr(0, 16), "x=-40\ny=12\nwidth");
}

TEST(WindowStateFile, BlanksCrLfCommentsAndUnknownKeysAreAllowed)
{
    std::string text = "# kept by Тропинец\r\n";
    // Goes through the key table itself, so a key added there is covered too. The value 1 has to
    // be valid for each of them.
    for (const WindowStateKey &key : WindowStateKeys)
        text += std::string(" ") + key.name + " = 1 \r\n";
    text += "\nsomething_new=abc\n";
    const WindowState s = ParseWindowState(text);
    EXPECT_TRUE(s.fromFile);
    EXPECT_EQ(s.Width, 1);
    EXPECT_EQ(s.MapCollapsed, 1);
}

TEST(WindowStateFile, NothingOrDamageIsTheStartLayout)
{
    // The second text lacks keys and the third has a width of 0. Neither keeps its x=1: the result
    // equals a fresh WindowState.
    for (const char *text : {"", "x=1\n", "x=1\ny=1\nwidth=0\n"})
        EXPECT_EQ(ParseWindowState(text), WindowState{}) << text;
}

} // namespace

namespace
{

TEST(WindowStatePartyKeys, TextToTheLineEndReadsBack)
{
    WindowState s;
    s.PartyFolder = "/home/игрок/Синхронизация/party  two";
    // Holds an '=' of its own: only the first one on the line separates key and value.
    s.PartyName = "Вася = Пётр";
    s.PartyId = "0a1b2c3d";
    s.PartyIgnored = {"12345678", "ffffffff"};
    s.fromFile = true;
    const std::string text = FormatWindowState(s);
    EXPECT_NE(text.find("party_ignored=12345678 ffffffff\n"), std::string::npos) << text;
    EXPECT_EQ(ParseWindowState(text), s);
    // The same under CR LF line ends and blanks after '='.
    std::string crlf;
    for (std::size_t i = 0; i < text.size(); ++i)
        crlf += text[i] == '\n' ? std::string("\r\n") : std::string(1, text[i]);
    // 11 is the length of "party_name=", so the blanks go in right before the value.
    const std::size_t at = crlf.find("party_name=") + 11;
    crlf.insert(at, "  ");
    EXPECT_EQ(ParseWindowState(crlf), s);
}

TEST(WindowStatePartyKeys, AKeyThatCannotBeReadDropsOnlyItself)
{
    const std::string good = "party_folder=/srv/party\nparty_name=Вася\nparty_id=0a1b2c3d\n"
                             "party_ignored=12345678\n";
    struct Case {
        const char *name;
        std::string replace; // the line put in place of the key's good line
        const char *key;
    };
    // The folder with a NUL needs its length of 20 spelled out, or the string would end at "/srv"
    // and be valid. A key given twice is dropped, not settled by the first or last line.
    const Case cases[] = {
        {"id too short", "party_id=0a1b2c3\n", "party_id"},
        {"id in upper case", "party_id=0A1B2C3D\n", "party_id"},
        {"id with a tenth digit", "party_id=0a1b2c3d9\n", "party_id"},
        {"ignored list with a bad id", "party_ignored=12345678 xyz\n", "party_ignored"},
        {"name not UTF-8", "party_name=\xc3\x28\n", "party_name"},
        {"name with a control character", std::string("party_name=a\x01z\n"), "party_name"},
        {"folder with a NUL", std::string("party_folder=/srv\0x\n", 20), "party_folder"},
        {"folder given twice", "party_folder=/srv/party\nparty_folder=/elsewhere\n", "party_folder"},
    };
    for (const Case &c : cases) {
        // The default state writes no party keys, so the search below finds the good lines.
        std::string text = FormatWindowState(WindowState{}) + good;
        const std::size_t at = text.find(std::string(c.key) + "=");
        // Replaces the line together with its line end, which the new text brings along.
        text.replace(at, text.find('\n', at) + 1 - at, c.replace);
        const WindowState s = ParseWindowState(text);
        EXPECT_TRUE(s.fromFile) << c.name;
        EXPECT_EQ(s.Width, WindowState{}.Width) << c.name;
        const std::string key = c.key;
        EXPECT_EQ(s.PartyFolder, key == "party_folder" ? "" : "/srv/party") << c.name;
        EXPECT_EQ(s.PartyName, key == "party_name" ? "" : "Вася") << c.name;
        EXPECT_EQ(s.PartyId, key == "party_id" ? "" : "0a1b2c3d") << c.name;
        EXPECT_EQ(s.PartyIgnored,
                  key == "party_ignored" ? std::vector<std::string>{} : std::vector<std::string>{"12345678"})
            << c.name;
    }
}

TEST(WindowStatePartyKeys, ADamagedLayoutKeepsTheParty)
{
    // Losing party_id would make us a new teammate in the party folder.
    const WindowState s = ParseWindowState("x=1\nwidth=oops\nparty_id=0a1b2c3d\nparty_name=Вася\n");
    // "oops" spoils the layout, yet the party keys after it are still read.
    EXPECT_FALSE(s.fromFile);
    EXPECT_EQ(s.Width, WindowState{}.Width);
    EXPECT_EQ(s.PartyId, "0a1b2c3d");
    EXPECT_EQ(s.PartyName, "Вася");
}

TEST(WindowStatePartyKeys, WhatCouldNotBeReadBackIsNotWritten)
{
    WindowState s;
    // Written as it is, this would end at the line break and leave "lines" as a line of its own.
    // The blank before the folder would be lost on reading, and the id has the wrong form.
    s.PartyName = "two\nlines";
    s.PartyFolder = " leading blank";
    s.PartyId = "not-an-id";
    const std::string text = FormatWindowState(s);
    EXPECT_EQ(text.find("party_"), std::string::npos) << text;
    EXPECT_EQ(text.find("lines"), std::string::npos) << text;
}

} // namespace
