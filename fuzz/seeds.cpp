// make-fuzz-seeds CORPUS: writes the seeds of the folder targets (party,
// merge, recovery) and the written settings files of user_settings under
// CORPUS/<target>/, each made by the program's own writers into a scratch
// folder and packed as fuzz/folderinput.h describes. Run it again after a
// change of a format and commit what changed:
//   build-fuzz/bin/make-fuzz-seeds fuzz/corpus
#include "folderinput.h"

#include "account/usersettings.h"
#include "account/windowstate.h"
#include "model/notes.h"
#include "storage/backup.h"
#include "storage/mapfiles.h"
#include "storage/partyformat.h"
#include "storage/partypublisher.h"
#include "storage/recovery.h"
#include "storage/recoveryjournal.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using fuzzinput::EncodeFolderEntries;

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteSeed(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    std::cout << path.string() << " " << bytes.size() << "\n";
}

// Every regular file under `dir` but `except` as entries named by their
// relative paths; gzip files (by name) go in unpacked, to be packed by the
// target.
std::string PackFolder(const fs::path &dir, const std::string &except = {})
{
    std::vector<fs::path> paths;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    std::string out;
    for (const fs::path &path : paths) {
        const std::string name = fs::relative(path, dir).string();
        if (name == except)
            continue;
        std::string bytes = ReadAll(path);
        std::uint8_t how = 0;
        if (name.ends_with(".gz") || name == "recovery/snapshot") {
            bytes = GunzipBytes(bytes).value();
            how |= fuzzinput::Gzip | fuzzinput::Fix;
        } else if (name == "recovery/journal") {
            how |= fuzzinput::Fix;
        }
        out += EncodeFolderEntries(name, how, bytes);
    }
    return out;
}

