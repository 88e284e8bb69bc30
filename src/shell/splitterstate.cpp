#include "shell/splitterstate.h"

#include "shell/splitters.h"

void SplitterState::ResizeStarted()
{
    SplitterDragging = true;
    SplitterSkipNext = false;
}

// Each handle reports a release once, so the skip flag only serves the
// start-up call, which must not toggle anything.
std::optional<int> SplitterState::Released(int size, int &saved)
{
    std::optional<int> toggled;
    if (!SplitterSkipNext && !SplitterDragging)
        toggled = ToggledSize(size, saved);
    SplitterDragging = false;
    SplitterSkipNext = false;
    return toggled;
}

std::optional<int> SplitterState::CollapseForFight(int size, int &saved)
{
    if (size <= CollapsedSize)
        return std::nullopt;
    SplitterSkipNext = false;
    SplitterDragging = false;
    return Released(size, saved);
}
