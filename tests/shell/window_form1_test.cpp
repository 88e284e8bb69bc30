// The main window driven offscreen: start-up, selectors, clearing, the note
// boxes, the marker menu, hints, keyboard movement, browser tabs, splitters,
// the fight reaction and closing.
#include "shell/form1.h"

#include "browser_support.h"
#include "model/editing.h"
#include "model/selection.h"
#include "scan/scanner.h"
#include "shell/browser.h"
#include "shell/keywalker.h"
#include "shell/notespanel.h"
#include "shell/scandriver.h"
#include "shell/splitters.h"
#include "shell/statusline.h"
#include "storage/backup.h"
#include "storage/mapfiles.h"
#include "support/mapresult.h"
#include "support/modelsetup.h"
#include "support/smalldisk.h"
#include "view/mapgrid.h"
#include "windowdriver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Decodes the literals as UTF-8 explicitly, so Cyrillic captions can be compared with what the
// widgets return.
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Binary mode keeps "\r\n" as two bytes, which the exact checks of user.dat rely on. A file that
// cannot be opened gives an empty string instead of an error, so a caller can compare a vanished
// map file with "".
std::string ReadAll(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Form1Test : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no window is opened on a folder
    // that does not exist.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path().toStdString();
    }

    // Opens the window on the working directory as it is now.
    TForm1 &Open()
    {
        form = std::make_unique<TForm1>(Form1Options{dir, false});
        form->setMessageSink([this](const QString &text, QMessageBox::Icon) { messages << text; });
        form->setSaveQuestion([this] { return answer; });
        form->setScriptRunner([this](const QString &code) { scripts << code; });
        form->resize(868, 766);
        form->show();
        QApplication::processEvents();
        return *form;
    }

    // The answer is forced to No because a test may leave it at Cancel, or at Yes with a folder
    // that cannot be written, and either would make the window refuse to close. The window is then
    // destroyed here, while messages, scripts and answer still exist for its callbacks. A test
    // that has already reset form skips all of this.
    void TearDown() override
    {
        if (form) {
            answer = QMessageBox::No;
            form->close();
            form.reset();
        }
    }

    // Owns the folder on disk and deletes it when the fixture goes. It is declared before form, so
    // it is destroyed after it.
    QTemporaryDir tmp;
    // The folder the window works in. It starts as the temporary one, but the saving tests point
    // it at a subfolder or at a small disk before they open the window.
    fs::path dir;
    std::unique_ptr<TForm1> form;
    // What the window would have shown in message boxes, oldest first. Tests clear it between
    // steps to tell which step spoke.
    QStringList messages;
    // Scripts the window wanted to run in the game page. They are only recorded, so no page has to
    // be loaded for the movement tests.
    QStringList scripts;
    QMessageBox::StandardButton answer = QMessageBox::No;
};

