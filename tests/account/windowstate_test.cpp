// "window.ini": what is written reads back, and a file written before an
// optional key existed is still whole.
#include "account/windowstate.h"

#include <gtest/gtest.h>

namespace
{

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
    for (const char *text : {"", "x=1\n", "x=1\ny=1\nwidth=0\n"})
        EXPECT_EQ(ParseWindowState(text), WindowState{}) << text;
}

} // namespace
