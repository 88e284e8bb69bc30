// The splitters: the click toggle, a handle that tells a click from a drag,
// and remembered widths fitted to a narrower window.
#include "shell/splitters.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

// The size rules are checked as plain functions over tables, then the widgets that use splitters
// are shown and measured. ToggledSize picks the size after a click and updates the remembered one,
// while FitSideWidths shrinks two side regions to leave room for the browser. For ClickSplitter,
// made-up mouse events go to its handle, and the tests count the signals and read the region
// sizes.
TEST(ToggledSize, CollapsesOrRestores)
{
    struct Case {
        int size;
        int saved;
        int expectedSize;
        int expectedSaved;
    };
    const Case cases[] = {
        {242, 50, 5, 242},                   // shown: remembered and collapsed
        {6, 50, 5, 6},                       // the smallest shown size
        {5, 242, 242, 242},                  // collapsed: back to the remembered size
        {0, 200, 200, 200}, {5, 52, 52, 52}, // nothing remembered yet: the starting value
    };
    for (const Case &c : cases) {
        // ToggledSize writes the remembered size through its second argument, so each row works on
        // a copy.
        int saved = c.saved;
        EXPECT_EQ(ToggledSize(c.size, saved), c.expectedSize) << c.size;
        EXPECT_EQ(saved, c.expectedSaved) << c.size;
    }
}

TEST(FitSideWidths, LeavesTheBrowserItsLeastWidth)
{
    struct Case {
        const char *name;
        SideWidths wanted;
        int window;
        int available;
        SideWidths expected;
    };
    // The browser keeps 400 px or half the window, whichever is less, and the sides share the rest
    // in proportion. For 868 px, 854 - 400 = 454; 185 * 454 / 721 gives 116 and the map gets 338.
    // For 700 px, 686 - 350 = 336 gives 145 and 191. A collapsed side stays at 5, and a shown one
    // does not go below 6, so it still counts as shown.
    const Case cases[] = {
        {"widths that fit stay", {185, 242}, 868, 854, {185, 242}},
        {"exactly 400 px left stays", {185, 269}, 868, 854, {185, 269}},
        {"a maximised layout in 868 px", {185, 536}, 868, 854, {116, 338}},
        {"half of a narrow window", {185, 242}, 700, 686, {145, 191}},
        {"a collapsed region keeps its width", {5, 536}, 868, 854, {5, 449}},
        {"both collapsed", {5, 5}, 300, 286, {5, 5}},
        {"a tiny window", {185, 242}, 200, 186, {37, 49}},
        {"no room at all", {185, 242}, 20, 6, {6, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SideWidths got = FitSideWidths(c.wanted, c.window, c.available);
        EXPECT_EQ(got.settings, c.expected.settings);
        EXPECT_EQ(got.map, c.expected.map);
    }
}

namespace
{
// Follows Qt's rules for mouse events: a move names no button of its own, only those held, and a
// release lists the buttons still down. sendEvent delivers before it returns, so the counters can
// be read at once.
void Send(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace

TEST(ClickSplitterHandle, ReportsClicksAndDrags)
{
    ClickSplitter split(Qt::Horizontal);
    split.addWidget(new QLabel("left"));
    split.addWidget(new QLabel("right"));
    split.resize(400, 100);
    // 200 + 193 leaves 7 of the 400 px for the handle, so the sizes are taken as given, without
    // scaling.
    split.setSizes({200, 193});
    split.show();
    // QSplitter's handle 0 is always hidden; handle 1 lies between the two labels.
    ClickSplitterHandle *h = split.clickHandle(1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(split.handleWidth(), SplitterThickness);
    int drags = 0, releases = 0;
    QObject::connect(h, &ClickSplitterHandle::dragStarted, [&] { ++drags; });
    QObject::connect(h, &ClickSplitterHandle::released, [&] { ++releases; });

    const QPoint c = h->rect().center();
    Send(h, QEvent::MouseButtonPress, c, Qt::LeftButton);
    Send(h, QEvent::MouseButtonRelease, c, Qt::NoButton);
    EXPECT_EQ(drags, 0);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(split.regionSize(0), 200); // a click moves nothing by itself

    Send(h, QEvent::MouseButtonPress, c, Qt::LeftButton);
    // Two moves make one drag, so dragStarted must come once.
    Send(h, QEvent::MouseMove, c + QPoint(-60, 0), Qt::LeftButton);
    Send(h, QEvent::MouseMove, c + QPoint(-80, 0), Qt::LeftButton);
    Send(h, QEvent::MouseButtonRelease, c + QPoint(-80, 0), Qt::NoButton);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(releases, 2);
    // The last position counts, not the sum of the moves: 200 - 80 = 120.
    EXPECT_EQ(split.regionSize(0), 120); // resized on release
}

TEST(ClickSplitter, SetsOneRegionAgainstAnother)
{
    ClickSplitter split(Qt::Vertical);
    auto *top = new QLabel("top");
    auto *bottom = new QLabel("bottom");
    // Without this the label's own minimum height would keep the region from shrinking to the
    // collapsed size.
    bottom->setMinimumHeight(CollapsedSize);
    split.addWidget(top);
    split.addWidget(bottom);
    split.resize(100, 407);
    split.setSizes({340, 60});
    split.show();
    // The last argument names the region that takes up the difference: the bottom goes from 60 to
    // 5, and the top from 340 to 395.
    split.setRegionSize(1, CollapsedSize, 0);
    EXPECT_EQ(split.regionSize(1), CollapsedSize);
    EXPECT_EQ(split.regionSize(0), 395);
    split.setRegionSize(1, 52, 0);
    EXPECT_EQ(split.regionSize(1), 52);
    split.setRegionSize(5, 52, 0); // no such region: nothing happens
    EXPECT_EQ(split.regionSize(1), 52);
}