// Does what a user's choice does. Qt emits activated only for a choice made by the user, not for
// setCurrentIndex(), so it is emitted by hand. It is also emitted when the index stays the same;
// tests use this to reload the note boxes after writing notes straight into the model.
void Select(QComboBox *box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Sends one mouse event straight to a splitter handle and returns once it is handled. As in real
// Qt events, button is the one that caused the event, so a move has none, while buttons is the
// state after the event, so a release passes NoButton.
void MouseOnHandle(QWidget *handle, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pos), QPointF(handle->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(handle, &e);
}

// Press and release at the same point with no move between them, which is what sets a click apart
// from a drag.
void ClickHandle(QWidget *handle)
{
    const QPoint c = handle->rect().center();
    MouseOnHandle(handle, QEvent::MouseButtonPress, c, Qt::LeftButton);
    MouseOnHandle(handle, QEvent::MouseButtonRelease, c, Qt::NoButton);
}

// Drags a handle by `delta` pixels along its splitter and lets go.
void DragHandle(QSplitterHandle *handle, int delta)
{
    // The pointer passes a halfway point before the end. With a delta of -40 on a horizontal
    // splitter the moves go to 20 and then 40 pixels left of the handle's centre, and the release
    // happens at the last point.
    const QPoint c = handle->rect().center();
    const QPoint to = handle->orientation() == Qt::Horizontal ? c + QPoint(delta, 0) : c + QPoint(0, delta);
    MouseOnHandle(handle, QEvent::MouseButtonPress, c, Qt::LeftButton);
    MouseOnHandle(handle, QEvent::MouseMove, (c + to) / 2, Qt::LeftButton);
    MouseOnHandle(handle, QEvent::MouseMove, to, Qt::LeftButton);
    MouseOnHandle(handle, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Looks the handle up by its object name and gives null if no handle has it.
QSplitterHandle *Handle(TForm1 &f, const char *name)
{
    return f.findChild<QSplitterHandle *>(name);
}
} // namespace

// ---- start-up

TEST_F(Form1Test, FirstStartInAnEmptyFolder)
{
    TForm1 &f = Open();
    for (const char *name : {"user.dat", "map1.map", "map2.map", "map3.map", "map.crd"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(f.windowTitle(), U("Тропинец"));
    EXPECT_EQ(f.model().CurLabyrinth, 1);
    EXPECT_EQ(ui::shownLevel(f), 0);
    EXPECT_EQ(ui::ComboBox1(f)->currentText(), U("Башня Хаоса"));
    EXPECT_EQ(ui::ComboBox2(f)->currentIndex(), 0);
    EXPECT_EQ(ui::sg(f)->rowCount(), 31);
    EXPECT_EQ(ui::sg(f)->colCount(), 31);
    EXPECT_EQ(ui::sg(f)->cellText(0, 30), "30");
    EXPECT_EQ(ui::sg(f)->cellText(30, 0), "30");
    EXPECT_EQ(ui::sg(f)->cellSize(), 15);
    EXPECT_EQ(ui::settings(f).SpinEdit5->value(), 15);
    EXPECT_EQ(ui::Label1(f)->text(), ".....");
    EXPECT_EQ(ui::Label2(f)->text(), U("Процент открытия уровня: 0%")); // the labyrinth selected at start
    EXPECT_TRUE(ui::Label5(f)->text().isEmpty());
    const QLabel *label8 = ui::Panel1(f)->findChild<QLabel *>("Label8");
    ASSERT_TRUE(label8);
    EXPECT_TRUE(label8->text().isEmpty()); // the status line starts empty
    EXPECT_FALSE(ui::Panel2(f)->isVisible());
    EXPECT_EQ(ui::PageControl2(f)->count(), 1);
    EXPECT_EQ(ui::PageControl2(f)->tabText(0), U("Лига Героев"));
    EXPECT_EQ(ui::PageControl1(f)->tabText(0), U("Настройки"));
    EXPECT_EQ(ui::PageControl1(f)->tabText(1), U("Путешествие"));
    EXPECT_FALSE(ui::scanDriver(f).timer1().isActive());
    EXPECT_EQ(ui::sg(f)->hintText(), "0 0");
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    // The login page is shown with empty fields and nothing is submitted.
    ASSERT_TRUE(WaitUntil([&] { return ui::WebBrowser1(f)->readyState() == 4; }));
    EXPECT_EQ(EvalTop(*ui::WebBrowser1(f), "document.forms.length").toInt(), 1);
}

// A write killed half way leaves its temporary beside the file; the next start
// removes it, but never one of a writer that is still running.
TEST_F(Form1Test, StartRemovesTemporariesOfWritersThatAreGone)
{
    // A short-lived child supplies a process id that really existed and is now free. It leaves
    // with _exit() so that it runs none of the exit handlers and flushes none of the buffers it
    // inherited from the test program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Waiting also reaps the child. Until then it would remain as a zombie and its id would still
    // count as an existing process.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child); // a pid no process has now
    // A temporary is named after its file, then ".tmp-", the writer's process id and a number. The
    // id decides whether the start may remove it, so the live one carries the id of this very test
    // process.
    const fs::path stale = dir / ("map3.map.tmp-" + std::to_string(child) + "-0");
    const fs::path live = dir / ("user.dat.tmp-" + std::to_string(::getpid()) + "-7");
    for (const fs::path &p : {stale, live})
        std::ofstream(p) << "half";
    Open();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
}

TEST_F(Form1Test, ControlsCarryTheirNamesCaptionsAndHints)
{
    TForm1 &f = Open();
    struct Case {
        const char *name;
        const char *caption; // nullptr: not checked
        const char *hint;
    };
    const Case cases[] = {
        {"ComboBox1", nullptr, "Текущий лабиринт"},
        {"ComboBox2", nullptr, "Уровень"},
        {"cb4", "Проходить через двери", "Разрешение прохождения дверей при ручном управлении"},
        {"CheckBox8", "Проигрывать звуки", nullptr},
        {"CheckBox7", "Скрывать панели при\nначале боя", "При вступлении в бой скрывать боковые панели"},
        {"Button14", "Сохранить карту", "Сохранить карты"},
        {"Button2", "Очистить карту", "Очистить текущую карту"},
        {"Button15", "Очистить все карты", "Очистить все карты"},
        {"Button24", "Отменить",
         "Отменить последнее изменение карты (Ctrl+Z; вернуть: Ctrl+Shift+Z или Ctrl+Y)"},
        {"SpeedButton1", nullptr, "Обновить текущее окно"},
        {"BitBtn1", "X", "Очистить"},
        {"BitBtn2", "X", "Очистить"},
        {"BitBtn3", "X", "Очистить"},
        {"BitBtn4", "X", "Очистить"},
        {"Button19", "C", "Копировать в буфер"},
        {"Button20", "C", "Копировать в буфер"},
        {"Button21", "C", "Копировать в буфер"},
        {"Button22", "C", "Копировать в буфер"},
        {"Memo4", nullptr, "Выходы"},
        {"Memo5", nullptr, "Переходы"},
        {"Memo6", nullptr, "Ловушки"},
        {"Memo7", nullptr, "Флаги"},
        {"Memo2", nullptr, "Управлять передвижением с клавиатуры"},
        {"Label2", nullptr, "Процент открытия этажа"},
        {"Label5", nullptr, "Текущие координаты"},
        {"Button9", "Данные", nullptr},
        {"Button18", "Найти игрока", nullptr},
        {"Button10", "?", nullptr},
    };
    for (const Case &c : cases) {
        auto *w = f.findChild<QWidget *>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        if (c.hint) {
            EXPECT_EQ(w->toolTip(), U(c.hint)) << c.name;
        }
        if (c.caption) {
            QString text;
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                text = b->text();
            EXPECT_EQ(text, U(c.caption)) << c.name;
        }
    }
    for (const char *name :
         {"sg", "ScrollBox1", "PageControl1", "PageControl2", "TabSheet6", "WebBrowser1", "Panel1", "Panel2",
          "SpinEdit5", "Label1", "Label3", "ProgressBar1", "Splitter1", "Splitter2", "Splitter3"})
        EXPECT_NE(f.findChild<QWidget *>(name), nullptr) << name;
    EXPECT_EQ(ui::Memo2(f)->toPlainText(), U("упр-е с клавиатуры"));
    EXPECT_EQ(ui::ProgressBar1(f)->orientation(), Qt::Vertical);
    EXPECT_TRUE(ui::notes(f).Memo4->isReadOnly());
}

TEST_F(Form1Test, StartingRegionsAndTheSettingsPageFitsItsPane)
{
    TForm1 &f = Open();
    EXPECT_EQ(ui::windowLayout(f).settingsWidth(), 185);
    EXPECT_EQ(ui::windowLayout(f).mapWidth(), 242);
    EXPECT_EQ(ui::windowLayout(f).statusHeight(), 59);
    // The pane scrolls only up and down, so a page wider than it would lose its right edge.
    for (int page = 0; page < ui::PageControl1(f)->count(); ++page) {
        ui::PageControl1(f)->setCurrentIndex(page);
        QApplication::processEvents();
        EXPECT_LE(ui::PageControl1(f)->width(), ui::ScrollBox1(f)->viewport()->width()) << "page " << page;
        const QRect last = ui::PageControl1(f)->tabBar()->tabRect(ui::PageControl1(f)->count() - 1);
        EXPECT_LE(ui::PageControl1(f)->tabBar()->mapTo(ui::PageControl1(f), last.topRight()).x(),
                  ui::PageControl1(f)->width())
            << "page " << page;
    }
}

TEST_F(Form1Test, StartsOnTheSavedLabyrinthAndOptions)
{
    std::ofstream(dir / "user.dat", std::ios::binary) << "hero\r\n\r\n15\r\n20\r\n0\r\n1\r\n1\r\n1\r\n";
    TForm1 &f = Open();
    EXPECT_EQ(f.model().CurLabyrinth, 15);
    EXPECT_EQ(ui::ComboBox1(f)->currentIndex(), 14);
    EXPECT_EQ(ui::sg(f)->rowCount(), 101);
    EXPECT_EQ(ui::sg(f)->cellSize(), 20);
    EXPECT_TRUE(ui::cb4(f)->isChecked());
    EXPECT_TRUE(ui::settings(f).CheckBox8->isChecked());
    EXPECT_TRUE(ui::settings(f).CheckBox7->isChecked());
}

TEST_F(Form1Test, MapFilesOfAWrongSizeAreNamedAtStart)
{
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before Open() reads it. The 100 bytes have a length no whole map file has, and the report
    // must name both the file and that length.
    std::ofstream(dir / "map1.map", std::ios::binary) << std::string(100, '\1');
    std::ofstream(dir / "map3.map", std::ios::binary); // empty, as the first start leaves it
    Open();
    // Start-up reports may come only after Open() has returned, so the test waits for them instead
    // of looking at once.
    ASSERT_TRUE(WaitUntil([&] { return !messages.isEmpty(); }));
    const QString all = messages.join("\n");
    EXPECT_TRUE(all.contains(U("map1.map»: 100 байт"))) << all.toStdString();
    EXPECT_FALSE(all.contains("map3.map")) << all.toStdString();
}

TEST_F(Form1Test, AnUnreadableMapFileIsReportedAndNeverOverwritten)
{
    fs::create_directory(dir / "map2.map"); // a folder cannot be read as a map
    TForm1 &f = Open();
    ASSERT_TRUE(WaitUntil([&] { return !messages.isEmpty(); }));
    // The heading lines, then the file with its reason.
    const std::string said = messages.join("\n").toStdString();
    EXPECT_NE(said.find("Не удалось загрузить карты:\nНе удалось загрузить файлы карт (поверх них карты "
                        "сохраняться не будут):\n\"" +
                        (dir / "map2.map").string() + "\": "),
              std::string::npos)
        << said;
    // The other steps still ran.
    EXPECT_EQ(ui::sg(f)->rowCount(), 31);
    answer = QMessageBox::Yes;
    f.close();
    EXPECT_TRUE(fs::is_directory(dir / "map2.map"));
    EXPECT_EQ(fs::file_size(dir / "map1.map"), sizeof(MapModel::SmallMaps));
}

// A user.dat over 1 MiB is named at start and left as it is at close.
TEST_F(Form1Test, AnUnreadableSettingsFileIsReportedAndNotWrittenAtClose)
{
    // The first lines are well-formed settings that name labyrinth 7, and the padding takes the
    // file past the limit: 1200000 bytes against 1048576. That the window still opens on labyrinth
    // 1 shows that nothing was taken from the readable beginning.
    const std::string bytes = "hero\r\n\r\n7\r\n20\r\n1\r\n1\r\n1\r\n1\r\n" + std::string(1200000, '#');
    std::ofstream(dir / "user.dat", std::ios::binary) << bytes;
    TForm1 &f = Open();
    ASSERT_TRUE(WaitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_TRUE(messages.join("\n").contains("user.dat")) << messages.join("\n").toStdString();
    EXPECT_TRUE(messages.join("\n").contains(QStringLiteral("больше 1 МиБ")));
    EXPECT_EQ(f.model().CurLabyrinth, 1);
    // Clears the start-up report, so that the next check concerns only what closing says.
    messages.clear();
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    // The comparison sits inside EXPECT_TRUE so that a failure does not print more than a megabyte
    // of text.
    EXPECT_TRUE(ReadAll(dir / "user.dat") == bytes);
}

// A server.ini that cannot be read is named at start; the login page waits
// with "Войти" disabled.
TEST_F(Form1Test, AnUnreadableServerFileIsReportedAndBlocksTheLogin)
{
    fs::create_directory(dir / "server.ini");
    TForm1 &f = Open();
    ASSERT_TRUE(WaitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_TRUE(messages.join("\n").contains("server.ini")) << messages.join("\n").toStdString();
    std::optional<bool> disabled;
    ASSERT_TRUE(WaitUntil([&] {
        ui::WebBrowser1(f)->runTopScript(
            QStringLiteral("var b = document.querySelector('input[type=submit]');"
                           "b ? b.disabled : null"),
            [&](const QVariant &v) {
                if (v.isValid() && !v.isNull())
                    disabled = v.toBool();
            });
        return disabled.has_value();
    }));
    EXPECT_TRUE(*disabled);
}

// ---- map selection and clearing

TEST_F(Form1Test, LabyrinthSelectorSizesTheGridAndShowsItsNotes)
{
    TForm1 &f = Open();
    struct Case {
        int item;
        int count;
    };
    const Case cases[] = {{4, 31}, {14, 101}, {6, 41}, {12, 41}, {19, 101}, {0, 31}};
    for (const Case &c : cases) {
        Select(ui::ComboBox2(f), 3);
        Select(ui::ComboBox1(f), c.item);
        EXPECT_EQ(f.model().CurLabyrinth, c.item + 1);
        EXPECT_EQ(ui::shownLevel(f), 0) << c.item;
        EXPECT_EQ(ui::ComboBox2(f)->currentIndex(), 0) << c.item;
        EXPECT_EQ(ui::sg(f)->rowCount(), c.count) << c.item;
        EXPECT_EQ(ui::sg(f)->colCount(), c.count) << c.item;
        EXPECT_EQ(ui::sg(f)->cellText(0, c.count - 1), QString::number(c.count - 1)) << c.item;
        EXPECT_EQ(ui::sg(f)->cellText(c.count - 1, 0), QString::number(c.count - 1)) << c.item;
    }

    // Notes of labyrinth 5, level 2 and level 0: level 0 is shown first.
    MapModel &m = ModelToSetUp(f.document());
    m.LevelNotes[4][2].Traps[0].assign("L-2(3x4); ");
    m.LevelNotes[4][0].Traps[0].assign("L-0(1x1); ");
    m.LevelNotes[4][0].Exits[0].assign("L-0(9x9); ");
    m.LevelNotes[0][0].Flags[0].assign("L-0(5x5); ");
    Select(ui::ComboBox1(f), 4);
    EXPECT_EQ(ui::notes(f).Memo6->toPlainText(), "L-0(1x1); L-2(3x4); ");
    EXPECT_EQ(ui::notes(f).Memo4->toPlainText(), "L-0(9x9); ");
    EXPECT_TRUE(ui::notes(f).Memo7->toPlainText().isEmpty());
    Select(ui::ComboBox1(f), 0);
    EXPECT_EQ(ui::notes(f).Memo7->toPlainText(), "L-0(5x5); ");
    EXPECT_TRUE(ui::notes(f).Memo6->toPlainText().isEmpty());
}

TEST_F(Form1Test, LevelSelectorShowsThatLevel)
{
    TForm1 &f = Open();
    Select(ui::ComboBox2(f), 7);
    EXPECT_EQ(ui::shownLevel(f), 7);
    EXPECT_EQ(ui::sg(f)->rowCount(), 31);
}

TEST_F(Form1Test, ClearingTheMapAndAllMaps)
{
    TForm1 &f = Open();
    MapModel &m = ModelToSetUp(f.document());
    Select(ui::ComboBox1(f), 2); // labyrinth 3
    m.CellAt(4, 4, 0, 3)->Mark = mark::Trap;
    m.CellAt(4, 4, 0, 3)->Explored = 1;
    m.CellAt(7, 7, 1, 5)->Mark = mark::Flag;
    m.LevelNotes[2][0].Traps[0].assign("L-0(4x4); ");
    m.LevelNotes[4][1].Flags[0].assign("L-0(7x7); ");
    Select(ui::ComboBox1(f), 2);
    ASSERT_FALSE(ui::notes(f).Memo6->toPlainText().isEmpty());

    QTest::mouseClick(ui::settings(f).Button2, Qt::LeftButton);
    EXPECT_EQ(m.CellAt(4, 4, 0, 3)->Mark, mark::Nothing);
    EXPECT_EQ(m.CellAt(4, 4, 0, 3)->Explored, 0);
    EXPECT_EQ(m.CellAt(7, 7, 1, 5)->Mark, mark::Flag); // another labyrinth's grid stays
    EXPECT_TRUE(ui::notes(f).Memo6->toPlainText().isEmpty());
    EXPECT_EQ(m.LevelNotes[2][0].Traps[0].length, 0);
    // Another labyrinth keeps its marks and its notes.
    Select(ui::ComboBox1(f), 4);
    EXPECT_EQ(ui::notes(f).Memo7->toPlainText(), U("L-0(7x7); "));

    QTest::mouseClick(ui::Button15(f), Qt::LeftButton);
    EXPECT_EQ(ui::Button15(f)->text(), U("Очистить все карты"));
    EXPECT_EQ(m.CurLabyrinth, 5);
    EXPECT_EQ(ui::ComboBox1(f)->currentIndex(), 4);
    EXPECT_EQ(m.CellAt(7, 7, 1, 5)->Mark, mark::Nothing);
    EXPECT_TRUE(ui::notes(f).Memo7->toPlainText().isEmpty());
}

// Each save says what it did for a moment: saved with the backup set's name,
// or nothing to write.
TEST_F(Form1Test, SaveMapButtonWritesTheFilesOrShowsTheError)
{
    TForm1 &f = Open();
    ModelToSetUp(f.document()).CellAt(1, 1, 0, 1)->Explored = 1;
    QTest::mouseClick(ui::settings(f).Button14, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(ReadAll(dir / "map1.map")[4], 1);
    EXPECT_EQ(ui::Status(f)->text(), U("Карты сохранены")) << "empty files: no copy";
    EXPECT_FALSE(ui::Status(f)->warningShown());

    QTest::mouseClick(ui::settings(f).Button14, Qt::LeftButton);
    EXPECT_EQ(ui::Status(f)->text(), U("Карты не изменились"));
    EXPECT_FALSE(fs::exists(dir / "backups"));

    MapEdit edit = f.document().BeginEdit();
    edit.Cell(2, 1, 0, 1)->Explored = 1;
    f.document().Commit(edit, ChangeCause::HandEdit);
    QTest::mouseClick(ui::settings(f).Button14, Qt::LeftButton);
    std::vector<std::string> sets;
    for (const auto &entry : fs::directory_iterator(dir / "backups"))
        sets.push_back(entry.path().filename().string());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(ui::Status(f)->text(), U("Карты сохранены (копия: ") + QString::fromStdString(sets[0]) + ")");
    EXPECT_TRUE(messages.isEmpty());

    fs::remove_all(dir);
    QTest::mouseClick(ui::settings(f).Button14, Qt::LeftButton);
    EXPECT_EQ(messages.size(), 1);
}

// ---- saving: backups, and failures that stay on the status line

QPushButton *RetryButton(TForm1 &f)
{
    return ui::Status(f)->findChild<QPushButton *>("Button23");
}

// The login panel stands centred over the browser, also after the window or
// the browser's region changed size.
TEST_F(Form1Test, TheLoginPanelStaysCentredOverTheBrowser)
{
    TForm1 &f = Open();
    QTest::mouseClick(ui::Button9(f), Qt::LeftButton);
    ASSERT_TRUE(ui::Panel2(f)->isVisible());
    const auto offCentre = [&] {
        const QPoint browser = ui::PageControl2(f)->mapTo(&f, ui::PageControl2(f)->rect().center());
        const QPoint panel = ui::Panel2(f)->mapTo(&f, ui::Panel2(f)->rect().center());
        return (browser - panel).manhattanLength();
    };
    EXPECT_LE(offCentre(), 2);
    f.resize(1300, 900);
    ASSERT_TRUE(WaitUntil([&] { return f.width() == 1300; }));
    QApplication::processEvents();
    EXPECT_LE(offCentre(), 2);
    ui::horizontalSplit(f)->setRegionSize(0, 300, 1);
    EXPECT_LE(offCentre(), 2);
}

// A warning with buttons gets a row of its own under the bottom panel's row,
// where it wraps instead of being cut; the lists stay where they were, and
// the line goes back beside the coordinates when the warning goes.
// With TROP_SHOT_DIR set the windows are saved as status-WIDTH.png.
TEST_F(Form1Test, AWarningWithButtonsIsShownWholeInARowOfItsOwn)
{
    TForm1 &f = Open();
    const QString text = U("Карта не совпадает с игрой в клетке 100x100 уровня 16. Выбран ли нужный "
                           "лабиринт («Логово Подземного Короля»)?");
    const QSize sizes[] = {{1024, 768}, {1600, 1000}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width());
        f.resize(size);
        ASSERT_TRUE(WaitUntil([&] { return f.size() == size; }));
        QApplication::processEvents();
        const QLabel *label8 = f.findChild<QLabel *>("Label8");
        const QWidget &lists = ui::notes(f);
        const QRect listsBefore = lists.geometry();
        const int panelBefore = ui::Panel1(f)->height();

        ui::Status(f)->ShowWarning(QStringLiteral("disagreement"),
                                   StatusWarning{text, {}, {{U("Отменить"), [] {}}, {U("Скрыть"), [] {}}}});
        QApplication::processEvents();
        EXPECT_EQ(label8->text(), text);
        EXPECT_EQ(label8->toolTip(), text);
        // Every line of it inside the label, the label inside the window, beside its buttons.
        EXPECT_LE(label8->heightForWidth(label8->width()), label8->height());
        const QRect inWindow(label8->mapTo(&f, QPoint()), label8->size());
        EXPECT_TRUE(f.rect().contains(inWindow));
        EXPECT_GE(inWindow.top(), ui::Panel1(f)->mapTo(&f, QPoint()).y() + listsBefore.bottom());
        for (QPushButton *b : ui::Status(f)->findChildren<QPushButton *>()) {
            if (b->isVisible()) {
                EXPECT_TRUE(f.rect().contains(QRect(b->mapTo(&f, QPoint()), b->size())));
            }
        }
        EXPECT_EQ(lists.geometry(), listsBefore);
        EXPECT_GT(ui::Panel1(f)->height(), panelBefore);
        if (const char *shots = std::getenv("TROP_SHOT_DIR"))
            f.grab().save(QString::fromUtf8(shots) + QStringLiteral("/status-%1.png").arg(size.width()));

        ui::Status(f)->ClearWarning(QStringLiteral("disagreement"));
        QApplication::processEvents();
        EXPECT_EQ(ui::Panel1(f)->height(), panelBefore);
        EXPECT_EQ(lists.geometry(), listsBefore);
        EXPECT_EQ(label8->parentWidget()->parentWidget(), ui::Panel1(f));
    }
    // "window.ini" keeps the row's height; a panel collapsed meanwhile comes
    // back as high as its row then needs.
    const int row = ui::Panel1(f)->height();
    const auto stored = [&] {
        WindowState state;
        ui::windowLayout(f).StoreInto(state);
        return state.StatusHeight;
    };
    ui::Status(f)->ShowWarning(QStringLiteral("disagreement"),
                               StatusWarning{text, {}, {{U("Отменить"), [] {}}}});
    QApplication::processEvents();
    EXPECT_EQ(stored(), row);
    ClickHandle(Handle(f, "Splitter3"));
    ASSERT_LE(ui::Panel1(f)->height(), CollapsedSize);
    ui::Status(f)->ClearWarning(QStringLiteral("disagreement"));
    QApplication::processEvents();
    EXPECT_EQ(stored(), row);
    ClickHandle(Handle(f, "Splitter3"));
    EXPECT_EQ(ui::Panel1(f)->height(), row);
}

// A failed save shows its message box and the status line's warning with
// the reason. While the failure goes on, "Повторить" raises nothing new;
// once the cause is gone it saves, and the warning goes.
TEST_F(Form1Test, AFailedSaveStaysOnTheStatusLineUntilASaveGoesThrough)
{
    const fs::path root = dir;
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> fail, mend;
        const char *warning;
        const char *box;
    };
    const Case cases[] = {
        {"the backup cannot be made",
         [](const fs::path &d) { std::ofstream(d / "backups") << "not a folder"; },
         [](const fs::path &d) { fs::remove(d / "backups"); },
         "Резервная копия карт не создана, карты не сохранены: ", "Не удалось сделать резервную копию карт"},
        {"the files cannot be written", [](const fs::path &d) { fs::remove_all(d); },
         [](const fs::path &d) { fs::create_directories(d); },
         "Карты не сохранены: ", "Не удалось сохранить карты"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dir = root / std::to_string(++n);
        fs::create_directories(dir);
        messages.clear();
        TForm1 &f = Open();
        ModelToSetUp(f.document()).CellAt(1, 1, 0, 1)->Explored = 1;
        QTest::mouseClick(ui::settings(f).Button14, Qt::LeftButton);
        ASSERT_TRUE(messages.isEmpty());
        const std::string saved = ReadAll(dir / "map1.map");

        MapEdit edit = f.document().BeginEdit();
        edit.Cell(3, 1, 0, 1)->Explored = 1;
        f.document().Commit(edit, ChangeCause::HandEdit);
        c.fail(dir);
        QTest::mouseClick(ui::settings(f).Button14, Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(U(c.box))) << messages[0].toStdString();
        EXPECT_TRUE(ui::Status(f)->warningShown());
        EXPECT_TRUE(ui::Status(f)->text().startsWith(U(c.warning))) << ui::Status(f)->text().toStdString();
        EXPECT_TRUE(RetryButton(f)->isVisible());
        EXPECT_EQ(ReadAll(dir / "map1.map"), fs::exists(dir) ? saved : "");
        EXPECT_TRUE(f.document().isModified());

        QSignalSpy shown(ui::Status(f), &StatusLine::changed);
        const QString warning = ui::Status(f)->text();
        QTest::mouseClick(RetryButton(f), Qt::LeftButton);
        EXPECT_EQ(messages.size(), 1) << "a retry shows no box";
        EXPECT_EQ(ui::Status(f)->text(), warning);
        EXPECT_EQ(shown.count(), 0) << "the same failure is not raised again";

        c.mend(dir);
        QTest::mouseClick(RetryButton(f), Qt::LeftButton);
        EXPECT_FALSE(ui::Status(f)->warningShown());
        EXPECT_EQ(messages.size(), 1);
        EXPECT_EQ(ReadAll(dir / "map1.map")[((2 * 30) * 17 * 6) * 6 + 4], 1) << "cell 3x1 saved";
        EXPECT_FALSE(f.document().isModified());
        answer = QMessageBox::No;
        f.close();
        form.reset();
    }
}

// The data folder on a disk with room for one set of maps: a save that does
// not fit is reported, each file stays the old one, and the map in memory is
// kept; closing with "Да" keeps the window.
TEST_F(Form1Test, AFullDiskKeepsTheOldFilesAndTheMapInMemory)
{
    SmallDisk disk(10302520 + 400 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << disk.why();
    dir = disk.path();
    TForm1 &f = Open();
    ModelToSetUp(f.document()).CellAt(1, 1, 0, 1)->Explored = 1;
    QTest::mouseClick(ui::settings(f).Button14, Qt::LeftButton);
    ASSERT_TRUE(messages.isEmpty());
    std::array<std::string, 4> old;
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = ReadAll(dir / MapFileName(AllMapFiles[i]));

    MapEdit edit = f.document().BeginEdit();
    edit.Cell(5, 5, 3, 20)->Mark = mark::Flag;
    f.document().Commit(edit, ChangeCause::HandEdit);
    QTest::mouseClick(ui::settings(f).Button14, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(ui::Status(f)->warningShown());
    EXPECT_TRUE(ui::Status(f)->text().contains(U("на диске нет места")))
        << ui::Status(f)->text().toStdString();
    for (std::size_t i = 0; i < old.size(); ++i)
        EXPECT_EQ(ReadAll(dir / MapFileName(AllMapFiles[i])), old[i]) << MapFileName(AllMapFiles[i]);
    EXPECT_EQ(f.model().CellAt(5, 5, 3, 20)->Mark, mark::Flag);
    EXPECT_TRUE(f.document().isModified());

    answer = QMessageBox::Yes;
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(ReadAll(dir / "map3.map"), old[2]);
    EXPECT_EQ(f.model().CellAt(5, 5, 3, 20)->Mark, mark::Flag);
}

// ---- undo and redo

TEST_F(Form1Test, UndoingAClearWithItsButtonOrCtrlZ)
{
    TForm1 &f = Open();
    MapModel &m = ModelToSetUp(f.document());
    ClearAllMaps(m); // every mark 'n'
    EXPECT_TRUE(Succeeded(f.document().Save()));
    m.CellAt(4, 4, 0, 1)->Mark = mark::Trap;
    m.LevelNotes[0][0].Traps[0].assign("L-0(4x4); ");
    Select(ui::ComboBox1(f), 0);
    EXPECT_FALSE(ui::Button24(f)->isEnabled());
    EXPECT_EQ(ui::Button24(f)->text(), U("Отменить"));

    auto ctrlZ = [&](QWidget *focus) {
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        focus->setFocus();
        QApplication::processEvents();
        QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
    };
    auto restored = [&] {
        return m.CellAt(4, 4, 0, 1)->Mark == mark::Trap &&
               ui::notes(f).Memo6->toPlainText() == U("L-0(4x4); ");
    };

    QTest::mouseClick(ui::settings(f).Button2, Qt::LeftButton);
    EXPECT_TRUE(ui::Button24(f)->isEnabled());
    EXPECT_EQ(ui::Button24(f)->text(), U("Отменить: Очистить карту «") +
                                           QString::fromStdString(std::string(LabyrinthName(1))) + U("»"));
    EXPECT_TRUE(ui::notes(f).Memo6->toPlainText().isEmpty());
    // A field the user types into keeps Ctrl+Z for itself.
    auto *field = new QLineEdit(ui::Panel1(f));
    field->show();
    ctrlZ(field);
    EXPECT_TRUE(ui::Button24(f)->isEnabled());
    EXPECT_EQ(m.CellAt(4, 4, 0, 1)->Mark, mark::Nothing);
    delete field;
    ctrlZ(ui::sg(f));
    EXPECT_TRUE(restored());
    EXPECT_FALSE(ui::Button24(f)->isEnabled());

    QTest::mouseClick(ui::Button15(f), Qt::LeftButton);
    EXPECT_TRUE(ui::Button24(f)->isEnabled());
    QTest::mouseClick(ui::Button24(f), Qt::LeftButton);
    EXPECT_TRUE(restored());
    EXPECT_FALSE(ui::Button24(f)->isEnabled());

    // A save keeps the undo.
    QTest::mouseClick(ui::settings(f).Button2, Qt::LeftButton);
    QTest::mouseClick(ui::settings(f).Button14, Qt::LeftButton);
    EXPECT_TRUE(ui::Button24(f)->isEnabled());
    ctrlZ(ui::sg(f));
    EXPECT_TRUE(restored());
}

// ---- the note boxes' buttons

TEST_F(Form1Test, ClearButtonsEmptyTheirListAndMarks)
{
    TForm1 &f = Open();
    MapModel &m = ModelToSetUp(f.document());
    m.CellAt(3, 4, 2, 1)->Mark = mark::Trap;
    m.LevelNotes[0][2].Traps[0].assign("L-2(3x4); ");
    m.CellAt(5, 5, 0, 1)->Mark = mark::Flag;
    m.CellAt(6, 6, 1, 1)->Mark = mark::Flag;
    m.LevelNotes[0][0].Flags[0].assign("L-0(5x5); ");
    m.LevelNotes[0][1].Flags[0].assign("L-1(6x6); ");
    Select(ui::ComboBox1(f), 0);

    QTest::mouseClick(ui::notes(f).BitBtn4, Qt::LeftButton); // traps
    EXPECT_TRUE(ui::notes(f).Memo6->toPlainText().isEmpty());
    EXPECT_EQ(m.CellAt(3, 4, 2, 1)->Mark, mark::Nothing);
    EXPECT_EQ(m.LevelNotes[0][2].Traps[0].length, 0);

    QTest::mouseClick(ui::notes(f).BitBtn3, Qt::LeftButton); // flags: only level 0's marks
    EXPECT_TRUE(ui::notes(f).Memo7->toPlainText().isEmpty());
    EXPECT_EQ(m.CellAt(5, 5, 0, 1)->Mark, mark::Nothing);
    EXPECT_EQ(m.CellAt(6, 6, 1, 1)->Mark, mark::Flag);
    EXPECT_EQ(m.LevelNotes[0][1].Flags[0].length, 0);
}

TEST_F(Form1Test, CopyButtonsPutCaptionAndListOnTheClipboard)
{
    TForm1 &f = Open();
    MapModel &m = ModelToSetUp(f.document());
    m.LevelNotes[0][0].Traps[0].assign("L-0(3x4); ");
    m.LevelNotes[0][2].Traps[0].assign("L-2(10x12); ");
    m.LevelNotes[0][1].Transitions[0].assign("L-1(2x2); ");
    Select(ui::ComboBox1(f), 0);
    struct Case {
        QPushButton *button;
        const char *text;
    };
    const Case cases[] = {
        {ui::notes(f).Button21, "Ловушки: L-0(3x4); L-2(10x12); "},
        {ui::notes(f).Button19, "Выходы: "},
        {ui::notes(f).Button20, "Переходы: L-1(2x2); "},
        {ui::notes(f).Button22, "Флаги: "},
    };
    for (const Case &c : cases) {
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), U(c.text));
    }
}

// ---- the marker menu and hints on the hovered cell

TEST_F(Form1Test, PopupItemsActOnTheHoveredCell)
{
    TForm1 &f = Open();
    MapModel &m = ModelToSetUp(f.document());
    const QRect cell = ui::sg(f)->cellRect(4, 6);
    QTest::mouseMove(ui::sg(f)->viewport(), cell.center());
    ASSERT_EQ(ui::sg(f)->view().hoverX(), 4);
    ASSERT_EQ(ui::sg(f)->view().hoverY(), 6);
    EXPECT_EQ(ui::sg(f)->hintText(), "4x6");

    struct Case {
        const char *item;
        int level;
        char mark; // 0: the cell keeps its mark
        QPlainTextEdit *box;
        const char *boxText;
    };
    const Case cases[] = {
        {"N3", 0, mark::Trap, ui::notes(f).Memo6, "L-0(4x6); "},
        {"N4", 0, mark::Flag, ui::notes(f).Memo7, "L-0(4x6); "},
        {"N7", 0, mark::Exit, ui::notes(f).Memo4, "L-0(4x6); "},
        {"N15", 0, mark::ChestGold, nullptr, nullptr},
        {"N10", 0, mark::ChestRed, nullptr, nullptr},
        {"N6", 3, mark::Up, ui::notes(f).Memo5, "L-2(4x6); "},
        {"N7", 5, 0, nullptr, nullptr}, // no exit on level 5: nothing changes
    };
    for (const Case &c : cases) {
        Select(ui::ComboBox2(f), c.level);
        auto *action = ui::PopupMenu1(f)->findChild<QAction *>(c.item);
        ASSERT_NE(action, nullptr) << c.item;
        const char before = m.CellAt(4, 6, c.level, 1)->Mark;
        action->trigger();
        EXPECT_EQ(m.CellAt(4, 6, c.level, 1)->Mark, c.mark ? c.mark : before) << c.item;
        if (c.box) {
            EXPECT_EQ(c.box->toPlainText(), c.boxText) << c.item;
        }
    }
    EXPECT_EQ(m.CellAt(4, 6, 2, 1)->Mark, mark::Down); // the ascent's partner

    // The hint names the mark of the hovered cell.
    Select(ui::ComboBox2(f), 0);
    QTest::mouseMove(ui::sg(f)->viewport(), ui::sg(f)->cellRect(5, 6).center());
    QTest::mouseMove(ui::sg(f)->viewport(), cell.center());
    EXPECT_TRUE(ui::sg(f)->hintText().startsWith("4x6\r")) << ui::sg(f)->hintText().toStdString();

    // "Очистить" on the trap of level 0 that was replaced by a chest leaves the list alone.
    ui::PopupMenu1(f)->findChild<QAction *>("N2")->trigger();
    EXPECT_EQ(m.CellAt(4, 6, 0, 1)->Mark, mark::Nothing);
    EXPECT_EQ(ui::notes(f).Memo6->toPlainText(), "L-0(4x6); ");
    // Captions of the menu.
    EXPECT_EQ(ui::PopupMenu1(f)->findChild<QAction *>("N5")->text(), U("Спуск"));
    EXPECT_EQ(ui::PopupMenu1(f)->findChild<QAction *>("N14")->text(), U("Железный"));
}

// ---- keyboard movement

TEST_F(Form1Test, ArrowKeysSendTheMoveScriptOrSayWhyNot)
{
    TForm1 &f = Open();
    MapModel &m = ModelToSetUp(f.document());
    m.CurX = 5;
    m.CurY = 5;
    TMapCell &c = *m.CellAt(5, 5, 0, 1);
    c.North = sideWall;
    c.South = sideOpen;
    c.West = sideOpen;
    c.East = sideDoor2;
    struct Case {
        int exhaustion;
        bool doors;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *script; // nullptr: nothing is sent
        const char *status; // the status line after the key
    };
    const Case cases[] = {
        {0, false, Qt::Key_Down, Qt::NoModifier, nullptr,
         "Нет сил: измотанность 0%"}, // before the first scan
        {6, false, Qt::Key_Down, Qt::NoModifier, nullptr, "Нет сил: измотанность 6%"},
        {7, false, Qt::Key_Down, Qt::NoModifier, "goTo(4)", ""},
        {7, false, Qt::Key_Up, Qt::NoModifier, nullptr, "Стена"},
        {7, false, Qt::Key_Left, Qt::ShiftModifier, "goTo(1)", ""},
        {7, false, Qt::Key_Right, Qt::NoModifier, nullptr, "Дверь: включите «Проходить через двери»"},
        {7, true, Qt::Key_Right, Qt::ControlModifier, "goTo(2)", ""},
        {7, true, Qt::Key_A, Qt::NoModifier, nullptr, ""},
    };
    // The map grid takes the arrow keys as Memo2 does, and does not scroll on them.
    ui::sg(f)->setCellSize(25);
    qint64 now = 0; // each key long after the one before: the pace holds none back
    ui::keyWalker(f).setClock([&] { return now; });
    for (QWidget *target : {static_cast<QWidget *>(ui::Memo2(f)), static_cast<QWidget *>(ui::sg(f))}) {
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << target->objectName().toStdString() << " key " << k.key);
            now += 1000;
            scripts.clear();
            ui::Status(f)->ShowTransient(QString());
            const int left = ui::sg(f)->leftCol(), top = ui::sg(f)->topRow();
            ui::scanDriver(f).scanner() = Scanner(ScanMemory{.Exhaustion = k.exhaustion});
            ui::cb4(f)->setChecked(k.doors);
            QTest::keyClick(target, k.key, k.mods);
            if (k.script)
                EXPECT_EQ(scripts, QStringList{k.script});
            else
                EXPECT_TRUE(scripts.isEmpty());
            EXPECT_EQ(ui::Status(f)->text(), U(k.status));
            EXPECT_EQ(ui::sg(f)->leftCol(), left);
            EXPECT_EQ(ui::sg(f)->topRow(), top);
            ui::keyWalker(f).FlightTimedOut(); // no scan comes here: end any move
        }
    }
    EXPECT_EQ(m.CurX, 5); // the next scan shows the move
    EXPECT_EQ(ui::Memo2(f)->toPlainText(), U("упр-е с клавиатуры"));
}

TEST_F(Form1Test, NoPositionYetIsSaid)
{
    TForm1 &f = Open();
    ui::scanDriver(f).scanner() = Scanner(ScanMemory{.Exhaustion = 50});
    f.Memo2KeyDown(Qt::Key_Up);
    EXPECT_TRUE(scripts.isEmpty());
    EXPECT_EQ(ui::Status(f)->text(), U("Позиция ещё не прочитана"));
}

// Memo2 shows that the keys walk while it or the map grid has the focus.
TEST_F(Form1Test, KeyboardFocusShowsOnMemo2)
{
    TForm1 &f = Open();
    f.show();
    QApplication::setActiveWindow(&f);
    const QColor idle = ui::Memo2(f)->palette().color(QPalette::Base);
    const QColor highlight = f.palette().color(QPalette::Highlight);
    ASSERT_NE(idle, highlight);
    for (QWidget *target : {static_cast<QWidget *>(ui::Memo2(f)), static_cast<QWidget *>(ui::sg(f))}) {
        target->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return target->hasFocus(); }, 2000));
        EXPECT_EQ(ui::Memo2(f)->palette().color(QPalette::Base), highlight)
            << target->objectName().toStdString();
        ui::ComboBox1(f)->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return ui::ComboBox1(f)->hasFocus(); }, 2000));
        EXPECT_EQ(ui::Memo2(f)->palette().color(QPalette::Base), idle);
    }
}

