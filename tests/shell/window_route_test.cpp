// The window's routes over levels: asked for whatever level is shown, drawn
// on the level shown with a ring on its stairs, kept while the player takes
// the stairs, and Space refusing a stairs step.
#include "shell/form1.h"

#include "browser_support.h"
#include "scan/scanner.h"
#include "shell/keywalker.h"
#include "shell/scandriver.h"
#include "shell/statusline.h"
#include "support/modelsetup.h"
#include "view/cellpainter.h"
#include "view/mapgrid.h"
#include "windowdriver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Labyrinth 1: on level 0 (1,1) open east to stairs down at (2,1); on level 1
// their other half, open east to the exit at (3,1). The player at (1,1) of
// level 0.
class WindowRoute : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        form = std::make_unique<TForm1>(Form1Options{tmp.path().toStdString(), false});
        form->setMessageSink([](const QString &, QMessageBox::Icon) {});
        form->setSaveQuestion([] { return QMessageBox::No; });
        form->setScriptRunner([this](const QString &code) { scripts << code; });
        form->resize(868, 766);
        form->show();
        QApplication::processEvents();
        MapModel &m = ModelToSetUp(form->document());
        *m.CellAt(1, 1, 0, 1) = {0, 0, 0, sideOpen, 1, mark::Nothing};
        *m.CellAt(2, 1, 0, 1) = {0, 0, sideOpen, 0, 1, mark::Down};
        *m.CellAt(2, 1, 1, 1) = {0, 0, 0, sideOpen, 1, mark::Up};
        *m.CellAt(3, 1, 1, 1) = {0, 0, sideOpen, 0, 1, mark::Exit};
        ui::scanDriver(*form).scanner() = Scanner(ScanMemory{.Exhaustion = 50});
        form->document().SetPlayer(0, 1, 1);
    }
    void TearDown() override
    {
        form->close();
        form.reset();
    }

    void ShowLevel(int level)
    {
        ui::pickLevel(*form, level);
        ASSERT_EQ(ui::shownLevel(*form), level);
    }
    // Space as the map grid's Memo2 takes it, long after the one before (the
    // pace holds none back); the flight ends at once.
    void Space()
    {
        now += 1000;
        ui::keyWalker(*form).setClock([this] { return now; });
        scripts.clear();
        ui::Status(*form)->ShowTransient(QString());
        form->Memo2KeyDown(Qt::Key_Space);
        ui::keyWalker(*form).FlightTimedOut();
    }

    QTemporaryDir tmp;
    std::unique_ptr<TForm1> form;
    QStringList scripts;
    qint64 now = 0;
};

TEST_F(WindowRoute, AskedOnAnotherLevelAndFollowedDownTheStairs)
{
    ShowLevel(1);
    ui::settings(*form).ButtonRouteExit->click();
    EXPECT_EQ(ui::Status(*form)->text(), U("Путь: 3 шага, лестниц: 1"));
    EXPECT_EQ(ui::shownLevel(*form), 1); // the level shown stays
    ASSERT_TRUE(ui::sg(*form)->route());
    const RouteOverlay &drawn = *ui::sg(*form)->route();
    EXPECT_EQ(drawn.LinksAt(0, 2, 1), 0b0001 | RouteRingBit);
    EXPECT_EQ(drawn.LinksAt(1, 2, 1), 0b0010 | RouteRingBit);
    EXPECT_EQ(drawn.LinksAt(1, 3, 1), 0b0001);

    Space();
    EXPECT_EQ(scripts, QStringList{"goTo(2)"});
    form->document().SetPlayer(0, 2, 1);
    // The next step is the stairs: nothing is sent, the level to go to is said.
    Space();
    EXPECT_TRUE(scripts.isEmpty());
    EXPECT_EQ(ui::Status(*form)->text(), U("Лестница вниз: перейдите на уровень 1"));

    // The player took the game's stairs link: the route goes on from level 1.
    form->document().SetPlayer(1, 2, 1);
    ASSERT_TRUE(form->routeKeeper().route());
    EXPECT_EQ(form->routeKeeper().NextMove(), 2);
    Space();
    EXPECT_EQ(scripts, QStringList{"goTo(2)"});
    form->document().SetPlayer(1, 3, 1);
    EXPECT_FALSE(form->routeKeeper().route());
    EXPECT_FALSE(ui::sg(*form)->route());
}

TEST_F(WindowRoute, RouteHereOnTheLevelShownAndUpTheStairs)
{
    form->document().SetPlayer(1, 3, 1);
    ShowLevel(0);
    ui::hoverCell(*form, 1, 1);
    ui::NRouteHere(*form)->trigger();
    EXPECT_EQ(ui::Status(*form)->text(), U("Путь: 3 шага, лестниц: 1"));
    ASSERT_TRUE(form->routeKeeper().route());
    EXPECT_EQ(form->routeKeeper().route()->end(), (MapCoord{1, 1, 0}));
    form->document().SetPlayer(1, 2, 1);
    Space();
    EXPECT_TRUE(scripts.isEmpty());
    EXPECT_EQ(ui::Status(*form)->text(), U("Лестница вверх: перейдите на уровень 0"));

    // Nothing on another level leads there: said, and nothing kept.
    ModelToSetUp(form->document()).CellAt(2, 1, 1, 1)->Mark = mark::Nothing;
    ui::NRouteHere(*form)->trigger();
    EXPECT_EQ(ui::Status(*form)->text(), U("Путь не найден"));
    EXPECT_FALSE(ui::sg(*form)->route());
}

} // namespace
