// Arbitrary bytes as the party folder (fuzz/folderinput.h): teammates'
// subfolders with "player.ini", "position" and "labyrinth-NN.gz", polled by
// the party layer as the window does. Whatever the files hold, the layer
// holds only what a map can: teammates under their ids, positions and cells
// inside their labyrinth's grid, valid cells; drawn over our map it never
// changes a cell we explored, and the maps it hands to the merge hold just
// the teammates' labyrinths.
#include "check.h"
#include "folderinput.h"

#include "storage/mapfiles.h"
#include "storage/partyfolder.h"
#include "storage/partyformat.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <zlib.h>

namespace
{

// Our own map: explored cells of labyrinth 1 and 14, the places where the
// seeds' teammates have theirs too.
const MapModel &Ours()
{
    static const std::unique_ptr<MapModel> ours = [] {
        auto model = std::make_unique<MapModel>();
        for (int labyrinth : {1, 14})
            for (int y = 1; y <= 3; ++y) {
                TMapCell &cell = *model->CellAt(1, y, 0, labyrinth);
                cell =
                    TMapCell{sideWall, sideOpen, sideWall, sideDoor5, 1, y == 2 ? mark::Trap : mark::Nothing};
            }
        *model->CellAt(2, 1, 0, 1) = TMapCell{sideOpen, 0, 0, 0, 0, mark::Monster}; // seen, not stood on
        return model;
    }();
    return *ours;
}

// The labyrinth file's CRC over its body, put right so that the fuzzer gets
// past it.
void FixLabyrinthCrc(std::string &image)
{
    if (image.size() < LabyrinthHeaderSize)
        return;
    const auto *body = reinterpret_cast<const Bytef *>(image.data() + LabyrinthHeaderSize);
    const std::uint32_t crc =
        std::uint32_t(crc32(crc32(0, nullptr, 0), body, uInt(image.size() - LabyrinthHeaderSize)));
    for (int i = 0; i < 4; ++i)
        image[12 + std::size_t(i)] = char((crc >> (8 * i)) & 0xff);
}

void CheckLabyrinth(const LabyrinthCopy &lab, int labyrinth)
{
    FUZZ_CHECK(lab.labyrinth() == labyrinth);
    FUZZ_CHECK(lab.side() == MapSize(labyrinth));
    // Every place of the grid holds a valid cell (an all-zero one where nothing is held).
    std::size_t held = 0;
    for (int x = 1; x <= lab.side(); ++x)
        for (int y = 1; y <= lab.side(); ++y)
            for (int level = 0; level < LevelCount; ++level) {
                const TMapCell *cell = lab.CellAt(x, y, level);
                FUZZ_CHECK(cell != nullptr && fuzzcheck::CellIsValid(*cell));
                const TMapCell zero{};
                if (std::memcmp(cell, &zero, sizeof zero) != 0)
                    ++held;
            }
    FUZZ_CHECK(held == lab.HeldCells());
    FUZZ_CHECK(lab.CellAt(0, 1, 0) == nullptr && lab.CellAt(1, lab.side() + 1, 0) == nullptr &&
               lab.CellAt(lab.side() + 1, 1, 0) == nullptr && lab.CellAt(1, 1, LevelCount) == nullptr &&
               lab.CellAt(1, 1, -1) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<fuzzinput::InputFile> files = fuzzinput::DecodeFolderEntries(data, size, 2 << 20);
    for (fuzzinput::InputFile &file : files)
        if (file.how & fuzzinput::Fix)
            FixLabyrinthCrc(file.bytes);
    const std::filesystem::path dir = fuzzinput::FreshFolder("party");
    fuzzinput::WriteFolder(dir, files);

    const MapModel &ours = Ours();
    PartyFolder party(dir, "", PartyWatching{false});
    const PartyPollResult polled = party.Poll(ours);

    for (int labyrinth : polled.labyrinths)
        FUZZ_CHECK(labyrinth >= 1 && labyrinth <= LabyrinthCount);
    for (const MapPlace &place : polled.cells)
        FUZZ_CHECK(InGrid(place.labyrinth, place.x, place.y, place.level));
    for (const auto &[id, mate] : party.teammates()) {
        FUZZ_CHECK(IsPartyId(id) && mate.id == id);
        FUZZ_CHECK(IsPartyName(mate.name));
        if (mate.position) {
            const MapPlace &p = mate.position->place;
            FUZZ_CHECK(InGrid(p.labyrinth, p.x, p.y, p.level));
        }
        FUZZ_CHECK(mate.labyrinths[0] == nullptr);
        int explored = 0;
        for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
            if (const auto &lab = mate.labyrinths[std::size_t(labyrinth)]) {
                CheckLabyrinth(*lab, labyrinth);
                explored += lab->ExploredCells();
            }
        const int added = party.AddedCells(ours, id);
        FUZZ_CHECK(added >= 0 && added <= explored);
    }
    for (const PartyNews &news : polled.news) {
        const PartyTeammate *mate = party.Teammate(news.id);
        FUZZ_CHECK(mate != nullptr && news.labyrinth >= 1 && news.labyrinth <= LabyrinthCount);
        const auto &lab = mate->labyrinths[std::size_t(news.labyrinth)];
        FUZZ_CHECK(lab && news.newCells > 0 && news.newCells <= lab->ExploredCells());
    }

    // Nothing changed since: a second poll reads nothing new, tells no news
    // and no problem again (each is told once until its file changes).
    const PartyPollResult again = party.Poll(ours);
    FUZZ_CHECK(!again.layerChanged && !again.positionsChanged && !again.teammatesChanged);
    FUZZ_CHECK(again.news.empty() && again.problems.empty());

    // The layer over our map: our explored cells stay, any other cell is ours
    // or the one a teammate explored there.
    static const std::unique_ptr<MapModel> shown = std::make_unique<MapModel>();
    *shown = ours;
    party.OverlayInto(*shown);
    fuzzcheck::ForEachCellPair(
        ours, *shown, [&](const MapPlace &place, const TMapCell &our, const TMapCell &cell) {
            if (fuzzcheck::SameCell(our, cell))
                return;
            FUZZ_CHECK(our.Explored == 0 && cell.Explored == 1 && fuzzcheck::CellIsValid(cell));
            const PartyCellView view = party.CellAt(ours, place);
            FUZZ_CHECK(view.owner != nullptr && view.cell != nullptr &&
                       fuzzcheck::SameCell(*view.cell, cell));
        });

    // "Добавить в мою карту" merges each shown teammate's map: it holds their
    // labyrinths as the layer has them, and nothing else. (The merge itself
    // has its own target.)
    static const std::unique_ptr<MapModel> rest = std::make_unique<MapModel>();
    static const std::unique_ptr<const MapModel> none = std::make_unique<const MapModel>();
    party.ForEachShown([&](const PartyTeammate &mate, const MapModel &theirs) {
        *rest = theirs;
        for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth) {
            const LabyrinthCopy *lab = mate.labyrinths[std::size_t(labyrinth)].get();
            if (!lab)
                continue;
            for (int level = 0; level <= MaxLevel; ++level)
                for (int y = 1; y <= lab->side(); ++y)
                    for (int x = 1; x <= lab->side(); ++x) {
                        TMapCell &cell = *rest->CellAt(x, y, level, labyrinth);
                        FUZZ_CHECK(fuzzcheck::SameCell(cell, *lab->CellAt(x, y, level)));
                        cell = TMapCell{};
                    }
        }
        for (MapFile file : {MapFile::Small, MapFile::Medium, MapFile::Large})
            FUZZ_CHECK(MapFileImage(*rest, file) == MapFileImage(*none, file));
    });
    return 0;
}
