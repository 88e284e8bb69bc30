// The view state: the level shown and the hovered cell, following the
// document's reports, and what it reports itself.

#include "model/viewstate.h"
#include "storage/mapfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace
{

struct Heard : ViewObserver {
    std::vector<ViewChange> changes;
    void ViewChanged(const ViewChange &change) override { changes.push_back(change); }
};

// A document observer added after the view: the level it reads while it is told.
struct LevelWhenTold : MapObserver {
    const ViewState *view = nullptr;
    std::vector<int> levels;
    void MapChanged(const MapChange &) override {}
    void PositionChanged(const PositionChange &) override { levels.push_back(view->level()); }
};

class View : public ::testing::Test
{
protected:
    // Nothing here loads or saves: the folder is never touched.
    MapDocument doc{
        std::make_unique<MapFolder>(std::filesystem::temp_directory_path() / "tropinets-view-unused")};
    ViewState view{doc};
    Heard heard;

    void SetUp() override
    {
        doc.SelectLabyrinth(2); // labyrinth 3
        view.AddObserver(&heard);
    }
    ~View() override { view.RemoveObserver(&heard); }

    // A scan's edit that read a move onto `level` of its page.
    void PageMovedTo(int level)
    {
        doc.Edit(ChangeCause::ScanMove, [&](MapEdit &edit) { edit.SetPageLevel(level); });
    }
};

TEST_F(View, LevelPickIsClampedAndAlwaysReported)
{
    const struct {
        int index, level;
    } cases[] = {{0, 0}, {7, 7}, {9, 9}, {-3, 0}, {16, 16}, {40, 16}, {16, 16}};
    for (const auto &c : cases) {
        heard.changes.clear();
        view.SelectLevel(c.index);
        EXPECT_EQ(view.level(), c.level) << c.index;
        ASSERT_EQ(heard.changes.size(), 1u) << c.index;
        EXPECT_EQ(heard.changes[0].kind, ViewKind::Level);
        EXPECT_EQ(heard.changes[0].place, (MapPlace{3, c.level, 0, 0})) << c.index;
    }
}

TEST_F(View, HoverIsReportedWhenItChanges)
{
    view.SelectLevel(4);
    heard.changes.clear();
    view.SetHover(4, 5);
    view.SetHover(4, 5); // the same cell: no report
    view.SetHover(6, 5);
    ASSERT_EQ(heard.changes.size(), 2u);
    EXPECT_EQ(heard.changes[0].kind, ViewKind::Hover);
    EXPECT_EQ(heard.changes[0].place, (MapPlace{3, 4, 4, 5}));
    EXPECT_EQ(view.hovered(), (MapPlace{3, 4, 6, 5}));
    EXPECT_FALSE(doc.isModified());
}

// A labyrinth chosen (again too) is shown from level 0, the hovered cell and
// the player's stay; the level a page moved to is shown, the player's own
// moves and the map's changes show nothing else.
TEST_F(View, FollowsTheLabyrinthAndThePagesLevel)
{
    const auto choose = [&](int item) { doc.SelectLabyrinth(item); };
    struct Step {
        const char *what;
        std::function<void()> run;
        int level;     // shown afterwards
        bool reported; // a Level change heard
    };
    const Step steps[] = {
        {"the selector's level 7", [&] { view.SelectLevel(7); }, 7, true},
        {"another labyrinth", [&] { choose(13); }, 0, true},
        {"level 5 again", [&] { view.SelectLevel(5); }, 5, true},
        {"the same labyrinth chosen again", [&] { choose(13); }, 0, true},
        {"a page moved to level 3", [&] { PageMovedTo(3); }, 3, true},
        {"a page moved on level 3", [&] { PageMovedTo(3); }, 3, false},
        {"the player set elsewhere", [&] { doc.SetPlayer(9, 2, 2); }, 3, false},
        {"a scan that read no move", [&] { doc.Edit(ChangeCause::ScanStill, [](MapEdit &) {}); }, 3, false},
        {"a page moved to level 16", [&] { PageMovedTo(16); }, 16, true},
    };
    view.SetHover(8, 9);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        heard.changes.clear();
        s.run();
        EXPECT_EQ(view.level(), s.level);
        EXPECT_EQ(!heard.changes.empty(), s.reported);
        EXPECT_EQ(view.hoverX(), 8);
        EXPECT_EQ(view.hoverY(), 9);
    }
    EXPECT_EQ(doc.model().CurLabyrinth, 14);
    EXPECT_EQ(doc.model().PlayerLevel, 9);
    EXPECT_FALSE(doc.isModified());
}

// Made before the document's other observers, the view has followed a report
// by the time they hear it.
TEST_F(View, OtherObserversReadTheViewAfterTheReport)
{
    LevelWhenTold later;
    later.view = &view;
    doc.AddObserver(&later);
    view.SelectLevel(6);
    doc.SelectLabyrinth(4);
    PageMovedTo(2);
    doc.RemoveObserver(&later);
    EXPECT_EQ(later.levels, (std::vector<int>{0, 2}));
}

} // namespace
