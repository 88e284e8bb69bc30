#include "e2e_support.h"

#include "model/notes.h"
#include "truthmap.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>
#include <tuple>

// Runs a nested event loop instead of sleeping, so timers, sockets and windows on this thread keep
// working during the wait.
void Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

DemoGameProcess::~DemoGameProcess()
{
    // Asks politely first and kills only after five seconds. The last wait collects a killed
    // process; if the child has already finished it returns at once.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool DemoGameProcess::start(const QStringList &extraArgs)
{
    // Port 0 lets the system pick a free port, so several games can run side by side.
    QStringList args{
        "--port", "0", "--labyrinths", TROP_DEMO_DIR "/labyrinths", "--static", TROP_DEMO_DIR "/static"};
    args += extraArgs;
    // Error output stays out of the stream parsed below, where the pattern is anchored to the very
    // first character.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(TROP_DEMO_GAME, args);
    if (!m_process.waitForStarted(10000)) {
        m_error = "the demo game does not start: " + m_process.errorString();
        return false;
    }
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Output may arrive in pieces, so it is gathered until a full line is there. The 200 ms waits
    // let the loop notice a child that has exited or the ten-second limit.
    while (!out.contains('\n') && clock.elapsed() < 10000 && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
    }
    // The newline after the digits is required, so a port cut off in mid-number can't be taken for
    // a whole one.
    const auto match =
        QRegularExpression(QString::fromUtf8("^Демо-игра запущена: http://127\\.0\\.0\\.1:(\\d+)\\n"))
            .match(QString::fromUtf8(out));
    if (!match.hasMatch()) {
        m_error = "the demo game did not report its port: " + QString::fromUtf8(out) +
                  QString::fromUtf8(m_process.readAllStandardError());
        return false;
    }
    m_port = match.captured(1).toInt();
    return true;
}

const demo::Labyrinth &BundledLabyrinth(int number)
{
    // The references handed out stay valid because this vector lives until the program ends and is
    // never changed.
    static const std::vector<demo::Labyrinth> all = demo::LoadLabyrinths(TROP_DEMO_DIR "/labyrinths");
    for (const demo::Labyrinth &l : all)
        if (l.number == number)
            return l;
    throw demo::LabyrinthError("the bundled labyrinths have no number " + std::to_string(number));
}

const demo::Labyrinth &RouteLabyrinth()
{
    return BundledLabyrinth(1);
}

void ExpectRouteCell(const MapModel &model, int labyrinth, const RouteCell &c)
{
    const demo::Level &level = RouteLabyrinth().levels.at(c.level);
    const demo::Cell &f = level.At(c.x, c.y);
    const TMapCell *m = model.CellAt(c.x, c.y, c.level, labyrinth);
    ASSERT_NE(m, nullptr);
    const std::string where =
        "L" + std::to_string(c.level) + " (" + std::to_string(c.x) + "," + std::to_string(c.y) + ")";
    EXPECT_EQ(m->Explored, 1) << where;
    EXPECT_EQ(m->Mark, c.mark) << where;
    EXPECT_EQ(m->North, demo::SideCode(f.north)) << where << " north";
    EXPECT_EQ(m->South, demo::SideCode(f.south)) << where << " south";
    EXPECT_EQ(m->West, demo::SideCode(f.west)) << where << " west";
    EXPECT_EQ(m->East, demo::SideCode(f.east)) << where << " east";
    const int n = MapSize(labyrinth);
    if (c.y > 1) {
        EXPECT_EQ(model.CellAt(c.x, c.y - 1, c.level, labyrinth)->South, demo::SideCode(f.north))
            << where << " above";
    }
    if (c.y < n) {
        EXPECT_EQ(model.CellAt(c.x, c.y + 1, c.level, labyrinth)->North, demo::SideCode(f.south))
            << where << " below";
    }
    if (c.x > 1) {
        EXPECT_EQ(model.CellAt(c.x - 1, c.y, c.level, labyrinth)->East, demo::SideCode(f.west))
            << where << " left";
    }
    if (c.x < n) {
        EXPECT_EQ(model.CellAt(c.x + 1, c.y, c.level, labyrinth)->West, demo::SideCode(f.east))
            << where << " right";
    }
}

bool NotesHold(const MapModel &model, int labyrinth, int level, int list, const std::string &entry)
{
    const TLevelNotes *notes = model.NotesAt(labyrinth, level);
    if (!notes)
        return false;
    // The generic parameter lets one search serve all four lists, whatever their types. The whole
    // entry must match, not a part of it.
    auto holds = [&](const auto &entries) {
        for (const auto &s : entries)
            if (s.view() == entry)
                return true;
        return false;
    };
    switch (static_cast<NoteList>(list)) {
    case NoteList::Exits:
        return holds(notes->Exits);
    case NoteList::Transitions:
        return holds(notes->Transitions);
    case NoteList::Traps:
        return holds(notes->Traps);
    case NoteList::Flags:
        return holds(notes->Flags);
    }
    return false;
}

char ExpectedMark(const demo::Cell &cell, bool monsterBeaten)
{
    // Only a beaten monster differs from the file's mark; for other things the flag has no effect.
    if (cell.thing == demo::Thing::Monster && monsterBeaten)
        return mark::Nothing;
    return demo::MarkOf(cell);
}

void ExpectWalkedRoute(const MapModel &model, int labyrinth)
{
    // The walk crosses many cells repeatedly, and refused moves repeat the cell stood on. The set
    // leaves each place once: 38 steps give 16 places, 14 on level 0 and 2 on level 1.
    std::set<std::tuple<int, int, int>> seen;
    for (const RouteStep &step : Route())
        seen.insert({step.level, step.x, step.y});
    for (const auto &[level, x, y] : seen) {
        const demo::Cell &cell = RouteLabyrinth().levels[level].At(x, y);
        // The monster counts as beaten because the route contains a Fight step on its cell, (6,1).
        ExpectRouteCell(model, labyrinth, {level, x, y, ExpectedMark(cell, true)});
    }
    // These coordinates repeat those in Route(), so a change to the route or to the labyrinth file
    // must be carried over here.
    EXPECT_TRUE(NotesHold(model, labyrinth, 0, int(NoteList::Traps), NoteEntry(0, 2, 1)));
    EXPECT_TRUE(NotesHold(model, labyrinth, 0, int(NoteList::Flags), NoteEntry(0, 3, 1)));
    EXPECT_TRUE(NotesHold(model, labyrinth, 0, int(NoteList::Exits), NoteEntry(0, 8, 1)));
    EXPECT_TRUE(NotesHold(model, labyrinth, 0, int(NoteList::Transitions), NoteEntry(0, 7, 1)));
}

const std::vector<RouteStep> &Route()
{
    constexpr int L = 37, U = 38, R = 39, D = 40;
    using S = RouteStep;
    // Order matters: each position follows from the step before it. A key with sent false keeps
    // the previous position, DoorsOn must precede the move from (3,1) to (4,1), and Stairs changes
    // the level but not x and y.
    static const std::vector<RouteStep> route = [] {
        std::vector<RouteStep> r = {
            {S::Key, U, false, 0, 1, 1},                                 // the outer wall
            {S::Key, L, false, 0, 1, 1},                                 // the outer wall
            {S::Key, R, true, 0, 2, 1},                                  // a trap
            {S::Key, R, true, 0, 3, 1},                                  // a flag
            {S::Key, R, false, 0, 3, 1},                                 // door 5 while doors are not allowed
            {S::DoorsOn, 0, false, 0, 3, 1}, {S::Key, R, true, 0, 4, 1}, // through the door onto loot
            {S::Key, R, true, 0, 5, 1},                                  // a chest
            {S::Key, R, true, 0, 6, 1},                                  // a monster
            {S::Fight, 0, false, 0, 6, 1},   {S::Key, R, true, 0, 7, 1}, // stairs down
            {S::Stairs, 0, false, 1, 7, 1},  {S::Key, R, true, 1, 8, 1},
            {S::Key, L, true, 1, 7, 1},                                  // stairs up
            {S::Stairs, 0, false, 0, 7, 1},  {S::Key, R, true, 0, 8, 1}, // the exit
            {S::Key, L, true, 0, 7, 1},
        };
        // Starts from (7,1), where the list above ends, so its first move steps onto the exit at
        // (8,1) again.
        for (int x = 8; x <= 12; ++x)
            r.push_back({S::Key, R, true, 0, x, 1});
        r.push_back({S::Key, R, false, 0, 12, 1}); // the wall that ends the hall
        r.push_back({S::Key, D, true, 0, 12, 2});
        r.push_back({S::Key, U, true, 0, 12, 1});
        // Eleven moves from (12,1) back to the start cell; the last two steps then look at (1,2)
        // and return, so the walk ends at (1,1).
        for (int x = 11; x >= 1; --x)
            r.push_back({S::Key, L, true, 0, x, 1});
        r.push_back({S::Key, D, true, 0, 1, 2});
        r.push_back({S::Key, U, true, 0, 1, 1});
        return r;
    }();
    return route;
}
