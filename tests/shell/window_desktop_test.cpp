// The window as a desktop program: the close question in Russian, the state
// kept in "window.ini", the close path when files cannot be written, a stop
// signal, tab captions and close buttons, and a secret store that answers
// late, fails or stays locked while the window goes on.
#include "shell/form1.h"

#include "account/loginpanel.h"
#include "account/windowstate.h"
#include "browser_support.h"
#include "platform/secretstore.h"
#include "shell/accountside.h"
#include "shell/browser.h"
#include "shell/russian.h"
#include "shell/splitters.h"
#include "shell/statusline.h"
#include "support/files.h"
#include "support/modelsetup.h"
#include "view/mapgrid.h"
#include "windowdriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A store whose read answers only when the test says so, as a slow or locked
// keyring does; writes and removals are counted.
class FakeStore : public MemorySecretStore
{
public:
    bool answerAtOnce = false;
    int writes = 0;
    int removes = 0;

    void startReadPassword(ReadDone done) override
    {
        m_pending = std::move(done);
        if (answerAtOnce)
            answer();
    }
    // The store answers the pending read as it stands now.
    void answer()
    {
        ASSERT_TRUE(m_pending);
        std::string secret;
        const SecretStatus status = readPassword(secret);
        auto done = std::move(m_pending);
        m_pending = nullptr;
        done(status, secret);
    }
    bool pending() const { return bool(m_pending); }
    SecretStatus writePassword(const std::string &secret) override
    {
        ++writes;
        return MemorySecretStore::writePassword(secret);
    }
    SecretStatus removePassword() override
    {
        ++removes;
        return MemorySecretStore::removePassword();
    }

private:
    ReadDone m_pending;
};

class DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path().toStdString();
        store->answerAtOnce = true;
    }

    // Opens the window as the program does, shown as "window.ini" says.
    TForm1 &Open(bool askForReal = false)
    {
        Form1Options options(dir, false);
        options.secretStore = store;
        form = std::make_unique<TForm1>(std::move(options));
        form->setMessageSink([this](const QString &text, QMessageBox::Icon) { messages << text; });
        if (!askForReal)
            form->setSaveQuestion([this] {
                ++questions;
                return answer;
            });
        form->ShowWindow();
        QApplication::processEvents();
        return *form;
    }

    void TearDown() override
    {
        if (form) {
            form->setSaveQuestion([] { return QMessageBox::No; });
            form->close();
            form.reset();
        }
    }

    std::map<std::string, std::string> WindowIni() const
    {
        std::map<std::string, std::string> keys;
        std::istringstream in(ReadBytes(dir / "window.ini"));
        for (std::string line; std::getline(in, line);)
            if (const auto eq = line.find('='); eq != std::string::npos)
                keys[line.substr(0, eq)] = line.substr(eq + 1);
        return keys;
    }

    QTemporaryDir tmp;
    fs::path dir;
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::unique_ptr<TForm1> form;
    QStringList messages;
    int questions = 0;
    QMessageBox::StandardButton answer = QMessageBox::No;
};

// ---- the map at start

