// The window names the labyrinth a walk is in: the saved settings select
// «Лабиринт Наемников» while the game starts the player in «Башня Хаоса»,
// both maps known. A few steps out of the entry hall the two share, the
// status line names «Башня Хаоса»; "Перейти" selects it, «Лабиринт
// Наемников» is byte for byte as saved and «Башня Хаоса» holds the walk.

#include "e2e_support.h"
#include "truthmap.h"

#include "model/cp1251.h"
#include "model/notes.h"
#include "shell/browser.h"
#include "shell/form1.h"
#include "shell/scandriver.h"
#include "shell/statusline.h"
#include "storage/mapfiles.h"
#include "support/mapdiff.h"
#include "windowdriver.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>

namespace
{

void WriteFile(const QString &path, const std::string &bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

QPushButton *Button(StatusLine &status, const char *caption)
{
    for (QPushButton *b : status.findChildren<QPushButton *>())
        if (!b->isHidden() && b->text().remove(QLatin1Char('&')) == QString::fromUtf8(caption))
            return b;
    return nullptr;
}

TEST(LabyrinthNamed, AWalkInTheWrongLabyrinthMovesToTheRightOne)
{
    DemoGameProcess game;
    ASSERT_TRUE(game.start()) << game.error().toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    WriteFile(work.filePath("server.ini"), "ServerAddress=" + game.address().toStdString() + "\r\n");
    // Labyrinth 7 selected, automatic login on, sounds off.
    WriteFile(work.filePath("user.dat"), Utf8ToCp1251("Путник\r\nпароль\r\n7\r\n15\r\n1\r\n0\r\n0\r\n1\r\n"));
    auto saved = std::make_unique<MapModel>();
    demo::FillTruthMap(BundledLabyrinth(1), *saved);
    demo::FillTruthMap(BundledLabyrinth(7), *saved);
    {
        MapFilesState files;
        EXPECT_TRUE(SaveMaps(*saved, files, work.path().toStdString()).ok());
    }

    Form1Options options{work.path().toStdString(), false};
    options.hooks.showMessage = [](const QString &, QMessageBox::Icon) {};
    options.hooks.askSave = [] { return QMessageBox::No; };
    auto form = std::make_unique<TForm1>(std::move(options));
    int scans = 0;
    QObject::connect(&ui::scanDriver(*form), &ScanDriver::scanned, form.get(),
                     [&](const ScanResult &) { ++scans; });
    form->resize(1500, 950);
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return scans > 0; }, 30000)) << "the game frame was never scanned";
    ASSERT_EQ(form->model().CurLabyrinth, 7);
    auto at = [&](int x, int y) {
        const MapModel &m = form->model();
        return m.PlayerLevel == 0 && m.CurX == x && m.CurY == y;
    };
    ASSERT_TRUE(WaitUntil([&] { return at(1, 1); }));

    // East over the trap and the flag, then south and east: out of the shared hall.
    const QString named = QString::fromUtf8("Похоже, это «Башня Хаоса» (совпало клеток: ");
    const std::pair<int, std::pair<int, int>> steps[] = {{2, {2, 1}}, {2, {3, 1}}, {4, {3, 2}}, {2, {4, 2}}};
    for (const auto &[goTo, to] : steps) {
        bool done = false;
        OpResult error;
        RunPageScript(ui::scanDriver(*form).gameFrame(), QStringLiteral("goTo(%1)").arg(goTo),
                      [&](const OpResult &e) {
                          error = e;
                          done = true;
                      });
        ASSERT_TRUE(WaitUntil([&] { return done; }));
        ASSERT_TRUE(error.ok()) << error.line();
        ASSERT_TRUE(WaitUntil([&] { return at(to.first, to.second); })) << to.first << "," << to.second;
    }
    ASSERT_TRUE(WaitUntil([&] { return ui::Status(*form)->text().startsWith(named); }, 5000))
        << ui::Status(*form)->text().toStdString();

    QPushButton *follow = Button(*ui::Status(*form), "Перейти");
    ASSERT_TRUE(follow) << ui::Status(*form)->text().toStdString();
    ASSERT_TRUE(Button(*ui::Status(*form), "Скрыть"));
    follow->click();

    const MapModel &m = form->model();
    EXPECT_EQ(m.CurLabyrinth, 1);
    EXPECT_EQ(ui::ComboBox1(*form)->currentIndex(), 0);
    EXPECT_FALSE(ui::Status(*form)->text().startsWith(named));
    EXPECT_TRUE(SameLabyrinth(m, *saved, 7)) << "«Лабиринт Наемников» differs from its saved copy";
    for (const auto &[goTo, to] : steps)
        ExpectRouteCell(m, 1,
                        {0, to.first, to.second,
                         ExpectedMark(RouteLabyrinth().levels[0].At(to.first, to.second), false)});
    EXPECT_TRUE(NotesHold(m, 1, 0, int(NoteList::Traps), NoteEntry(0, 2, 1)));
    EXPECT_TRUE(NotesHold(m, 1, 0, int(NoteList::Flags), NoteEntry(0, 3, 1)));

    // The walk goes on in «Башня Хаоса» without a question.
    ASSERT_TRUE(WaitUntil([&] { return scans > 0; }));
    const int after = scans;
    ASSERT_TRUE(WaitUntil([&] { return scans >= after + 2; }));
    EXPECT_FALSE(ui::Status(*form)->text().startsWith(named)) << ui::Status(*form)->text().toStdString();
    EXPECT_FALSE(ui::Status(*form)->text().startsWith(QString::fromUtf8("Карта не совпадает")))
        << ui::Status(*form)->text().toStdString();
}

} // namespace
