// Two programs play together through a party folder that two real Syncthing
// instances on 127.0.0.1 carry: each window logs into a demo game of its own,
// walks another part of the same labyrinth, and within a minute shows the
// other's cells under its own and the other's position as a dot.
// TROP_E2E_PARTY_SCREENSHOT=file.png saves both windows side by side.

#include "e2e_support.h"
#include "syncthing_support.h"

#include "account/windowstate.h"
#include "model/cp1251.h"
#include "shell/form1.h"
#include "shell/partyside.h"
#include "shell/scandriver.h"
#include "shell/statusline.h"
#include "storage/partyfolder.h"
#include "view/mapgrid.h"
#include "windowdriver.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace
{

constexpr int kLabyrinth = 1;
constexpr int kArrivalMs = 60000;

void WriteText(const QString &path, const std::string &bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// One player: a work folder, a demo game, the window.
struct Player {
    QString work;
    DemoGameProcess game;
    std::unique_ptr<TForm1> form;
    int scans = 0;
    QStringList messages;

    bool At(int x, int y) const
    {
        const MapModel &m = form->model();
        return m.PlayerLevel == 0 && m.CurX == x && m.CurY == y;
    }
    // The teammate's cell at (x, y) of level 0 drawn under ours, by `name`.
    bool ShowsTeammateCell(int x, int y, const std::string &name) const
    {
        const PartyLayer *layer = ui::sg(*form)->party();
        if (!layer)
            return false;
        const PartyCellView view = layer->CellAt(form->model(), {kLabyrinth, 0, x, y});
        return view.owner && view.owner->name == name && view.cell && view.cell->Explored == 1;
    }
    bool ShowsTeammateAt(int x, int y) const
    {
        for (const TeammateMark &m : ui::sg(*form)->teammates())
            if (m.x == x && m.y == y)
                return true;
        return false;
    }
};

class PartyWalk : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    std::unique_ptr<SyncthingPair> sync;
    Player players[2];

    void Open(int i, const std::string &name, const std::string &id)
    {
        Player &p = players[i];
        p.work = tmp.path() + (i == 0 ? QStringLiteral("/work-a") : QStringLiteral("/work-b"));
        ASSERT_TRUE(QDir().mkpath(p.work));
        ASSERT_TRUE(p.game.start()) << p.game.error().toStdString();
        WriteText(p.work + "/server.ini", "ServerAddress=" + p.game.address().toStdString() + "\r\n");
        // Login, password, labyrinth 1, cell size 20, automatic login, doors off, no sounds.
        WriteText(p.work + "/user.dat", Utf8ToCp1251(name + "\r\nпароль\r\n1\r\n20\r\n1\r\n0\r\n0\r\n0\r\n"));
        WindowState state;
        state.Maximized = 0;
        state.Width = 900;
        state.Height = 720;
        state.MapWidth = 330;
        state.SettingsWidth = 200;
        state.PartyFolder = sync->node(i).folder.toStdString();
        state.PartyName = name;
        state.PartyId = id;
        state.fromFile = true;
        ASSERT_TRUE(SaveWindowState((p.work + "/" + WindowStateFileName).toStdString(), state).ok());

        Form1Options options{p.work.toStdString(), false};
        options.hooks.showMessage = [&p](const QString &text, QMessageBox::Icon) { p.messages << text; };
        options.hooks.askSave = [] { return QMessageBox::No; };
        p.form = std::make_unique<TForm1>(std::move(options));
        QObject::connect(&ui::scanDriver(*p.form), &ScanDriver::scanned,
                         [&p](const ScanResult &) { ++p.scans; });
        p.form->ShowWindow();
        p.form->move(i * 910, 0);
        ASSERT_TRUE(Part<PartySide>(*p.form).active());
        ASSERT_TRUE(WaitUntil([&] { return p.At(1, 1); }, 30000))
            << name << ": the start cell was never scanned";
        const int seen = p.scans;
        ASSERT_TRUE(WaitUntil([&] { return p.scans >= seen + 2; }, 30000));
    }
    void Walk(int i, const std::vector<std::pair<Qt::Key, std::pair<int, int>>> &steps)
    {
        Player &p = players[i];
        for (const auto &[key, to] : steps) {
            p.form->Memo2KeyDown(key);
            ASSERT_TRUE(WaitUntil([&] { return p.At(to.first, to.second); }, 15000))
                << "player " << i << " to (" << to.first << "," << to.second << "), at ("
                << p.form->model().CurX << "," << p.form->model().CurY
                << "), status: " << ui::Status(*p.form)->text().toStdString() << ", scans " << p.scans
                << ", exhaustion " << ui::scanDriver(*p.form).scanner().memory().Exhaustion << ", lab "
                << p.form->model().CurLabyrinth
                << ", messages: " << p.messages.join(QStringLiteral(" | ")).toStdString();
        }
    }
    void TearDown() override
    {
        for (Player &p : players)
            if (p.form) {
                p.form->close();
                p.form.reset();
            }
        if (sync)
            sync->stop();
    }
};

TEST_F(PartyWalk, EachShowsTheOthersCellsAndPosition)
{
    ASSERT_TRUE(tmp.isValid());
    sync = std::make_unique<SyncthingPair>(tmp.path(), tmp.path() + QStringLiteral("/party-a"),
                                           tmp.path() + QStringLiteral("/party-b"));
    ASSERT_TRUE(sync->start()) << sync->error().toStdString();
    // Аня goes east along the hall, Боря south and then down the second
    // column. One after the other: the windows of one process share the
    // browser's cookies, and the demo games' sessions would cross.
    ASSERT_NO_FATAL_FAILURE(Open(0, "Аня", "000000aa"));
    ASSERT_NO_FATAL_FAILURE(Walk(
        0,
        {{Qt::Key_Right, {2, 1}}, {Qt::Key_Right, {3, 1}}, {Qt::Key_Down, {3, 2}}, {Qt::Key_Right, {4, 2}}}));
    ASSERT_NO_FATAL_FAILURE(Open(1, "Боря", "000000bb"));
    ASSERT_NO_FATAL_FAILURE(Walk(
        1,
        {{Qt::Key_Down, {1, 2}}, {Qt::Key_Right, {2, 2}}, {Qt::Key_Down, {2, 3}}, {Qt::Key_Down, {2, 4}}}));
    // What each walked is its own, not the other's.
    ASSERT_EQ(players[0].form->model().CellAt(2, 4, 0, kLabyrinth)->Explored, 0);
    ASSERT_EQ(players[1].form->model().CellAt(3, 1, 0, kLabyrinth)->Explored, 0);

    const bool arrived = WaitUntil(
        [&] {
            return players[0].ShowsTeammateCell(2, 4, "Боря") && players[0].ShowsTeammateCell(2, 2, "Боря") &&
                   players[0].ShowsTeammateAt(2, 4) && players[1].ShowsTeammateCell(3, 1, "Аня") &&
                   players[1].ShowsTeammateAt(4, 2);
        },
        kArrivalMs);
    EXPECT_TRUE(arrived) << "A sees B's cell: " << players[0].ShowsTeammateCell(2, 4, "Боря")
                         << ", B's dot: " << players[0].ShowsTeammateAt(2, 4)
                         << "; B sees A's cell: " << players[1].ShowsTeammateCell(3, 1, "Аня")
                         << ", A's dot: " << players[1].ShowsTeammateAt(4, 2) << "\n"
                         << sync->logTail(0, 10).toStdString();
    // A teammate's layer is never written into our map.
    EXPECT_EQ(players[0].form->model().CellAt(2, 4, 0, kLabyrinth)->Explored, 0);
    EXPECT_FALSE(players[1].form->document().isModified() &&
                 players[1].form->model().CellAt(3, 1, 0, kLabyrinth)->Explored != 0);

    if (const QByteArray out = qgetenv("TROP_E2E_PARTY_SCREENSHOT"); !out.isEmpty()) {
        Settle(500);
        const QPixmap a = players[0].form->grab(), b = players[1].form->grab();
        QImage both(a.width() + b.width() + 10, std::max(a.height(), b.height()), QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter painter(&both);
        painter.drawPixmap(0, 0, a);
        painter.drawPixmap(a.width() + 10, 0, b);
        painter.end();
        EXPECT_TRUE(both.save(QString::fromLocal8Bit(out)));
    }
}

} // namespace