TEST_F(DesktopTest, AStartPositionIsFollowedOnceTheGridHasItsSize)
{
    // As the program's --position does: the player placed before the window
    // is shown, when the grid has no size yet. The grid follows as on a
    // move: the player's cell in view with five cells to spare each way,
    // scrolled only as far as that needs.
    const int n = MapSize(1);
    const struct {
        const char *what;
        int x, y;
    } cases[] = {
        {"near the corner", 8, 6},
        {"far inside", n - 8, n - 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Form1Options options(dir, false);
        options.secretStore = store;
        form = std::make_unique<TForm1>(std::move(options));
        form->setMessageSink([this](const QString &text, QMessageBox::Icon) { messages << text; });
        form->setSaveQuestion([] { return QMessageBox::No; });
        ASSERT_EQ(form->model().CurLabyrinth, 1);
        form->document().SetPlayer(ui::shownLevel(*form), c.x, c.y);
        ui::sg(*form)->setRow(c.y);
        ui::sg(*form)->setCol(c.x);
        form->ShowWindow();
        ASSERT_TRUE(WaitUntil([&] { return ui::sg(*form)->geometryOfCells().FullColumns() > 0; }));
        QApplication::processEvents();
        const GridGeometry &g = ui::sg(*form)->geometryOfCells();
        ASSERT_GT(g.FullColumns(), 11);
        ASSERT_GT(g.FullRows(), 11);
        const int lastCol = g.leftCol + g.FullColumns() - 1;
        const int lastRow = g.topRow + g.FullRows() - 1;
        EXPECT_GE(c.x - 5, g.leftCol);
        EXPECT_LE(c.x + 5, lastCol);
        EXPECT_GE(c.y - 5, g.topRow);
        EXPECT_LE(c.y + 5, lastRow);
        EXPECT_EQ(g.leftCol, std::max(1, c.x + 5 - g.FullColumns() + 1));
        EXPECT_EQ(g.topRow, std::max(1, c.y + 5 - g.FullRows() + 1));
        EXPECT_EQ(ui::sg(*form)->col(), c.x);
        EXPECT_EQ(ui::sg(*form)->row(), c.y);
        form->close();
        form.reset();
    }
}

// ---- the close question

TEST_F(DesktopTest, TheCloseQuestionAsksInRussian)
{
    LoadRussianTranslations(*qApp);
    TForm1 &f = Open(true);
    QStringList captions;
    QString text;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        text = box->text();
        for (QAbstractButton *b : box->buttons())
            captions << b->text().remove(QLatin1Char('&'));
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_FALSE(f.close());
    EXPECT_EQ(text, U("Сохранить карты?"));
    captions.sort();
    EXPECT_EQ(captions, QStringList({U("Да"), U("Нет"), U("Отмена")}));
}

// ---- window.ini

TEST_F(DesktopTest, SizesAndCollapsedRegionsComeBackAtTheNextStart)
{
    TForm1 &f = Open();
    EXPECT_EQ(ui::windowLayout(f).mapWidth(),
              242); // a first start: 800 px offscreen leave the map its least width
    // Widths that leave the game 400 px of the maximised window (800 px offscreen).
    ui::horizontalSplit(f)->setRegionSize(2, 250, 1);
    ui::horizontalSplit(f)->setRegionSize(0, 120, 1);
    // A click on the bottom panel's splitter collapses it and remembers 59.
    ui::windowLayout(f).Splitter3Moved();
    ASSERT_EQ(ui::windowLayout(f).statusHeight(), CollapsedSize);
    answer = QMessageBox::Cancel; // every attempt writes the file
    EXPECT_FALSE(f.close());
    auto keys = WindowIni();
    EXPECT_EQ(keys["map_width"], "250");
    EXPECT_EQ(keys["map_collapsed"], "0");
    EXPECT_EQ(keys["settings_width"], "120");
    EXPECT_EQ(keys["status_height"], "59");
    EXPECT_EQ(keys["status_collapsed"], "1");
    EXPECT_EQ(keys["maximized"], "1");
    for (const WindowStateKey &key : WindowStateKeys)
        EXPECT_TRUE(keys.count(key.name)) << key.name;

    answer = QMessageBox::No;
    EXPECT_TRUE(f.close());
    form.reset();
    TForm1 &again = Open();
    EXPECT_EQ(ui::windowLayout(again).mapWidth(), 250);
    EXPECT_EQ(ui::windowLayout(again).settingsWidth(), 120);
    EXPECT_EQ(ui::windowLayout(again).statusHeight(), CollapsedSize);
    EXPECT_TRUE(again.isMaximized());
    // The collapsed panel comes back to its remembered height with a click.
    ui::windowLayout(again).Splitter3Moved();
    EXPECT_EQ(ui::windowLayout(again).statusHeight(), 59);
}

TEST_F(DesktopTest, TheFrontierOptionComesBackAtTheNextStart)
{
    TForm1 &f = Open();
    EXPECT_FALSE(ui::settings(f).CheckBoxFrontier->isChecked());
    ui::settings(f).CheckBoxFrontier->setChecked(true);
    answer = QMessageBox::No;
    EXPECT_TRUE(f.close());
    EXPECT_EQ(WindowIni()["show_frontier"], "1");
    form.reset();
    EXPECT_TRUE(ui::settings(Open()).CheckBoxFrontier->isChecked());
}

// Panel widths remembered in a wide window leave the game its room in a narrow one.
TEST_F(DesktopTest, RememberedWidthsThatDoNotFitAreScaledDown)
{
    struct Case {
        const char *name;
        int width;
        int mapWidth;
        int leastBrowser;
    };
    const Case cases[] = {
        {"a maximised layout in 868 px", 868, 536, 400},
        {"a wider map in 900 px", 900, 640, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowState s;
        s.Width = c.width;
        s.Height = 700;
        s.Maximized = 0;
        s.MapWidth = c.mapWidth;
        s.SettingsWidth = 185;
        ASSERT_TRUE(SaveWindowState(dir / "window.ini", s).ok());
        TForm1 &f = Open();
        ASSERT_EQ(f.width(), c.width);
        const QList<int> sizes = ui::horizontalSplit(f)->sizes();
        EXPECT_GE(sizes[1], c.leastBrowser);
        EXPECT_LT(ui::windowLayout(f).mapWidth(), c.mapWidth);
        // In proportion: the map keeps its ratio to the settings pane.
        EXPECT_NEAR(double(ui::windowLayout(f).mapWidth()) / ui::windowLayout(f).settingsWidth(),
                    double(c.mapWidth) / 185, 0.1);
        answer = QMessageBox::No;
        EXPECT_TRUE(f.close());
        form.reset();
    }
}

// Without a width of its own (or with the 242 px that earlier versions
// stored for everyone) the map gets what the whole labyrinth needs at the
// cell size, up to 40% of the window, the browser keeping 760 px; never less
// than those 242 px. A width the user chose stays. While the width is the
// one chosen for the map, it follows another labyrinth.
// With TROP_SHOT_DIR set the 1600 px window is saved as map-1600.png.
TEST_F(DesktopTest, TheMapGetsTheWidthOfItsLabyrinth)
{
    struct Case {
        const char *what;
        int windowWidth;
        int storedMap; // 0: no file
        int labyrinth;
        int expected; // 0: the whole labyrinth at 15 px
    };
    const Case cases[] = {
        {"the old default at 1600 px", 1600, 242, 1, 0},
        {"no file: the maximized window's rule", 0, 0, 1, -1},
        {"100 cells at 1600 px: 40%", 1600, 242, 14, 640},
        {"at 1200 px the browser's 760 px leave less than before", 1200, 242, 1, 242},
        {"a width of the user's", 1600, 300, 1, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "window.ini");
        WriteBytes(dir / "user.dat",
                   "hero\r\n\r\n" + std::to_string(c.labyrinth) + "\r\n15\r\n0\r\n0\r\n0\r\n0\r\n");
        if (c.storedMap) {
            WindowState s;
            s.Width = c.windowWidth;
            s.Height = 1000;
            s.Maximized = 0;
            s.MapWidth = c.storedMap;
            ASSERT_TRUE(SaveWindowState(dir / "window.ini", s).ok());
        }
        TForm1 &f = Open();
        ASSERT_TRUE(
            WaitUntil([&] { return f.isVisible() && ui::sg(f)->geometryOfCells().FullColumns() > 1; }));
        const int whole = ui::sg(f)->WidthForWhole(MapSize(c.labyrinth), 15);
        // The maximized size is the test screen's.
        const int most = std::min(f.width() * 2 / 5, f.width() - 185 - 2 * SplitterThickness - 760);
        const int byRule = std::max(std::min(whole, most), std::min(whole, 242));
        EXPECT_EQ(ui::windowLayout(f).mapWidth(), c.expected > 0   ? c.expected
                                                  : c.expected < 0 ? byRule
                                                                   : whole);
        if (!c.expected) {
            EXPECT_GE(ui::sg(f)->geometryOfCells().FullColumns(), MapSize(c.labyrinth));
            EXPECT_GE(ui::horizontalSplit(f)->sizes()[1], 760);
            ModelToSetUp(f.document()).CurX = 12;
            ModelToSetUp(f.document()).CurY = 20;
            for (int x = 1; x <= 30; ++x)
                for (int y = 1; y <= 30; ++y)
                    if ((x * 7 + y * 3) % 11 != 0)
                        *ModelToSetUp(f.document()).CellAt(x, y, 0, 1) = {
                            std::uint8_t(x % 4 == 0 ? sideWall : sideOpen),
                            std::uint8_t(y % 5 == 0 ? sideWall : sideOpen),
                            sideOpen,
                            sideOpen,
                            1,
                            (x * y) % 13 == 0 ? 'L' : 'n'};
            ui::sg(f)->repaintMap();
            QApplication::processEvents();
            if (const char *shots = std::getenv("TROP_SHOT_DIR"); shots && c.windowWidth == 1600)
                f.grab().save(QString::fromUtf8(shots) + QStringLiteral("/map-1600.png"));
            // Another labyrinth: the map follows, within its 40%.
            ui::ComboBox1(f)->setCurrentIndex(6);
            emit ui::ComboBox1(f)->activated(6);
            EXPECT_EQ(ui::windowLayout(f).mapWidth(), std::min(ui::sg(f)->WidthForWhole(40, 15), 640));
        }
        if (c.labyrinth == 14) {
            // "Вся карта": the whole level in the pane, the cell size of the settings kept.
            const auto cell = [](int x, int y) {
                return TMapCell{std::uint8_t(x % 6 == 0 ? sideWall : sideOpen),
                                std::uint8_t(y % 7 == 0 ? sideWall : sideOpen),
                                sideOpen,
                                sideOpen,
                                1,
                                (x * y) % 17 == 0 ? 'L' : 'n'};
            };
            for (int x = 1; x <= 100; ++x)
                for (int y = 1; y <= 100; ++y)
                    if (x < 70 || y < 40)
                        *ModelToSetUp(f.document()).CellAt(x, y, 0, 14) = cell(x, y);
            ModelToSetUp(f.document()).CurX = 50;
            ModelToSetUp(f.document()).CurY = 30;
            ui::settings(f).CheckBoxFitMap->setChecked(true);
            QApplication::processEvents();
            EXPECT_TRUE(ui::sg(f)->fitToPane());
            EXPECT_TRUE(ui::sg(f)->viewport()->rect().contains(ui::sg(f)->cellRect(100, 100)));
            EXPECT_EQ(ui::sg(f)->cellSize(), 15);
            EXPECT_EQ(ui::settings(f).SpinEdit5->value(), 15);
            if (const char *shots = std::getenv("TROP_SHOT_DIR"))
                f.grab().save(QString::fromUtf8(shots) + QStringLiteral("/map-fit.png"));
        }
        f.close();
        form.reset();
    }
}

TEST_F(DesktopTest, ARestoredWindowKeepsItsPlaceAndSize)
{
    WindowState s;
    s.X = 20;
    s.Y = 30;
    s.Width = 1000;
    s.Height = 700;
    s.Maximized = 0;
    s.MapWidth = 400;
    ASSERT_TRUE(SaveWindowState(dir / "window.ini", s).ok());
    TForm1 &f = Open();
    EXPECT_FALSE(f.isMaximized());
    EXPECT_EQ(f.size(), QSize(1000, 700));
    EXPECT_EQ(ui::windowLayout(f).mapWidth(), 400);
    EXPECT_TRUE(f.close());
    auto keys = WindowIni();
    EXPECT_EQ(keys["width"], "1000");
    EXPECT_EQ(keys["height"], "700");
    EXPECT_EQ(keys["maximized"], "0");
}

TEST_F(DesktopTest, AMissingOrDamagedFileGivesTheStartLayout)
{
    WindowState s;
    s.MapWidth = 190; // fits beside the game in the maximised window
    const std::string whole = FormatWindowState(s);
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"a value that is no number", whole + "map_width=wide\n"},
        {"a key twice", whole + "map_width=300\n"},
        {"a key missing", whole.substr(whole.find('\n') + 1)},
        {"out of range", "maximized=2\n" + whole.substr(whole.find('\n') + 1)},
        {"not key=value", whole + "garbage\n"},
        {"binary", std::string("\0\x01\xff", 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(dir / "window.ini", c.text);
        TForm1 &f = Open();
        EXPECT_EQ(ui::windowLayout(f).mapWidth(), 242); // its least width in 800 px
        EXPECT_EQ(ui::windowLayout(f).settingsWidth(), 185);
        EXPECT_TRUE(f.isMaximized());
        form->close();
        form.reset();
    }
    // Keys of a later version are no damage.
    WriteBytes(dir / "window.ini", whole + "frontier_of_tomorrow=1\n");
    EXPECT_EQ(ui::windowLayout(Open()).mapWidth(), 190);
}

// ---- closing when files cannot be written

TEST_F(DesktopTest, ASettingsFileThatCannotBeWrittenNeverKeepsTheWindow)
{
    const struct {
        QMessageBox::StandardButton answer;
        bool mapsFail;
        bool closes;
    } cases[] = {
        {QMessageBox::No, false, true},
        {QMessageBox::Yes, false, true},
        {QMessageBox::Yes, true, false}, // only unsaved maps keep it
        {QMessageBox::Cancel, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.answer));
        fs::remove_all(dir / "nowhere");
        fs::remove_all(dir / "user.dat");
        fs::remove_all(dir / "window.ini");
        fs::remove_all(dir / "backups");
        TForm1 &f = Open();
        // Both settings files now point into a folder that is not there.
        fs::remove(dir / "user.dat");
        fs::create_symlink(dir / "nowhere" / "user.dat", dir / "user.dat");
        fs::create_directory(dir / "window.ini"); // a folder cannot be replaced by a file
        if (c.mapsFail)                           // a file where the backups folder goes: no backup, no save
            WriteBytes(dir / "backups", "not a folder");
        // Another cell each time: a save that changes nothing would write nothing and could not fail.
        ModelToSetUp(f.document()).CellAt(int(&c - cases) + 1, 1, 0, 1)->Explored = 1;
        messages.clear();
        answer = c.answer;
        EXPECT_EQ(f.close(), c.closes);
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const QString &m) {
            return m.contains("user.dat");
        })) << messages.join("\n").toStdString();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [](const QString &m) { return m.contains("window.ini"); }));
        fs::remove_all(dir / "backups");
        form->setSaveQuestion([] { return QMessageBox::No; });
        form->close();
        form.reset();
    }
}

