#pragma once
// Shared pieces of the end-to-end tests: the demo game as a child process on
// a free port, a settling wait, and the checks of a walked route against the
// labyrinth file. The Qt application and WaitUntil come from the browser
// layer's test support (a wait only bounds a hang, it never measures).

#include "browser_support.h"
#include "labyrinth.h"
#include "model/mapmodel.h"

#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

// Processes events for ms milliseconds.
void Settle(int ms);

// The bundled demo game, started with `--port 0` and stopped on destruction.
class DemoGameProcess
{
public:
    ~DemoGameProcess();
    // Starts it; false with error() set when it does not come up.
    bool start(const QStringList &extraArgs = {});
    int port() const { return m_port; }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

// A labyrinth of demo/labyrinths by its number, read once; LabyrinthError
// when none has it.
const demo::Labyrinth &BundledLabyrinth(int number);

// The labyrinth that the route walks (demo/labyrinths/small.txt).
const demo::Labyrinth &RouteLabyrinth();

// A cell of the route and the mark it must carry at the end.
struct RouteCell {
    int level, x, y;
    char mark;
};

// Checks that the cell is explored with the file's sides and the given mark,
// and that each neighbour inside the grid carries the facing side.
void ExpectRouteCell(const MapModel &model, int labyrinth, const RouteCell &cell);

// True when some slot of the level's list holds exactly `entry`.
bool NotesHold(const MapModel &model, int labyrinth, int level, int list /* NoteList */,
               const std::string &entry);

// The mark the scanner gives a cell of the file (a beaten monster leaves none).
char ExpectedMark(const demo::Cell &cell, bool monsterBeaten);

// The walked route over the entry hall of labyrinth 1 (see demo/README.md).
struct RouteStep {
    enum Kind {
        Key,     // an arrow key in the keyboard box
        DoorsOn, // tick "Проходить через двери"
        Stairs,  // click the stairs picture on the page
        Fight,   // click the monster, then win the fight
    } kind;
    int key = 0;                 // virtual key code for Key
    bool sent = false;           // for Key: the program lets the move through
    int level = 0, x = 0, y = 0; // where the player stands afterwards
};
const std::vector<RouteStep> &Route();

// Checks a map after the whole route: every cell stood on, with the mark of a
// beaten monster, and the trap, flag, exit and stairs in the level's notes.
void ExpectWalkedRoute(const MapModel &model, int labyrinth);
