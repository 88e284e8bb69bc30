// The undo stack in the window: edits of different kinds with a walk between
// and after them, taken back and brought again with the keys. Controls are
// found by their object names.

#include "model/cp1251.h"
#include "model/mapdocument.h"
#include "model/notes.h"
#include "scan/scanner.h"
#include "shell/form1.h"
#include "shell/scandriver.h"
#include "storage/mapfolder.h"
#include "support/mapresult.h"
#include "support/modelsetup.h"
#include "windowdriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A page of the game: the player on (x, y) of a level, the four sides as the
// page draws them ("" a wall), nothing else in the cell.
std::string Page(int level, int x, int y, bool north, bool south)
{
    auto block = [](int n, bool open, const char *picture) {
        const std::string id = "d" + std::to_string(n);
        const std::string inside =
            open ? std::string("<IMG src=\"http://img.example/labirint/") + picture + "\" border=0>" : "";
        return "<DIV id=" + id + " name=\"" + id + "\">" + inside + "</DIV>\r\n";
    };
    const std::string title =
        "L-" + std::to_string(level) + " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return "<TABLE>\r\n<TBODY>\r\n" +
           Utf8ToCp1251("<DIV id=title name=\"title\"><B>" + title + "</B></DIV>\r\n") +
           Utf8ToCp1251("<DIV id=hru name=\"hru\">измотанность: 12%</DIV>\r\n") +
           block(1, north, "go_n_s.gif") + block(7, south, "go_s_s.gif") + block(3, false, "go_w_s.gif") +
           block(5, false, "go_e_s.gif");
}

// The maps and the notes, the bytes the files hold.
bool SameMaps(const MapModel &a, const MapModel &b)
{
    return std::memcmp(a.SmallMaps, b.SmallMaps, sizeof a.SmallMaps) == 0 &&
           std::memcmp(a.MediumMaps, b.MediumMaps, sizeof a.MediumMaps) == 0 &&
           std::memcmp(a.LargeMaps, b.LargeMaps, sizeof a.LargeMaps) == 0 &&
           std::memcmp(a.LevelNotes, b.LevelNotes, sizeof a.LevelNotes) == 0;
}

class UndoWindow : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid() && other.isValid()); }

    TForm1 &Open()
    {
        form = std::make_unique<TForm1>(Form1Options{tmp.path().toStdString(), false});
        form->setMessageSink([](const QString &, QMessageBox::Icon) {});
        form->setSaveQuestion([] { return QMessageBox::No; });
        form->setScriptRunner([](const QString &) {});
        form->resize(868, 766);
        form->show();
        QApplication::processEvents();
        return *form;
    }

    void TearDown() override
    {
        if (form) {
            form->close();
            form.reset();
        }
    }

    template <class T> T *Find(const char *name)
    {
        T *found = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // One scan of the game page through the window's scan driver.
    void Walk(const std::string &page)
    {
        ScanDriver &driver = ui::scanDriver(*form);
        driver.setFrameReader(
            [page](const FrameRef &, std::function<void(std::optional<std::string>)> done) { done(page); });
        driver.WebBrowser1DocumentComplete(Find<BrowserView>("WebBrowser1"), "no_combat", "frames[0]",
                                           "http://127.0.0.1:8790");
        driver.Timer1Timer();
    }

    void Keys(Qt::KeyboardModifiers modifiers, Qt::Key key)
    {
        QWidget *grid = Find<QWidget>("sg");
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        grid->setFocus();
        QApplication::processEvents();
        QTest::keyClick(grid, key, modifiers);
        QApplication::processEvents();
    }

    // The status line's message, whole (a long one is cut, and whole as the tooltip).
    QString Said()
    {
        const QLabel *line = Find<QLabel>("Label8");
        return line->toolTip().isEmpty() ? line->text() : line->toolTip();
    }

    QTemporaryDir tmp, other;
    std::unique_ptr<TForm1> form;
};

