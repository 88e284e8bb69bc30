// The whole window walking the demo game's entry hall faster than the
// browser engine lets a frame navigate (200 navigations in 10 s): a key held
// for 15 s, and 260 keys typed as fast as the queue takes them. Nothing here
// turns the engine's protection off; the program keeps to its pace, and no
// key is lost to it.

#include "e2e_support.h"
#include "truthmap.h"

#include "model/cp1251.h"
#include "shell/browser.h"
#include "shell/form1.h"
#include "shell/keywalker.h"
#include "shell/scandriver.h"
#include "shell/statusline.h"
#include "windowdriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>

namespace
{

constexpr int kLabyrinth = 1;
// The part of the hall walked to and fro: (4,1) to (12,1), open all along
// once doors may be passed, and no trap.
constexpr int kWest = 4, kEast = 12;

void WriteFile(const QString &path, const std::string &bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

class Pace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.start()) << game.error().toStdString();
        ASSERT_TRUE(work.isValid());
        WriteFile(work.filePath("server.ini"), "ServerAddress=" + game.address().toStdString() + "\r\n");
        // Labyrinth 1 selected, automatic login on, doors on, sounds off.
        WriteFile(work.filePath("user.dat"),
                  Utf8ToCp1251("Скороход\r\nпароль\r\n1\r\n15\r\n1\r\n1\r\n0\r\n0\r\n"));
        clock.start();
    }

    // The window logged in, its moves watched, the player at (kWest,1).
    void OpenAtTheHall()
    {
        Form1Options options{work.path().toStdString(), false};
        options.hooks.showMessage = [this](const QString &text, QMessageBox::Icon) {
            messages.push_back(text);
        };
        options.hooks.askSave = [] { return QMessageBox::No; };
        // Each move sent is run as the program runs it; those that left the
        // frame are replayed on the labyrinth file. One that did not was
        // refused by the engine, and the program sends it again.
        options.hooks.runScript = [this](const QString &code) {
            const int n = code.mid(5, 1).toInt(); // "goTo(n)"
            EXPECT_TRUE(n == 1 || n == 2) << code.toStdString() << " off the hall";
            sends.push_back({clock.elapsed(), n == 1 ? -1 : 1, false});
            RunPageScript(ui::scanDriver(*form).gameFrame(), code, [this](const OpResult &error) {
                if (error.ok())
                    return;
                ADD_FAILURE() << "the page refused a move: " << error.line();
                ui::keyWalker(*form).SendFailed();
            });
        };
        form = std::make_unique<TForm1>(std::move(options));
        QObject::connect(&ui::scanDriver(*form), &ScanDriver::scanned, [this](const ScanResult &) {
            ++scans;
            const MapModel &m = form->model();
            if (positions.empty() || positions.back() != std::pair(m.CurX, m.CurY))
                positions.push_back({m.CurX, m.CurY});
        });
        QObject::connect(&ui::keyWalker(*form), &KeyWalker::flightExpired, [this] { ++expired; });
        QObject::connect(&ui::keyWalker(*form), &KeyWalker::notice,
                         [this](const QString &t) { notices << t; });
        QObject::connect(&ui::scanDriver(*form), &ScanDriver::gameFrameLeft, [this] {
            if (!sends.empty())
                sends.back().left = true;
        });
        form->resize(1500, 950);
        form->show();
        ASSERT_TRUE(WaitUntil([&] { return scans > 0; }, 30000)) << "the game frame was never scanned";
        ASSERT_EQ(form->model().CurLabyrinth, kLabyrinth);
        ASSERT_TRUE(ui::cb4(*form)->isChecked());
        ASSERT_TRUE(WaitUntil([&] { return At(1); }));
        QTest::mouseClick(ui::Memo2(*form), Qt::LeftButton);
        for (int i = 1; i < kWest; ++i) {
            QTest::keyClick(ui::Memo2(*form), Qt::Key_Right);
            ASSERT_TRUE(WaitUntil([&] { return At(i + 1) && !ui::keyWalker(*form).busy(); }))
                << "to " << i + 1;
        }
        Rest();
        sends.clear();
        positions = {{kWest, 1}};
    }

    bool At(int cx) const { return form->model().CurX == cx && form->model().CurY == 1; }
    int Exhaustion() const { return ui::scanDriver(*form).scanner().memory().Exhaustion; }

    // The game's rest link, clicked with the walker idle.
    void Rest()
    {
        ASSERT_TRUE(WaitUntil([&] { return !ui::keyWalker(*form).busy(); }));
        bool done = false;
        RunPageScript(ui::scanDriver(*form).gameFrame(), "rest()", [&](const OpResult &e) {
            EXPECT_TRUE(e.ok()) << e.line();
            done = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return done && Exhaustion() == 100 && !ui::keyWalker(*form).busy(); }));
    }

    // The moves that left the frame.
    std::size_t Moves() const
    {
        return std::count_if(sends.begin(), sends.end(), [](const Send &s) { return s.left; });
    }

    // Every move sent landed where the labyrinth file says, each on a page
    // of its own, and the map holds what those pages showed.
    void ExpectTheWalk()
    {
        ASSERT_TRUE(WaitUntil([&] { return !ui::keyWalker(*form).busy(); }));
        ASSERT_TRUE(WaitScans(2));
        int x = kWest;
        std::vector<qint64> at; // when each move that left was sent
        for (const Send &s : sends)
            if (s.left) {
                x += s.dx;
                at.push_back(s.at);
            }
        EXPECT_TRUE(At(x)) << "the game has the player at " << form->model().CurX
                           << ", the moves sent lead to " << x;
        std::size_t changes = 0;
        for (std::size_t i = 1; i < positions.size(); ++i)
            changes += positions[i] != positions[i - 1];
        EXPECT_EQ(changes, at.size()) << "a move never showed, or showed twice";
        EXPECT_EQ(expired, 0) << "a flight timed out";
        EXPECT_TRUE(notices.isEmpty()) << notices.join("\n").toStdString();
        const demo::Level &truth = RouteLabyrinth().levels.at(0);
        for (const auto &[cx, cy] : positions)
            ExpectRouteCell(form->model(), kLabyrinth, {0, cx, cy, ExpectedMark(truth.At(cx, cy), false)});
        for (const QString &m : messages)
            ADD_FAILURE() << "message shown: " << m.toStdString();
        // The pace, kept by the program whatever the machine: never two moves within 55 ms.
        qint64 longest = 0, shortest = 1 << 30;
        for (std::size_t i = 1; i < at.size(); ++i) {
            longest = std::max(longest, at[i] - at[i - 1]);
            shortest = std::min(shortest, at[i] - at[i - 1]);
        }
        EXPECT_GE(shortest, NavigationPace::EvenPaceMs - 1);
        std::cout << at.size() << " moves in " << (at.empty() ? 0 : at.back() - at.front()) << " ms, "
                  << sends.size() - at.size() << " sent again; gaps between moves " << shortest << ".."
                  << longest << " ms" << std::endl;
    }

    bool WaitScans(int n)
    {
        const int target = scans + n;
        return WaitUntil([&] { return scans >= target; });
    }

    DemoGameProcess game;
    QTemporaryDir work;
    std::unique_ptr<TForm1> form;
    QElapsedTimer clock;
    std::vector<QString> messages;
    QStringList notices;
    struct Send {
        qint64 at;
        int dx;
        bool left; // the frame was left after it
    };
    std::vector<std::pair<int, int>> positions; // as the scans saw them, each change once
    std::vector<Send> sends;
    int scans = 0;
    int expired = 0;
};

