#include "view/cellpainter.h"

#include "model/partylayer.h"

// The picture's number for a mark, or -1 for a mark without one, which sgDrawCell takes as nothing
// to draw. No mark gives 7.
int MarkImage(char mark)
{
    switch (mark) {
    case mark::Exit:
        return 0;
    case mark::Loot:
        return 1;
    case mark::Up:
        return 2;
    case mark::Down:
        return 3;
    case mark::Trap:
        return 4;
    case mark::Monster:
        return 5;
    case mark::Flag:
        return 6;
    case mark::ChestRed:
        return 8;
    case mark::ChestGreen:
        return 9;
    case mark::ChestBlue:
        return 10;
    case mark::ChestWhite:
        return 11;
    case mark::ChestIron:
        return 12;
    case mark::ChestGold:
        return 13;
    default:
        return -1;
    }
}

void DrawSide(Canvas &canvas, int x1, int y1, int x2, int y2, Rgb color, int width)
{
    canvas.SetPenColor(color);
    canvas.SetPenWidth(width);
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
}

// The sums are computed as int, so they don't wrap at 255: a channel of 206 becomes 167, and 0
// becomes 64.
Rgb TeammateTint(Rgb c)
{
    // Half way to the grid's grey.
    return {std::uint8_t((c.r + 128) / 2), std::uint8_t((c.g + 128) / 2), std::uint8_t((c.b + 128) / 2)};
}

namespace
{
// DrawSide in one canvas call where the canvas has one for it.
void Side(Canvas &canvas, std::uint8_t code, int x1, int y1, int x2, int y2, bool tinted)
{
    // An open side matches neither branch below and draws nothing.
    const auto color = [tinted](Rgb c) { return tinted ? TeammateTint(c) : c; };
    if (code == sideWall)
        canvas.DrawLine(x1, y1, x2, y2, color(SideColors[sideWall]), WallPenWidth);
    else if (code > sideOpen)
        // A byte past the last door code (a damaged file) still reads as a
        // door; it takes the colour of the last one.
        canvas.DrawLine(x1, y1, x2, y2,
                        color(SideColors[code < SideColors.size() ? code : SideColors.size() - 1]),
                        DoorPenWidth);
}

void DrawTeammate(Canvas &canvas, const TeammateMark &mark, const CellRect &rect)
{
    const int w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
    // The dot is inset by a sixth of the cell, rounded down: a cell 10,20,30,40 gives 13,23,27,37.
    const CellRect dot{rect.Left + w / 6, rect.Top + h / 6, rect.Right - w / 6, rect.Bottom - h / 6};
    canvas.SetPenWidth(1);
    canvas.SetPenColor({0, 0, 0});
    canvas.SetBrushColor(mark.stale ? StaleTeammateColor : mark.color);
    canvas.Rectangle(dot);
    if (!mark.letter.empty())
        canvas.DrawText(dot, dot.Left + 1, dot.Top, mark.letter, {0, 0, 0});
}
} // namespace

// Our own explored cell wins over the overlays. Otherwise the combined map decides alone when
// there is one, and the party layer is asked only without it. If neither has the cell, our
// unexplored one is returned, so its mark can still be drawn. `tinted` may be null; it is cleared
// first so that early returns leave it false.
const TMapCell *ShownCell(const MapModel &model, const ShownLevel &shown, int x, int y,
                          const MapOverlays &overlays, bool *tinted)
{
    if (tinted)
        *tinted = false;
    const TMapCell *c = model.CellAt(x, y, shown.level, shown.labyrinth);
    if (c == nullptr || c->Explored != 0)
        return c;
    if (overlays.combined) {
        // The filled-in map holds the layer's cell wherever ours is unexplored.
        const TMapCell *filled = overlays.combined->CellAt(x, y, shown.level, shown.labyrinth);
        if (filled == nullptr || filled->Explored == 0)
            return c;
        if (tinted)
            *tinted = true;
        return filled;
    }
    if (overlays.party == nullptr)
        return c;
    const PartyCellView view = overlays.party->CellAt(model, {shown.labyrinth, shown.level, x, y});
    if (view.owner == nullptr || view.cell == nullptr)
        return c;
    if (tinted)
        *tinted = true;
    return view.cell;
}

std::uint8_t RouteOverlay::LinksAt(int level, int x, int y) const
{
    if (x < 1 || y < 1 || x > size || y > size || level < 0 || level > MaxLevel)
        return 0;
    // Levels follow one another, each stored row by row. With size 20, level 1, x 3 and y 2 the
    // index is (20 + 1) * 20 + 2 = 422. RouteOverlayOf writes by the same formula, so the two must
    // change together.
    return links[std::size_t((level * size + y - 1) * size + (x - 1))];
}

RouteOverlay RouteOverlayOf(const MapRoute &route)
{
    RouteOverlay overlay{route.labyrinth, MapSize(route.labyrinth), {}};
    const int size = overlay.size;
    overlay.links.assign(std::size_t(size * size * LevelCount), 0);
    // Bits are or-ed in, so a cell the route passes twice keeps the links of both passes. Cells
    // outside the map are skipped.
    auto mark = [&](MapCoord c, std::uint8_t bits) {
        if (c.x >= 1 && c.y >= 1 && c.x <= size && c.y <= size && c.level >= 0 && c.level <= MaxLevel)
            overlay.links[std::size_t((c.level * size + c.y - 1) * size + (c.x - 1))] |= bits;
    };
    // Opposite of goTo(1..4): 2, 1, 4, 3.
    static constexpr int back[] = {0, 2, 1, 4, 3};
    // Move i leads from cell i to cell i + 1; the second condition stops at the last pair when
    // there are too few cells.
    for (std::size_t i = 0; i < route.moves.size() && i + 1 < route.cells.size(); ++i) {
        const int step = route.moves[i];
        // Stairs cross no edge of the cell, so both ends get a ring and no half line.
        if (IsStairsStep(step)) {
            mark(route.cells[i], RouteRingBit);
            mark(route.cells[i + 1], RouteRingBit);
            continue;
        }
        // Keeps the shift and the index into `back` in range; an unknown step leaves no link.
        if (step < 1 || step > 4)
            continue;
        // Both cells record the shared edge, each from its own side. Step 3 sets bit 2 (top) in
        // the cell left and, through back[3] = 4, bit 3 (bottom) in the cell entered.
        mark(route.cells[i], std::uint8_t(1u << (step - 1)));
        mark(route.cells[i + 1], std::uint8_t(1u << (back[step] - 1)));
    }
    return overlay;
}

