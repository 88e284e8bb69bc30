// The whole program against the demo game: the real window in a fresh working
// directory, automatic login from "user.dat", the labyrinth chosen in the
// selector, a route walked with arrow keys in Memo2, a fight with the panels
// collapsing, a pop-up as a tab, a player lookup tab, and on closing "Yes" to
// "Сохранить карты?". The files written are then checked against the
// labyrinth file.

#include "e2e_support.h"
#include "truthmap.h"

#include "account/loginpanel.h"
#include "model/cp1251.h"
#include "model/notes.h"
#include "shell/browser.h"
#include "shell/form1.h"
#include "shell/keywalker.h"
#include "shell/notespanel.h"
#include "shell/scandriver.h"
#include "shell/splitters.h"
#include "shell/statusline.h"
#include "storage/mapfiles.h"
#include "view/mapgrid.h"
#include "windowdriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

namespace
{

constexpr int kLabyrinth = 1;
const char *const kNick = "Путник";

void WriteFile(const QString &path, const std::string &bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

Qt::Key QtKey(int virtualKey)
{
    switch (virtualKey) {
    case 37:
        return Qt::Key_Left;
    case 38:
        return Qt::Key_Up;
    case 39:
        return Qt::Key_Right;
    default:
        return Qt::Key_Down;
    }
}

class DemoWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.start()) << game.error().toStdString();
        ASSERT_TRUE(work.isValid());
        WriteFile(work.filePath("server.ini"), "ServerAddress=" + game.address().toStdString() + "\r\n");
        // Login, password (line 2, taken over into the store), labyrinth 7 at first,
        // cell size, automatic login on, doors off, sounds on, hide panels in a fight.
        WriteFile(work.filePath("user.dat"),
                  Utf8ToCp1251(std::string(kNick) + "\r\nпароль\r\n7\r\n15\r\n1\r\n0\r\n1\r\n1\r\n"));
    }

    // The window on a fresh folder, logged in by itself, with the route's
    // labyrinth selected and the player's start cell scanned.
    void OpenInTheLabyrinth()
    {
        form = std::make_unique<TForm1>(Form1Options{work.path().toStdString(), false});
        form->setMessageSink([this](const QString &text, QMessageBox::Icon) { messages.push_back(text); });
        form->setSaveQuestion([this] {
            ++saveAsked;
            return QMessageBox::Yes;
        });
        QObject::connect(&ui::scanDriver(*form), &ScanDriver::scanned,
                         [this](const ScanResult &) { ++scans; });
        QObject::connect(ui::WebBrowser1(*form), &BrowserView::frameCompleted,
                         [this](BrowserView *b, const QString &name, const QString &path) {
                             frames[name] = FrameRef{b, path, name, {}};
                         });
        form->resize(1500, 950);
        form->show();

        // The automatic login brings the game; the first scans read the start cell.
        ASSERT_TRUE(WaitUntil([&] { return scans > 0; }, 30000)) << "the game frame was never scanned";
        EXPECT_EQ(form->model().CurLabyrinth, 7);
        // Select the labyrinth the player is in; the next scan writes into it.
        ui::ComboBox1(*form)->setCurrentIndex(kLabyrinth - 1);
        form->ComboBox1Select();
        ASSERT_EQ(form->model().CurLabyrinth, kLabyrinth);
        ASSERT_TRUE(WaitScans(2));
        ASSERT_TRUE(At(0, 1, 1));
        ASSERT_EQ(form->model().CellAt(1, 1, 0, kLabyrinth)->Explored, 1);
        EXPECT_TRUE(ui::settings(*form).CheckBox7->isChecked());
        EXPECT_FALSE(ui::cb4(*form)->isChecked());
    }

    bool At(int level, int x, int y) const
    {
        const MapModel &m = form->model();
        return m.PlayerLevel == level && m.CurX == x && m.CurY == y;
    }
    std::string Page() const
    {
        std::string all;
        for (const auto &l : ui::scanDriver(*form).scanner().PageLines())
            all += l + "\n";
        return Cp1251ToUtf8(all);
    }
    bool RunIn(const FrameRef &frame, const QString &code)
    {
        bool done = false;
        OpResult error;
        RunPageScript(frame, code, [&](const OpResult &e) {
            error = e;
            done = true;
        });
        WaitUntil([&] { return done; });
        EXPECT_TRUE(error.ok()) << code.toStdString() << ": " << error.line();
        return done && error.ok();
    }
    bool WaitScans(int n)
    {
        const int target = scans + n;
        return WaitUntil([&] { return scans >= target; });
    }

    DemoGameProcess game;
    QTemporaryDir work;
    std::unique_ptr<TForm1> form;
    std::map<QString, FrameRef> frames;
    std::vector<QString> messages;
    int scans = 0;
    int saveAsked = 0;
};