// ---- a stop signal

TEST_F(DesktopTest, AStopSignalClosesWithoutAQuestionAndWritesTheSettings)
{
    TForm1 &f = Open();
    ui::settings(f).CheckBox8->setChecked(true);
    ui::horizontalSplit(f)->setRegionSize(2, 280, 1);
    const std::string maps = ReadBytes(dir / "map1.map");
    ModelToSetUp(f.document()).CellAt(1, 1, 0, 1)->Explored = 1;
    f.CloseOnStopSignal();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(ReadBytes(dir / "user.dat"), "\r\n\r\n1\r\n15\r\n0\r\n0\r\n1\r\n0\r\n");
    EXPECT_EQ(WindowIni()["map_width"], "280");
    EXPECT_EQ(ReadBytes(dir / "map1.map"), maps); // the maps are the recovery's business
    EXPECT_FALSE(Part<DemoGame>(f).running());
}

// ---- tabs

TEST_F(DesktopTest, TabCaptionsShowAmpersandsAndBackgroundTabsCloseByTheirButton)
{
    TForm1 &f = Open();
    QTabWidget *tabs = ui::PageControl2(f);
    QTabBar *bar = tabs->tabBar();
    const auto closeButton = [bar](int i) {
        QWidget *left = bar->tabButton(i, QTabBar::LeftSide);
        return left ? left : bar->tabButton(i, QTabBar::RightSide);
    };
    EXPECT_EQ(closeButton(0), nullptr); // the game tab stays

    for (const char *title : {"Вася Пупкин&1", "Second", "Third"}) {
        QWidget *tab = ui::tabs(f).NewBrowserTab();
        ASSERT_NE(tab, nullptr);
        ui::tabs(f)
            .BrowserOfTab(tabs->indexOf(tab))
            ->setHtml(QString("<html><head><title>%1</title></head></html>")
                          .arg(QString::fromUtf8(title).replace("&", "&amp;")));
    }
    // The pages load in any order, each perhaps titled by its address first.
    ASSERT_TRUE(WaitUntil([&] {
        return ui::tabs(f).tabTitle(1) == U("Вася Пупкин&1") && ui::tabs(f).tabTitle(2) == "Second" &&
               ui::tabs(f).tabTitle(3) == "Third";
    }));
    ASSERT_TRUE(WaitUntil([&] { return tabs->tabText(1) == U("Вася Пупкин&&1"); }));
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(closeButton(i), nullptr) << i;

    // Closing a background tab keeps the active one.
    tabs->setCurrentIndex(3);
    emit bar->tabCloseRequested(1);
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(ui::tabs(f).tabTitle(2), "Third");
    EXPECT_EQ(tabs->tabText(1), "Second");
    tabs->setCurrentIndex(1);
    emit bar->tabCloseRequested(2);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(tabs->count(), 2);
    // Closing the active one goes as "Закрыть" does: here back to the game tab.
    emit bar->tabCloseRequested(1);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->currentIndex(), 0);
    emit bar->tabCloseRequested(0);
    EXPECT_EQ(tabs->count(), 1);
}