TEST_F(Form1Test, AMoveWithoutAGameFrameShowsTheError)
{
    // The window's own script runner: no game frame has loaded, so the move fails visibly.
    form = std::make_unique<TForm1>(Form1Options{dir, false});
    form->setMessageSink([this](const QString &text, QMessageBox::Icon) { messages << text; });
    form->setSaveQuestion([this] { return answer; });
    MapModel &m = ModelToSetUp(form->document());
    m.CurX = 2;
    m.CurY = 2;
    m.CellAt(2, 2, 0, 1)->North = sideOpen;
    ui::scanDriver(*form).scanner() = Scanner(ScanMemory{.Exhaustion = 50});
    form->Memo2KeyDown(Qt::Key_Up);
    ASSERT_TRUE(WaitUntil([&] { return !messages.isEmpty(); }));
}

// ---- scan results

// The coordinates come with the scan's result; the level shown and the
// player's cell through the document's reports.
TEST_F(Form1Test, ScanResultsReachTheLabelsSelectorAndGrid)
{
    TForm1 &f = Open();
    ASSERT_EQ(f.model().CurLabyrinth, 1);
    for (int y = 1; y <= 9; ++y) // 9 of 900 cells: 1%
        ModelToSetUp(f.document()).CellAt(1, y, 3, 1)->Explored = 1;
    ScanResult r;
    r.coords = "12x5";
    r.moved = true;
    {
        MapEdit edit = f.document().BeginEdit();
        edit.SetPageLevel(3);
        edit.SetPlayer(3, 12, 5);
        f.document().Commit(edit, ChangeCause::ScanMove);
    }
    f.ScanFinished(r);
    EXPECT_EQ(ui::Label5(f)->text(), "12x5");
    EXPECT_EQ(ui::Label2(f)->text(), U("Процент открытия уровня: 1%"));
    EXPECT_EQ(ui::ComboBox2(f)->currentIndex(), 3);
    EXPECT_EQ(ui::sg(f)->col(), 12);
    EXPECT_EQ(ui::sg(f)->row(), 5);

    // Cells set behind the document's back are not reported: nothing to renew.
    for (int y = 10; y <= 30; ++y)
        ModelToSetUp(f.document()).CellAt(1, y, 3, 1)->Explored = 1;
    f.ScanFinished(ScanResult{});
    EXPECT_EQ(ui::Label2(f)->text(), U("Процент открытия уровня: 1%"));

    {
        MapEdit edit = f.document().BeginEdit();
        edit.SetPageLevel(12); // the selector offers 0..9 only
        f.document().Commit(edit, ChangeCause::ScanMove);
    }
    EXPECT_EQ(ui::ComboBox2(f)->currentIndex(), -1);
    EXPECT_EQ(ui::Label5(f)->text(), "12x5");
}

