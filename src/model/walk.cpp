#include "model/walk.h"

namespace
{
std::uint64_t Key(int labyrinth, int level, int x, int y)
{
    return std::uint64_t(labyrinth) << 40 | std::uint64_t(level) << 32 | std::uint64_t(x) << 16 |
           std::uint64_t(y);
}

// The marks that stay where they are: exits and stairs, and nothing at all.
// Monsters, loot and chests come and go, so they are never compared.
bool LastingMark(char m)
{
    return m == mark::Exit || m == mark::Down || m == mark::Up || m == mark::Nothing;
}
} // namespace

void Walk::Start(int labyrinth, bool bySelection)
{
    m_labyrinth = labyrinth;
    m_bySelection = bySelection;
    m_moved = false;
    m_forgotten = false;
    m_readingsDropped = false;
    m_readings.clear();
    m_cells.clear();
    m_cellOrder.clear();
    m_slots.clear();
    m_places.clear();
    m_fits.fill(Fit{});
}

bool Walk::Jumps(const ScanReading &r) const
{
    if (m_readings.empty())
        return false;
    const ScanReading &last = m_readings.back();
    const int dx = r.x > last.x ? r.x - last.x : last.x - r.x;
    const int dy = r.y > last.y ? r.y - last.y : last.y - r.y;
    const int dl = r.level > last.level ? r.level - last.level : last.level - r.level;
    if (dl == 0)
        return dx + dy > 1;
    return dl > 1 || dx + dy > 0;
}

void Walk::Keep(const CellBack &cell)
{
    const MapPlace &p = cell.place;
    const auto [at, added] = m_cells.try_emplace(Key(p.labyrinth, p.level, p.x, p.y), cell);
    if (!added) {
        at->second.from = cell.from; // the earliest bytes stay
        return;
    }
    m_cellOrder.push_back(at->first);
    if (m_cellOrder.size() > MaxCells) {
        m_cells.erase(m_cellOrder.front());
        m_cellOrder.pop_front();
        m_forgotten = true;
    }
}

void Walk::Keep(const SlotBack &slot)
{
    for (SlotBack &kept : m_slots)
        if (kept.slot == slot.slot) {
            kept.from = slot.from;
            return;
        }
    m_slots.push_back(slot);
}

const TMapCell *Walk::Before(const MapModel &model, int labyrinth, int level, int x, int y) const
{
    const TMapCell *now = model.CellAt(x, y, level, labyrinth);
    if (!now || labyrinth != m_labyrinth)
        return now;
    const auto kept = m_cells.find(Key(labyrinth, level, x, y));
    return kept == m_cells.end() ? now : &kept->second.to;
}

void Walk::Add(const MapModel &model, const ScanReading *reading, const BytesBack &scanned, bool moved)
{
    m_moved = m_moved || moved;
    for (const CellBack &c : scanned.cells())
        Keep(c);
    for (const SlotBack &s : scanned.noteSlots())
        Keep(s);
    // A still scan that reads the same again changes nothing a replay needs.
    if (!reading || (!m_readings.empty() && m_readings.back() == *reading))
        return;
    m_readings.push_back(*reading);
    if (m_readings.size() > MaxReadings) {
        m_readings.pop_front();
        m_forgotten = m_readingsDropped = true;
    }
    Update(model, *reading, m_places.insert(Key(0, reading->level, reading->x, reading->y)).second);
}

// As the disagreement warning judges the selected labyrinth: two differing
// sides, or one on each of two cells in a row; and a lasting mark that differs.
void Walk::Update(const MapModel &model, const ScanReading &r, bool newPlace)
{
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        Fit &fit = m_fits[std::size_t(labyrinth - 1)];
        if (fit.ruledOut)
            continue;
        const TMapCell *mapped = Before(model, labyrinth, r.level, r.x, r.y);
        if (!mapped) {
            fit.ruledOut = true;
            continue;
        }
        int differing = 0;
        if (mapped->Explored != 0) {
            differing = SidesDiffering(*mapped, r,
                                       [&](int x, int y) { return Before(model, labyrinth, r.level, x, y); });
            if (LastingMark(mapped->Mark) && LastingMark(r.mark) && mapped->Mark != r.mark)
                differing = 2;
        }
        const MapPlace here{labyrinth, r.level, r.x, r.y};
        const bool pending = fit.oneSideAt.labyrinth != 0 && !(fit.oneSideAt == here);
        if (differing >= 2 || (differing == 1 && pending)) {
            fit.ruledOut = true;
            continue;
        }
        if (differing == 1)
            fit.oneSideAt = here;
        else if (!(fit.oneSideAt == here))
            fit.oneSideAt = {};
        if (newPlace && mapped->Explored != 0)
            ++fit.agreeing;
    }
}

