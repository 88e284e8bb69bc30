// The party folder in the window, offscreen, on a temporary PARTY folder that
// the test fills as teammates would (no sync engine): what we publish, the
// teammates' layer on the grid and in routes, their dots, the status line,
// and the dialog with its "Учитывать" and "Добавить в мою карту".
#include "shell/form1.h"

#include "account/windowstate.h"
#include "shell/partydialog.h"
#include "shell/partyside.h"
#include "shell/statusline.h"
#include "storage/mapfiles.h"
#include "storage/partyformat.h"
#include "storage/partypublisher.h"
#include "support/files.h"
#include "support/mapresult.h"
#include "support/modelsetup.h"
#include "view/mapgrid.h"
#include "windowdriver.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

constexpr const char *kMate = "0000beef";

class PartyTest : public ::testing::Test
{
protected:
    TempDir tmp{"partyside"};
    fs::path dir = tmp.path / "maps";
    fs::path party = tmp.path / "party";
    std::unique_ptr<TForm1> form;

    void SetUp() override
    {
        fs::create_directories(dir);
        fs::create_directories(party);
    }
    void TearDown() override
    {
        if (form)
            form->close();
        form.reset();
    }
    void Open(const std::string &folder)
    {
        WindowState state;
        state.PartyFolder = folder;
        state.PartyName = "Вася";
        state.fromFile = true;
        ASSERT_TRUE(SaveWindowState(dir / WindowStateFileName, state).ok());
        form = std::make_unique<TForm1>(Form1Options{dir, false});
        form->setMessageSink([](const QString &, QMessageBox::Icon) {});
        form->setSaveQuestion([] { return QMessageBox::No; });
        form->resize(868, 766);
        form->show();
        QApplication::processEvents();
    }
    // A teammate's publication of labyrinth 1, level 0: the cells given
    // explored with walls north and south, standing on `at` `age` seconds ago.
    void Publish(const char *id, const std::string &name, const std::vector<std::pair<int, int>> &cells,
                 std::pair<int, int> at, std::int64_t age = 0)
    {
        auto theirs = std::make_unique<MapModel>();
        for (auto [x, y] : cells) {
            TMapCell &c = *theirs->CellAt(x, y, 0, 1);
            c.Explored = 1;
            c.North = c.South = sideWall;
            c.West = c.East = sideOpen;
        }
        PartyPublisher publisher(party, {id, name, PartyFormatVersion});
        ASSERT_TRUE(publisher.Start(*theirs, PartyClock::now()).ok());
        publisher.Moved({{1, 0, at.first, at.second}, QDateTime::currentSecsSinceEpoch() - age});
        ASSERT_TRUE(publisher.Flush(*theirs, PartyClock::now()).ok());
    }
    PartySide &Side() { return form->party(); }
};

TEST_F(PartyTest, NoFolderRunsNothing)
{
    Open("");
    EXPECT_FALSE(Side().active());
    EXPECT_EQ(ui::sg(*form)->party(), nullptr);
    EXPECT_TRUE(fs::is_empty(party));
    EXPECT_EQ(LoadWindowState(dir / WindowStateFileName).PartyId, "") << "no id without a party";
}

// At start our subfolder is made under a new id that window.ini keeps at
// once, and the explored labyrinth is published; standing still writes nothing more.
TEST_F(PartyTest, StartMakesTheIdAndPublishesTheMap)
{
    {
        auto ours = std::make_unique<MapModel>();
        ours->CellAt(2, 3, 0, 5)->Explored = 1;
        MapFilesState files;
        EXPECT_TRUE(Succeeded(SaveMaps(*ours, files, dir)));
    }
    Open(party.string());
    ASSERT_TRUE(Side().active());
    const std::string id = Side().settings().id;
    ASSERT_TRUE(IsPartyId(id));
    EXPECT_EQ(LoadWindowState(dir / WindowStateFileName).PartyId, id);
    const fs::path own = party / id;
    EXPECT_TRUE(fs::exists(own / "player.ini"));
    EXPECT_TRUE(fs::exists(own / LabyrinthFileName(5)));
    EXPECT_FALSE(fs::exists(own / LabyrinthFileName(1)));
    EXPECT_NE(ReadBytes(own / "player.ini").find("name=Вася"), std::string::npos);
}