// The percentage is that of the level shown, right after whatever changed
// the map or what is shown: each step below is one such cause.
TEST_F(Form1Test, ThePercentageIsRightAfterEveryChange)
{
    TForm1 &f = Open();
    MapDocument &doc = f.document();
    // Labyrinth 1 (30x30): level 0 10%, level 1 1%; labyrinth 7 (40x40): one cell.
    const auto explore = [](MapModel &m, int labyrinth, int level, int count, int firstX = 1) {
        const int n = MapSize(labyrinth);
        for (int i = 0; i < count; ++i)
            m.CellAt(firstX + i / n, 1 + i % n, level, labyrinth)->Explored = 1;
    };
    explore(ModelToSetUp(doc), 1, 0, 90);
    explore(ModelToSetUp(doc), 1, 1, 9);
    explore(ModelToSetUp(doc), 7, 0, 1);
    const auto scan = [&](ChangeCause cause, int cells, int firstX) {
        MapEdit edit = doc.BeginEdit();
        edit.SetPageLevel(1);
        for (int i = 0; i < cells; ++i)
            edit.Cell(firstX, 1 + i, 1, 1)->Explored = 1;
        doc.Commit(edit, cause);
    };
    const auto theirs = std::make_unique<MapModel>();
    explore(*theirs, 1, 1, 900);
    const auto recovered = std::make_unique<MapModel>();

    struct Step {
        const char *what;
        std::function<void()> act;
        const char *shows;
    };
    const Step steps[] = {
        {"labyrinth 7 selected", [&] { Select(ui::ComboBox1(f), 6); }, "0%"},
        {"labyrinth 1 selected", [&] { Select(ui::ComboBox1(f), 0); }, "10%"},
        {"level 1 shown", [&] { Select(ui::ComboBox2(f), 1); }, "1%"},
        {"a scan with a move", [&] { scan(ChangeCause::ScanMove, 9, 5); }, "2%"},
        {"a scan without a move", [&] { scan(ChangeCause::ScanStill, 9, 6); }, "3%"},
        {"the map cleared", [&] { QTest::mouseClick(ui::settings(f).Button2, Qt::LeftButton); }, "0%"},
        {"the clear undone", [&] { doc.Undo(); }, "3%"},
        {"a full level merged", [&] { doc.Merge(*theirs); }, "100%"},
        {"level 0 shown", [&] { Select(ui::ComboBox2(f), 0); }, "10%"},
        {"a recovery",
         [&] {
             BytesBack back;
             for (int y = 1; y <= 9; ++y) {
                 const MapPlace place{1, 0, 20, y};
                 TMapCell to = *doc.model().CellAt(20, y, 0, 1);
                 to.Explored = 1;
                 back.Add(CellBack{place, *doc.model().CellAt(20, y, 0, 1), to});
             }
             doc.ApplyRecovered(back);
         },
         "11%"},
        {"a teammate's cells added",
         [&] {
             explore(*recovered, 1, 0, 90, 25);
             doc.MergeUndoable([&](const std::function<void(const MapModel &)> &take) { take(*recovered); });
         },
         "21%"},
        {"the addition undone", [&] { doc.Undo(); }, "11%"},
    };
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(ui::Label2(f)->text(), U("Процент открытия уровня: ") + U(s.shows)) << s.what;
    }
}

