#pragma once
// What a release of one of the three splitter handles does, with the state
// they share: a click toggles its region between collapsed and the size it
// had before, a drag (marked by ResizeStarted) only resizes, and the start-up
// call is skipped once. A fight collapses every region that is shown.

#include <optional>

class SplitterState
{
public:
    // The remembered sizes a click brings a collapsed region back to.
    int SavedMapWidth = 50;
    int SavedSettingsWidth = 200;
    int SavedStatusHeight = 52;
    bool SplitterDragging = false; // a drag is in progress
    bool SplitterSkipNext = true;  // the next release is the start-up call

    // A drag began on a handle.
    void ResizeStarted();
    // A handle was released with its region at `size`: the size the region
    // takes (a click toggles it, remembering a shown size in `saved`), or
    // nullopt when a drag ended or the release was skipped.
    std::optional<int> Released(int size, int &saved);
    // A fight began: a shown region collapses as by a click; nullopt when it
    // is collapsed already.
    std::optional<int> CollapseForFight(int size, int &saved);
};