// ---- the secret store

TEST_F(DesktopTest, TheWindowDoesNotWaitForALateStore)
{
    store->answerAtOnce = false;
    store->entry = "geheim";
    WriteBytes(dir / "user.dat", "hero\r\n\r\n1\r\n15\r\n1\r\n0\r\n0\r\n0\r\n");
    TForm1 &f = Open();
    auto *panel = f.findChild<LoginPanel *>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(f.isVisible());
    ASSERT_TRUE(store->pending());
    f.findChild<QPushButton *>("Button9")->click();
    EXPECT_FALSE(panel->Edit2->isEnabled());
    EXPECT_FALSE(panel->Button16->isEnabled());
    // No login page before the answer.
    QApplication::processEvents();
    EXPECT_EQ(EvalTop(*ui::WebBrowser1(f), "document.forms.length").toInt(), 0);

    store->answer();
    EXPECT_TRUE(panel->Edit2->isEnabled());
    EXPECT_TRUE(panel->Button16->isEnabled());
    EXPECT_EQ(panel->Edit2->text(), "geheim");
    // The login page comes now, with the stored password in it.
    EXPECT_TRUE(WaitUntil([&] {
        return EvalTop(*ui::WebBrowser1(f), "document.forms.length && document.forms[0].password.value")
                   .toString() == "geheim";
    }));
    EXPECT_TRUE(ui::Status(f)->text().isEmpty());

    // An unchanged password is not written again.
    panel->Button17->click();
    EXPECT_TRUE(f.close());
    EXPECT_EQ(store->writes + store->removes, 0);
}

