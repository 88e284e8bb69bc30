// One move in flight: keys held while the game moves the player wait for the
// scan of the new page and are then checked against the map as it is.

#include "browser_support.h"

#include "model/cp1251.h"
#include "shell/keywalker.h"
#include "shell/scandriver.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

struct NoSound : SoundPlayer {
    void PlaySoundAsync(const std::string &) override {}
};

std::string Page(int x, int y)
{
    return Utf8ToCp1251("<HEAD></HEAD><BODY>\r\n<DIV>\r\n<DIV id=hru name=\"hru\">измотанность: 50%</DIV>\r\n"
                        "<DIV id=title name=\"title\"><B>L-0 (") +
           std::to_string(x) + "," + std::to_string(y) + ")</B></DIV>\r\n</DIV></BODY>";
}

// A walk along row 1: (1,1) and (2,1) open to the east, (3,1) a door.
struct Walk : ::testing::Test {
    std::unique_ptr<MapDocument> document = std::make_unique<MapDocument>(".");
    MapModel &model = document->model();
    NoSound sound;
    ScanDriver driver{*document, sound};
    std::vector<std::function<void(std::optional<std::string>)>> reads;
    BrowserView view;
    QStringList sent;
    std::vector<KeyRefusal> refused;
    KeyWalker walker{
        driver, [this](int key) { return CheckKeyMove(key, model, PlayerPlaceOf(model), 50, false); },
        [this](const QString &script) { sent << script; }, [this](KeyRefusal r) { refused.push_back(r); }};

    Walk()
    {
        driver.setFrameReader([this](const FrameRef &, std::function<void(std::optional<std::string>)> done) {
            reads.push_back(std::move(done));
        });
        model.CellAt(1, 1, 0, 1)->East = sideOpen;
        model.CellAt(2, 1, 0, 1)->East = sideOpen;
        model.CellAt(3, 1, 0, 1)->East = sideDoor2;
    }

    // The game page loads with the player at (x, 1) and is scanned.
    void Arrive(int x)
    {
        driver.WebBrowser1DocumentComplete(&view, "no_combat", "frames[1]");
        ASSERT_FALSE(reads.empty());
        reads.back()(Page(x, 1));
    }
};

TEST_F(Walk, KeysDuringAMoveWaitForTheScanOfTheNewPage)
{
    Arrive(1);
    walker.KeyPressed(VkRight);
    EXPECT_EQ(sent, QStringList{"goTo(2)"});
    EXPECT_TRUE(walker.inFlight());
    walker.KeyPressed(VkLeft);
    walker.KeyPressed(VkRight); // the latest key replaces the earlier one
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(walker.pendingKey(), VkRight);

    // A tick of the page from before the move does not end it.
    driver.Timer1Timer();
    reads.back()(Page(1, 1));
    EXPECT_TRUE(walker.inFlight());

    Arrive(2); // the waiting key is checked at (2,1): open
    EXPECT_EQ(sent, (QStringList{"goTo(2)", "goTo(2)"}));
    EXPECT_TRUE(walker.inFlight());
    walker.KeyPressed(VkRight);
    Arrive(3); // at (3,1) the door stops it, doors being off
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(refused, std::vector<KeyRefusal>{KeyRefusal::Door});
    EXPECT_FALSE(walker.inFlight());
    EXPECT_FALSE(walker.pendingKey());
}

TEST_F(Walk, AMoveWithoutANewPageEndsAfterItsTime)
{
    Arrive(1);
    walker.KeyPressed(VkRight);
    walker.KeyPressed(VkRight);
    EXPECT_EQ(walker.flightTimer().interval(), KeyWalker::FlightLimitMs);
    EXPECT_TRUE(walker.flightTimer().isActive());
    walker.FlightTimedOut(); // the game did not move: checked again at (1,1)
    EXPECT_EQ(sent, (QStringList{"goTo(2)", "goTo(2)"}));
    walker.FlightTimedOut();
    walker.KeyPressed(VkUp); // a wall: said, not sent
    EXPECT_EQ(refused, std::vector<KeyRefusal>{KeyRefusal::Wall});
    EXPECT_FALSE(walker.inFlight());
}

TEST_F(Walk, AMoveThePageRefusedDropsTheWaitingKey)
{
    Arrive(1);
    walker.KeyPressed(VkRight);
    walker.KeyPressed(VkRight);
    walker.SendFailed();
    EXPECT_FALSE(walker.inFlight());
    EXPECT_FALSE(walker.pendingKey());
    EXPECT_FALSE(walker.flightTimer().isActive());
    Arrive(1);
    EXPECT_EQ(sent.size(), 1);
}

} // namespace
