// Arbitrary bytes as a demo labyrinth file: either a LabyrinthError or a
// labyrinth the game can walk (levels within the size class, the start on a
// cell, every cell of every level present, stairs in pairs, one-way sides
// open from one end only).
#include "labyrinth.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{

// Aborting makes the fuzzer record the input as a crash, and unlike assert it also works in builds
// with NDEBUG.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

// Refusal by LabyrinthError is a normal result; any other exception escapes and counts as a
// failure. The checks run from the whole to the parts, since the later ones index by what the
// earlier ones have proved.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace demo;
    Labyrinth lab;
    try {
        lab = ParseLabyrinth(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const LabyrinthError &) {
        return 0;
    }
    const int side = GridSideFor(lab.number);
    Check(side > 0);
    Check(!lab.name.empty());
    Check(!lab.levels.empty());
    for (const Level &level : lab.levels) {
        Check(level.width >= 1 && level.width <= side && level.height >= 1 && level.height <= side);
        // The cell loops below call At for every x and y, so the grid must be complete first.
        Check(level.cells.size() == static_cast<std::size_t>(level.width) * level.height);
    }
    // Must come before the next check, which uses startLevel as an index.
    Check(lab.startLevel >= 0 && lab.startLevel < static_cast<int>(lab.levels.size()));
    Check(lab.levels[lab.startLevel].Contains(lab.startX, lab.startY));
    for (std::size_t l = 0; l < lab.levels.size(); ++l) {
        const Level &level = lab.levels[l];
        for (int y = 1; y <= level.height; ++y)
            for (int x = 1; x <= level.width; ++x) {
                const Cell &cell = level.At(x, y);
                // Stairs keep their coordinates: StairsDown at (3, 4) on level 0 needs StairsUp at
                // (3, 4) on level 1. On the deepest level they fail the check.
                if (cell.thing == Thing::StairsDown)
                    Check(l + 1 < lab.levels.size() && lab.levels[l + 1].Contains(x, y) &&
                          lab.levels[l + 1].At(x, y).thing == Thing::StairsUp);
                if (cell.thing == Thing::Chest)
                    Check((cell.chest >= 2 && cell.chest <= 8) || cell.chest == 10);
                for (const Side *s : {&cell.north, &cell.south, &cell.west, &cell.east})
                    if (s->kind == Side::Door)
                        Check(s->door == 10 || (s->door >= 2 && s->door <= 7));
                // A one-way side leads one way only, and a cell has one at most.
                int oneWays = 0;
                for (Direction d : {Direction::West, Direction::East, Direction::North, Direction::South}) {
                    const Side &own = SideOf(cell, d);
                    // Ordinary sides are skipped, so walls and doors are not compared with the
                    // neighbour's.
                    if (!own.oneWay)
                        continue;
                    ++oneWays;
                    // The comparisons count as 0 or 1: East from (3, 4) gives (4, 4), North gives
                    // (3, 3).
                    const int nx = x + (d == Direction::East) - (d == Direction::West);
                    const int ny = y + (d == Direction::South) - (d == Direction::North);
                    Check(level.Contains(nx, ny));
                    const Cell &next = level.At(nx, ny);
                    const Side &facing = d == Direction::West    ? next.east
                                         : d == Direction::East  ? next.west
                                         : d == Direction::North ? next.south
                                                                 : next.north;
                    // Both halves carry the flag and exactly one is open, which sets the
                    // direction.
                    Check(facing.oneWay && own.kind != Side::Door && facing.kind != Side::Door &&
                          (own.kind == Side::Open) != (facing.kind == Side::Open));
                }
                // The flag is on both ends, so a passage leading in counts as much as one leading
                // out.
                Check(oneWays <= 1);
                // The outer border is wall all round.
                if (x == 1)
                    Check(cell.west.kind == Side::Wall);
                // Separate tests, not else branches, because in a level one cell wide the same
                // cell touches both borders.
                if (x == level.width)
                    Check(cell.east.kind == Side::Wall);
                if (y == 1)
                    Check(cell.north.kind == Side::Wall);
                if (y == level.height)
                    Check(cell.south.kind == Side::Wall);
            }
    }
    return 0;
}