TEST_F(Form1Test, AScannedGamePageShowsThePlayerOnTheMap)
{
    TForm1 &f = Open();
    ScanDriver &driver = ui::scanDriver(f);
    std::string page = Cp1251("<HTML>\r\n<BODY>\r\n<DIV id=hru name=\"hru\">измотанность: 50%</DIV>\r\n"
                              "<DIV id=title name=\"title\"><B>L-2 (20,25)</B></DIV>\r\n</BODY>\r\n");
    driver.setFrameReader(
        [&](const FrameRef &, std::function<void(std::optional<std::string>)> done) { done(page); });
    driver.WebBrowser1DocumentComplete(ui::WebBrowser1(f), "no_combat", "frames[0]", "http://127.0.0.1:8790");
    EXPECT_TRUE(driver.timer1().isActive());
    driver.Timer1Timer();
    EXPECT_EQ(ui::Label5(f)->text(), "20x25");
    EXPECT_EQ(ui::shownLevel(f), 2);
    EXPECT_EQ(ui::ComboBox2(f)->currentIndex(), 2);
    EXPECT_EQ(ui::sg(f)->col(), 20);
    EXPECT_EQ(ui::sg(f)->row(), 25);
    EXPECT_EQ(ui::Label2(f)->text(), U("Процент открытия уровня: 0%"));
    // With the player known, a key now reaches the page.
    ModelToSetUp(f.document()).CellAt(20, 25, 2, 1)->West = sideOpen;
    QTest::keyClick(ui::Memo2(f), Qt::Key_Left);
    EXPECT_EQ(scripts, QStringList{"goTo(1)"});
}