void Walk::Recount(const MapModel &model)
{
    m_fits.fill(Fit{});
    m_places.clear();
    for (const ScanReading &r : m_readings)
        Update(model, r, m_places.insert(Key(0, r.level, r.x, r.y)).second);
}

BytesBack Walk::Back() const
{
    BytesBack back;
    for (std::uint64_t key : m_cellOrder)
        back.Add(m_cells.at(key));
    for (const SlotBack &s : m_slots)
        back.Add(s);
    return back;
}

void Walk::TookBack(const MapModel &model)
{
    m_cells.clear();
    m_cellOrder.clear();
    m_slots.clear();
    m_forgotten = m_readingsDropped;
    Recount(model);
}

void Walk::Moved(const MapModel &model, int labyrinth, const BytesBack &written)
{
    m_labyrinth = labyrinth;
    m_bySelection = false;
    m_cells.clear();
    m_cellOrder.clear();
    m_slots.clear();
    m_forgotten = m_readingsDropped;
    for (const CellBack &c : written.cells())
        if (c.place.labyrinth == labyrinth)
            Keep(c);
    for (const SlotBack &s : written.noteSlots())
        if (s.slot.labyrinth == labyrinth)
            Keep(s);
    Recount(model);
}

WalkProposal Walk::Propose() const
{
    const Fit &selected = fit(m_labyrinth);
    WalkProposal proposal;
    int fitting = 0;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const Fit &f = fit(labyrinth);
        if (labyrinth == m_labyrinth || f.ruledOut)
            continue;
        // The selected labyrinth may have no cells where the walk is: it is
        // then left only for a labyrinth that agrees over a longer stretch.
        if ((selected.ruledOut && f.agreeing >= 3) || (selected.agreeing == 0 && f.agreeing >= 8)) {
            ++fitting;
            proposal.labyrinth = labyrinth;
            proposal.agreeing = f.agreeing;
        }
    }
    if (fitting == 1)
        proposal.kind = WalkProposal::One;
    else if (fitting > 1)
        proposal = {WalkProposal::Several, 0, 0};
    return proposal;
}

void FollowWalk(MapEdit &edit, const Walk &walk, int labyrinth, const ReadingWriter &write)
{
    PutBytesBack(edit, walk.Back());
    for (const ScanReading &r : walk.readings())
        write(edit, r, labyrinth);
    if (walk.readings().empty())
        return;
    const ScanReading &last = walk.readings().back();
    edit.SetPlayer(last.level, last.x, last.y);
    edit.SetPageLevel(last.level);
}

void ForEachWrittenByte(const ScanReading &r, int labyrinth,
                        const std::function<void(const MapPlace &, int)> &f)
{
    if (!InGrid(labyrinth, r.x, r.y, r.level))
        return;
    // The bytes of North, South, West, East in SideSteps' order, and of the facing sides.
    constexpr int Field[4] = {0, 1, 2, 3};
    constexpr int Facing[4] = {1, 0, 3, 2};
    constexpr int Explored = 4, Mark = 5;
    const MapPlace here{labyrinth, r.level, r.x, r.y};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t shown = r.sides[k];
        if (shown == ScanReading::NoLine)
            continue;
        if (shown != sideWall)
            f(here, Field[k]);
        const MapPlace across{labyrinth, r.level, r.x + SideSteps[k].dx, r.y + SideSteps[k].dy};
        if (InGrid(labyrinth, across.x, across.y, across.level))
            f(across, Facing[k]);
    }
    if (r.down && r.level < MaxLevel)
        f({labyrinth, r.level + 1, r.x, r.y}, Mark);
    if (r.up && r.level > 0)
        f({labyrinth, r.level - 1, r.x, r.y}, Mark);
    f(here, Explored);
    f(here, Mark);
}