// Three edits of three kinds, steps walked between them and after the last:
// three undos leave every byte as before the first edit except what the walk
// wrote; three redos give the state after the third edit, the walk after it
// included. A save in between changes none of it.
TEST_F(UndoWindow, ThreeEditsWithAWalkBetweenGoBackAndComeAgain)
{
    TForm1 &f = Open();
    MapDocument &doc = f.document();
    // Labyrinth 1 mapped in its west part with notes in every list; labyrinth
    // 15 with a few cells. The walk goes along column 20 of labyrinth 1.
    MapModel &m = ModelToSetUp(doc);
    for (int y = 1; y <= 10; ++y)
        for (int x = 1; x <= 8; ++x) {
            TMapCell &c = *m.CellAt(x, y, 0, 1);
            c = {sideOpen, sideOpen, sideWall, sideOpen, 1, x == 2 ? mark::Trap : mark::Nothing};
        }
    m.CellAt(5, 5, 3, 15)->Explored = 1;
    m.LevelNotes[0][0].Traps[0].assign(NoteEntry(0, 2, 1));
    m.LevelNotes[0][0].Flags[0].assign(NoteEntry(0, 7, 7));
    m.LevelNotes[0][0].Exits[0].assign(NoteEntry(0, 1, 1));
    m.LevelNotes[0][0].Transitions[0].assign(NoteEntry(0, 3, 3));
    m.LevelNotes[14][3].Flags[0].assign(NoteEntry(3, 5, 5));
    EXPECT_TRUE(Succeeded(doc.Save()));
    const auto before = std::make_unique<MapModel>(f.model());
    const std::vector<std::string> walk = {Page(0, 20, 10, false, true), Page(0, 20, 11, true, true),
                                           Page(0, 20, 12, true, true), Page(0, 20, 13, true, true),
                                           Page(0, 20, 14, true, false)};

    // The walk alone, on a document of its own: what the window's map must
    // hold after the three undos.
    MapDocument alone(std::make_unique<MapFolder>(other.path().toStdString()));
    ModelToSetUp(alone) = *before;
    Scanner scanner;
    for (const std::string &page : walk) {
        scanner.SetPage(page);
        scanner.ScanPage(alone, false);
    }

    auto *undo = Find<QAbstractButton>("Button24");
    EXPECT_FALSE(undo->isEnabled());
    ui::hoverCell(*form, 4, 4);
    Find<QAction>("N3")->trigger(); // a trap by hand
    EXPECT_EQ(undo->text(), U("Отменить: Добавить ловушку"));
    Walk(walk[0]);
    Walk(walk[1]);
    Find<QAbstractButton>("BitBtn4")->click(); // one list's "X"
    EXPECT_TRUE(undo->text().startsWith(U("Отменить: Очистить список «"))) << undo->text().toStdString();
    Walk(walk[2]);
    Find<QAbstractButton>("Button14")->click(); // "Сохранить карту"
    EXPECT_TRUE(undo->isEnabled()) << "a save keeps the stack";
    Find<QAbstractButton>("Button15")->click(); // "Очистить все карты"
    EXPECT_EQ(undo->text(), U("Отменить: Очистить все карты"));
    Walk(walk[3]);
    Walk(walk[4]);
    ASSERT_EQ(f.model().CurY, 14) << "the walk reached the page";
    const auto afterThird = std::make_unique<MapModel>(f.model());

    Keys(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_TRUE(Said().startsWith(U("Отменено: Очистить все карты, клеток: "))) << Said().toStdString();
    Keys(Qt::ControlModifier, Qt::Key_Z);
    Find<QAbstractButton>("Button14")->click();
    Keys(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(SameMaps(f.model(), alone.model())) << "as before the first edit, with the walk";
    EXPECT_EQ(f.model().CellAt(4, 4, 0, 1)->Mark, before->CellAt(4, 4, 0, 1)->Mark);
    EXPECT_EQ(f.model().CurLabyrinth, 1) << "the selection stays";

    Keys(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
    EXPECT_EQ(Said(), U("Возвращено: Добавить ловушку, клеток: 1, заметок: 1"));
    Keys(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
    Find<QAbstractButton>("Button14")->click();
    Keys(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
    EXPECT_FALSE(Find<QAction>("NRedo")->isEnabled());
    EXPECT_TRUE(SameMaps(f.model(), *afterThird)) << "as after the third edit, with the walk after it";

    // Ctrl+Y and the map menu's item redo as well.
    Keys(Qt::ControlModifier, Qt::Key_Z);
    EXPECT_EQ(Find<QAction>("NRedo")->text(), U("Вернуть: Очистить все карты"));
    Find<QAction>("NRedo")->trigger();
    EXPECT_TRUE(SameMaps(f.model(), *afterThird));
    Keys(Qt::ControlModifier, Qt::Key_Z);
    Keys(Qt::ControlModifier, Qt::Key_Y);
    EXPECT_TRUE(SameMaps(f.model(), *afterThird));
}

} // namespace