TEST_F(DesktopTest, AStoreThatFailsOrStaysLockedIsSaidOnceOnTheStatusLine)
{
    const struct {
        const char *what;
        bool answers; // false: locked, the unlock prompt was never answered before the close
    } cases[] = {{"refused", true}, {"locked", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store = std::make_shared<FakeStore>();
        store->entry = "stored";
        store->available = false;
        WriteBytes(dir / "user.dat", "hero\r\n\r\n1\r\n15\r\n1\r\n0\r\n0\r\n0\r\n");
        messages.clear();
        TForm1 &f = Open();
        EXPECT_TRUE(f.isVisible());
        if (c.answers) {
            store->answer();
            EXPECT_EQ(ui::Status(f)->text(), U("Пароль не сохраняется: хранилище паролей недоступно"));
            EXPECT_TRUE(ui::Status(f)->warningShown());
            EXPECT_TRUE(
                f.findChild<QLabel *>("Label8")->toolTip().contains(U("не сохранится после закрытия")));
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString(); // no box
        // Neither a failed nor an unanswered read removes the entry.
        EXPECT_TRUE(f.close());
        EXPECT_EQ(store->removes, 0);
        EXPECT_EQ(store->entry, "stored");
        EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
        form.reset();
    }
}

TEST_F(DesktopTest, AChangedPasswordIsWrittenOnce)
{
    store->entry = "old";
    WriteBytes(dir / "user.dat", "hero\r\n\r\n1\r\n15\r\n0\r\n0\r\n0\r\n0\r\n");
    TForm1 &f = Open();
    auto *panel = f.findChild<LoginPanel *>();
    f.findChild<QPushButton *>("Button9")->click();
    panel->Edit2->setText("new");
    panel->Button16->click();
    answer = QMessageBox::Cancel;
    EXPECT_FALSE(f.close());
    EXPECT_EQ(store->writes, 1);
    answer = QMessageBox::No;
    EXPECT_TRUE(f.close());
    EXPECT_EQ(store->writes, 1);
    EXPECT_EQ(store->entry, "new");
}

} // namespace
