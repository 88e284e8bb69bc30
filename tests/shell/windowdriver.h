#pragma once
// Reaches the window's controls the way a person sees them: by their object
// names. The window keeps its widgets to itself; a test finds a control
// here, or goes through the panel that owns it.

#include "account/loginpanel.h"
#include "shell/browser.h"
#include "shell/browsertabs.h"
#include "shell/demogame.h"
#include "shell/form1.h"
#include "shell/keywalker.h"
#include "shell/notespanel.h"
#include "shell/scandriver.h"
#include "shell/settingspane.h"
#include "shell/splitters.h"
#include "shell/statusline.h"
#include "shell/statuspanel.h"
#include "shell/windowlayout.h"
#include "view/imagelist.h"
#include "view/mapgrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>

// The window's descendant of type W named `objectName`, or nullptr.
template <class W> W *Find(TForm1 &form, const char *objectName)
{
    return form.findChild<W *>(QString::fromLatin1(objectName));
}

// As Find, for a control every window has: a miss stops the test program
// with the name, rather than a null pointer somewhere later.
template <class W> W *Need(TForm1 &form, const char *objectName)
{
    W *found = Find<W>(form, objectName);
    if (!found) {
        std::fprintf(stderr, "the window has no %s\n", objectName);
        std::abort();
    }
    return found;
}

// The window's one part of type T (a panel or a controller, named or not);
// a miss stops the test program.
template <class T> T &Part(TForm1 &form)
{
    T *found = form.findChild<T *>();
    if (!found) {
        std::fprintf(stderr, "the window has no %s\n", T::staticMetaObject.className());
        std::abort();
    }
    return *found;
}

// The controls tests use most, under their object names.
namespace ui
{
#define TROP_CONTROL(Type, Name)                                                                             \
    inline Type *Name(TForm1 &form)                                                                          \
    {                                                                                                        \
        return Need<Type>(form, #Name);                                                                      \
    }
TROP_CONTROL(StatusPanel, Panel1)            // the status panel across the bottom
TROP_CONTROL(ClickSplitter, verticalSplit)   // top area over Panel1; its handle is Splitter3
TROP_CONTROL(ClickSplitter, horizontalSplit) // ScrollBox1 | PageControl2 | sg
TROP_CONTROL(MapGrid, sg)
TROP_CONTROL(ImageList, im)
TROP_CONTROL(SettingsPane, ScrollBox1)
TROP_CONTROL(BrowserTabs, PageControl2)
TROP_CONTROL(QWidget, TabSheet6)
TROP_CONTROL(QTabWidget, PageControl1)
TROP_CONTROL(BrowserView, WebBrowser1)
TROP_CONTROL(QComboBox, ComboBox1) // labyrinth
TROP_CONTROL(QComboBox, ComboBox2) // level
TROP_CONTROL(QCheckBox, cb4)
TROP_CONTROL(QPushButton, Button15) // "Очистить все карты"
TROP_CONTROL(QPushButton, Button24) // "Отменить очистку"
TROP_CONTROL(QAction, NRouteHere)
TROP_CONTROL(QLabel, Label1)
TROP_CONTROL(QLabel, Label2)
TROP_CONTROL(QLabel, Label3)
TROP_CONTROL(QLabel, Label5)
TROP_CONTROL(StatusLine, Status) // Label8 and its "Повторить"
TROP_CONTROL(QToolButton, SpeedButton1)
TROP_CONTROL(QPushButton, Button9)
TROP_CONTROL(QPushButton, Button10)
TROP_CONTROL(QPushButton, Button18)
TROP_CONTROL(QPlainTextEdit, Memo2)
TROP_CONTROL(QProgressBar, ProgressBar1)
TROP_CONTROL(QMenu, PopupMenu1)
TROP_CONTROL(QMenu, PopupMenu3)
TROP_CONTROL(QAction, N9)
TROP_CONTROL(QPushButton, ButtonParty) // "Общая карта…"
#undef TROP_CONTROL
// The login panel floating over the browser area (none without an account side).
inline QWidget *Panel2(TForm1 &form)
{
    return Find<QWidget>(form, "Panel2");
}

// The panels and controllers the window is made of.
inline SettingsPane &settings(TForm1 &form)
{
    return *ScrollBox1(form);
}
inline BrowserTabs &tabs(TForm1 &form)
{
    return *PageControl2(form);
}
inline NotesPanel &notes(TForm1 &form)
{
    return Part<NotesPanel>(form);
}
inline WindowLayout &windowLayout(TForm1 &form)
{
    return Part<WindowLayout>(form);
} // the splitters and the region sizes
inline ScanDriver &scanDriver(TForm1 &form)
{
    return Part<ScanDriver>(form);
}
inline KeyWalker &keyWalker(TForm1 &form)
{
    return Part<KeyWalker>(form);
}
} // namespace ui

// The map's view
namespace ui
{
// The level the map shows.
inline int shownLevel(TForm1 &form)
{
    return sg(form)->view().level();
}
// The level selector set to `level` (0..9), as a person picks it.
inline void pickLevel(TForm1 &form, int level)
{
    ComboBox2(form)->setCurrentIndex(level);
    emit ComboBox2(form)->activated(level);
}
// The mouse moved onto map cell (x, y) of the grid, which must be in view;
// from a neighbour first when (x, y) is the grid's current cell, as the
// grid takes a move within its current cell for no move.
inline void hoverCell(TForm1 &form, int x, int y)
{
    MapGrid &grid = *sg(form);
    const auto moveTo = [&](int col, int row) {
        const QPoint p = grid.cellRect(col, row).center();
        QMouseEvent move(QEvent::MouseMove, p, grid.viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &move);
    };
    if (grid.col() == x && grid.row() == y)
        moveTo(x == 1 ? 2 : x - 1, y);
    moveTo(x, y);
}
} // namespace ui
