// The whole window on the large demo labyrinth with its map known in full
// (the map files made from the labyrinth's text): a route over three levels
// to the exit, followed with Space and, at each stairs step, with the game's
// own stairs link. The game puts a new player on the entry cell of level 0,
// so the test first walks to its start on level 2 by a route to that cell,
// resting whenever strength runs low.

#include "e2e_support.h"

#include "model/cp1251.h"
#include "model/route.h"
#include "shell/form1.h"
#include "shell/keywalker.h"
#include "shell/scandriver.h"
#include "shell/splitters.h"
#include "shell/statusline.h"
#include "storage/mapfiles.h"
#include "truthmap.h"
#include "view/cellpainter.h"
#include "view/mapgrid.h"
#include "windowdriver.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace
{

constexpr int kLarge = 14;
// How far from the exit the route starts; a number that takes "шагов".
constexpr int kStepsFromExit = 36;
// The short way over three levels that demo/README.md describes.
constexpr MapCoord kStairsOn2{57, 66, 2};
constexpr MapCoord kStairsOn3{48, 67, 3};
constexpr MapCoord kExit{46, 77, 4};

void WriteFile(const QString &path, const std::string &bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

const demo::Labyrinth &LargeLabyrinth()
{
    return BundledLabyrinth(kLarge);
}

std::string Where(const MapCoord &c)
{
    return QStringLiteral("L%1 (%2,%3)").arg(c.level).arg(c.x).arg(c.y).toStdString();
}

class LargeRoute : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.start({"--strength", "100", "--recovery", "0"})) << game.error().toStdString();
        ASSERT_TRUE(work.isValid());
        demo::WriteTruthMaps(LargeLabyrinth(), work.path().toStdString());
        WriteFile(work.filePath("server.ini"), "ServerAddress=" + game.address().toStdString() + "\r\n");
        // A new player stands in labyrinth 1; doors off, automatic login on.
        WriteFile(work.filePath("user.dat"),
                  Utf8ToCp1251("Лесник\r\nпароль\r\n1\r\n15\r\n1\r\n0\r\n0\r\n0\r\n"));
    }

    // The window, logged in, moved into the large labyrinth by the game's
    // menu link, with that labyrinth selected once its page is on show.
    void OpenInTheLargeLabyrinth()
    {
        form = std::make_unique<TForm1>(Form1Options{work.path().toStdString(), false});
        form->setMessageSink([this](const QString &text, QMessageBox::Icon) { messages.push_back(text); });
        form->setSaveQuestion([] { return QMessageBox::No; });
        QObject::connect(&ui::scanDriver(*form), &ScanDriver::scanned,
                         [this](const ScanResult &) { ++scans; });
        QObject::connect(ui::Status(*form), &StatusLine::changed, [this] {
            if (!ui::Status(*form)->text().isEmpty())
                said = ui::Status(*form)->text();
        });
        form->resize(1500, 950);
        form->show();
        ASSERT_TRUE(WaitUntil([&] { return scans > 0; }, 30000)) << "the game frame was never scanned";
        ASSERT_EQ(form->model().CurLabyrinth, 1);

        ASSERT_TRUE(Run("top.location.href = '/enter.php?lab=14'"));
        const std::string name = LargeLabyrinth().name;
        ASSERT_TRUE(WaitUntil([&] { return Page().find(name) != std::string::npos; }));
        ui::ComboBox1(*form)->setCurrentIndex(kLarge - 1);
        form->ComboBox1Select();
        ASSERT_EQ(form->model().CurLabyrinth, kLarge);
        ASSERT_TRUE(WaitScans(2));
        ASSERT_TRUE(At({1, 1, 0}));
        QTest::mouseClick(ui::Memo2(*form), Qt::LeftButton);
    }

    MapCoord Player() const
    {
        const MapModel &m = form->model();
        return {m.CurX, m.CurY, m.PlayerLevel};
    }
    bool At(const MapCoord &c) const { return Player() == c; }
    std::string Page() const
    {
        std::string all;
        for (const auto &l : ui::scanDriver(*form).scanner().PageLines())
            all += l + "\n";
        return Cp1251ToUtf8(all);
    }
    bool Run(const QString &code)
    {
        const std::optional<QString> error = RunNow(ui::scanDriver(*form).gameFrame(), code);
        EXPECT_FALSE(error) << code.toStdString() << ": " << error.value_or(QString()).toStdString();
        return !error;
    }
    bool WaitScans(int n)
    {
        const int target = scans + n;
        return WaitUntil([&] { return scans >= target; });
    }
    int Exhaustion() const { return ui::scanDriver(*form).scanner().memory().Exhaustion; }

    // One step of the shown route: Space for a move, and for a stairs step
    // Space (which only says where to go) and then the page's stairs link.
    // The stairs steps taken are added to `stairsTaken`.
    void TakeNextStep(std::vector<MapCoord> *stairsTaken = nullptr)
    {
        const std::optional<int> next = form->routeKeeper().NextMove();
        ASSERT_TRUE(next) << "no route at " << Where(Player());
        const MapCoord from = Player();
        if (IsStairsStep(*next)) {
            const bool down = *next == StairsDownStep;
            said.clear();
            QTest::keyClick(ui::Memo2(*form), Qt::Key_Space);
            const QString expected = QString::fromUtf8(down ? "Лестница вниз: перейдите на уровень %1"
                                                            : "Лестница вверх: перейдите на уровень %1")
                                         .arg(from.level + (down ? 1 : -1));
            EXPECT_EQ(said, expected) << Where(from);
            ASSERT_TRUE(WaitScans(2));
            ASSERT_TRUE(At(from)) << "Space took the stairs at " << Where(from);
            ASSERT_FALSE(ui::keyWalker(*form).busy());

            ASSERT_TRUE(Run("document.querySelector('a[href=\"javascript:stairs()\"]').click()"));
            const MapCoord to{from.x, from.y, from.level + (down ? 1 : -1)};
            ASSERT_TRUE(WaitUntil([&] { return At(to); })) << "the stairs link at " << Where(from);
            if (stairsTaken)
                stairsTaken->push_back(from);
            return;
        }
        // Tired out: the rest's link, and Space while its page loads.
        // Checked before that page, the move would be refused for want of
        // strength; sent into the page being replaced, it would be lost with
        // it. It waits for the rested page and goes into that. Space comes
        // once the program has heard that the frame is being left (a key in
        // the few milliseconds before that report still reaches the old page).
        const bool rest = Exhaustion() <= 6;
        if (rest) {
            ASSERT_TRUE(Run("rest()"));
            ASSERT_TRUE(WaitUntil([&] { return ui::keyWalker(*form).inFlight() || Exhaustion() == 100; }));
        }
        QTest::keyClick(ui::Memo2(*form), Qt::Key_Space);
        // The move has landed once the page it brought is scanned; a key
        // typed before that would wait in the walker's queue, and a slow
        // page drops that queue.
        ASSERT_TRUE(WaitUntil([&] { return !At(from) && !ui::keyWalker(*form).busy(); }))
            << "Space did not move from " << Where(from) << ", step " << *next << ", exhaustion "
            << Exhaustion() << ", in flight " << ui::keyWalker(*form).inFlight() << ", status \""
            << ui::Status(*form)->text().toStdString() << "\"";
        const MoveStep *step = MoveStepOf(*next);
        ASSERT_NE(step, nullptr);
        ASSERT_TRUE(At({from.x + step->dx, from.y + step->dy, from.level}))
            << "Space from " << Where(from) << " led to " << Where(Player());
        if (rest) {
            ASSERT_GT(Exhaustion(), 50) << "the rest at " << Where(from) << " was lost";
        }
    }

    DemoGameProcess game;
    QTemporaryDir work;
    std::unique_ptr<TForm1> form;
    std::vector<QString> messages;
    QString said; // the last text the status line showed
    int scans = 0;
};