// Only the game tab's "no_combat" frame of the game server's origin (or one
// that server.ini's GameOrigins names) is scanned; a refusal is logged once
// per origin.
TEST_F(Form1Test, TheGameFrameComesOnlyFromTheGameTabAndTheGamesOrigins)
{
    std::ofstream(dir / "server.ini") << "ServerAddress=http://Game.Example:8080/\n"
                                         "GameOrigins=https://mirror.example\n";
    TForm1 &f = Open();
    ScanDriver &driver = ui::scanDriver(f);
    QStringList refused;
    driver.setRefusalLog([&](const QString &line) { refused << line; });
    int reads = 0;
    driver.setFrameReader([&](const FrameRef &, std::function<void(std::optional<std::string>)> done) {
        ++reads;
        done(std::nullopt);
    });
    QWidget *popup = ui::tabs(f).NewBrowserTab();
    ASSERT_NE(popup, nullptr);
    BrowserView *other = ui::tabs(f).BrowserOfTab(ui::PageControl2(f)->indexOf(popup));

    struct Case {
        const char *what;
        BrowserView *tab;
        QString origin;
        bool scanned;
    };
    const Case cases[] = {
        {"the server's origin", ui::WebBrowser1(f), "http://game.example:8080", true},
        {"a mirror named in GameOrigins", ui::WebBrowser1(f), "https://mirror.example", true},
        {"another host", ui::WebBrowser1(f), "http://evil.example:8080", false},
        {"another port", ui::WebBrowser1(f), "http://game.example:8081", false},
        {"another scheme", ui::WebBrowser1(f), "https://game.example:8080", false},
        {"an opaque origin", ui::WebBrowser1(f), "null", false},
        {"the right origin in a pop-up tab", other, "http://game.example:8080", false},
        {"another host again: not logged twice", ui::WebBrowser1(f), "http://evil.example:8080", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = reads;
        driver.WebBrowser1DocumentComplete(c.tab, "no_combat", "frames[1]", c.origin);
        EXPECT_EQ(reads - before, c.scanned ? 1 : 0);
        if (c.scanned) {
            EXPECT_EQ(driver.gameFrame().origin, c.origin);
        }
    }
    EXPECT_EQ(driver.gameFrame().origin, "https://mirror.example") << "a refused frame replaces nothing";
    ASSERT_EQ(refused.size(), 5) << refused.join("\n").toStdString();
    EXPECT_TRUE(refused[0].contains("http://evil.example:8080")) << refused[0].toStdString();
}

// ---- browser tabs

TEST_F(Form1Test, TabCaptionsFollowTitlesAndCloseKeepsTheRest)
{
    TForm1 &f = Open();
    QTabWidget *tabs = ui::PageControl2(f);
    // "Закрыть" on the game tab does nothing.
    ui::N9(f)->trigger();
    EXPECT_EQ(tabs->count(), 1);

    for (const char *title : {"First", "Second", "Third"}) {
        QWidget *tab = ui::tabs(f).NewBrowserTab();
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tabs->currentWidget(), tab);
        EXPECT_TRUE(tabs->tabText(tabs->indexOf(tab)).isEmpty());
        ui::tabs(f)
            .BrowserOfTab(tabs->indexOf(tab))
            ->setHtml(QString("<html><head><title>%1</title></head><body></body></html>").arg(title));
    }
    // The pages load in any order, each perhaps titled by its address first.
    ASSERT_TRUE(WaitUntil([&] {
        return tabs->tabText(1) == "First" && tabs->tabText(2) == "Second" && tabs->tabText(3) == "Third";
    }));
    EXPECT_EQ(ui::tabs(f).tabTitle(2), "Second");

    // A background tab's title changes its own caption only.
    ui::tabs(f).BrowserOfTab(1)->setHtml("<html><head><title>Renamed</title></head></html>");
    ASSERT_TRUE(WaitUntil([&] { return tabs->tabText(1) == "Renamed"; }));
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_EQ(tabs->tabText(3), "Third");
    // The game page's title never renames the game tab.
    ui::WebBrowser1(f)->setHtml("<html><head><title>Game page</title></head></html>");
    ASSERT_TRUE(WaitUntil([&] { return ui::WebBrowser1(f)->title() == "Game page"; }));
    EXPECT_EQ(tabs->tabText(0), U("Лига Героев"));

    // Closing the middle tab activates the one after it.
    tabs->setCurrentIndex(2);
    ui::N9(f)->trigger();
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(tabs->tabText(1), "Renamed");
    EXPECT_EQ(tabs->tabText(2), "Third");
    EXPECT_EQ(ui::tabs(f).tabTitle(2), "Third");
    EXPECT_TRUE(ui::tabs(f).tabTitle(3).isEmpty());
    // Closing the last one goes back to the game tab.
    ui::N9(f)->trigger();
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 0);
    tabs->setCurrentIndex(1);
    ui::N9(f)->trigger();
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(ui::N9(f)->text(), U("Закрыть"));
}

