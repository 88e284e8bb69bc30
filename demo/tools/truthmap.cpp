#include "truthmap.h"

#include "model/mapmodel.h"
#include "storage/mapfiles.h"

#include <memory>

namespace demo
{

int SideCode(const Side &side)
{
    if (side.kind == Side::Wall)
        return sideWall;
    if (side.kind == Side::Open)
        return sideOpen;
    // Door pictures in the order of their codes: 10, 5, 2, 4, 3, 6, 7.
    static const int pictures[] = {10, 5, 2, 4, 3, 6, 7};
    // The table index is the offset from sideDoor10, so the door codes must be consecutive and in
    // this order: picture 4 sits at index 3 and gives sideDoor10 + 3. A picture not in the table
    // ends up as a wall.
    for (int i = 0; i < 7; ++i)
        if (pictures[i] == side.door)
            return sideDoor10 + i;
    return sideWall;
}

char MarkOf(const Cell &cell)
{
    switch (cell.thing) {
    case Thing::None:
        return mark::Nothing;
    case Thing::StairsDown:
        return mark::Down;
    case Thing::StairsUp:
        return mark::Up;
    case Thing::Exit:
        return mark::Exit;
    case Thing::Trap:
        return mark::Trap;
    case Thing::Flag:
        return mark::Flag;
    case Thing::Monster:
        return mark::Monster;
    case Thing::Loot:
        return mark::Loot;
    // Leaves the first switch only; the lock number then picks the mark in the second.
    case Thing::Chest:
        break;
    }
    switch (cell.chest) {
    case 2:
        return mark::ChestRed;
    case 3:
        return mark::ChestGreen;
    case 4:
        return mark::ChestBlue;
    case 5:
    case 10:
        return mark::ChestWhite;
    case 6:
        return mark::ChestIron;
    case 7:
        return mark::ChestGold;
    default:
        return mark::Nothing;
    }
}

void FillTruthMap(const Labyrinth &lab, MapModel &model)
{
    // Levels count from 0, cells from 1. Levels past MaxLevel are left out.
    for (std::size_t l = 0; l < lab.levels.size() && l <= static_cast<std::size_t>(MaxLevel); ++l) {
        const Level &level = lab.levels[l];
        for (int y = 1; y <= level.height; ++y)
            for (int x = 1; x <= level.width; ++x) {
                TMapCell *cell = model.CellAt(x, y, static_cast<int>(l), lab.number);
                if (!cell)
                    continue;
                const Cell &from = level.At(x, y);
                cell->North = static_cast<std::uint8_t>(SideCode(from.north));
                cell->South = static_cast<std::uint8_t>(SideCode(from.south));
                cell->West = static_cast<std::uint8_t>(SideCode(from.west));
                cell->East = static_cast<std::uint8_t>(SideCode(from.east));
                cell->Explored = 1;
                cell->Mark = MarkOf(from);
            }
    }
}

void WriteTruthMaps(const Labyrinth &lab, const std::filesystem::path &dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        throw LabyrinthError(dir.string() + ": cannot be made: " + ec.message());
    for (MapFile file : AllMapFiles)
        if (fs::exists(dir / MapFileName(file), ec))
            throw LabyrinthError((dir / MapFileName(file)).string() + " exists; the maps are written into a "
                                                                      "folder without map files only");
    auto model = std::make_unique<MapModel>();
    FillTruthMap(lab, *model);
    if (const MapSaveOutcome saved = SaveMaps(*model, MapFilesState{}, dir); !saved.ok())
        throw LabyrinthError(saved.result.message());
}

} // namespace demo