// A teammate's cells show under ours (not in our map), in routes, with the
// name in the hint and in the status line; their dot is drawn, grey when old,
// not at all after half an hour.
TEST_F(PartyTest, ATeammatesPublicationIsALayerNotAMerge)
{
    Open(party.string());
    Publish(kMate, "Петя", {{1, 1}, {2, 1}, {3, 1}}, {3, 1});
    Side().Poll();

    const MapModel &ours = form->model();
    EXPECT_EQ(ours.CellAt(2, 1, 0, 1)->Explored, 0) << "nothing written into our map";
    EXPECT_FALSE(form->document().isModified());
    const PartyCellView view = Side().layer()->CellAt(ours, {1, 0, 2, 1});
    ASSERT_NE(view.owner, nullptr);
    EXPECT_EQ(view.owner->name, "Петя");
    EXPECT_EQ(Side().RouteModel().CellAt(3, 1, 0, 1)->Explored, 1);
    EXPECT_EQ(ui::Status(*form)->text(), U("Карта от Петя: +3 клетки"));
    EXPECT_NE(PartyHintLines(ours, ui::shownLevel(*form), ui::sg(*form)->party(), ui::sg(*form)->teammates(),
                             2, 1, 0)
                  .find("по данным Петя"),
              std::string::npos);

    struct Case {
        std::int64_t age;
        bool shown;
        bool stale;
    } cases[] = {{5, true, false}, {3 * 60, true, true}, {31 * 60, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.age);
        Publish(kMate, "Петя", {{1, 1}, {2, 1}, {3, 1}}, {3, 1}, c.age);
        Side().Poll();
        const auto &marks = ui::sg(*form)->teammates();
        ASSERT_EQ(marks.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(marks[0].x, 3);
            EXPECT_EQ(marks[0].letter, "П");
            EXPECT_EQ(marks[0].stale, c.stale);
        }
    }

    // Another level shown: the dot is not there.
    Publish(kMate, "Петя", {{1, 1}}, {3, 1});
    Side().Poll();
    ui::pickLevel(*form, 1);
    EXPECT_TRUE(ui::sg(*form)->teammates().empty());
}

// "Проложить путь сюда" over a teammate's cells: the route is found on ours
// plus the layer.
TEST_F(PartyTest, ARouteRunsOverTheTeammatesCells)
{
    Open(party.string());
    ModelToSetUp(form->document()).CurLabyrinth = 1;
    // Through the edit handle, as every change of our map: the party side
    // keeps its filled-in map up to date from the document's reports.
    MapEdit edit = form->document().BeginEdit();
    TMapCell &start = *edit.Cell(1, 1, 0, 1);
    start.Explored = 1;
    start.North = start.South = start.West = sideWall;
    start.East = sideOpen;
    form->document().Commit(edit, ChangeCause::HandEdit);
    form->document().SetPlayer(0, 1, 1);
    Publish(kMate, "Петя", {{2, 1}, {3, 1}}, {3, 1});
    Side().Poll();
    form->RouteClick({RouteTargetKind::Cell, 3, 1, 0});
    ASSERT_TRUE(form->routeKeeper().route());
    EXPECT_EQ(form->routeKeeper().lastMoves(), 2);
}

