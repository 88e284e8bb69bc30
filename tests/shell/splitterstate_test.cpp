// The splitters' click-or-drag rule, without widgets.
#include "shell/splitterstate.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{

TEST(SplitterState, ClicksToggleDragsResizeTheStartUpCallIsSkipped)
{
    enum Event { Release, Drag, Fight };
    struct Step {
        Event event;
        int size;                   // the region's size at the event
        std::optional<int> becomes; // the size given to it
        int saved;                  // the remembered size after it
    };
    const std::vector<std::vector<Step>> sequences = {
        // Start-up: the first release only clears the skip flag; clicks then toggle.
        {{Release, 185, std::nullopt, 50}, {Release, 185, 5, 185}, {Release, 5, 185, 185}},
        // A drag resizes and remembers nothing; the next click collapses.
        {{Release, 242, std::nullopt, 50},
         {Drag, 0, std::nullopt, 50},
         {Release, 300, std::nullopt, 50},
         {Release, 300, 5, 300}},
        // A fight collapses a shown region even before the start-up call, and
        // leaves a collapsed one; a click brings it back.
        {{Fight, 242, 5, 242}, {Fight, 5, std::nullopt, 242}, {Release, 5, 242, 242}},
        // A region dragged to (almost) nothing counts as collapsed: a click
        // brings back the size remembered before.
        {{Release, 242, std::nullopt, 50},
         {Drag, 0, std::nullopt, 50},
         {Release, 3, std::nullopt, 50},
         {Release, 3, 50, 50}},
    };
    int n = 0;
    for (const auto &steps : sequences) {
        SplitterState state;
        int saved = 50;
        int i = 0;
        for (const Step &s : steps) {
            std::optional<int> got;
            if (s.event == Drag)
                state.ResizeStarted();
            else if (s.event == Release)
                got = state.Released(s.size, saved);
            else
                got = state.CollapseForFight(s.size, saved);
            EXPECT_EQ(got, s.becomes) << "sequence " << n << ", step " << i;
            EXPECT_EQ(saved, s.saved) << "sequence " << n << ", step " << i;
            ++i;
        }
        ++n;
    }
}

} // namespace