// "Закрыть" in a tab's menu closes the tab right-clicked, whichever is active.
TEST_F(Form1Test, TheTabMenuClosesTheTabClicked)
{
    struct Case {
        const char *name;
        int clicked; // the tab right-clicked, of the game tab and three more
        int active;
        std::vector<int> left; // the tabs that stay, by their index before
        int activeAfter;
    };
    const Case cases[] = {
        {"a background tab", 1, 3, {0, 2, 3}, 3},
        {"the active tab", 2, 2, {0, 1, 3}, 3},
        {"a tab before the active one", 2, 3, {0, 1, 3}, 3},
        {"a tab after the active one", 3, 0, {0, 1, 2}, 0},
    };
    TForm1 &f = Open();
    QTabWidget *tabs = ui::PageControl2(f);
    QTabBar *bar = tabs->tabBar();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        while (tabs->count() < 4)
            ui::tabs(f).NewBrowserTab();
        std::vector<QWidget *> before;
        for (int k = 0; k < tabs->count(); ++k)
            before.push_back(tabs->widget(k));
        tabs->setCurrentIndex(c.active);
        emit bar->customContextMenuRequested(bar->tabRect(c.clicked).center());
        ASSERT_TRUE(ui::PopupMenu3(f)->isVisible());
        ui::N9(f)->trigger();
        ui::PopupMenu3(f)->hide();
        std::vector<QWidget *> left;
        for (int k = 0; k < tabs->count(); ++k)
            left.push_back(tabs->widget(k));
        std::vector<QWidget *> expected;
        for (int k : c.left)
            expected.push_back(before[k]);
        EXPECT_EQ(left, expected);
        EXPECT_EQ(tabs->currentWidget(), before[c.activeAfter]);
        while (tabs->count() > 1)
            f.CloseExtraTab(1);
        QApplication::processEvents();
    }
    // The game tab's menu has no "Закрыть": none opens there.
    ui::tabs(f).NewBrowserTab();
    emit bar->customContextMenuRequested(bar->tabRect(0).center());
    EXPECT_FALSE(ui::PopupMenu3(f)->isVisible());
    EXPECT_EQ(tabs->count(), 2);
}

TEST_F(Form1Test, PopUpsOpenInNewTabsAlsoFromExtraTabs)
{
    TestServer server;
    server.serve("/index.html", "<!DOCTYPE html><html><body>game</body></html>");
    server.serve("/popup.html",
                 "<!DOCTYPE html><html><head><title>Pop-up</title></head><body>pop</body></html>");
    TForm1 &f = Open();
    ASSERT_TRUE(LoadAndWait(*ui::WebBrowser1(f), server.url("/index.html")));
    EvalTop(*ui::WebBrowser1(f), "window.open('popup.html?one', 'x'); 0");
    ASSERT_TRUE(WaitUntil(
        [&] { return ui::PageControl2(f)->count() == 2 && ui::PageControl2(f)->tabText(1) == "Pop-up"; }));
    EXPECT_EQ(ui::PageControl2(f)->currentIndex(), 1);

    BrowserView *extra = ui::tabs(f).BrowserOfTab(1);
    ASSERT_TRUE(WaitUntil([&] { return extra->readyState() == 4; }));
    EvalTop(*extra, "window.open('popup.html?two', 'y'); 0");
    ASSERT_TRUE(WaitUntil(
        [&] { return ui::PageControl2(f)->count() == 3 && ui::PageControl2(f)->tabText(2) == "Pop-up"; }));
    EXPECT_EQ(ui::tabs(f).BrowserOfTab(2)->url().query(), "two");
}

TEST_F(Form1Test, NoNewTabBeyondTheLimitAndTheUserIsTold)
{
    TForm1 &f = Open();
    // Plain pages stand in for the extra tabs; only their number counts here.
    for (int i = 0; i < MaxExtraTabs; ++i)
        ui::PageControl2(f)->addTab(new QWidget, QString());
    EXPECT_EQ(ui::tabs(f).NewBrowserTab(), nullptr);
    EXPECT_EQ(ui::PageControl2(f)->count(), MaxExtraTabs + 1);
    auto *box = f.findChild<QMessageBox *>("TabLimitBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains("250"));
}

TEST_F(Form1Test, EveryTabFeedsTheProgressBar)
{
    TForm1 &f = Open();
    QWidget *tab = ui::tabs(f).NewBrowserTab();
    ASSERT_NE(tab, nullptr);
    ui::PageControl2(f)->setCurrentIndex(0);
    emit ui::tabs(f).BrowserOfTab(1)->progressChanged(30, 100); // a background tab
    EXPECT_EQ(ui::ProgressBar1(f)->value(), 30);
    emit ui::WebBrowser1(f)->progressChanged(7, 10);
    EXPECT_EQ(ui::ProgressBar1(f)->maximum(), 10);
    EXPECT_EQ(ui::ProgressBar1(f)->value(), 7);
}

TEST_F(Form1Test, RefreshReloadsTheActiveTab)
{
    TestServer server;
    server.serve("/index.html", "<!DOCTYPE html><html><body>game</body></html>");
    TForm1 &f = Open();
    ASSERT_TRUE(LoadAndWait(*ui::WebBrowser1(f), server.url("/index.html")));
    const auto pageLoads = [&] { return server.requests().count("GET /index.html"); };
    const auto before = pageLoads();
    QTest::mouseClick(ui::SpeedButton1(f), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return pageLoads() == before + 1; }));
}