namespace
{
// Half lines from the centre to the edges the route crosses; two neighbours'
// halves meet on the grid line between them.
void RouteLine(Canvas &canvas, std::uint8_t links, const CellRect &rect)
{
    const int cx = rect.Left + (rect.Right - rect.Left) / 2;
    const int cy = rect.Top + (rect.Bottom - rect.Top) / 2;
    // The order is that of the link bits: left, right, top, bottom. For a cell 10,20,30,40 the
    // centre is 20,30 and the ends are 9,30, then 30,30, then 20,19 and 20,40.
    const struct {
        int x, y;
    } ends[] = {{rect.Left - 1, cy}, {rect.Right, cy}, {cx, rect.Top - 1}, {cx, rect.Bottom}};
    for (int i = 0; i < 4; ++i)
        if (links & (1u << i))
            canvas.DrawLine(cx, cy, ends[i].x, ends[i].y, RouteColor, RoutePenWidth);
}

// A stairs cell on the route: a frame in the route's colour just inside the
// cell, around the stairs' picture.
void RouteRing(Canvas &canvas, const CellRect &rect)
{
    // A cell 10,20,30,40 gets a frame with corners 11,21 and 28,38.
    const int l = rect.Left + 1, t = rect.Top + 1, r = rect.Right - 2, b = rect.Bottom - 2;
    canvas.DrawLine(l, t, r, t, RouteColor, RoutePenWidth);
    canvas.DrawLine(r, t, r, b, RouteColor, RoutePenWidth);
    canvas.DrawLine(r, b, l, b, RouteColor, RoutePenWidth);
    canvas.DrawLine(l, b, l, t, RouteColor, RoutePenWidth);
}
} // namespace

ShownLevel ShownLevelOf(const MapModel &model, int level)
{
    if (level != model.PlayerLevel)
        return {model.CurLabyrinth, level, 0, 0};
    return {model.CurLabyrinth, level, model.CurX, model.CurY};
}

void sgDrawCell(Canvas &canvas, const MapModel &model, const ShownLevel &shown, int aCol, int aRow,
                const CellRect &rect, bool fixedCell, const MapOverlays &overlays)
{
    if (!fixedCell) {
        bool tinted = false;
        const TMapCell *c = ShownCell(model, shown, aCol, aRow, overlays, &tinted);
        if (c != nullptr) {
            // The frontier is judged on the combined map when there is one, so cells filled in
            // from it count as well. The fill comes first because everything else lies on top of
            // it.
            if (overlays.frontier &&
                IsFrontier(overlays.combined ? *overlays.combined : model, shown.labyrinth, shown.level, aCol,
                           aRow, overlays.frontierDoors))
                canvas.FillRect(rect, FrontierColor);
            if (c->Explored != 0) {
                // Pen and brush share the colour, so the square has no visible outline. The sides
                // must follow it, or it would paint over them.
                const Rgb square = tinted ? TeammateCellColor : Rgb{0, 0, 0};
                canvas.SetPenWidth(1);
                canvas.SetBrushColor(square);
                canvas.SetPenColor(square);
                canvas.Rectangle(rect);
                Side(canvas, c->North, rect.Left, rect.Top, rect.Right, rect.Top, tinted);
                Side(canvas, c->South, rect.Left, rect.Bottom, rect.Right, rect.Bottom, tinted);
                Side(canvas, c->West, rect.Left, rect.Top, rect.Left, rect.Bottom, tinted);
                Side(canvas, c->East, rect.Right, rect.Top, rect.Right, rect.Bottom, tinted);
            }
            // Outside the explored test: a mark on an unexplored cell is drawn too.
            const int picture = MarkImage(c->Mark);
            if (picture >= 0)
                canvas.DrawPicture(picture, rect.Left, rect.Top);
            const RouteOverlay *route = overlays.route;
            // The links know level and position but not the labyrinth, so without this test a
            // route would show up in other labyrinths.
            if (route != nullptr && route->labyrinth == shown.labyrinth)
                if (const std::uint8_t links = route->LinksAt(shown.level, aCol, aRow)) {
                    if (links & RouteRingBit)
                        RouteRing(canvas, rect);
                    RouteLine(canvas, links, rect);
                }
        }
    }
    // Teammates need no map cell: they are drawn even where ShownCell found none.
    if (!fixedCell && overlays.teammates)
        for (const TeammateMark &mark : *overlays.teammates)
            if (mark.x == aCol && mark.y == aRow)
                DrawTeammate(canvas, mark, rect);
    // Drawn last, so the player's picture stays on top. The zero tests keep the 0,0 of "no player"
    // from matching a cell in column 0, row 0.
    if (aCol == shown.playerX && aRow == shown.playerY && shown.playerX != 0 && shown.playerY != 0)
        canvas.DrawPicture(PositionImage, rect.Left, rect.Top);
}
