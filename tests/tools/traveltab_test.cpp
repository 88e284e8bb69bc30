// The "Путешествие" tab: the three lists share one pick handler; the
// lookup's address keeps its encoded bytes.
#include "tools/lookupui.h"
#include "tools/traveltab.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{

TEST(TravelTab, ListsStartAtTheirFirstItemsAndTheResultIsEmpty)
{
    TravelTab tab;
    EXPECT_EQ(tab.ComboBox3->count(), 17);
    EXPECT_EQ(tab.ComboBox4->count(), 17);
    // Steps 0 to 30, so an item's index is also its number.
    EXPECT_EQ(tab.ComboBox5->count(), 31);
    EXPECT_EQ(tab.ComboBox3->currentText(), "Башня Смерти");
    EXPECT_EQ(tab.ComboBox5->itemText(30), "30");
    // The lists already show a town each, yet no time appears before the first pick.
    EXPECT_TRUE(tab.Label7->text().isEmpty());
}

TEST(TravelTab, EachListsPickShowsTheTime)
{
    TravelTab tab;
    // In Qt, setCurrentIndex does not emit activated, which stands for a user's choice, so the
    // test emits it itself. The index is set first because the time depends on all three lists,
    // not just on the signal's argument.
    tab.ComboBox5->setCurrentIndex(10);
    emit tab.ComboBox5->activated(10);
    EXPECT_EQ(tab.Label7->text(), "Расчетное время: 00:00:00");
    tab.ComboBox4->setCurrentIndex(12);
    emit tab.ComboBox4->activated(12);
    // Towns 0 and 12 are 8795 seconds apart; step 10 halves that to 4397.5, rounded to 4398.
    EXPECT_EQ(tab.Label7->text(), "Расчетное время: 01:13:18");
    tab.ComboBox3->setCurrentIndex(12);
    emit tab.ComboBox3->activated(12);
    EXPECT_EQ(tab.Label7->text(), "Расчетное время: 00:00:00");
}

TEST(PlayerPageUrl, KeepsThePercentEncodedBytes)
{
    QUrl url = PlayerPageUrl(QStringLiteral("http://127.0.0.1:8790"), QStringLiteral("Вася & Петя"));
    EXPECT_TRUE(url.isValid());
    // Compared in encoded form, since bytes such as %C2%E0 are not UTF-8 and must neither be
    // decoded nor escaped again as %25C2.
    EXPECT_EQ(url.toEncoded(),
              "http://127.0.0.1:8790/cgi/pl_info.php?login=%C2%E0%F1%FF%20%26%20%CF%E5%F2%FF");
    // An empty nick gives an empty URL, not an address with a blank login.
    EXPECT_TRUE(PlayerPageUrl(QStringLiteral("http://127.0.0.1:8790"), QString()).isEmpty());
}

TEST(LookupButtons, CarryTheirNamesAndHints)
{
    // Owns both buttons as their Qt parent and deletes them when the test ends.
    QWidget parent;
    QPushButton *find = CreateFindPlayerButton(&parent);
    QPushButton *about = CreateAboutButton(&parent);
    EXPECT_EQ(find->objectName(), "Button18");
    EXPECT_EQ(find->text(), "Найти игрока");
    EXPECT_EQ(find->toolTip(), "Поиск игрока по нику");
    EXPECT_EQ(about->objectName(), "Button10");
    EXPECT_EQ(about->text(), "?");
}

} // namespace