TEST_F(LargeRoute, SpaceAndTheStairsLinkFollowARouteOverThreeLevelsToTheExit)
{
    // Where to start: kStepsFromExit steps before the exit on the shortest
    // way from the entry, which the map files know in full.
    MapCoord start;
    {
        auto truth = std::make_unique<MapModel>();
        demo::FillTruthMap(LargeLabyrinth(), *truth);
        const auto whole = FindRoute(*truth, MapPlace{kLarge, 0, 1, 1}, {RouteTargetKind::Exit}, false);
        ASSERT_TRUE(whole);
        ASSERT_GT(whole->cells.size(), std::size_t(kStepsFromExit));
        ASSERT_EQ(whole->end(), kExit);
        start = whole->cells[whole->cells.size() - 1 - kStepsFromExit];
        ASSERT_EQ(start.level, 2) << Where(start);
    }

    ASSERT_NO_FATAL_FAILURE(OpenInTheLargeLabyrinth());
    // The map wide, its cells large, for the picture below.
    ui::settings(*form).SpinEdit5->setValue(20);
    ui::horizontalSplit(*form)->setSizes({185, 560, 755});

    // There, by a route to that cell, asked for with level 2 shown.
    ui::ComboBox2(*form)->setCurrentIndex(2);
    form->ComboBox2Select();
    form->RouteClick({RouteTargetKind::Cell, start.x, start.y, start.level});
    ASSERT_TRUE(form->routeKeeper().route()) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8(", лестниц: 2"))) << said.toStdString();
    for (int steps = 0; !At(start) && steps < 2000; ++steps)
        ASSERT_NO_FATAL_FAILURE(TakeNextStep());
    ASSERT_TRUE(At(start)) << Where(Player());
    EXPECT_FALSE(form->routeKeeper().route()) << "a route reached stays";
    ASSERT_EQ(ui::ComboBox2(*form)->currentIndex(), 2);

    // Rested, so that the walk to the exit needs no rest, and with level 0
    // shown: the level on show stays as it is when a route is asked for.
    ASSERT_TRUE(Run("rest()"));
    ASSERT_TRUE(WaitUntil([&] { return Exhaustion() == 100; }));
    ui::ComboBox2(*form)->setCurrentIndex(0);
    form->ComboBox2Select();
    said.clear();
    ui::settings(*form).ButtonRouteExit->click();
    EXPECT_EQ(said, QString::fromUtf8("Путь: %1 шагов, лестниц: 2").arg(kStepsFromExit));
    ASSERT_TRUE(form->routeKeeper().route());
    EXPECT_EQ(form->routeKeeper().route()->end(), kExit);
    EXPECT_EQ(ui::ComboBox2(*form)->currentIndex(), 0);
    EXPECT_EQ(ui::shownLevel(*form), 0);

    // Drawn: the part on each level, and the stairs of level 2 ringed on
    // both of their levels.
    ASSERT_TRUE(ui::sg(*form)->route());
    const RouteOverlay &drawn = *ui::sg(*form)->route();
    EXPECT_NE(drawn.LinksAt(start.level, start.x, start.y) & 0x0f, 0) << "the start";
    EXPECT_NE(drawn.LinksAt(2, kStairsOn2.x, kStairsOn2.y) & RouteRingBit, 0);
    EXPECT_NE(drawn.LinksAt(3, kStairsOn2.x, kStairsOn2.y) & RouteRingBit, 0);
    EXPECT_NE(drawn.LinksAt(3, kStairsOn3.x, kStairsOn3.y) & RouteRingBit, 0);
    EXPECT_NE(drawn.LinksAt(4, kStairsOn3.x, kStairsOn3.y) & RouteRingBit, 0);
    EXPECT_EQ(drawn.LinksAt(0, start.x, start.y), 0) << "level 0 is not on the route";

    // The picture: level 2 shown, the route from the player to the stairs.
    ui::ComboBox2(*form)->setCurrentIndex(2);
    form->ComboBox2Select();
    {
        QScrollBar *h = ui::sg(*form)->horizontalScrollBar();
        QScrollBar *v = ui::sg(*form)->verticalScrollBar();
        h->setValue((start.x + kStairsOn2.x) / 2 - h->pageStep() / 2);
        v->setValue((start.y + kStairsOn2.y) / 2 - v->pageStep() / 2);
    }
    ui::settings(*form).ButtonRouteExit->click(); // the length in the status line again
    Settle(500);
    const QString shot = qEnvironmentVariable("TROP_E2E_ROUTE_SCREENSHOT", TROP_E2E_ROUTE_SCREENSHOT_DEFAULT);
    EXPECT_TRUE(form->grab().save(shot)) << shot.toStdString();

    // Space to the exit; the shown level follows the player down the stairs,
    // and the route goes on from each new level.
    std::vector<MapCoord> stairsTaken;
    int steps = 0;
    while (!At(kExit) && steps < 2 * kStepsFromExit) {
        ASSERT_NO_FATAL_FAILURE(TakeNextStep(&stairsTaken));
        ++steps;
        EXPECT_EQ(ui::ComboBox2(*form)->currentIndex(), Player().level) << "after step " << steps;
        if (!At(kExit)) {
            ASSERT_TRUE(form->routeKeeper().route()) << "the route was lost at " << Where(Player());
            EXPECT_EQ(form->routeKeeper().route()->cells.front(), Player());
            EXPECT_EQ(form->routeKeeper().route()->end(), kExit);
        }
    }
    ASSERT_TRUE(At(kExit)) << Where(Player());
    EXPECT_EQ(steps, kStepsFromExit);
    EXPECT_EQ(stairsTaken, (std::vector<MapCoord>{kStairsOn2, kStairsOn3}));
    EXPECT_EQ(ui::shownLevel(*form), kExit.level);
    EXPECT_EQ(form->model().CellAt(kExit.x, kExit.y, kExit.level, kLarge)->Mark, mark::Exit);
    // Reached: the route is gone, and Space sends nothing more.
    EXPECT_FALSE(form->routeKeeper().route());
    EXPECT_FALSE(ui::sg(*form)->route());
    QTest::keyClick(ui::Memo2(*form), Qt::Key_Space);
    ASSERT_TRUE(WaitScans(2));
    EXPECT_TRUE(At(kExit));
    EXPECT_FALSE(ui::keyWalker(*form).busy());
    for (const QString &m : messages)
        ADD_FAILURE() << "message shown: " << m.toStdString();
}

} // namespace
