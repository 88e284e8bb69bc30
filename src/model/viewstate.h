#pragma once
// What the window shows of the map apart from the map itself: the level on
// display and the cell under the mouse. It follows the document's reports: a
// labyrinth chosen is shown from its level 0, and the level a page moved to is
// shown. Its listeners hear each change of its own.

#include "model/mapdocument.h"
#include "model/mapmodel.h"

#include <vector>

enum class ViewKind {
    Level, // the level on display
    Hover, // the cell under the mouse
};

struct ViewChange {
    ViewKind kind;
    // The labyrinth on display and the level shown; for Hover the hovered cell.
    MapPlace place;
};

class ViewObserver
{
public:
    virtual ~ViewObserver() = default;
    virtual void ViewChanged(const ViewChange &change) = 0;
};

class ViewState : private MapObserver
{
public:
    // Watches the document, which must outlive it. Made before the document's
    // other observers, it follows a report before they hear it, so that they
    // read the view as it is after the report.
    explicit ViewState(MapDocument &document);
    ~ViewState() override;
    ViewState(const ViewState &) = delete;
    ViewState &operator=(const ViewState &) = delete;

    // The level shown, 0..16.
    int level() const { return m_level; }
    // The cell under the mouse, 1-based; 0 before the mouse was over a cell.
    int hoverX() const { return m_hoverX; }
    int hoverY() const { return m_hoverY; }
    // The hovered cell of the level shown of the labyrinth on display.
    MapPlace hovered() const;
    // The level shown of the labyrinth on display, without a cell.
    MapPlace shown() const;

    // Observers are told in the order they were added; they must outlive the
    // view or be removed first.
    void AddObserver(ViewObserver *observer);
    void RemoveObserver(ViewObserver *observer);

    // The level selector's pick (clamped to 0..16), reported even when the
    // same level was shown.
    void SelectLevel(int itemIndex);
    // Shows a level (clamped to 0..16); reported when it changes.
    void ShowLevel(int level);
    // The mouse over a cell; reported when it changes.
    void SetHover(int x, int y);

private:
    void MapChanged(const MapChange &) override {}
    void PositionChanged(const PositionChange &change) override;
    void Report(ViewKind kind);

    MapDocument &m_document;
    int m_level = 0;
    int m_hoverX = 0;
    int m_hoverY = 0;
    std::vector<ViewObserver *> m_observers;
};
