// The titles of the extra tabs: kept exactly, shifted when a tab closes, and
// the caption's ampersands.
#include "shell/tabtitles.h"

#include <gtest/gtest.h>

namespace
{

TEST(TabTitleList, KeepsExactTitlesAndShiftsWhenATabCloses)
{
    TabTitleList titles;
    EXPECT_FALSE(titles.Set(0, QStringLiteral("the game tab has none")));
    EXPECT_FALSE(titles.Set(MaxExtraTabs + 1, QStringLiteral("past the last")));
    EXPECT_TRUE(titles.Title(0).isEmpty());
    for (int k = 1; k <= 3; ++k)
        ASSERT_TRUE(titles.Set(k, QStringLiteral("Вася Пупкин&%1").arg(k)));
    ASSERT_TRUE(titles.Set(MaxExtraTabs, QStringLiteral("last")));
    titles.Remove(2);
    EXPECT_EQ(titles.Title(1), QStringLiteral("Вася Пупкин&1"));
    EXPECT_EQ(titles.Title(2), QStringLiteral("Вася Пупкин&3"));
    EXPECT_TRUE(titles.Title(3).isEmpty());
    EXPECT_EQ(titles.Title(MaxExtraTabs - 1), QStringLiteral("last"));
    EXPECT_TRUE(titles.Title(MaxExtraTabs).isEmpty());
    titles.Remove(0); // the game tab is never removed
    EXPECT_EQ(titles.Title(1), QStringLiteral("Вася Пупкин&1"));

    EXPECT_EQ(TabTitleList::Caption(QStringLiteral("A & B&&C")), QStringLiteral("A && B&&&&C"));
}

} // namespace