TEST_F(DemoWindow, WalksTheRouteAndSavesTheMaps)
{
    ASSERT_NO_FATAL_FAILURE(OpenInTheLabyrinth());
    QTest::mouseClick(ui::Memo2(*form), Qt::LeftButton);
    bool panelsCollapsed = false;
    for (const RouteStep &step : Route()) {
        const std::string where = "step to L" + std::to_string(step.level) + " (" + std::to_string(step.x) +
                                  "," + std::to_string(step.y) + ")";
        switch (step.kind) {
        case RouteStep::Key:
            QTest::keyClick(ui::Memo2(*form), QtKey(step.key));
            if (step.sent) {
                ASSERT_TRUE(WaitUntil([&] { return At(step.level, step.x, step.y); })) << where;
            } else {
                ASSERT_TRUE(WaitScans(2));
                ASSERT_TRUE(At(step.level, step.x, step.y)) << where << ": a refused key moved the player";
            }
            break;
        case RouteStep::DoorsOn:
            QTest::mouseClick(ui::cb4(*form), Qt::LeftButton, {}, QPoint(5, ui::cb4(*form)->height() / 2));
            ASSERT_TRUE(ui::cb4(*form)->isChecked());
            break;
        case RouteStep::Stairs: {
            const std::string title = "<B>L-" + std::to_string(step.level) + " (" + std::to_string(step.x) +
                                      "," + std::to_string(step.y) + ")";
            ASSERT_TRUE(RunIn(ui::scanDriver(*form).gameFrame(), "stairs()"));
            ASSERT_TRUE(WaitUntil([&] { return Page().find(title) != std::string::npos; })) << where;
            // The level arrived at is shown at once, and both ends of the
            // stairs keep what their own pages showed.
            ASSERT_TRUE(At(step.level, step.x, step.y)) << where;
            EXPECT_EQ(ui::ComboBox2(*form)->currentIndex(), step.level);
            ExpectRouteCell(form->model(), kLabyrinth, {0, 7, 1, mark::Down});
            ExpectRouteCell(form->model(), kLabyrinth, {1, 7, 1, mark::Up});
            EXPECT_TRUE(
                NotesHold(form->model(), kLabyrinth, 0, int(NoteList::Transitions), NoteEntry(0, 7, 1)));
            break;
        }
        case RouteStep::Fight: {
            EXPECT_EQ(form->model().CellAt(6, 1, 0, kLabyrinth)->Mark, mark::Monster);
            ASSERT_GT(ui::windowLayout(*form).mapWidth(), 5);
            ASSERT_TRUE(
                RunIn(ui::scanDriver(*form).gameFrame(), "document.querySelector('img[onclick]').click()"));
            ASSERT_TRUE(WaitUntil([&] { return frames.count("your_army") > 0; })) << "no fight frame";
            panelsCollapsed = WaitUntil([&] {
                return ui::windowLayout(*form).mapWidth() <= 5 &&
                       ui::windowLayout(*form).settingsWidth() <= 5 &&
                       ui::windowLayout(*form).statusHeight() <= 5;
            });
            ASSERT_TRUE(RunIn(frames["your_army"], "document.getElementById('win').click()"));
            ASSERT_TRUE(WaitUntil([&] { return Page().find("Монстр побеждён.") != std::string::npos; }))
                << "no labyrinth page after the fight";
            // Bring the panels back with a click on each splitter, as the user would.
            ui::windowLayout(*form).Splitter1Moved();
            ui::windowLayout(*form).Splitter2Moved();
            ui::windowLayout(*form).Splitter3Moved();
            break;
        }
        }
    }
    EXPECT_TRUE(panelsCollapsed) << "map " << ui::windowLayout(*form).mapWidth() << ", settings "
                                 << ui::windowLayout(*form).settingsWidth() << ", status "
                                 << ui::windowLayout(*form).statusHeight();
    ASSERT_TRUE(WaitScans(2));
    EXPECT_EQ(ui::Label5(*form)->text(), "1x1");

    // The window at the end of the route.
    Settle(300);
    const QString shot = qEnvironmentVariable("TROP_E2E_SCREENSHOT", TROP_E2E_SCREENSHOT_DEFAULT);
    EXPECT_TRUE(form->grab().save(shot)) << shot.toStdString();

    // A pop-up window of the game opens as a tab.
    ASSERT_TRUE(frames.count("menu"));
    const int tabsBefore = ui::PageControl2(*form)->count();
    ASSERT_TRUE(RunIn(frames["menu"], "document.getElementById('help').click()"));
    ASSERT_TRUE(WaitUntil([&] { return ui::PageControl2(*form)->count() == tabsBefore + 1; }))
        << "no pop-up tab";
    ASSERT_TRUE(WaitUntil([&] { return ui::PageControl2(*form)->tabText(tabsBefore).contains("Справка"); }))
        << ui::PageControl2(*form)->tabText(tabsBefore).toStdString();

    // The player lookup opens the player page in a further tab.
    QTimer::singleShot(200, [] {
        if (auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
            box->setTextValue("Путник Два");
            box->accept();
        }
    });
    ui::Button18(*form)->click();
    ASSERT_TRUE(WaitUntil([&] { return ui::PageControl2(*form)->count() == tabsBefore + 2; }))
        << "no lookup tab";
    ASSERT_TRUE(WaitUntil([&] {
        return ui::PageControl2(*form)->tabText(tabsBefore + 1).contains("Путник Два");
    })) << ui::PageControl2(*form)->tabText(tabsBefore + 1).toStdString();

    // The four list boxes show the noted places.
    EXPECT_TRUE(ui::notes(*form).Memo4->toPlainText().contains("L-0(8x1)"))
        << ui::notes(*form).Memo4->toPlainText().toStdString();
    EXPECT_TRUE(ui::notes(*form).Memo5->toPlainText().contains("L-0(7x1)"))
        << ui::notes(*form).Memo5->toPlainText().toStdString();
    EXPECT_TRUE(ui::notes(*form).Memo6->toPlainText().contains("L-0(2x1)"))
        << ui::notes(*form).Memo6->toPlainText().toStdString();
    EXPECT_TRUE(ui::notes(*form).Memo7->toPlainText().contains("L-0(3x1)"))
        << ui::notes(*form).Memo7->toPlainText().toStdString();

    // Closing: "Yes" to "Сохранить карты?" writes the maps and "user.dat".
    ASSERT_TRUE(form->close());
    EXPECT_EQ(saveAsked, 1);
    for (const QString &m : messages)
        ADD_FAILURE() << "message shown: " << m.toStdString();
    form.reset();

    auto loaded = std::make_unique<MapModel>();
    MapFilesState state;
    EXPECT_TRUE(LoadMaps(*loaded, state, work.path().toStdString()).ok());
    ExpectWalkedRoute(*loaded, kLabyrinth);

    // "user.dat": login, an empty password line (the password is kept in the
    // secret store), labyrinth, cell size, automatic login, doors, sounds, panels.
    QFile settings(work.filePath("user.dat"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const std::string text = Cp1251ToUtf8(settings.readAll().toStdString());
    EXPECT_EQ(text, std::string(kNick) + "\r\n\r\n1\r\n15\r\n1\r\n1\r\n1\r\n1\r\n");
}

// Keys pressed every 30 ms, much faster than the game answers: every move
// sent is checked against the cell the player stands on by then, so none
// crosses a wall or, while doors are off, a door, and every cell walked is
// scanned.
TEST_F(DemoWindow, FastKeysNeverCrossAWallOrAClosedDoor)
{
    ASSERT_NO_FATAL_FAILURE(OpenInTheLabyrinth());
    const demo::Level &truth = RouteLabyrinth().levels.at(0);
    // Where the game has the player, replayed from the moves sent.
    int x = 1, y = 1;
    std::set<std::pair<int, int>> walked{{1, 1}};
    int sent = 0;
    form->setScriptRunner([&](const QString &code) {
        ++sent;
        const MapModel &m = form->model();
        EXPECT_EQ(std::pair(m.CurX, m.CurY), std::pair(x, y))
            << "a move sent from a cell the player has left";
        const demo::Cell &here = truth.At(x, y);
        const int n = code.mid(5, 1).toInt(); // "goTo(n)"
        const demo::Side &side = n == 1 ? here.west : n == 2 ? here.east : n == 3 ? here.north : here.south;
        const int code_ = demo::SideCode(side);
        EXPECT_NE(code_, sideWall) << code.toStdString() << " across a wall at " << x << "," << y;
        if (!ui::cb4(*form)->isChecked()) {
            EXPECT_EQ(code_, sideOpen) << code.toStdString() << " across a door at " << x << "," << y;
        }
        if (code_ != sideWall) {
            x += n == 1 ? -1 : n == 2 ? 1 : 0;
            y += n == 3 ? -1 : n == 4 ? 1 : 0;
            walked.insert({x, y});
        }
        RunPageScript(ui::scanDriver(*form).gameFrame(), code, [](const OpResult &) {});
    });

    // East along the hall to the door, doors off; then on through it and
    // about the rooms beyond, in a fixed order of keys.
    const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
    std::mt19937 random(7);
    auto press = [&](Qt::Key key) {
        QTest::keyClick(ui::Memo2(*form), key);
        Settle(30);
    };
    for (int i = 0; i < 10; ++i)
        press(Qt::Key_Right);
    ASSERT_TRUE(WaitUntil([&] { return !ui::keyWalker(*form).busy(); }, 5000));
    Settle(300);
    EXPECT_TRUE(At(0, 3, 1)) << "the closed door east of (3,1) stops the walk";
    ui::cb4(*form)->setChecked(true);
    for (int i = 0; i < 10; ++i)
        press(Qt::Key_Right);
    for (int i = 0; i < 40; ++i)
        press(keys[random() % 4]);
    ASSERT_TRUE(WaitUntil([&] { return !ui::keyWalker(*form).busy(); }, 5000));
    Settle(300);

    EXPECT_GT(sent, 10);
    EXPECT_TRUE(At(0, x, y)) << "the game has the player at " << x << "," << y;
    EXPECT_EQ(Page().find("Там стена."), std::string::npos);
    for (const auto &[cx, cy] : walked)
        ExpectRouteCell(form->model(), kLabyrinth, {0, cx, cy, ExpectedMark(truth.At(cx, cy), false)});
    for (const QString &m : messages)
        ADD_FAILURE() << "message shown: " << m.toStdString();
    form->setSaveQuestion([] { return QMessageBox::No; });
}

// A map known from an earlier walk (the north-west 12 x 8 cells of level 0,
// as the scanner records them), the route to the exit asked for with doors
// on, and Space pressed until the player stands on the exit. Along the way
// the window with the route and the frontier is saved as a picture.
TEST_F(DemoWindow, SpaceWalksTheRouteToTheExit)
{
    {
        auto known = std::make_unique<MapModel>();
        const demo::Level &truth = RouteLabyrinth().levels.at(0);
        for (int x = 1; x <= 12; ++x)
            for (int y = 1; y <= 8; ++y) {
                const demo::Cell &c = truth.At(x, y);
                *known->CellAt(x, y, 0, kLabyrinth) = {std::uint8_t(demo::SideCode(c.north)),
                                                       std::uint8_t(demo::SideCode(c.south)),
                                                       std::uint8_t(demo::SideCode(c.west)),
                                                       std::uint8_t(demo::SideCode(c.east)),
                                                       1,
                                                       ExpectedMark(c, false)};
            }
        EXPECT_TRUE(SaveMaps(*known, MapFilesState{}, work.path().toStdString()).ok());
    }
    ASSERT_NO_FATAL_FAILURE(OpenInTheLabyrinth());
    QString said;
    QObject::connect(ui::Status(*form), &StatusLine::changed, [&] {
        if (!ui::Status(*form)->text().isEmpty())
            said = ui::Status(*form)->text();
    });

    // Doors off: the exit at (8,1) lies behind the door east of (3,1).
    ui::settings(*form).ButtonRouteExit->click();
    EXPECT_EQ(said, QString::fromUtf8("Путь не найден"));
    EXPECT_FALSE(form->routeKeeper().route());
    QTest::mouseClick(ui::cb4(*form), Qt::LeftButton, {}, QPoint(5, ui::cb4(*form)->height() / 2));
    ASSERT_TRUE(ui::cb4(*form)->isChecked());
    ui::settings(*form).ButtonRouteExit->click();
    EXPECT_EQ(said, QString::fromUtf8("Путь: 7 шагов"));
    ASSERT_TRUE(form->routeKeeper().route());
    EXPECT_EQ(form->routeKeeper().route()->end(), (MapCoord{8, 1}));
    ASSERT_TRUE(ui::sg(*form)->route());

    // The picture: the map widened at cell size 20, the frontier shown, and
    // for a while a route to the far corner of the known part.
    QTest::mouseClick(ui::settings(*form).CheckBoxFrontier, Qt::LeftButton, {}, QPoint(5, 8));
    ASSERT_TRUE(ui::settings(*form).CheckBoxFrontier->isChecked());
    EXPECT_TRUE(ui::sg(*form)->frontierShown());
    ui::settings(*form).SpinEdit5->setValue(20);
    ui::horizontalSplit(*form)->setSizes({185, 855, 460});
    form->RouteClick({RouteTargetKind::Cell, 12, 8});
    ASSERT_TRUE(form->routeKeeper().route());
    Settle(500);
    const QString shot = qEnvironmentVariable("TROP_E2E_ROUTE_SCREENSHOT", TROP_E2E_ROUTE_SCREENSHOT_DEFAULT);
    EXPECT_TRUE(ui::sg(*form)->grab().save(shot)) << shot.toStdString();
    ui::settings(*form).ButtonRouteExit->click();
    ASSERT_EQ(form->routeKeeper().route()->end(), (MapCoord{8, 1}));

    QTest::mouseClick(ui::Memo2(*form), Qt::LeftButton);
    int presses = 0;
    while (!At(0, 8, 1) && presses < 20) {
        const MapModel &m = form->model();
        const std::pair before(m.CurX, m.CurY);
        QTest::keyClick(ui::Memo2(*form), Qt::Key_Space);
        ++presses;
        ASSERT_TRUE(WaitUntil([&] { return std::pair(m.CurX, m.CurY) != before; })) << "press " << presses;
        ASSERT_EQ(m.CurY, 1) << "the route runs along row 1";
    }
    EXPECT_TRUE(At(0, 8, 1));
    EXPECT_EQ(presses, 7);
    EXPECT_EQ(form->model().CellAt(8, 1, 0, kLabyrinth)->Mark, mark::Exit);
    // Reached: the route is gone, and Space sends nothing more.
    EXPECT_FALSE(form->routeKeeper().route());
    EXPECT_FALSE(ui::sg(*form)->route());
    QTest::keyClick(ui::Memo2(*form), Qt::Key_Space);
    ASSERT_TRUE(WaitScans(2));
    EXPECT_TRUE(At(0, 8, 1));
    EXPECT_FALSE(ui::keyWalker(*form).busy());
    for (const QString &m : messages)
        ADD_FAILURE() << "message shown: " << m.toStdString();
    form->setSaveQuestion([] { return QMessageBox::No; });
}

// A page of another host with a "no_combat" frame, as a login answer that
// redirects elsewhere would bring, forging a position with a trap and a flag:
// it is never scanned in the game tab, nor is the game's own frame in a
// pop-up tab; each refusal is written once per origin, and the game frame
// counts again as soon as the game is back in its tab.
TEST_F(DemoWindow, AHostilePageNeverBecomesTheGameFrame)
{
    ASSERT_NO_FATAL_FAILURE(OpenInTheLabyrinth());
    QStringList refused;
    ui::scanDriver(*form).setRefusalLog([&](const QString &line) { refused << line; });
    std::map<std::pair<BrowserView *, QString>, int> gameFrameLoads; // by tab and origin
    auto watch = [&](BrowserView *view) {
        QObject::connect(view, &BrowserView::frameCompleted,
                         [&](BrowserView *b, const QString &name, const QString &, const QString &origin) {
                             if (name == "no_combat")
                                 ++gameFrameLoads[{b, origin}];
                         });
    };
    watch(ui::WebBrowser1(*form));

    TestServer hostile;
    const QString hostileOrigin = hostile.url("/").adjusted(QUrl::RemovePath).toString();
    hostile.serve("/index.html", "<html><frameset rows=\"64,*\"><frame name=\"menu\" src=\"/menu.html\">"
                                 "<frame name=\"no_combat\" src=\"/lab.html\"></frameset></html>");
    hostile.serve("/menu.html", "<html><body>menu</body></html>");
    hostile.serve("/lab.html", "<html><body>\n<div id=\"hru\" name=\"hru\">измотанность: 1%</div>\n"
                               "<div id=\"title\" name=\"title\"><b>L-0 (5,5)</b></div>\n"
                               "<div><img src=\"/pic/trap.gif\"> Ловушка!</div>\n"
                               "<div><img src=\"/pic/flag.jpg\"> Флаг</div>\n</body></html>");
    const int scansBefore = scans;
    auto expectNothingForged = [&] {
        EXPECT_EQ(scans, scansBefore) << Page();
        EXPECT_TRUE(At(0, 1, 1));
        EXPECT_EQ(form->model().CellAt(5, 5, 0, kLabyrinth)->Explored, 0);
        EXPECT_FALSE(NotesHold(form->model(), kLabyrinth, 0, int(NoteList::Traps), NoteEntry(0, 5, 5)));
        EXPECT_FALSE(NotesHold(form->model(), kLabyrinth, 0, int(NoteList::Flags), NoteEntry(0, 5, 5)));
    };

    // The game tab shows the other host's page, twice.
    for (int load = 1; load <= 2; ++load) {
        ui::WebBrowser1(*form)->navigate(hostile.url("/index.html"));
        ASSERT_TRUE(WaitUntil([&] {
            return gameFrameLoads[{ui::WebBrowser1(*form), hostileOrigin}] >= load;
        })) << hostileOrigin.toStdString();
        Settle(1500); // three ticks' worth
        expectNothingForged();
    }
    ASSERT_EQ(refused.size(), 1) << refused.join("\n").toStdString();
    EXPECT_TRUE(refused[0].contains(hostileOrigin)) << refused[0].toStdString();

    // The game's own pages in another tab.
    QWidget *tab = ui::tabs(*form).NewBrowserTab();
    ASSERT_NE(tab, nullptr);
    BrowserView *popup = ui::tabs(*form).BrowserOfTab(ui::PageControl2(*form)->indexOf(tab));
    watch(popup);
    popup->navigate(QUrl(game.address() + "/main.php"));
    ASSERT_TRUE(WaitUntil([&] { return gameFrameLoads[{popup, game.address()}] >= 1; }));
    Settle(1500);
    expectNothingForged();
    EXPECT_EQ(refused.size(), 2) << refused.join("\n").toStdString();

    // The game back in its tab is scanned again.
    ui::WebBrowser1(*form)->navigate(QUrl(game.address() + "/main.php"));
    ASSERT_TRUE(WaitScans(1));
    EXPECT_TRUE(At(0, 1, 1));
    form->setSaveQuestion([] { return QMessageBox::No; });
}

// With automatic login off and no password the login page waits; "ОК" in
// the login panel sends the new data to the game at once.
TEST_F(DemoWindow, OkInTheLoginPanelLogsInOnTheWaitingPage)
{
    WriteFile(work.filePath("user.dat"),
              Utf8ToCp1251(std::string(kNick) + "\r\n\r\n1\r\n15\r\n0\r\n0\r\n0\r\n0\r\n"));
    form = std::make_unique<TForm1>(Form1Options{work.path().toStdString(), false});
    form->setMessageSink([this](const QString &text, QMessageBox::Icon) { messages.push_back(text); });
    form->setSaveQuestion([] { return QMessageBox::No; });
    QObject::connect(&ui::scanDriver(*form), &ScanDriver::scanned, [this](const ScanResult &) { ++scans; });
    form->resize(1500, 950);
    form->show();
    auto loginPageShown = [&] {
        std::optional<bool> shown;
        ui::WebBrowser1(*form)->runTopScript(
            QStringLiteral("!!document.forms[0] && document.forms[0].elements['login'].value"),
            [&](const QVariant &v) { shown = v.toString() == QString::fromUtf8(kNick); });
        WaitUntil([&] { return shown.has_value(); }, 5000);
        return shown.value_or(false);
    };
    ASSERT_TRUE(WaitUntil(loginPageShown, 30000)) << "the login page never showed";
    Settle(500);
    EXPECT_EQ(scans, 0) << "nothing is submitted without a password";

    auto *panel = form->findChild<LoginPanel *>("Panel2");
    ASSERT_NE(panel, nullptr);
    ui::Button9(*form)->click();
    ASSERT_TRUE(panel->isVisible());
    panel->Edit2->setText(QString::fromUtf8("пароль"));
    panel->Button16->click();
    ASSERT_TRUE(WaitUntil([&] { return scans > 0; }, 30000)) << "the game never answered the new login";
    EXPECT_TRUE(messages.empty());
}

} // namespace

namespace
{
// Up to `steps` steps from (x, y) of level 0 that never come back to a cell,
// through open sides and doors, preferring the cells `prefer` holds.
std::vector<std::pair<int, std::pair<int, int>>> WalkOf(const demo::Level &level, int x, int y, int steps,
                                                        const std::set<std::pair<int, int>> &prefer = {})
{
    std::vector<std::pair<int, std::pair<int, int>>> walk; // goTo's n and the cell reached
    std::set<std::pair<int, int>> seen{{x, y}};
    while (int(walk.size()) < steps) {
        std::optional<std::pair<int, std::pair<int, int>>> next;
        const demo::Cell &here = level.At(x, y);
        const std::pair<int, std::pair<int, int>> moves[] = {
            {2, {x + 1, y}}, {4, {x, y + 1}}, {1, {x - 1, y}}, {3, {x, y - 1}}};
        for (const auto &m : moves) {
            const demo::Side &side = demo::SideOf(here, demo::Direction(m.first));
            if (side.kind == demo::Side::Wall || !level.Contains(m.second.first, m.second.second) ||
                seen.count(m.second))
                continue;
            if (!next || (prefer.count(m.second) && !prefer.count(next->second)))
                next = m;
        }
        if (!next)
            break;
        walk.push_back(*next);
        seen.insert(next->second);
        std::tie(x, y) = next->second;
    }
    return walk;
}
} // namespace

// The selected labyrinth's map against the game: a walk in it raises no
// warning; a walk in another labyrinth does, and "Отменить" puts back what
// the scans wrote into the selected one since.
TEST_F(DemoWindow, AWalkInAnotherLabyrinthIsNoticedAndUndone)
{
    ASSERT_NO_FATAL_FAILURE(OpenInTheLabyrinth());
    const QString disagrees = QString::fromUtf8("Карта не совпадает с игрой в клетке ");
    auto warned = [&] {
        return ui::Status(*form)->warningShown() && ui::Status(*form)->text().startsWith(disagrees);
    };
    auto walk = [&](const std::vector<std::pair<int, std::pair<int, int>>> &steps, bool untilWarned) {
        for (const auto &[n, to] : steps) {
            ASSERT_TRUE(RunIn(ui::scanDriver(*form).gameFrame(), QStringLiteral("goTo(%1)").arg(n)));
            ASSERT_TRUE(WaitUntil([&] { return At(0, to.first, to.second); }))
                << to.first << "," << to.second;
            if (untilWarned && warned())
                return;
        }
    };

    // In the right labyrinth: no warning.
    const auto right = WalkOf(RouteLabyrinth().levels.at(0), 1, 1, 20);
    walk(right, false);
    ASSERT_TRUE(WaitScans(2));
    EXPECT_FALSE(ui::Status(*form)->warningShown()) << ui::Status(*form)->text().toStdString();
    std::set<std::pair<int, int>> mapped{{1, 1}};
    for (const auto &step : right)
        mapped.insert(step.second);
    const auto before = std::make_unique<MapModel>(form->model());

    // The game enters "Лабиринт Наемников" while "Башня Хаоса" stays selected.
    std::optional<demo::Labyrinth> wrong;
    for (demo::Labyrinth &l : demo::LoadLabyrinths(TROP_DEMO_DIR "/labyrinths"))
        if (l.number != kLabyrinth && l.startLevel == 0)
            wrong = l;
    ASSERT_TRUE(wrong);
    ASSERT_TRUE(frames.count("menu"));
    ASSERT_TRUE(
        RunIn(frames["menu"],
              QStringLiteral("document.querySelector('a[href*=\"lab=%1\"]').click()").arg(wrong->number)));
    ASSERT_TRUE(WaitUntil([&] { return At(0, wrong->startX, wrong->startY); }));
    std::optional<ScanResult> first;
    QObject::connect(&ui::scanDriver(*form), &ScanDriver::scanned, form.get(), [&](const ScanResult &r) {
        if (r.disagreement && !first)
            first = r;
    });
    if (!warned())
        walk(WalkOf(wrong->levels.at(0), wrong->startX, wrong->startY, 20, mapped), true);
    ASSERT_TRUE(WaitUntil(warned, 5000)) << "no warning after 20 steps in " << wrong->name;
    EXPECT_TRUE(
        ui::Status(*form)->text().endsWith(QString::fromUtf8("Выбран ли нужный лабиринт («Башня Хаоса»)?")))
        << ui::Status(*form)->text().toStdString();
    ASSERT_TRUE(first);
    EXPECT_EQ(form->model().CurLabyrinth, kLabyrinth);

    // "Отменить": from the disagreement's cell on, Башня Хаоса's map is as it was.
    QPushButton *undo = nullptr;
    for (QPushButton *b : ui::Status(*form)->findChildren<QPushButton *>())
        if (!b->isHidden() && b->text().remove(QLatin1Char('&')) == QString::fromUtf8("Отменить"))
            undo = b;
    ASSERT_TRUE(undo) << ui::Status(*form)->text().toStdString();
    undo->click();
    EXPECT_FALSE(warned());
    const MapModel &now = form->model();
    const MapPlace &at = *first->disagreement;
    EXPECT_EQ(std::memcmp(now.CellAt(at), before->CellAt(at), sizeof(TMapCell)), 0)
        << "the disagreement's cell " << at.x << "," << at.y;
    for (const auto &[x, y] : mapped) {
        const TMapCell &was = *before->CellAt(x, y, 0, kLabyrinth);
        const TMapCell &is = *now.CellAt(x, y, 0, kLabyrinth);
        // The walls and passages mapped in the right walk are all back.
        for (auto side : {&TMapCell::North, &TMapCell::South, &TMapCell::West, &TMapCell::East})
            EXPECT_EQ(was.*side == sideWall, is.*side == sideWall) << x << "," << y;
    }
    form->setSaveQuestion([] { return QMessageBox::No; });
}