// The dialog lists the teammate; "Учитывать" off leaves them out of the map
// and window.ini; "Добавить в мою карту" merges them, undone by the one undo.
TEST_F(PartyTest, TheDialogShowsMergesAndLeavesOut)
{
    Open(party.string());
    Publish(kMate, "Петя", {{1, 1}, {2, 1}}, {2, 1});
    Side().Poll();
    PartyDialog dialog(Side(), form->document(), U("Вася"), form.get());
    QTableWidget *table = dialog.teammateTable();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), U("Петя"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("2"));
    EXPECT_EQ(table->item(0, 3)->checkState(), Qt::Checked);
    // A look at the dialog: TROP_PARTY_DIALOG_SHOT=file.png.
    if (const QByteArray shot = qgetenv("TROP_PARTY_DIALOG_SHOT"); !shot.isEmpty()) {
        dialog.show();
        QApplication::processEvents();
        dialog.grab().save(QString::fromLocal8Bit(shot));
    }

    table->item(0, 3)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(Side().settings().ignored, std::vector<std::string>{kMate});
    EXPECT_EQ(Side().layer()->CellAt(form->model(), {1, 0, 2, 1}).owner, nullptr);
    EXPECT_EQ(Side().RouteModel().CellAt(2, 1, 0, 1)->Explored, 0);
    form->close();
    EXPECT_EQ(LoadWindowState(dir / WindowStateFileName).PartyIgnored, std::vector<std::string>{kMate});

    dialog.teammateTable()->item(0, 3)->setCheckState(Qt::Checked);
    dialog.mergeButton()->click();
    EXPECT_EQ(form->model().CellAt(2, 1, 0, 1)->Explored, 1);
    EXPECT_TRUE(ui::Button24(*form)->isEnabled());
    form->Button24Click();
    EXPECT_EQ(form->model().CellAt(2, 1, 0, 1)->Explored, 0);
}

// A folder chosen in the dialog is read at once: its teammates are listed
// before "ОК", with the cells they bring, and one past the 64 shown says so.
TEST_F(PartyTest, TheDialogShowsWhatItWillReadBeforeOk)
{
    Open("");
    Publish(kMate, "Петя", {{1, 1}, {2, 1}}, {1, 1});
    PartyDialog dialog(Side(), form->document(), U("Вася"), form.get());
    dialog.setFolderChooser(
        [this](QWidget *, const QString &) { return QString::fromStdString(party.string()); });
    QTableWidget *table = dialog.teammateTable();
    EXPECT_EQ(table->rowCount(), 0);
    QTest::mouseClick(dialog.findChild<QPushButton *>("partyChoose"), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), U("Петя"));
    EXPECT_EQ(table->item(0, 2)->text(), "2");
    EXPECT_FALSE(Side().active()) << "nothing started before ОК";
    EXPECT_FALSE(dialog.mergeButton()->isEnabled());
    EXPECT_EQ(std::distance(fs::directory_iterator(party), fs::directory_iterator{}), 1)
        << "nothing written before ОК";

    // Typed: read after a pause. 65 teammates: the oldest is not shown.
    for (int i = 0; i < 64; ++i) {
        char id[9];
        std::snprintf(id, sizeof id, "1000%04x", i);
        Publish(id, "Игрок", {{3, 2 + i % 20}}, {3, 2});
    }
    fs::last_write_time(party / kMate / "player.ini",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    dialog.folderEdit()->setText(QString::fromStdString((party / ".").string()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 65; }, 5000)) << table->rowCount();
    int notShown = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 2)->text().startsWith(U("не показан"))) {
            ++notShown;
            EXPECT_EQ(table->item(row, 0)->text(), U("Петя"));
        }
    EXPECT_EQ(notShown, 1);

    dialog.folderEdit()->setText(QString::fromStdString(party.string()));
    dialog.Apply();
    ASSERT_TRUE(Side().active());
    QApplication::processEvents();
    EXPECT_EQ(table->rowCount(), 65);
}