// ---- splitters and the fight reaction

TEST_F(Form1Test, SplitterClickTogglesAndDragResizes)
{
    TForm1 &f = Open();
    ASSERT_EQ(ui::windowLayout(f).mapWidth(), 242);
    QSplitterHandle *s1 = Handle(f, "Splitter1");
    ASSERT_NE(s1, nullptr);

    ClickHandle(s1);
    EXPECT_EQ(ui::windowLayout(f).mapWidth(), CollapsedSize);
    EXPECT_EQ(ui::windowLayout(f).savedMapWidth(), 242);
    ClickHandle(s1);
    EXPECT_EQ(ui::windowLayout(f).mapWidth(), 242);

    DragHandle(s1, -40); // the map grows
    EXPECT_EQ(ui::windowLayout(f).mapWidth(), 282);
    EXPECT_EQ(ui::windowLayout(f).savedMapWidth(), 242); // a drag remembers nothing
    ClickHandle(s1);
    EXPECT_EQ(ui::windowLayout(f).mapWidth(), CollapsedSize);
    EXPECT_EQ(ui::windowLayout(f).savedMapWidth(), 282);

    // The settings pane and the bottom panel work alike.
    QSplitterHandle *s2 = Handle(f, "Splitter2");
    const int settings = ui::windowLayout(f).settingsWidth();
    ClickHandle(s2);
    EXPECT_EQ(ui::windowLayout(f).settingsWidth(), CollapsedSize);
    EXPECT_EQ(ui::windowLayout(f).savedSettingsWidth(), settings);
    QSplitterHandle *s3 = Handle(f, "Splitter3");
    ClickHandle(s3);
    EXPECT_EQ(ui::windowLayout(f).statusHeight(), CollapsedSize);
    EXPECT_EQ(ui::windowLayout(f).savedStatusHeight(), 59);
    ClickHandle(s3);
    EXPECT_EQ(ui::windowLayout(f).statusHeight(), 59);
}

TEST_F(Form1Test, FightFrameCollapsesTheShownRegionsWhenTicked)
{
    TForm1 &f = Open();
    ScanDriver &driver = ui::scanDriver(f);
    const int settings = ui::windowLayout(f).settingsWidth();

    // Unticked: a fight changes nothing.
    driver.WebBrowser1DocumentComplete(ui::WebBrowser1(f), "your_army", "frames[1]");
    EXPECT_EQ(ui::windowLayout(f).mapWidth(), 242);

    ui::settings(f).CheckBox7->setChecked(true);
    // Other frames change nothing.
    driver.WebBrowser1DocumentComplete(ui::WebBrowser1(f), "no_combat", "frames[0]");
    driver.WebBrowser1DocumentComplete(ui::WebBrowser1(f), "chat", "frames[2]");
    EXPECT_EQ(ui::windowLayout(f).mapWidth(), 242);
    EXPECT_EQ(ui::windowLayout(f).statusHeight(), 59);

    // The map is collapsed already by hand: it stays so and keeps its size.
    ClickHandle(Handle(f, "Splitter1"));
    ASSERT_EQ(ui::windowLayout(f).savedMapWidth(), 242);
    driver.WebBrowser1DocumentComplete(ui::WebBrowser1(f), "your_army", "frames[1]");
    EXPECT_EQ(ui::windowLayout(f).mapWidth(), CollapsedSize);
    EXPECT_EQ(ui::windowLayout(f).savedMapWidth(), 242);
    EXPECT_EQ(ui::windowLayout(f).settingsWidth(), CollapsedSize);
    EXPECT_EQ(ui::windowLayout(f).savedSettingsWidth(), settings);
    EXPECT_EQ(ui::windowLayout(f).statusHeight(), CollapsedSize);
    EXPECT_EQ(ui::windowLayout(f).savedStatusHeight(), 59);

    // A click restores a region at once; the fight frame loading again collapses it.
    ClickHandle(Handle(f, "Splitter3"));
    EXPECT_EQ(ui::windowLayout(f).statusHeight(), 59);
    driver.WebBrowser1DocumentComplete(ui::WebBrowser1(f), "your_army", "frames[1]");
    EXPECT_EQ(ui::windowLayout(f).statusHeight(), CollapsedSize);
    ClickHandle(Handle(f, "Splitter3"));
    EXPECT_EQ(ui::windowLayout(f).statusHeight(), 59);
    ClickHandle(Handle(f, "Splitter3"));
    EXPECT_EQ(ui::windowLayout(f).statusHeight(), CollapsedSize);
}

// ---- closing

TEST_F(Form1Test, ClosingWithYesSavesTheMaps)
{
    TForm1 &f = Open();
    ModelToSetUp(f.document()).CellAt(1, 1, 0, 1)->Explored = 1;
    answer = QMessageBox::Yes;
    EXPECT_TRUE(f.close());
    EXPECT_EQ(ReadAll(dir / "map1.map")[4], 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Form1Test, ClosingWithNoLeavesTheMapsAndWritesTheSettings)
{
    TForm1 &f = Open();
    const std::string before = ReadAll(dir / "map1.map");
    ModelToSetUp(f.document()).CellAt(1, 1, 0, 1)->Explored = 1;
    ui::settings(f).CheckBox8->setChecked(true);
    answer = QMessageBox::No;
    EXPECT_TRUE(f.close());
    EXPECT_EQ(ReadAll(dir / "map1.map"), before);
    EXPECT_EQ(ReadAll(dir / "user.dat"), "\r\n\r\n1\r\n15\r\n0\r\n0\r\n1\r\n0\r\n");
}

TEST_F(Form1Test, CancelKeepsTheWindowButWritesTheSettings)
{
    TForm1 &f = Open();
    Select(ui::ComboBox1(f), 6);
    ui::cb4(f)->setChecked(true);
    answer = QMessageBox::Cancel;
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(ReadAll(dir / "user.dat"), "\r\n\r\n7\r\n15\r\n0\r\n1\r\n0\r\n0\r\n");
}

TEST_F(Form1Test, AFailedSaveKeepsTheWindowOpen)
{
    TForm1 &f = Open();
    ModelToSetUp(f.document()).CellAt(1, 1, 0, 1)->Explored = 1;
    // The folder disappears while the window is open, so the failure comes during closing and not
    // at start.
    fs::remove_all(dir); // nowhere to write
    answer = QMessageBox::Yes;
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.first().contains("map1.map")) << messages.first().toStdString();
    // Once the folder is back, the maps can still be saved.
    fs::create_directories(dir);
    messages.clear();
    // The answer is still Yes, so this second attempt saves again and now has a folder to write
    // to.
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(ReadAll(dir / "map1.map")[4], 1);
}

// What the map grid's viewport repaints, from the moment it is asked.
struct PaintRecorder : QObject {
    // The union of all areas painted since it was last emptied. The test empties it just before
    // each edit.
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        // Returning false lets the event go on to the viewport, so the grid still paints as usual.
        return false;
    }
};

// A hand edit and a list's "X" repaint the cells they changed at once,
// without waiting for another click on the map.
TEST_F(Form1Test, EditsRepaintTheCellsTheyChange)
{
    struct Case {
        const char *name;
        MenuItem item;                   // put at (4, 3)
        std::optional<NoteList> cleared; // then this list's "X"
    };
    const Case cases[] = {
        {"a flag from the menu", MenuItem::N4Flag, std::nullopt},
        {"a trap from the menu", MenuItem::N3Trap, std::nullopt},
        {"the menu's clear", MenuItem::N2Clear, std::nullopt},
        {"the flags' X", MenuItem::N4Flag, NoteList::Flags},
        {"the exits' X", MenuItem::N7Exit, NoteList::Exits},
        {"the traps' X", MenuItem::N3Trap, NoteList::Traps},
    };
    TForm1 &f = Open();
    PaintRecorder recorder;
    ui::sg(f)->viewport()->installEventFilter(&recorder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui::hoverCell(f, 4, 3);
        if (c.cleared || c.item == MenuItem::N2Clear) {
            f.PopupItemClick(c.cleared ? c.item : MenuItem::N4Flag);
            QTest::qWait(20);
        }
        recorder.painted = QRegion();
        if (c.cleared)
            ui::notes(f).ClearNotesClick(*c.cleared);
        else
            f.PopupItemClick(c.item);
        QTest::qWait(20);
        const QRect cell = ui::sg(f)->areaAround(4, 3);
        ASSERT_FALSE(cell.isEmpty());
        EXPECT_TRUE(recorder.painted.contains(cell)) << "the cell waits for the next redraw";
    }
}
