#include "model/merge.h"

#include "model/notes.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

// Skipped cells do not count here: a merge that only left out bad cells gives false.
bool MergeCounts::any() const
{
    if (notes != 0)
        return true;
    for (int n : cells)
        if (n != 0)
            return true;
    return false;
}

bool EmptyMark(char m)
{
    switch (m) {
    case mark::Exit:
    case mark::Down:
    case mark::Up:
    case mark::Trap:
    case mark::Flag:
    case mark::Monster:
    case mark::Loot:
    case mark::ChestRed:
    case mark::ChestGreen:
    case mark::ChestBlue:
    case mark::ChestWhite:
    case mark::ChestIron:
    case mark::ChestGold:
        return false;
    default:
        return true;
    }
}

bool ValidCell(const TMapCell &cell)
{
    for (std::uint8_t side : {cell.North, cell.South, cell.West, cell.East})
        if (side > sideDoor7)
            return false;
    if (cell.Explored > 1)
        return false;
    // EmptyMark is true for unknown bytes as well, so 0 and 'n' have to be let through by name; a
    // mark byte such as 'z' fails all three tests.
    return cell.Mark == 0 || cell.Mark == mark::Nothing || !EmptyMark(cell.Mark);
}

bool MergeAddsCell(const TMapCell &our, const TMapCell &their)
{
    return our.Explored == 0 && their.Explored != 0 && ValidCell(their);
}

namespace
{

// The cells of one level, merged. `exploredBefore` is our Explored flags as
// they were before this level was touched, [y-1][x-1].
void MergeLevel(MapModel &ours, const MapModel &theirs, int labyrinth, int level,
                std::vector<char> &exploredBefore, int &added, int &skipped, bool *changed = nullptr)
{
    const int n = MapSize(labyrinth);
    exploredBefore.assign(std::size_t(n) * n, 0);
    for (int y = 1; y <= n; ++y)
        for (int x = 1; x <= n; ++x)
            exploredBefore[std::size_t(y - 1) * n + (x - 1)] =
                ours.CellAt(x, y, level, labyrinth)->Explored != 0;
    const auto explored = [&](int x, int y) {
        return x >= 1 && x <= n && y >= 1 && y <= n && exploredBefore[std::size_t(y - 1) * n + (x - 1)];
    };

    for (int y = 1; y <= n; ++y) {
        for (int x = 1; x <= n; ++x) {
            TMapCell &our = *ours.CellAt(x, y, level, labyrinth);
            const TMapCell &their = *theirs.CellAt(x, y, level, labyrinth);
            const TMapCell before = our;
            if (!ValidCell(their)) {
                ++skipped;
                continue;
            }
            if (our.Explored != 0) {
                continue;
            } else if (MergeAddsCell(our, their)) {
                ++added;
                const bool keepMark = !EmptyMark(our.Mark) && EmptyMark(their.Mark);
                const char ourMark = our.Mark;
                our = their;
                if (keepMark)
                    our.Mark = ourMark;
            } else {
                // A 0 beside our explored neighbour is the wall it saw; any
                // other 0 only means nobody told us.
                const auto side = [&](std::uint8_t &mine, std::uint8_t theirsSide, int nx, int ny) {
                    if (mine == sideWall && !explored(nx, ny))
                        mine = theirsSide;
                };
                side(our.North, their.North, x, y - 1);
                side(our.South, their.South, x, y + 1);
                side(our.West, their.West, x - 1, y);
                side(our.East, their.East, x + 1, y);
                if (EmptyMark(our.Mark) && !EmptyMark(their.Mark))
                    our.Mark = their.Mark;
            }
            if (changed && std::memcmp(&before, &our, sizeof our) != 0)
                *changed = true;
        }
    }
}

// Reads a decimal int off the front and moves `text` past it; without digits or on overflow `text`
// stays as it was. A minus and leading zeros are accepted here.
std::optional<int> Number(std::string_view &text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data())
        return std::nullopt;
    text.remove_prefix(std::size_t(end - text.data()));
    return value;
}