// A key held for 15 s, as the keyboard repeats it (a press every 30 ms),
// east to the end of the hall and back west, the pages loading as fast as
// the demo game serves them: on an idle machine over 200 moves in the frame,
// with a rest each time strength runs low (the walker idle for it, as a
// player would let go).
TEST_F(Pace, AKeyHeldFor15SecondsWalksEveryMoveItSends)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtTheHall());
    Qt::Key held = Qt::Key_Right;
    bool holding = false;
    auto press = [&](bool autoRepeat) {
        QKeyEvent down(QEvent::KeyPress, held, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(ui::Memo2(*form), &down);
    };
    QTimer repeat;
    repeat.setInterval(30);
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        if (!holding)
            return;
        // At the end of the hall the player lets go and holds the other arrow.
        const int x = form->model().CurX;
        const Qt::Key want = x >= kEast ? Qt::Key_Left : x <= kWest ? Qt::Key_Right : held;
        if (want != held) {
            held = want;
            press(false);
        } else {
            press(true);
        }
    });
    QElapsedTimer hold;
    hold.start();
    press(false);
    holding = true;
    repeat.start();
    int rests = 0;
    while (hold.elapsed() < 15000) {
        ASSERT_TRUE(WaitUntil([&] { return Exhaustion() <= 16 || hold.elapsed() >= 15000; }, 30000));
        if (hold.elapsed() >= 15000)
            break;
        holding = false;
        ASSERT_NO_FATAL_FAILURE(Rest());
        ++rests;
        press(false);
        holding = true;
    }
    holding = false;
    repeat.stop();
    ASSERT_NO_FATAL_FAILURE(ExpectTheWalk());
    std::cout << rests << " rests" << std::endl;
}

// 260 keys, each typed as soon as the walker's queue has room for it, along
// the hall and back: every one becomes a move, the walker holding keys back
// as the engine's budget needs. The keys stop for a rest every 40 moves.
TEST_F(Pace, TwoHundredSixtyKeysTypedAsFastAsTheQueueTakesThemAllBecomeMoves)
{
    ASSERT_NO_FATAL_FAILURE(OpenAtTheHall());
    std::vector<Qt::Key> keys;
    for (int cx = kWest, dx = 1; keys.size() < 260; cx += dx) {
        if (cx + dx > kEast || cx + dx < kWest)
            dx = -dx;
        keys.push_back(dx > 0 ? Qt::Key_Right : Qt::Key_Left);
    }
    std::size_t typed = 0;
    while (typed < keys.size()) {
        for (int i = 0; i < 40 && typed < keys.size(); ++i) {
            ASSERT_TRUE(WaitUntil(
                [&] { return int(ui::keyWalker(*form).queuedKeys().size()) < KeyWalker::QueueLimit; },
                30000));
            QTest::keyClick(ui::Memo2(*form), keys[typed++]);
        }
        ASSERT_NO_FATAL_FAILURE(Rest());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheWalk());
    EXPECT_EQ(Moves(), keys.size()) << "a key did not become a move";
}

} // namespace