TEST_F(PartyTest, TheDialogRefusesAFolderThatIsNoneAndANameThatCannotShow)
{
    Open("");
    PartyDialog dialog(Side(), form->document(), U("Вася"), form.get());
    EXPECT_EQ(dialog.nameEdit()->text(), U("Вася")) << "the login by default";
    struct Case {
        QString folder, name;
        bool ok;
    } cases[] = {
        {QString::fromStdString(party.string()), U("Вася"), true},
        {QString::fromStdString((party / "missing").string()), U("Вася"), false},
        {QString::fromStdString(party.string()), QString(), false},
        {QString::fromStdString(party.string()), U("a\tb"), false},
        {QString(), U("Вася"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString() + " / " + c.name.toStdString());
        dialog.folderEdit()->setText(c.folder);
        dialog.nameEdit()->setText(c.name);
        EXPECT_EQ(dialog.okButton()->isEnabled(), c.ok);
        EXPECT_EQ(dialog.problemLabel()->text().isEmpty(), c.ok);
    }
    dialog.folderEdit()->setText(QString::fromStdString(party.string()));
    dialog.nameEdit()->setText(U("Коля"));
    dialog.Apply();
    ASSERT_TRUE(Side().active());
    EXPECT_NE(ReadBytes(party / Side().settings().id / "player.ini").find("name=Коля"), std::string::npos);
}

// Our subfolder removed (a sync that deletes): the next poll writes it again
// whole, with no word of another copy. Another copy writing there is told
// while it writes, and the warning goes at the poll after it stopped. A
// teammate's damaged file is refused in the status line.
TEST_F(PartyTest, OurFolderHealsAndAnotherCopyIsToldWhileItWrites)
{
    {
        auto ours = std::make_unique<MapModel>();
        ours->CellAt(2, 3, 0, 5)->Explored = 1;
        MapFilesState files;
        EXPECT_TRUE(Succeeded(SaveMaps(*ours, files, dir)));
    }
    Open(party.string());
    const fs::path own = party / Side().settings().id;
    const auto whole = ReadBytes(own / "player.ini");
    const auto labyrinth = ReadBytes(own / LabyrinthFileName(5));
    const QString foreign = U("Другая копия Тропинца публикует под вашим именем");
    const auto told = [&] {
        return ui::Status(*form)->text().contains(foreign) || ui::Status(*form)->toolTip().contains(foreign);
    };
    fs::remove_all(own);
    Side().Poll();
    EXPECT_EQ(ReadBytes(own / "player.ini"), whole);
    EXPECT_EQ(ReadBytes(own / LabyrinthFileName(5)), labyrinth);
    EXPECT_FALSE(told()) << ui::Status(*form)->text().toStdString();

    // Another copy under our id starts and publishes its map.
    auto theirs = std::make_unique<MapModel>();
    theirs->CellAt(1, 1, 0, 2)->Explored = 1;
    PartyPublisher copy(party, {Side().settings().id, "Вася", PartyFormatVersion}, "0123456789abcdef");
    ASSERT_TRUE(copy.Start(*theirs, PartyClock::now()).ok());
    Side().Poll();
    EXPECT_TRUE(told()) << ui::Status(*form)->text().toStdString();
    theirs->CellAt(2, 1, 0, 2)->Explored = 1;
    copy.LabyrinthChanged(2);
    ASSERT_TRUE(copy.Flush(*theirs, PartyClock::now()).ok());
    Side().Poll();
    EXPECT_TRUE(told());
    EXPECT_NE(ReadBytes(own / "player.ini"), whole) << "not rewritten while the other writes";
    // It stopped: the warning goes at the next poll; ours is written again
    // whole within ten polls of the last rewrite.
    Side().Poll();
    EXPECT_FALSE(told()) << ui::Status(*form)->text().toStdString();
    for (int n = 0; n < PartyRewriteEveryPolls && ReadBytes(own / "player.ini") != whole; ++n) {
        Side().Poll();
        EXPECT_FALSE(told());
    }
    EXPECT_EQ(ReadBytes(own / "player.ini"), whole);
    EXPECT_FALSE(fs::exists(own / LabyrinthFileName(2)));

    Publish(kMate, "Петя", {{1, 1}}, {1, 1});
    WriteBytes(party / kMate / LabyrinthFileName(1), std::string(40, 'x'));
    Side().Poll();
    EXPECT_FALSE(ui::Status(*form)->text().isEmpty());
    EXPECT_EQ(Side().layer()->CellAt(form->model(), {1, 0, 1, 1}).owner, nullptr);
}
} // namespace