bool Skip(std::string_view &text, std::string_view what)
{
    if (text.substr(0, what.size()) != what)
        return false;
    text.remove_prefix(what.size());
    return true;
}

// True when `text` is exactly NoteEntry(level, x, y) for a cell of the labyrinth.
bool IsEntryOf(std::string_view text, int labyrinth, int level)
{
    // `rest` is used up while `text` stays whole for the last comparison: "L-02(14x7); " parses as
    // level 2 but differs from "L-2(14x7); ".
    std::string_view rest = text;
    if (!Skip(rest, "L-"))
        return false;
    const std::optional<int> l = Number(rest);
    if (!l || !Skip(rest, "("))
        return false;
    const std::optional<int> x = Number(rest);
    if (!x || !Skip(rest, "x"))
        return false;
    const std::optional<int> y = Number(rest);
    if (!y || *l != level || !InGrid(labyrinth, *x, *y, level))
        return false;
    // Leading zeros, a sign or anything after the entry make it another text.
    return text == NoteEntry(level, *x, *y);
}

int MergeNotes(MapModel &ours, const MapModel &theirs, int first = 1, int last = LabyrinthCount)
{
    int added = 0;
    for (NoteList list : AllNoteLists)
        for (int labyrinth = first; labyrinth <= last; ++labyrinth)
            for (int level = 0; level <= MaxLevel; ++level) {
                const NoteSlots slots =
                    SlotsOf(const_cast<TLevelNotes &>(*theirs.NotesAt(labyrinth, level)), list);
                for (int i = 0; i < slots.count; ++i) {
                    const std::string_view text = slots.view(i);
                    if (!slots.empty(i) && IsEntryOf(text, labyrinth, level) &&
                        AddNote(ours, labyrinth, list, level, text, FullRule::Drop))
                        ++added;
                }
            }
    return added;
}

} // namespace

MergeCounts MergeMaps(MapModel &ours, const MapModel &theirs)
{
    MergeCounts counts;
    std::vector<char> exploredBefore;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        for (int level = 0; level <= MaxLevel; ++level)
            MergeLevel(ours, theirs, labyrinth, level, exploredBefore, counts.cells[std::size_t(labyrinth)],
                       counts.skipped, &counts.changed);
    counts.notes = MergeNotes(ours, theirs);
    counts.changed = counts.changed || counts.notes != 0;
    return counts;
}

MergeCounts MergeLabyrinth(MapModel &ours, const MapModel &theirs, int labyrinth)
{
    MergeCounts counts;
    if (MapSize(labyrinth) == 0)
        return counts;
    std::vector<char> exploredBefore;
    for (int level = 0; level <= MaxLevel; ++level)
        MergeLevel(ours, theirs, labyrinth, level, exploredBefore, counts.cells[std::size_t(labyrinth)],
                   counts.skipped);
    counts.notes = MergeNotes(ours, theirs, labyrinth, labyrinth);
    return counts;
}

std::string SkippedCellsText(int skipped)
{
    return "Пропущено неверных клеток: " + std::to_string(skipped);
}

std::string MergeSummary(const MergeCounts &counts)
{
    std::string text;
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
        const int n = counts.cells[std::size_t(labyrinth)];
        if (n != 0)
            text.append("\n").append(LabyrinthName(labyrinth)).append(": ").append(std::to_string(n));
    }
    // Each labyrinth line brings its own leading newline, so the heading can go in front once it
    // is known that there is a line.
    if (!text.empty())
        text = "Изменено клеток:" + text;
    else
        text = "Ни одна клетка не изменилась.";
    if (counts.notes != 0)
        text += "\nДобавлено записей в списки: " + std::to_string(counts.notes);
    if (counts.skipped != 0)
        text += "\n" + SkippedCellsText(counts.skipped);
    return text;
}