fs::path Scratch(const std::string &name)
{
    const fs::path dir = fs::temp_directory_path() / ("make-fuzz-seeds-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The maps saved into `dir`, which the seeds cannot go without.
void SaveSeedMaps(const MapModel &model, const fs::path &dir)
{
    if (const MapSaveOutcome saved = SaveMaps(model, MapFilesState{}, dir); !saved.ok())
        throw std::runtime_error(saved.result.message());
}

TMapCell Explored(std::uint8_t north, std::uint8_t south, std::uint8_t west, std::uint8_t east, char mark)
{
    return TMapCell{north, south, west, east, 1, mark};
}

// A small walk: a corridor of explored cells at the start of a labyrinth's
// first column, with a door, a trap and a chest, and a note for the trap.
void Walk(MapModel &model, int labyrinth, int level, int fromY, int cells)
{
    for (int i = 0; i < cells; ++i) {
        const int y = fromY + i;
        const char m = i == 1 ? mark::Trap : i == 2 ? mark::ChestRed : mark::Nothing;
        *model.CellAt(1, y, level, labyrinth) = Explored(
            i == 0 ? sideWall : sideOpen, i + 1 == cells ? sideDoor3 : sideOpen, sideWall, sideWall, m);
    }
    AddNote(model, labyrinth, NoteList::Traps, level, NoteEntry(level, 1, fromY + 1), FullRule::Drop);
}

// ---- party

void Publish(const fs::path &party, const PartyPlayer &player, const MapModel &model,
             const std::optional<PartyPosition> &position)
{
    PartyPublisher publisher(party, player);
    const PartyClock::time_point now = PartyClock::now();
    publisher.Start(model, now);
    if (position)
        publisher.Moved(*position);
    publisher.Flush(model, now);
}

void PartySeeds(const fs::path &corpus)
{
    auto model = std::make_unique<MapModel>();
    Walk(*model, 1, 0, 2, 5);
    {
        const fs::path party = Scratch("party-one");
        Publish(party, {"0a1b2c3d", "Вася", PartyFormatVersion}, *model,
                PartyPosition{{1, 0, 1, 4}, 1700000000});
        WriteSeed(corpus / "party" / "one-teammate", PackFolder(party));
    }
    {
        const fs::path party = Scratch("party-two");
        Publish(party, {"0a1b2c3d", "Вася", PartyFormatVersion}, *model,
                PartyPosition{{1, 0, 1, 6}, 1700000000});
        auto other = std::make_unique<MapModel>();
        Walk(*other, 1, 0, 1, 8);
        Walk(*other, 14, 3, 1, 4);
        Publish(party, {"99ffee00", "Петя", PartyFormatVersion}, *other,
                PartyPosition{{14, 3, 1, 2}, 1700000100});
        WriteSeed(corpus / "party" / "two-teammates", PackFolder(party));
    }
    {
        // At the far corner of the grid, on the deepest level.
        const fs::path party = Scratch("party-edge");
        auto edge = std::make_unique<MapModel>();
        *edge->CellAt(30, 30, MaxLevel, 1) = Explored(sideOpen, sideWall, sideOpen, sideWall, mark::Up);
        *edge->CellAt(100, 100, MaxLevel, 20) = Explored(sideOpen, sideWall, sideOpen, sideWall, mark::Exit);
        Publish(party, {"0a1b2c3d", "Вася", PartyFormatVersion}, *edge,
                PartyPosition{{1, MaxLevel, 30, 30}, 1700000000});
        WriteSeed(corpus / "party" / "grid-corner", PackFolder(party));
    }
    {
        // Teammates just outside a grid: each position must be refused.
        const fs::path party = Scratch("party-outside");
        auto one = std::make_unique<MapModel>();
        Walk(*one, 1, 0, 1, 2);
        const MapPlace outside[] = {
            {1, 0, 31, 30}, {7, 0, 40, 41}, {14, 17, 1, 1}, {21, 0, 1, 1}, {1, 0, 0, 5}};
        int n = 0;
        for (const MapPlace &place : outside) {
            const std::string id = "0a00000" + std::to_string(++n);
            Publish(party, {id, "Игрок " + std::to_string(n), PartyFormatVersion}, *one, std::nullopt);
            std::ofstream(party / id / PartyPositionFile) << FormatPosition({place, 1700000000});
        }
        WriteSeed(corpus / "party" / "outside-grid", PackFolder(party));
    }
    {
        // Cells no map holds, a player.ini naming another folder, and a
        // position that is a folder.
        const fs::path party = Scratch("party-odd");
        auto odd = std::make_unique<MapModel>();
        Walk(*odd, 2, 0, 1, 3);
        *odd->CellAt(1, 1, 0, 2) = TMapCell{9, 1, 0, 0, 1, 'Z'};
        *odd->CellAt(1, 2, 0, 2) = TMapCell{0, 1, 0, 0, 2, mark::Exit};
        Publish(party, {"12345678", "Коля", PartyFormatVersion}, *odd, std::nullopt);
        Publish(party, {"abcdef01", "Оля", PartyFormatVersion}, *odd, std::nullopt);
        std::ofstream(party / "abcdef01" / "player.ini") << FormatPlayerFile({"12345678", "Оля", 1});
        std::string packed = PackFolder(party);
        packed += EncodeFolderEntries("12345678/position", fuzzinput::Folder, "");
        packed += EncodeFolderEntries("12345678/labyrinth-03.gz", fuzzinput::Link, "labyrinth-02.gz");
        packed += EncodeFolderEntries("abcdef01/labyrinth-04.gz", fuzzinput::Fifo, "");
        WriteSeed(corpus / "party" / "odd-files", packed);
    }
}

// ---- merge

void MergeSeeds(const fs::path &corpus)
{
    auto model = std::make_unique<MapModel>();
    Walk(*model, 1, 0, 1, 6);
    Walk(*model, 7, 0, 1, 3);
    Walk(*model, 14, 0, 1, 3);
    *model->CellAt(2, 2, 0, 1) = TMapCell{sideOpen, 0, 0, sideWall, 0, mark::Monster};
    AddNote(*model, 1, NoteList::Exits, 0, NoteEntry(0, 1, 6), FullRule::Drop);
    AddNote(*model, 1, NoteList::Exits, 0, "не запись", FullRule::Drop);
    const fs::path dir = Scratch("merge");
    SaveSeedMaps(*model, dir);
    WriteSeed(corpus / "merge" / "whole-folder", PackFolder(dir));
    WriteSeed(corpus / "merge" / "pipe",
              PackFolder(dir, "map2.map") + EncodeFolderEntries("map2.map", fuzzinput::Fifo, ""));

    // Files of wrong sizes: one cut short, one too long, one empty.
    {
        std::string packed;
        const std::string small = ReadAll(dir / "map1.map");
        packed += EncodeFolderEntries("map1.map", 0, std::string_view(small).substr(0, 700));
        std::string medium = ReadAll(dir / "map2.map");
        medium += std::string(50, '\x05');
        packed += EncodeFolderEntries("map2.map", 0, medium);
        packed += EncodeFolderEntries("map3.map", 0, "");
        packed += EncodeFolderEntries("map.crd", 0, ReadAll(dir / "map.crd"));
        WriteSeed(corpus / "merge" / "wrong-sizes", packed);
    }

    // A save cut off between its renames: the manifest and the temporaries.
    {
        const fs::path cut = Scratch("merge-cut");
        SaveSeedMaps(*model, cut);
        Walk(*model, 1, 1, 1, 3);
        *model->CellAt(5, 5, 0, 1) = TMapCell{200, 0, 0, 0, 1, mark::Nothing}; // no map holds it
        int renames = 0;
        // Stopped before its third rename: the save fails, as meant.
        (void)SaveMaps(*model, MapFilesState{}, cut, [&](WriteStep step, const fs::path &) {
            return step != WriteStep::Rename || ++renames < 3;
        });
        WriteSeed(corpus / "merge" / "cut-save", PackFolder(cut));
    }
}

// ---- recovery

void RecoverySeeds(const fs::path &corpus)
{
    auto base = std::make_unique<MapModel>();
    Walk(*base, 1, 0, 1, 3);
    const fs::path dir = Scratch("recovery");
    SaveSeedMaps(*base, dir);
    std::int64_t clock = 1700000000;
    RecoveryOptions options;
    options.now = [&] { return std::time_t(clock); };
    RecoveryJournal journal(dir, options);
    journal.Begin(std::make_unique<MapModel>(*base), true);
    const auto change = [&](std::vector<CellBytes> cells, std::vector<SlotBytes> slots) {
        std::vector<RecoveryChange> changes(1);
        changes[0].time = ++clock;
        changes[0].cells = std::move(cells);
        changes[0].noteSlots = std::move(slots);
        journal.Write(changes);
    };
    // The first write puts down the snapshot, the later ones journal records.
    change({{{1, 0, 1, 4}, Explored(sideOpen, sideWall, sideWall, sideOpen, mark::Nothing)}}, {});
    change({{{1, 0, 2, 4}, Explored(sideWall, sideWall, sideOpen, sideWall, mark::Monster)},
            {{1, 0, 1, 3}, Explored(sideOpen, sideOpen, sideWall, sideWall, mark::Flag)}},
           {});
    auto noted = std::make_unique<MapModel>(*base);
    AddNote(*noted, 1, NoteList::Flags, 0, NoteEntry(0, 1, 3), FullRule::Drop);
    const NoteSlotRef flag{1, 0, NoteList::Flags, 0};
    change({}, {{flag, NoteSlotBytes(*noted, flag)}});
    WriteSeed(corpus / "recovery" / "journal", PackFolder(dir));
    WriteSeed(corpus / "recovery" / "pipe", PackFolder(dir, "recovery/journal") +
                                                EncodeFolderEntries("recovery/journal", fuzzinput::Fifo, ""));

    // The last record cut off half-way, as by a power cut.
    {
        std::string packed;
        for (const char *name : {"map1.map", "map2.map", "map3.map", "map.crd", "recovery/base"})
            packed += EncodeFolderEntries(name, 0, ReadAll(dir / name));
        packed += EncodeFolderEntries("recovery/snapshot", fuzzinput::Gzip | fuzzinput::Fix,
                                      GunzipBytes(ReadAll(dir / "recovery/snapshot")).value());
        const std::string whole = ReadAll(dir / "recovery/journal");
        packed +=
            EncodeFolderEntries("recovery/journal", 0, std::string_view(whole).substr(0, whole.size() - 7));
        WriteSeed(corpus / "recovery" / "torn-journal", packed);
    }

    // A fresh snapshot that lists every change, with an empty journal.
    journal.Snapshot();
    WriteSeed(corpus / "recovery" / "snapshot", PackFolder(dir));
}

// ---- settings files

void SettingsSeeds(const fs::path &corpus)
{
    WindowState window;
    window.fromFile = true;
    WriteSeed(corpus / "user_settings" / "window-start.ini", FormatWindowState(window));
    window.X = -40;
    window.Maximized = 0;
    window.MapCollapsed = 1;
    window.ShowFrontier = 1;
    window.PartyFolder = "/home/me/Sync/party";
    window.PartyName = "Вася";
    window.PartyId = "0a1b2c3d";
    window.PartyIgnored = {"1234abcd", "99ffee00"};
    WriteSeed(corpus / "user_settings" / "window-party.ini", FormatWindowState(window));

    UserSettings user;
    user.Login = "Игрок";
    user.Labyrinth = 14;
    user.CellSize = 25;
    user.AutoLoginOn = true;
    user.Sounds = true;
    WriteSeed(corpus / "user_settings" / "user-written.dat", FormatUserSettings(user));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: make-fuzz-seeds CORPUS\n";
        return 2;
    }
    const fs::path corpus = argv[1];
    PartySeeds(corpus);
    MergeSeeds(corpus);
    RecoverySeeds(corpus);
    SettingsSeeds(corpus);
    fs::remove_all(fs::temp_directory_path() / ("make-fuzz-seeds-" + std::to_string(::getpid())));
    return 0;
}
