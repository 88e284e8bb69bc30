// The party folder: the labyrinth file's bytes and every way a file from
// someone else's disk is refused, the teammates' layer (the same view whatever
// the order of arrival; a poll that reads only what changed), and our own
// publisher (what it writes when, and nothing outside our subfolder).
#include "model/mapdocument.h"
#include "model/mapmodel.h"
#include "model/notes.h"
#include "storage/partyfolder.h"
#include "storage/partyformat.h"
#include "storage/partypublisher.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives the whole file as a string. A file that can't be opened gives an empty string, so a
// missing file and an empty one look alike to the caller.
std::string ReadBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and rewrites the file in place, so the name and the file behind it stay the same; a
// link would be followed. The stream closes on return, so a caller may read or poll the path right
// after.
void WriteBytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Compresses in one deflate call, which lets the tests wrap bytes that the packer itself would not
// produce, such as an image with a changed header.
std::string Gzip(const std::string &bytes)
{
    z_stream zs{};
    // A window of 15 bits; adding 16 asks zlib for a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Asked for after deflateInit2, since the bound depends on the stream's settings. With this
    // much room a single Z_FINISH call can complete the stream.
    std::string out(deflateBound(&zs, uLong(bytes.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = uInt(bytes.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // The buffer was sized for the worst case. Without the cut, zero bytes would follow the gzip
    // member, and the reader refuses anything after it.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::uint32_t Crc(std::string_view bytes)
{
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
}

// Stores v low byte first, whatever the machine's own order: 0x0a1b2c3d becomes 3d 2c 1b 0a. The
// string must already hold four bytes from `at` on.
void SetLittle32(std::string &bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char((v >> (8 * i)) & 0xff);
}

// Every entry under dir with its bytes, to show that nothing was written.
std::map<std::string, std::string> Snapshot(const fs::path &dir)
{
    // Keyed by the path relative to dir, so two snapshots compare with ==. Times are not kept: a
    // rewrite with the same bytes does not show here, and tests that care about it compare
    // last_write_time.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        // Asked first, because is_regular_file follows links and would record the target's bytes
        // as if they stood in this folder.
        if (e.is_symlink())
            entries[name] = "<link>";
        else if (e.is_regular_file())
            entries[name] = ReadBytes(e.path());
        else
            entries[name] = "<folder>";
    }
    return entries;
}

class TempDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tropinets-party-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so it needs a writable buffer, and the
        // pattern holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        party = root / "PARTY";
        fs::create_directory(party);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The overload with an error code does not throw, so a failed clean-up does not turn into
        // a test failure.
        fs::remove_all(root, ec);
    }

    // Publishes `model` as teammate `id` into `into` (PARTY by default).
    void Publish(const MapModel &model, const std::string &id, const std::string &name, fs::path into = {})
    {
        PartyPublisher publisher(into.empty() ? party : into, {id, name, 0});
        const PartyPublishResult r = publisher.Start(model, PartyClock::time_point{});
        ASSERT_TRUE(r.ok()) << r.text();
    }

    fs::path root;
    fs::path party;
};

// Takes labyrinth, level, x, y, while CellAt takes x, y, level, labyrinth. It writes straight into
// the model, so a running publisher learns nothing of it until the test calls LabyrinthChanged or
// Changed.
void Explore(MapModel &model, int labyrinth, int level, int x, int y, TMapCell cell = {1, 1, 1, 1, 1, 'n'})
{
    // Forced to 1 whatever the caller passed. The cell's six bytes are four sides, then Explored,
    // then Mark.
    cell.Explored = 1;
    *model.CellAt(x, y, level, labyrinth) = cell;
}

// ---- the labyrinth file ------------------------------------------------------

TEST(PartyFormat, TheFileIsAHeaderAndTheCellsInXYLevelOrderThenTheNotes)
{
    auto model = std::make_unique<MapModel>();
    Explore(*model, 3, 4, 2, 1, {2, 0, 1, 8, 1, 'M'});
    SlotsOf(*model->NotesAt(3, 16), NoteList::Exits).assign(0, "E-16(1x1); ");
    const std::string image = LabyrinthImage(*model, 3);
    ASSERT_EQ(image.size(), LabyrinthImageSize(3));
    EXPECT_EQ(image.size(), 16u + 30 * 30 * 17 * 6 + 17 * 4249);
    EXPECT_EQ(image.substr(0, 8), "TROPLAB1");
    EXPECT_EQ(image.substr(8, 4), std::string("\x03\x1e\x11\x00", 4));
    const std::string_view body = std::string_view(image).substr(16);
    std::string crc(4, '\0');
    SetLittle32(crc, 0, Crc(body));
    EXPECT_EQ(image.substr(12, 4), crc);
    // x = 2, y = 1, level 4: after one column of 30 cells of 17 levels, and 4 levels.
    const std::size_t cell = ((1 * 30 + 0) * 17 + 4) * 6;
    EXPECT_EQ(body.substr(cell, 6), std::string("\x02\x00\x01\x08\x01M", 6));
    const std::size_t notes = 30 * 30 * 17 * 6 + 16 * 4249 + 4096; // level 16's Exits[0]
    EXPECT_EQ(body.substr(notes, 12), std::string("\x0b") + "E-16(1x1); ");

    const UnpackedLabyrinth back = UnpackLabyrinth(PackLabyrinth(*model, 3), 3);
    ASSERT_TRUE(back.labyrinth) << back.result.line();
    EXPECT_EQ(back.labyrinth->ExploredCells(), 1);
    EXPECT_EQ(std::memcmp(back.labyrinth->CellAt(2, 1, 4), model->CellAt(2, 1, 4, 3), 6), 0);
    EXPECT_EQ(back.labyrinth->NotesAt(16)->Exits[0].view(), "E-16(1x1); ");
    // Small and large labyrinths alike (a large one is packed in pieces).
    Explore(*model, 10, 16, 40, 40);
    Explore(*model, 14, 7, 100, 1);
    SlotsOf(*model->NotesAt(14, 0), NoteList::Flags).assign(2, "F-0(9x9); ");
    for (int labyrinth : {3, 10, 14}) {
        const PackedLabyrinth packed = PackLabyrinthWithImage(*model, labyrinth);
        EXPECT_EQ(packed.image, LabyrinthImage(*model, labyrinth)) << labyrinth;
        EXPECT_LE(packed.gz.size(), MaxLabyrinthFileBytes(labyrinth)) << labyrinth;
        const UnpackedLabyrinth unpacked = UnpackLabyrinth(packed.gz, labyrinth);
        ASSERT_TRUE(unpacked.labyrinth) << labyrinth << ": " << unpacked.result.line();
        EXPECT_EQ(unpacked.labyrinth->ExploredCells(), 1) << labyrinth;
    }
    EXPECT_EQ(LabyrinthFileName(3), "labyrinth-03.gz");
    EXPECT_EQ(LabyrinthFileName(20), "labyrinth-20.gz");
    EXPECT_EQ(LabyrinthOfFileName("labyrinth-14.gz"), 14);
    for (const char *name :
         {"labyrinth-00.gz", "labyrinth-21.gz", "labyrinth-3.gz", "labyrinth-03.gz.tmp-1-1"})
        EXPECT_EQ(LabyrinthOfFileName(name), 0) << name;
}

TEST(PartyFormat, AFileThatIsNotExactlyALabyrinthIsRefused)
{
    auto model = std::make_unique<MapModel>();
    Explore(*model, 7, 0, 5, 5);
    const std::string image = LabyrinthImage(*model, 7);
    const auto changed = [&](std::size_t at, char to) {
        std::string bad = image;
        bad[at] = to;
        return Gzip(bad);
    };
    const std::string good = Gzip(image);
    struct Case {
        const char *name;
        std::string file;
        int expected;
    };
    const Case cases[] = {
        {"another labyrinth's file under this name", PackLabyrinth(*model, 7), 8},
        {"magic", changed(0, 'X'), 7},
        {"labyrinth number", changed(8, 8), 7},
        {"side", changed(9, 30), 7},
        {"level count", changed(10, 16), 7},
        {"reserved byte", changed(11, 1), 7},
        {"checksum", changed(12, char(image[12] ^ 1)), 7},
        {"a body byte under the old checksum", changed(5000, 9), 7},
        {"one byte short", Gzip(image.substr(0, image.size() - 1)), 7},
        {"one byte long", Gzip(image + "x"), 7},
        {"cut off", good.substr(0, good.size() - 5), 7},
        {"bytes after the gzip member", good + "junk", 7},
        {"not gzip", image, 7},
        {"larger than any file of it could be", good + std::string(MaxLabyrinthFileBytes(7), '\0'), 7},
        {"no such labyrinth", good, 21},
    };
    for (const Case &c : cases) {
        const UnpackedLabyrinth r = UnpackLabyrinth(c.file, c.expected);
        EXPECT_FALSE(r.labyrinth) << c.name;
        EXPECT_FALSE(r.result.ok()) << c.name;
    }
    EXPECT_TRUE(UnpackLabyrinth(good, 7).labyrinth);
}

TEST(PartyFormat, CellsThatNoMapCouldHoldReadAsUnknown)
{
    struct Case {
        const char *name;
        TMapCell cell;
        bool valid;
    };
    const Case cases[] = {
        {"explored, doors", {8, 2, 0, 1, 1, 'E'}, true},
        {"unexplored, mark byte 0", {0, 0, 0, 0, 0, 0}, true},
        {"a chest", {1, 1, 1, 1, 1, '6'}, true},
        {"side 9", {9, 1, 1, 1, 1, 'n'}, false},
        {"side 255 on the east", {1, 1, 1, 255, 1, 'n'}, false},
        {"Explored 2", {1, 1, 1, 1, 2, 'n'}, false},
        {"unknown mark", {1, 1, 1, 1, 1, 'Z'}, false},
        {"mark '7'", {1, 1, 1, 1, 0, '7'}, false},
    };
    auto model = std::make_unique<MapModel>();
    int y = 1;
    for (const Case &c : cases) {
        EXPECT_EQ(ValidCell(c.cell), c.valid) << c.name;
        *model->CellAt(1, y++, 0, 1) = c.cell;
    }
    const UnpackedLabyrinth r = UnpackLabyrinth(PackLabyrinth(*model, 1), 1);
    ASSERT_TRUE(r.labyrinth) << r.result.line();
    EXPECT_EQ(r.invalidCells, 5);
    y = 1;
    for (const Case &c : cases) {
        const TMapCell *read = r.labyrinth->CellAt(1, y++, 0);
        const TMapCell expected = c.valid ? c.cell : TMapCell{};
        EXPECT_EQ(std::memcmp(read, &expected, 6), 0) << c.name;
    }
}

TEST(PartyFormat, PlayerFilePositionIdsAndNames)
{
    struct PlayerCase {
        const char *name;
        std::string text;
        bool ok;
        std::string id, shown;
    };
    // The id must be there, once, in lower case. The name may be missing or unfit to show, and
    // then the id stands in for it. The last text is over the limit by the 12 bytes of its id
    // line.
    const PlayerCase players[] = {
        {"whole", "id=0a1b2c3d\nname=Вася\nversion=1\n", true, "0a1b2c3d", "Вася"},
        {"CR LF, unknown key", "id=0a1b2c3d\r\nname=Вася\r\ncolour=red\r\n", true, "0a1b2c3d", "Вася"},
        {"no name: the id", "id=0a1b2c3d\n", true, "0a1b2c3d", "0a1b2c3d"},
        {"a name with a control character: the id", "id=0a1b2c3d\nname=a\x1b[31m\n", true, "0a1b2c3d",
         "0a1b2c3d"},
        {"no id", "name=Вася\n", false, "", ""},
        {"upper-case id", "id=0A1B2C3D\n", false, "", ""},
        {"two ids", "id=0a1b2c3d\nid=11111111\n", false, "", ""},
        {"too large", "id=0a1b2c3d\n" + std::string(MaxPlayerFileBytes, '#'), false, "", ""},
    };
    for (const PlayerCase &c : players) {
        const std::optional<PartyPlayer> p = ParsePlayerFile(c.text);
        ASSERT_EQ(p.has_value(), c.ok) << c.name;
        if (p) {
            EXPECT_EQ(p->id, c.id) << c.name;
            EXPECT_EQ(p->name, c.shown) << c.name;
        }
    }
    // The version goes through both ways too, though the table above does not look at it.
    EXPECT_EQ(ParsePlayerFile(FormatPlayerFile({"0a1b2c3d", "Пётр", 1}))->version, 1);

    struct PositionCase {
        const char *text;
        bool ok;
    };
    // Five numbers: labyrinth, level, x, y and time. Coordinates are held to the labyrinth's own
    // side: 100 passes on 14 and 101 does not. Level 17 fails because levels run from 0 to 16.
    // Fields are parted by one space, and one newline may end the line or be left out.
    const PositionCase positions[] = {
        {"14 3 100 1 1767225600\n", true}, {"1 0 30 30 0", true},   {"14 3 101 1 1767225600\n", false},
        {"7 17 1 1 5\n", false},           {"21 0 1 1 5\n", false}, {"1 0 1 1\n", false},
        {"1 0 1 1 5 6\n", false},          {"1  0 1 1 5\n", false}, {"1 0 1 1 -5\n", false},
        {"1 0 1 1 5\n\n", false},          {"1 0 x 1 5\n", false},  {"", false},
    };
    for (const PositionCase &c : positions)
        EXPECT_EQ(ParsePosition(c.text).has_value(), c.ok) << c.text;
    const PartyPosition p{{14, 3, 100, 1}, 1767225600};
    EXPECT_EQ(ParsePosition(FormatPosition(p)), p);

    // An id is exactly eight lower-case hex digits. Folder names are held to this as well, which
    // keeps a sync engine's own folders out of the list of teammates.
    for (const char *id : {"0a1b2c3d", "00000000", "ffffffff"})
        EXPECT_TRUE(IsPartyId(id)) << id;
    for (const char *id : {"", "0a1b2c3", "0a1b2c3d0", "0A1B2C3D", "0a1b2c3g", ".stfolder"})
        EXPECT_FALSE(IsPartyId(id)) << id;
    EXPECT_EQ(PartyIdFrom(0x0a1b2c3d), "0a1b2c3d");
    // Padded with zeros to eight digits, without which a small number would give an id that
    // IsPartyId refuses.
    EXPECT_EQ(PartyIdFrom(0xf), "0000000f");
    EXPECT_TRUE(IsPartyId(NewPartyId()));
}

TEST(PartyFormat, TheCellsMessageAgreesWithItsNumber)
{
    // The Russian noun follows the last digit, except that 11 to 14 at the end take the third
    // form: 21 and 1001 go like 1, while 111 goes like 11 in spite of its last digit.
    const std::pair<int, const char *> cases[] = {
        {1, "клетка"},  {2, "клетки"},  {4, "клетки"},  {5, "клеток"},   {11, "клеток"},   {12, "клеток"},
        {14, "клеток"}, {21, "клетка"}, {22, "клетки"}, {111, "клеток"}, {1001, "клетка"}, {0, "клеток"},
    };
    for (const auto &[n, word] : cases)
        EXPECT_EQ(PartyCellsMessage("Вася", n), "Карта от Вася: +" + std::to_string(n) + " " + word) << n;
}

TEST(PartyFormat, ATeammatesDotShowsOnItsLevelForHalfAnHour)
{
    const PartyPosition at{{14, 3, 10, 20}, 1000000};
    struct Case {
        const char *name;
        int labyrinth, level;
        std::int64_t now;
        TeammateDot dot;
    };
    // The dot depends on the age, now minus the position's time: Fresh below 120 s, Stale from 120
    // to 1799 s, Hidden from 1800 s. A negative age, -1000 s in the second case, counts as fresh.
    // The labyrinth and the level must both match, whatever the age.
    const Case cases[] = {
        {"just now", 14, 3, 1000000, TeammateDot::Fresh},
        {"a clock ahead of ours", 14, 3, 999000, TeammateDot::Fresh},
        {"119 s", 14, 3, 1000119, TeammateDot::Fresh},
        {"2 minutes", 14, 3, 1000120, TeammateDot::Stale},
        {"29:59", 14, 3, 1001799, TeammateDot::Stale},
        {"30 minutes", 14, 3, 1001800, TeammateDot::Hidden},
        {"another level", 14, 4, 1000000, TeammateDot::Hidden},
        {"another labyrinth", 15, 3, 1000000, TeammateDot::Hidden},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DotFor(at, c.labyrinth, c.level, c.now), c.dot) << c.name;
}

// ---- the layer ---------------------------------------------------------------

// The view of a labyrinth as bytes: each cell's 6 bytes and whose it is.
std::string View(const PartyLayer &layer, const MapModel &ours, int labyrinth)
{
    std::string view;
    const int side = MapSize(labyrinth);
    for (int x = 1; x <= side; ++x)
        for (int y = 1; y <= side; ++y)
            for (int level = 0; level < LevelCount; ++level) {
                // Goes through the layer's own lookup, so the string records which of several maps
                // won the cell as well as what it holds.
                const PartyCellView v = layer.CellAt(ours, {labyrinth, level, x, y});
                view.append(reinterpret_cast<const char *>(v.cell), 6);
                // No owner means that no teammate's cell is shown. The eight dashes are as long as
                // an id, so each cell takes 14 bytes and two views line up.
                view.append(v.owner ? v.owner->id : "--------");
            }
    return view;
}

// Holds our map and three teammates' maps, with the teammates' publications ready in a staging
// folder. A test brings them into the party folder one by one with Arrive and polls in between.
class PartyLayerTest : public TempDir
{
protected:
    void SetUp() override
    {
        // First, because the folders made below stand under the root it creates.
        TempDir::SetUp();
        // Three teammates overlapping on labyrinth 2; "bb" alone on 14.
        Explore(*ours, 2, 0, 1, 1, {0, 1, 0, 1, 1, 'n'});
        // On the row y = 1 of labyrinth 2, level 0, we have x = 1, a has 1 to 4, b has 3 to 6 and
        // c has 1 to 8. The marks n, M and r tell whose cell is shown.
        for (int x = 1; x <= 4; ++x)
            Explore(*a, 2, 0, x, 1, {1, 1, 0, 0, 1, 'n'});
        for (int x = 3; x <= 6; ++x)
            Explore(*b, 2, 0, x, 1, {0, 0, 1, 1, 1, 'M'});
        Explore(*b, 14, 16, 100, 100, {1, 1, 1, 1, 1, 'E'});
        for (int x = 1; x <= 8; ++x)
            Explore(*c, 2, 0, x, 1, {1, 0, 1, 0, 1, 'r'});
        // Beside the party folder and not in it, so a poll does not find a teammate who has yet to
        // arrive.
        staging = root / "staging";
        fs::create_directory(staging);
        Publish(*a, "aaaaaaaa", "Аня", staging);
        Publish(*b, "bbbbbbbb", "Боря", staging);
        Publish(*c, "cccccccc", "Вика", staging);
    }
    // Copies over what is there, so a second arrival has the same bytes under new modification
    // times. Files that staging does not have are left in place.
    void Arrive(const std::string &id)
    {
        fs::copy(staging / id, party / id,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    std::unique_ptr<MapModel> ours = std::make_unique<MapModel>();
    std::unique_ptr<MapModel> a = std::make_unique<MapModel>();
    std::unique_ptr<MapModel> b = std::make_unique<MapModel>();
    std::unique_ptr<MapModel> c = std::make_unique<MapModel>();
    fs::path staging;
};

TEST_F(PartyLayerTest, EveryOrderOfArrivalGivesTheSameViewAndASecondLookChangesNothing)
{
    // Sorted to begin with: next_permutation stops when it wraps round to sorted order, so any
    // other start would skip some of the six orders.
    std::vector<std::string> order = {"aaaaaaaa", "bbbbbbbb", "cccccccc"};
    std::string first2, first14;
    do {
        fs::remove_all(party);
        fs::create_directory(party);
        // The second argument is our own id. It belongs to none of the three, so none of their
        // folders is passed over as ours.
        PartyFolder layer(party, "dddddddd");
        for (const std::string &id : order) {
            Arrive(id);
            // A poll after each arrival, so the maps really are merged in this order. One poll at
            // the end would find all three at once.
            layer.Poll(*ours);
        }
        const std::string view2 = View(layer, *ours, 2), view14 = View(layer, *ours, 14);
        // The first order sets the view that the other five are compared with.
        if (first2.empty()) {
            first2 = view2;
            first14 = view14;
        }
        EXPECT_EQ(view2, first2) << order[0] << order[1] << order[2];
        EXPECT_EQ(view14, first14) << order[0] << order[1] << order[2];

        Arrive(order.front()); // the same files again, with new times
        // The new times may make the files worth reading again, but equal contents must count as
        // no change and bring no news.
        const PartyPollResult again = layer.Poll(*ours);
        EXPECT_FALSE(again.layerChanged);
        EXPECT_TRUE(again.news.empty());
        EXPECT_EQ(View(layer, *ours, 2), first2);
        const PartyPollResult still = layer.Poll(*ours);
        // Now the times are known too, and a poll of an unchanged folder must open no file at all.
        EXPECT_EQ(still.filesRead, 0);
        EXPECT_EQ(still.bytesRead, 0u);
    } while (std::next_permutation(order.begin(), order.end()));

    // Our explored cell is ours; then the first teammate by id who explored it.
    PartyFolder layer(party, "dddddddd");
    // A new layer over the folder as the last order left it, so it meets all three teammates in a
    // single poll.
    layer.Poll(*ours);
    const auto owner = [&](int x) {
        const PartyCellView v = layer.CellAt(*ours, {2, 0, x, 1});
        return v.owner ? v.owner->name : std::string("ours");
    };
    // Cell 1 is explored by us, a and c, and ours wins. Cell 4 is in all three of their maps and
    // goes to a, the lowest id; cell 5 is in b and c and goes to b; cell 7 is in c alone.
    EXPECT_EQ(owner(1), "ours");
    EXPECT_EQ(owner(4), "Аня");
    EXPECT_EQ(owner(5), "Боря");
    EXPECT_EQ(owner(7), "Вика");
    EXPECT_EQ(layer.CellAt(*ours, {2, 0, 5, 1}).cell->Mark, 'M');
    // Nobody explored x = 9, so the view hands back a pointer into our own model. It is no copy,
    // and it is good for as long as that model lives.
    EXPECT_EQ(layer.CellAt(*ours, {2, 0, 9, 1}).cell, ours->CellAt(9, 1, 0, 2));
    // The overlay is the same view, for routes and the frontier.
    auto overlaid = std::make_unique<MapModel>();
    // The overlay is laid over a copy, so our own map stays free of the teammates' cells. A byte
    // copy will do because the model is one flat block.
    std::memcpy(overlaid.get(), ours.get(), sizeof(MapModel));
    layer.OverlayInto(*overlaid);
    // ... and so is one labyrinth filled in anew over a model holding another map.
    auto one = std::make_unique<MapModel>();
    Explore(*one, 2, 0, 9, 1);
    // `one` had x = 9 explored and `ours` has not. The call must clear that cell as well as add
    // the teammates', which is why the loop below runs on to 9.
    layer.OverlayLabyrinthInto(*one, *ours, 2);
    for (int x = 1; x <= 9; ++x) {
        EXPECT_EQ(std::memcmp(overlaid->CellAt(x, 1, 0, 2), layer.CellAt(*ours, {2, 0, x, 1}).cell, 6), 0)
            << x;
        EXPECT_EQ(std::memcmp(one->CellAt(x, 1, 0, 2), layer.CellAt(*ours, {2, 0, x, 1}).cell, 6), 0) << x;
    }
    // What each adds beyond us and the teammates before it.
    EXPECT_EQ(layer.AddedCells(*ours, "aaaaaaaa"), 3);
    // b has 3 to 6 on labyrinth 2, of which a already has 3 and 4. That leaves 2, and the cell on
    // labyrinth 14 makes 3.
    EXPECT_EQ(layer.AddedCells(*ours, "bbbbbbbb"), 3);
    // c has 1 to 8, but 1 to 6 are covered by us, a and b, leaving 7 and 8.
    EXPECT_EQ(layer.AddedCells(*ours, "cccccccc"), 2);
    // With a ignored, the next teammate by id takes over those cells without another poll: c shows
    // at 2, b at 3. b now adds 3 to 6 and the one on 14, so 5.
    layer.SetIgnored({"aaaaaaaa"});
    EXPECT_EQ(owner(2), "Вика");
    EXPECT_EQ(owner(3), "Боря");
    EXPECT_EQ(layer.AddedCells(*ours, "bbbbbbbb"), 5);
}

TEST_F(PartyLayerTest, APublicationTellsTheCellsItBringsOnce)
{
    // News counts the cells that neither we nor the teammates already in the layer had, so the
    // order of arrival matters here, though it does not for the view.
    PartyFolder layer(party, "dddddddd");
    Arrive("cccccccc");
    PartyPollResult r = layer.Poll(*ours);
    ASSERT_EQ(r.news.size(), 1u);
    EXPECT_EQ(r.news[0].name, "Вика");
    EXPECT_EQ(r.news[0].labyrinth, 2);
    EXPECT_EQ(r.news[0].newCells, 7); // 8 explored, one of them ours
    EXPECT_TRUE(r.layerChanged);
    EXPECT_TRUE(r.teammatesChanged);
    EXPECT_EQ(r.labyrinths, std::vector<int>{2});
    // The cells the view may show differently: hers but not ours.
    EXPECT_EQ(r.cells.size(), 7u);
    EXPECT_TRUE(r.wholeLabyrinths.empty());
    // Боря brings nothing new on 2 (Вика has it), one cell on 14.
    Arrive("bbbbbbbb");
    r = layer.Poll(*ours);
    ASSERT_EQ(r.news.size(), 1u);
    EXPECT_EQ(r.news[0].labyrinth, 14);
    EXPECT_EQ(r.news[0].newCells, 1);
    // Labyrinth 2 is listed though it brought no news: b comes before c by id, so cells 3 to 6 now
    // show as b's and have to be drawn again.
    EXPECT_EQ(r.labyrinths, (std::vector<int>{2, 14}));
    // A teammate who grows by one cell brings that one.
    Explore(*c, 2, 1, 9, 9);
    // Goes straight into the party folder, over the copy that Arrive made. What the layer reports
    // is the difference from the file it read before.
    Publish(*c, "cccccccc", "Вика");
    r = layer.Poll(*ours);
    ASSERT_EQ(r.news.size(), 1u);
    EXPECT_EQ(r.news[0].newCells, 1);
    EXPECT_EQ(r.cells, (std::vector<MapPlace>{{2, 1, 9, 9}})); // only that one is repainted
    // More cells than are worth naming: the whole labyrinth.
    for (int x = 1; x <= 100; ++x)
        for (int y = 1; y <= 50; ++y)
            Explore(*c, 15, 0, x, y);
    // 5000 new cells on labyrinth 15. Beyond some number the layer names the labyrinth in
    // wholeLabyrinths and leaves the cell list empty, so a caller has to look at both.
    Publish(*c, "cccccccc", "Вика");
    r = layer.Poll(*ours);
    EXPECT_EQ(r.labyrinths, std::vector<int>{15});
    EXPECT_EQ(r.wholeLabyrinths, std::vector<int>{15});
    EXPECT_TRUE(r.cells.empty());
    // A labyrinth file taken away, then the whole folder.
    fs::remove(party / "bbbbbbbb" / "labyrinth-14.gz");
    // The cell goes back to what our own map shows, so a removal is reported as a changed cell
    // just as an arrival is.
    r = layer.Poll(*ours);
    EXPECT_EQ(r.labyrinths, std::vector<int>{14});
    EXPECT_EQ(r.cells, (std::vector<MapPlace>{{14, 16, 100, 100}}));
    // The teammate stays, with an empty slot for that labyrinth.
    EXPECT_FALSE(layer.Teammate("bbbbbbbb")->labyrinths[14]);
    fs::remove_all(party / "cccccccc");
    r = layer.Poll(*ours);
    EXPECT_TRUE(r.teammatesChanged);
    EXPECT_EQ(layer.Teammate("cccccccc"), nullptr);
    EXPECT_EQ(r.labyrinths, (std::vector<int>{2, 15}));
    // When a teammate goes, the labyrinths they had are reported whole, even labyrinth 2, where
    // they had fewer than ten cells.
    EXPECT_EQ(r.wholeLabyrinths, (std::vector<int>{2, 15}));
}

TEST_F(PartyLayerTest, WhatIsNoPlayersFolderIsSkippedSilently)
{
    Arrive("aaaaaaaa");
    const std::string aId = "aaaaaaaa";
    fs::create_directory(party / ".stfolder");
    fs::create_directory(party / ".stversions");
    fs::copy(party / aId, party / ".stversions" / aId, fs::copy_options::recursive);
    fs::copy(party / aId, party / "aaaaaaaa.sync-conflict-20260101-120000-ABCDEFG",
             fs::copy_options::recursive);
    fs::copy(party / aId, party / "AAAAAAAA", fs::copy_options::recursive);
    fs::copy(party / aId, party / "aaaaaaa", fs::copy_options::recursive);
    WriteBytes(party / "eeeeeeee", "a file, not a folder");
    // A folder whose player.ini names another id, and our own folder.
    fs::copy(party / aId, party / "ffffffff", fs::copy_options::recursive);
    fs::copy(party / aId, party / "dddddddd", fs::copy_options::recursive);
    WriteBytes(party / aId / "labyrinth-02.gz.tmp-4242-1", "half written");
    WriteBytes(party / aId / "labyrinth-02.sync-conflict-20260101-120000-ABCDEFG.gz", "x");

    const auto before = Snapshot(party);
    PartyFolder layer(party, "dddddddd");
    const PartyPollResult r = layer.Poll(*ours);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    ASSERT_EQ(layer.teammates().size(), 1u);
    EXPECT_EQ(layer.teammates().begin()->first, aId);
    EXPECT_EQ(Snapshot(party), before);
}

TEST_F(PartyLayerTest, LinksAndBrokenFilesAreRefusedOnceUntilTheyChange)
{
    Arrive("aaaaaaaa");
    Arrive("bbbbbbbb");
    // A teammate folder that is a link out of the party folder, and a
    // labyrinth file that is a link to a good file elsewhere.
    fs::copy(staging / "cccccccc", root / "outside", fs::copy_options::recursive);
    // The target is a proper player folder with the right id, so the link itself is the one reason
    // to refuse it.
    fs::create_directory_symlink(root / "outside", party / "cccccccc");
    // Creating a link fails where a name exists, so the copied file has to go first.
    fs::remove(party / "aaaaaaaa" / "labyrinth-02.gz");
    fs::create_symlink(staging / "aaaaaaaa" / "labyrinth-02.gz", party / "aaaaaaaa" / "labyrinth-02.gz");
    // A checksum that does not match.
    const std::string image = LabyrinthImage(*b, 14);
    std::string wrong = image;
    // The body is whole and the stored checksum is one too high, so nothing but the comparison of
    // the two can refuse this file.
    SetLittle32(wrong, 12, Crc(std::string_view(image).substr(16)) + 1);
    WriteBytes(party / "bbbbbbbb" / "labyrinth-14.gz", Gzip(wrong));
    // Labyrinth 14 has a side of 100, so x = 101 is out of range.
    WriteBytes(party / "bbbbbbbb" / "position", "14 0 101 1 5\n");

    PartyFolder layer(party, "dddddddd");
    PartyPollResult r = layer.Poll(*ours);
    ASSERT_EQ(r.problems.size(), 4u);
    // Holds r by reference and so counts in the result of the latest poll.
    const auto told = [&](const char *what) {
        return std::count_if(r.problems.begin(), r.problems.end(),
                             [&](const std::string &p) { return p.find(what) != std::string::npos; });
    };
    EXPECT_EQ(told("«cccccccc»"), 1);
    EXPECT_EQ(told("«labyrinth-02.gz» игрока Аня отклонён: это символическая ссылка"), 1);
    EXPECT_EQ(told("«labyrinth-14.gz» игрока Боря отклонён: неверная контрольная сумма"), 1);
    EXPECT_EQ(told("«position» игрока Боря"), 1);
    EXPECT_EQ(layer.Teammate("cccccccc"), nullptr);
    EXPECT_FALSE(layer.Teammate("aaaaaaaa")->labyrinths[2]);
    EXPECT_FALSE(layer.Teammate("bbbbbbbb")->labyrinths[14]);
    // A refused file costs the teammate that file alone: b's labyrinth 2 from the same folder is
    // read and shown.
    EXPECT_TRUE(layer.Teammate("bbbbbbbb")->labyrinths[2]);
    EXPECT_FALSE(layer.Teammate("bbbbbbbb")->position);

    // Refused files are remembered as they were, so a poll every little while does not repeat the
    // same complaint.
    r = layer.Poll(*ours);
    EXPECT_TRUE(r.problems.empty());
    // Changed, still wrong: told again; then put right: read.
    wrong[20] ^= 1;
    std::this_thread::sleep_for(20ms); // a time the file system can tell apart
    WriteBytes(party / "bbbbbbbb" / "labyrinth-14.gz", Gzip(wrong));
    // Byte 20 of the image is byte 4 of the body, so the file's contents and time are new but the
    // checksum still does not fit.
    r = layer.Poll(*ours);
    EXPECT_EQ(r.problems.size(), 1u);
    fs::copy_file(staging / "bbbbbbbb" / "labyrinth-14.gz", party / "bbbbbbbb" / "labyrinth-14.gz",
                  fs::copy_options::overwrite_existing);
    r = layer.Poll(*ours);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_TRUE(layer.Teammate("bbbbbbbb")->labyrinths[14]);
}

// Each way of polling: inotify on every folder; inotify on the party folder
// only (the watch limit reached for the teammates); no inotify at all.
struct WatchCase {
    const char *name;
    // Passed to PartyFolder as it is: whether to use inotify, and how many watches it may take.
    // With one, the party folder uses it up.
    PartyWatching watching;
    // Whether a change inside a teammate's folder is told by an event. It decides which poll the
    // test expects to notice a file rewritten in place.
    bool teammatesWatched;
};
const WatchCase WatchCases[] = {
    {"watched", {}, true},
    {"teammates over the watch limit", {true, 1}, false},
    {"no inotify", {false}, false},
};

TEST_F(PartyLayerTest, EveryWayOfPollingSeesEveryChangeAndReadsNothingElse)
{
    const fs::path own = party / "aaaaaaaa";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto settle = [&] {
        fs::last_write_time(own, old);
        fs::last_write_time(party, old);
    };
    // A publication put in by rename, as a sync engine does: a temporary
    // written beside the file, then renamed over it.
    const auto renameIn = [&](const std::string &from) {
        WriteBytes(own / ".syncthing.labyrinth-02.gz.tmp", ReadBytes(staging / from / "labyrinth-02.gz"));
        fs::rename(own / ".syncthing.labyrinth-02.gz.tmp", own / "labyrinth-02.gz");
    };
    const auto mark = [&](PartyFolder &layer) {
        return layer.Teammate("aaaaaaaa")->labyrinths[2]->CellAt(1, 1, 0)->Mark;
    };
    for (const WatchCase &wc : WatchCases) {
        SCOPED_TRACE(wc.name);
        fs::remove_all(party);
        fs::create_directory(party);
        Arrive("aaaaaaaa");
        settle();
        PartyFolder layer(party, "dddddddd", wc.watching);
        int polls = 0;
        const auto poll = [&] {
            ++polls;
            return layer.Poll(*ours);
        };
        poll();
        ASSERT_NE(layer.Teammate("aaaaaaaa"), nullptr);
        EXPECT_EQ(layer.Watching(), wc.watching.inotify);
        EXPECT_EQ(mark(layer), 'n');

        // Nothing changed: nothing read, up to and with the full poll.
        for (int n = 1; n <= PartyFullPollEvery; ++n) {
            const PartyPollResult r = poll();
            EXPECT_EQ(r.filesRead, 0) << n;
            EXPECT_EQ(r.bytesRead, 0u) << n;
            EXPECT_FALSE(r.layerChanged) << n;
        }

        // Replaced by a rename: seen by the next poll, read once.
        renameIn("cccccccc");
        PartyPollResult r = poll();
        EXPECT_TRUE(r.layerChanged);
        EXPECT_EQ(r.filesRead, 1);
        EXPECT_EQ(mark(layer), 'r');
        r = poll();
        EXPECT_EQ(r.filesRead, 0);

        // Rewritten in place, as no sync engine does, in a settled folder: a
        // watched folder tells at once; a stat poll sees it at the next full
        // poll (the polls' count decides which that is).
        settle();
        poll();
        WriteBytes(own / "labyrinth-02.gz", ReadBytes(staging / "aaaaaaaa" / "labyrinth-02.gz"));
        const int first = polls;
        const int expected = wc.teammatesWatched
                                 ? first
                                 : (first + PartyFullPollEvery - 1) / PartyFullPollEvery * PartyFullPollEvery;
        int seenAt = -1;
        for (int i = 0; i < PartyFullPollEvery && seenAt < 0; ++i) {
            const int at = polls;
            if (poll().layerChanged)
                seenAt = at;
        }
        EXPECT_EQ(seenAt, expected);
        EXPECT_EQ(mark(layer), 'n');

        // A teammate's folder moved in whole, and one taken away.
        fs::copy(staging / "bbbbbbbb", root / "incoming", fs::copy_options::recursive);
        fs::rename(root / "incoming", party / "bbbbbbbb");
        r = poll();
        EXPECT_TRUE(r.teammatesChanged);
        EXPECT_NE(layer.Teammate("bbbbbbbb"), nullptr);
        fs::rename(own, root / "gone");
        r = poll();
        EXPECT_TRUE(r.teammatesChanged);
        EXPECT_EQ(layer.Teammate("aaaaaaaa"), nullptr);
        // ... and renamed back: a folder watched before, under its name again.
        fs::rename(root / "gone", own);
        r = poll();
        ASSERT_NE(layer.Teammate("aaaaaaaa"), nullptr);
        renameIn("cccccccc");
        r = poll();
        EXPECT_TRUE(r.layerChanged);
        EXPECT_EQ(mark(layer), 'r');
        fs::remove_all(root / "gone");
        fs::remove_all(root / "incoming");
    }
}

// Without a watch, two renames into a teammate's folder within one tick of
// the folder's time (its time the same after both): the second is seen by
// the next poll, not only by the next full one.
TEST_F(PartyLayerTest, TwoChangesWithinOneTickOfTheFoldersTimeAreBothSeen)
{
    const fs::path own = party / "aaaaaaaa";
    Arrive("aaaaaaaa");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(own, old);
    fs::last_write_time(party, old);
    PartyFolder layer(party, "dddddddd", PartyWatching{false});
    layer.Poll(*ours); // the full poll
    const auto renameIn = [&](const std::string &from) {
        WriteBytes(own / ".syncthing.labyrinth-02.gz.tmp", ReadBytes(staging / from / "labyrinth-02.gz"));
        fs::rename(own / ".syncthing.labyrinth-02.gz.tmp", own / "labyrinth-02.gz");
    };
    const auto mark = [&] { return layer.Teammate("aaaaaaaa")->labyrinths[2]->CellAt(3, 1, 0)->Mark; };
    ASSERT_EQ(mark(), 'n');
    renameIn("cccccccc");
    const auto tick = fs::last_write_time(own);
    layer.Poll(*ours);
    EXPECT_EQ(mark(), 'r');
    renameIn("bbbbbbbb");
    fs::last_write_time(own, tick); // the same tick as the first change
    layer.Poll(*ours);
    EXPECT_EQ(mark(), 'M');
}

TEST_F(PartyLayerTest, LostEventsOrAReplacedPartyFolderMakeAPollLookEverywhere)
{
    Arrive("aaaaaaaa");
    PartyFolder layer(party, "dddddddd");
    layer.Poll(*ours);
    ASSERT_TRUE(layer.Watching());
    // More events than the watch keeps (fs.inotify.max_queued_events), then
    // a change whose event is lost.
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    // Stays 0 where the limit can't be read, and then this part of the test is passed over.
    long limit = 0;
    limitFile >> limit;
    // The loop writes limit / 2 + 2 files with two events each, which is more than the queue
    // holds: for 16384 that is 8194 files and 16388 events. The upper bound keeps the number of
    // files within reason.
    if (limit > 0 && limit <= 65536) {
        const fs::path own = party / "aaaaaaaa";
        // IN_CREATE and IN_CLOSE_WRITE each (the same event twice in a row
        // would be told once).
        for (long i = 0; i <= limit / 2 + 1; ++i)
            WriteBytes(own / ("junk-" + std::to_string(i)), "x");
        // The queue is full by now, so the events for this write and the rename are dropped. What
        // the layer has to go by is the overflow mark the kernel puts at the queue's end.
        WriteBytes(own / "tmp", ReadBytes(staging / "cccccccc" / "labyrinth-02.gz"));
        fs::rename(own / "tmp", own / "labyrinth-02.gz");
        const PartyPollResult r = layer.Poll(*ours);
        EXPECT_TRUE(r.layerChanged);
        // Looking everywhere is not reading everything: the junk files have no labyrinth name, and
        // the files that did not change stay closed.
        EXPECT_EQ(r.filesRead, 1);
        EXPECT_EQ(layer.Teammate("aaaaaaaa")->labyrinths[2]->CellAt(1, 1, 0)->Mark, 'r');
        EXPECT_EQ(layer.Poll(*ours).filesRead, 0);
    }
    // The party folder moved away and another put in its place.
    fs::rename(party, root / "old-party");
    // The same path but another folder. A watch belongs to the folder and not to the name, so the
    // layer has to notice that its watch went with the old one.
    fs::create_directory(party);
    Arrive("bbbbbbbb");
    PartyPollResult r = layer.Poll(*ours);
    EXPECT_TRUE(r.teammatesChanged);
    EXPECT_EQ(layer.Teammate("aaaaaaaa"), nullptr);
    EXPECT_NE(layer.Teammate("bbbbbbbb"), nullptr);
    EXPECT_TRUE(layer.Watching());
    // The new one is watched; the old one no longer counts.
    Arrive("cccccccc");
    fs::remove_all(root / "old-party");
    r = layer.Poll(*ours);
    EXPECT_TRUE(r.teammatesChanged);
    EXPECT_NE(layer.Teammate("cccccccc"), nullptr);
    EXPECT_EQ(layer.teammates().size(), 2u);
    // Taken away: said, and polled by stats until it is back.
    fs::remove_all(party);
    // A missing party folder is reported and its teammates are dropped; no stale map stays on
    // show.
    r = layer.Poll(*ours);
    EXPECT_FALSE(r.problems.empty());
    EXPECT_TRUE(layer.teammates().empty());
    EXPECT_FALSE(layer.Watching());
    fs::create_directory(party);
    Arrive("aaaaaaaa");
    layer.Poll(*ours);
    EXPECT_NE(layer.Teammate("aaaaaaaa"), nullptr);
    // The same layer object takes up watching again; nobody has to build a new one.
    EXPECT_TRUE(layer.Watching());
}

TEST_F(PartyLayerTest, PositionsComeAndGo)
{
    Arrive("aaaaaaaa");
    // Publish leaves no position file, since it reports no move, so the test writes its own.
    WriteBytes(party / "aaaaaaaa" / "position", "2 0 3 1 1767225600\n");
    PartyFolder layer(party, "dddddddd");
    PartyPollResult r = layer.Poll(*ours);
    EXPECT_TRUE(r.positionsChanged);
    ASSERT_TRUE(layer.Teammate("aaaaaaaa")->position);
    EXPECT_EQ(layer.Teammate("aaaaaaaa")->position->place, (MapPlace{2, 0, 3, 1}));
    r = layer.Poll(*ours);
    EXPECT_FALSE(r.positionsChanged);
    fs::remove(party / "aaaaaaaa" / "position");
    r = layer.Poll(*ours);
    // A position taken away counts as a change as well, so the dot can be removed from the map.
    EXPECT_TRUE(r.positionsChanged);
    EXPECT_FALSE(layer.Teammate("aaaaaaaa")->position);
}

// Whatever the teammates publish, the layer holds the maps of so many of
// them and so many cells: those shown keep their places, the newest of the
// rest by player.ini (a time ahead of ours counting as now) take the free
// ones, and the rest are listed with the reason, told once.
TEST_F(TempDir, TheLayerHoldsSoManyTeammatesAndCellsAtMost)
{
    const auto now = fs::file_time_type::clock::now();
    const auto publishAt = [&](const std::string &id, int cells, fs::file_time_type time) {
        auto theirs = std::make_unique<MapModel>();
        for (int x = 1; x <= cells; ++x)
            Explore(*theirs, 1, 0, x, std::stoi(id.substr(7)));
        Publish(*theirs, id, "Игрок " + id.substr(7));
        fs::last_write_time(party / id / "player.ini", time);
    };
    publishAt("10000001", 1, now - std::chrono::hours(3));
    publishAt("10000002", 1, now - std::chrono::hours(2));
    publishAt("10000003", 1, now + std::chrono::hours(24 * 365));
    publishAt("10000004", 1, now - std::chrono::hours(1));
    auto ours = std::make_unique<MapModel>();
    const auto shown = [](const PartyFolder &layer) {
        std::string ids;
        for (const auto &[id, t] : layer.teammates()) {
            const bool held = t.labyrinths[1] != nullptr;
            EXPECT_EQ(held, t.notShown.empty() && layer.Shown(id)) << id;
            if (held)
                ids += id.substr(7);
        }
        return ids;
    };
    {
        PartyFolder layer(party, "ffffffff", {}, PartyLimits{2, 1000});
        PartyPollResult r = layer.Poll(*ours);
        EXPECT_EQ(layer.teammates().size(), 4u) << "all listed";
        EXPECT_EQ(shown(layer), "34");
        EXPECT_FALSE(layer.Teammate("10000001")->notShown.empty());
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_NE(r.problems[0].find("ещё 2 не показаны"), std::string::npos) << r.problems[0];
        EXPECT_TRUE(layer.Poll(*ours).problems.empty()) << "told once";
        // One left out by "Учитывать": its place goes to the newest waiting.
        layer.SetIgnored({"10000004"});
        r = layer.Poll(*ours);
        EXPECT_TRUE(r.layerChanged);
        EXPECT_EQ(shown(layer), "23");
        EXPECT_TRUE(layer.Teammate("10000004")->notShown.empty());
        // A newcomer waits: those shown keep their places.
        publishAt("10000005", 1, now);
        layer.Poll(*ours);
        EXPECT_EQ(shown(layer), "23");
        EXPECT_FALSE(layer.Teammate("10000005")->notShown.empty());
        EXPECT_EQ(layer.heldCells(), 2u);
    }
    {
        // Three cells at most: the older of two teammates of two cells each
        // is not shown, until the other is gone.
        fs::remove_all(party);
        fs::create_directory(party);
        publishAt("20000001", 2, now - std::chrono::hours(2));
        publishAt("20000002", 2, now - std::chrono::hours(1));
        PartyFolder layer(party, "ffffffff", {}, PartyLimits{64, 3});
        PartyPollResult r = layer.Poll(*ours);
        EXPECT_EQ(shown(layer), "2");
        EXPECT_NE(layer.Teammate("20000001")->notShown.find("клеток"), std::string::npos);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_NE(r.problems[0].find("Игрок 1 не показана"), std::string::npos) << r.problems[0];
        EXPECT_EQ(layer.heldCells(), 2u);
        fs::remove_all(party / "20000002");
        layer.Poll(*ours);
        EXPECT_EQ(shown(layer), "1");
        EXPECT_EQ(layer.heldCells(), 2u);
    }
    {
        // Times ahead of ours are all now: a year ahead does not come first.
        fs::remove_all(party);
        fs::create_directory(party);
        publishAt("30000001", 1, now + std::chrono::hours(1));
        publishAt("30000002", 1, now + std::chrono::hours(24 * 365));
        PartyFolder layer(party, "ffffffff", {}, PartyLimits{1, 1000});
        layer.Poll(*ours);
        EXPECT_EQ(shown(layer), "1");
    }
    {
        // Folders past the bound are not read at all, and that is told once.
        fs::remove_all(party);
        fs::create_directory(party);
        for (const char *id : {"40000001", "40000002", "40000003"})
            publishAt(id, 1, now);
        PartyFolder layer(party, "ffffffff", {}, PartyLimits{64, 1000, 2});
        const PartyPollResult r = layer.Poll(*ours);
        EXPECT_EQ(layer.teammates().size(), 2u);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_NE(r.problems[0].find("больше 2 папок"), std::string::npos) << r.problems[0];
        EXPECT_TRUE(layer.Poll(*ours).problems.empty());
    }
}

// ---- our own publication ----------------------------------------------------

class PartyPublisherTest : public TempDir
{
protected:
    // With no name it gives our folder itself. Worked out on each call, because the party path is
    // not known until SetUp has run.
    fs::path Own(const std::string &name = {}) const { return name.empty() ? party / id : party / id / name; }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry &e : fs::directory_iterator(Own()))
            names.push_back(e.path().filename().string());
        // A directory is listed in no particular order, and the tests compare against sorted
        // lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    const std::string id = "0a1b2c3d";
    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();
    // The publisher takes the time as an argument. The tests count from here and step through the
    // intervals without waiting for them.
    const PartyClock::time_point t0 = PartyClock::time_point{} + 1000s;
};

TEST_F(PartyPublisherTest, WritesChangedLabyrinthsAtMostEveryTenSeconds)
{
    Explore(*model, 5, 0, 1, 1);
    PartyPublisher p(party, {id, "Вася", 0});
    PartyPublishResult r = p.Start(*model, t0);
    ASSERT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(Files(), (std::vector<std::string>{"labyrinth-05.gz", "player.ini"}));
    EXPECT_EQ(ReadBytes(Own("player.ini")), "id=0a1b2c3d\nname=Вася\nversion=1\n");

    // Standing still writes nothing.
    const auto before = Snapshot(party);
    EXPECT_TRUE(p.Tick(*model, t0 + 60s).written.empty());
    EXPECT_EQ(Snapshot(party), before);

    struct Step {
        std::chrono::seconds at;
        int explore;                      // labyrinth to explore a new cell of, 0 none
        std::vector<std::string> written; // what Tick writes then
    };
    const Step steps[] = {
        {61s, 5, {"labyrinth-05.gz"}}, // long after the last write: at once
        {63s, 6, {}},
        {70s, 0, {}},
        {71s, 0, {"labyrinth-06.gz"}},
        {72s, 5, {}},
        {80s, 0, {}},
        {81s, 0, {"labyrinth-05.gz"}},
        {95s, 0, {}},
    };
    int y = 2;
    for (const Step &s : steps) {
        if (s.explore != 0) {
            Explore(*model, s.explore, 0, 1, y++);
            p.LabyrinthChanged(s.explore);
        }
        EXPECT_EQ(p.Tick(*model, t0 + s.at).written, s.written) << s.at.count();
    }
    const UnpackedLabyrinth five = UnpackLabyrinth(ReadBytes(Own("labyrinth-05.gz")), 5);
    ASSERT_TRUE(five.labyrinth);
    EXPECT_EQ(five.labyrinth->ExploredCells(), 3);

    // A change and its undo before the write: the file already says it.
    model->CellAt(1, 1, 0, 5)->Mark = 'F';
    p.LabyrinthChanged(5);
    model->CellAt(1, 1, 0, 5)->Mark = 'n';
    EXPECT_TRUE(p.Tick(*model, t0 + 200s).written.empty());
    EXPECT_FALSE(p.pending());

    // A cleared labyrinth loses its file; a flush writes what is pending now.
    for (int x = 1; x <= 30; ++x)
        for (int row = 1; row <= 30; ++row)
            for (int level = 0; level < LevelCount; ++level)
                *model->CellAt(x, row, level, 6) = TMapCell{};
    p.LabyrinthChanged(6);
    Explore(*model, 5, 3, 2, 2);
    p.LabyrinthChanged(5);
    r = p.Flush(*model, t0 + 201s);
    EXPECT_EQ(r.written, std::vector<std::string>{"labyrinth-05.gz"});
    EXPECT_EQ(r.removed, std::vector<std::string>{"labyrinth-06.gz"});
    EXPECT_EQ(Files(), (std::vector<std::string>{"labyrinth-05.gz", "player.ini"}));
    EXPECT_FALSE(p.CheckOwnFolder(*model, t0 + 202s).rewritten) << "all of it is ours";
}

TEST_F(PartyPublisherTest, TheDocumentsChangesMakeTheirLabyrinthsDue)
{
    PartyPublisher p(party, {id, "Вася", 0});
    p.Start(*model, t0);
    MapChange change;
    // A change can name its labyrinths in three ways: by a cell, by a note slot or as a whole. One
    // of each is used here.
    change.cells = {{3, 0, 1, 1}};
    change.noteSlots = {{9, 0, NoteList::Traps, 0}};
    change.wholeLabyrinths = {17};
    // Told before the model is altered, and that is enough: the publisher notes which labyrinths
    // are due and reads the model when Tick writes.
    p.Changed(change);
    Explore(*model, 3, 0, 1, 1);
    Explore(*model, 9, 0, 1, 1);
    Explore(*model, 17, 0, 1, 1);
    EXPECT_EQ(p.Tick(*model, t0 + 10s).written,
              (std::vector<std::string>{"labyrinth-03.gz", "labyrinth-09.gz", "labyrinth-17.gz"}));
}

TEST_F(PartyPublisherTest, AtStartAPublicationThatDiffersIsRewrittenAndOnlyThat)
{
    Explore(*model, 1, 0, 1, 1);
    Explore(*model, 2, 0, 1, 1);
    Explore(*model, 3, 0, 1, 1);
    {
        // The first run: it publishes 1, 2 and 3, and its publisher is gone before the files are
        // touched.
        PartyPublisher p(party, {id, "Вася", 0});
        p.Start(*model, t0);
    }
    // Between runs: our map grew on 2 and lost 3; the file of 1 was damaged
    // and a file of 4 is left over.
    Explore(*model, 2, 0, 2, 1);
    std::memset(model->CellAt(1, 1, 0, 3), 0, sizeof(TMapCell));
    const auto stamp = [&](const std::string &name) { return fs::last_write_time(Own(name)); };
    // Taken before the pause below, so even a rewrite with the same bytes would show as a later
    // time.
    const auto kept = stamp("player.ini");
    WriteBytes(Own("labyrinth-01.gz"), "garbage");
    auto other = std::make_unique<MapModel>();
    Explore(*other, 4, 0, 1, 1);
    // A whole and valid file, so it is removed because our map has nothing on 4 and not because it
    // can't be read.
    WriteBytes(Own("labyrinth-04.gz"), PackLabyrinth(*other, 4));
    std::this_thread::sleep_for(10ms); // so that a rewrite shows in the time
    PartyPublisher p(party, {id, "Вася", 0});
    // A new publisher has no memory of the earlier run and must compare the model with what lies
    // on the disk. 1 can't be read and 2 is behind, so both are written; 3 and 4 have nothing
    // explored, so both go.
    const PartyPublishResult r = p.Start(*model, t0);
    EXPECT_EQ(r.written, (std::vector<std::string>{"labyrinth-01.gz", "labyrinth-02.gz"}));
    EXPECT_EQ(r.removed, (std::vector<std::string>{"labyrinth-03.gz", "labyrinth-04.gz"}));
    EXPECT_EQ(stamp("player.ini"), kept);
    EXPECT_EQ(Files(), (std::vector<std::string>{"labyrinth-01.gz", "labyrinth-02.gz", "player.ini"}));
    // A new name is a new player.ini.
    PartyPublisher renamed(party, {id, "Пётр", 0});
    // The labyrinths are already right, so the new name costs one small file.
    EXPECT_EQ(renamed.Start(*model, t0).written, std::vector<std::string>{"player.ini"});
}

TEST_F(PartyPublisherTest, APositionIsWrittenOnAMoveAtMostOnceASecond)
{
    PartyPublisher p(party, {id, "Вася", 0});
    p.Start(*model, t0);
    const auto at = [](int x, std::int64_t time) { return PartyPosition{{2, 0, x, 1}, time}; };
    struct Step {
        std::chrono::milliseconds now;
        std::optional<PartyPosition> move;
        std::string position; // the file afterwards
    };
    // The write at 0 ms holds the next one back until 1000 ms. The moves at 300 and 700 ms wait,
    // the later replaces the earlier, and x = 2 does not reach the disk. At 5000 ms the place is
    // the same and just the time is newer, so the file keeps 101. At 5500 ms the second is long
    // over and the move goes out at once.
    const Step steps[] = {
        {0ms, at(1, 100), "2 0 1 1 100\n"},    {300ms, at(2, 100), "2 0 1 1 100\n"},
        {700ms, at(3, 101), "2 0 1 1 100\n"},  {1000ms, std::nullopt, "2 0 3 1 101\n"},
        {5000ms, at(3, 105), "2 0 3 1 101\n"}, // standing still is no move
        {5500ms, at(4, 105), "2 0 4 1 105\n"},
    };
    for (const Step &s : steps) {
        if (s.move)
            p.Moved(*s.move);
        p.Tick(*model, t0 + s.now);
        EXPECT_EQ(ReadBytes(Own("position")), s.position) << s.now.count();
    }
    p.Moved(at(5, 106));
    ASSERT_TRUE(p.NextDue());
    // One second after the write at 5500 ms. A caller can sleep until then instead of calling Tick
    // over and over.
    EXPECT_EQ(*p.NextDue(), t0 + 6500ms);
    // Earlier than the 6500 ms it was due: a flush does not wait for the interval, and nothing is
    // left due after it.
    p.Flush(*model, t0 + 5600ms);
    EXPECT_EQ(ReadBytes(Own("position")), "2 0 5 1 106\n");
    EXPECT_FALSE(p.NextDue());
}

TEST_F(PartyPublisherTest, NothingOutsideOurFolderIsWritten)
{
    Explore(*model, 1, 0, 1, 1);
    fs::create_directory(party / "aaaaaaaa");
    WriteBytes(party / "aaaaaaaa" / "labyrinth-01.gz", "theirs");
    WriteBytes(root / "elsewhere", "not ours");
    fs::create_directory(Own());
    fs::create_symlink(root / "elsewhere", Own("labyrinth-01.gz"));
    PartyPublisher p(party, {id, "Вася", 0});
    PartyPublishResult r = p.Start(*model, t0);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.text().find("не обычный файл"), std::string::npos) << r.text();
    EXPECT_EQ(ReadBytes(root / "elsewhere"), "not ours");
    EXPECT_EQ(ReadBytes(party / "aaaaaaaa" / "labyrinth-01.gz"), "theirs");

    // Our folder itself a link: nothing is written through it.
    fs::remove_all(Own());
    fs::create_directory(root / "target");
    fs::create_directory_symlink(root / "target", Own());
    PartyPublisher q(party, {id, "Вася", 0});
    r = q.Start(*model, t0);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(fs::is_empty(root / "target"));
}

// Labyrinth 1 of `model` as its file, with one cell that no map can hold
// where the map has nothing: what our file says otherwise.
std::string WithAnInvalidCell(const MapModel &model)
{
    std::string image = LabyrinthImage(model, 1);
    const std::size_t cell = LabyrinthHeaderSize + ((std::size_t(30 - 1) * 30 + (30 - 1)) * LevelCount) * 6;
    image[cell] = 9; // a north side past the last door
    SetLittle32(image, 12, Crc(std::string_view(image).substr(LabyrinthHeaderSize)));
    return Gzip(image);
}

// Our folder removed, emptied or not what we wrote: the next check writes it
// again whole; what is still ours (read back when only its time changed), a
// sync engine's conflict copy and our temporaries are left alone.
TEST_F(PartyPublisherTest, OurFolderIsWrittenAgainWholeWhenItIsNotWhatWeWrote)
{
    Explore(*model, 1, 0, 1, 1);
    Explore(*model, 14, 0, 5, 5);
    auto other = std::make_unique<MapModel>();
    Explore(*other, 1, 0, 2, 2);
    Explore(*other, 9, 0, 1, 1);
    struct Case {
        const char *name;
        std::function<void(const fs::path &own)> act;
        bool heals;
    };
    const Case cases[] = {
        {"the folder removed", [](const fs::path &own) { fs::remove_all(own); }, true},
        {"the folder removed and made again empty",
         [](const fs::path &own) {
             fs::remove_all(own);
             fs::create_directory(own);
         },
         true},
        {"player.ini removed", [](const fs::path &own) { fs::remove(own / "player.ini"); }, true},
        {"the position removed", [](const fs::path &own) { fs::remove(own / "position"); }, true},
        {"player.ini of an older copy",
         [](const fs::path &own) { WriteBytes(own / "player.ini", "id=0a1b2c3d\nname=Петя\nversion=1\n"); },
         true},
        {"a labyrinth of another map",
         [&](const fs::path &own) { WriteBytes(own / "labyrinth-01.gz", PackLabyrinth(*other, 1)); }, true},
        {"a labyrinth with a cell no map holds",
         [&](const fs::path &own) { WriteBytes(own / "labyrinth-01.gz", WithAnInvalidCell(*model)); }, true},
        {"a labyrinth we have no cell of",
         [&](const fs::path &own) { WriteBytes(own / "labyrinth-09.gz", PackLabyrinth(*other, 9)); }, true},
        {"our bytes again, a new time",
         [](const fs::path &own) {
             const std::string bytes = ReadBytes(own / "labyrinth-14.gz");
             WriteBytes(own / "labyrinth-14.gz.new", bytes);
             fs::rename(own / "labyrinth-14.gz.new", own / "labyrinth-14.gz");
         },
         false},
        {"a sync conflict copy",
         [](const fs::path &own) { WriteBytes(own / "position.sync-conflict-20260101-1-AB", "1"); }, false},
        {"a temporary of ours",
         [](const fs::path &own) { WriteBytes(own / "labyrinth-01.gz.tmp-99999-1", "x"); }, false},
    };
    const std::map<std::string, std::string> *whole = nullptr;
    std::map<std::string, std::string> first;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Own());
        PartyPublisher p(party, {id, "Вася", 0}, "1234abcd");
        ASSERT_TRUE(p.Start(*model, t0).ok());
        p.Moved({{14, 0, 5, 5}, 100});
        p.Tick(*model, t0);
        const auto before = Snapshot(Own());
        if (!whole) {
            first = before;
            whole = &first;
            EXPECT_EQ(before.size(), 4u); // player.ini, two labyrinths, the position
        }
        PartyPublisher::OwnCheck check = p.CheckOwnFolder(*model, t0 + 1s);
        EXPECT_FALSE(check.rewritten) << "nothing amiss yet";
        c.act(Own());
        check = p.CheckOwnFolder(*model, t0 + 2s);
        EXPECT_EQ(check.rewritten, c.heals);
        EXPECT_FALSE(check.foreign);
        EXPECT_TRUE(check.written.ok());
        auto after = Snapshot(Own());
        if (c.heals) {
            EXPECT_EQ(after, *whole);
        } else {
            for (const auto &[name, bytes] : *whole)
                EXPECT_EQ(after[name], bytes) << name;
        }
        EXPECT_FALSE(p.CheckOwnFolder(*model, t0 + 3s).rewritten) << "healed once";
    }

    // Whatever happens, at most one rewrite in ten checks.
    fs::remove_all(Own());
    PartyPublisher p(party, {id, "Вася", 0}, "1234abcd");
    p.Start(*model, t0);
    std::vector<int> rewrites;
    for (int n = 0; n <= 30; ++n) {
        fs::remove_all(Own());
        if (p.CheckOwnFolder(*model, t0 + 1s).rewritten)
            rewrites.push_back(n);
    }
    EXPECT_EQ(rewrites, (std::vector<int>{0, 10, 20, 30}));
    EXPECT_TRUE(fs::exists(Own("player.ini")));
}

// At start, a file of ours holding a cell no map can hold is not taken for
// ours, even where the rest of it says what our map says.
TEST_F(PartyPublisherTest, AtStartAFileWithCellsNoMapHoldsIsRewritten)
{
    Explore(*model, 1, 0, 1, 1);
    fs::create_directories(Own());
    WriteBytes(Own("labyrinth-01.gz"), WithAnInvalidCell(*model));
    PartyPublisher p(party, {id, "Вася", 0});
    const PartyPublishResult r = p.Start(*model, t0);
    EXPECT_EQ(r.written, (std::vector<std::string>{"player.ini", "labyrinth-01.gz"}));
    const UnpackedLabyrinth read = UnpackLabyrinth(ReadBytes(Own("labyrinth-01.gz")), 1);
    ASSERT_TRUE(read.labyrinth) << read.result.line();
    EXPECT_EQ(read.invalidCells, 0);
}

// Another copy under our id is told while it writes there (player.ini with
// its mark changing after ours), and not a check longer; neither copy
// rewrites the folder more than once in ten checks.
TEST_F(PartyPublisherTest, AnotherCopyIsToldOnlyWhileItWrites)
{
    Explore(*model, 1, 0, 1, 1);
    auto theirs = std::make_unique<MapModel>();
    Explore(*theirs, 2, 0, 1, 1);
    PartyPublisher ours(party, {id, "Вася", 0}, "aaaa1111");
    ours.Start(*model, t0);
    EXPECT_FALSE(ours.CheckOwnFolder(*model, t0).foreign);

    PartyPublisher copy(party, {id, "Вася", 0}, "bbbb2222");
    copy.Start(*theirs, t0);
    PartyPublisher::OwnCheck check = ours.CheckOwnFolder(*model, t0 + 1s);
    EXPECT_TRUE(check.foreign);
    EXPECT_FALSE(check.rewritten);
    // It goes on writing: still told, nothing rewritten.
    Explore(*theirs, 2, 0, 2, 1);
    copy.LabyrinthChanged(2);
    copy.Flush(*theirs, t0 + 2s);
    check = ours.CheckOwnFolder(*model, t0 + 2s);
    EXPECT_TRUE(check.foreign);
    EXPECT_FALSE(check.rewritten);
    EXPECT_EQ(PlayerFileInstance(ReadBytes(Own("player.ini"))), "bbbb2222");
    // It stopped: the next check clears the warning and heals our folder.
    check = ours.CheckOwnFolder(*model, t0 + 3s);
    EXPECT_FALSE(check.foreign);
    EXPECT_TRUE(check.rewritten);
    EXPECT_EQ(PlayerFileInstance(ReadBytes(Own("player.ini"))), "aaaa1111");
    EXPECT_EQ(Files(), (std::vector<std::string>{"labyrinth-01.gz", "player.ini"}));

    // Both running and checking: they do not rewrite each other at every check.
    int rewrites = 0;
    for (int n = 0; n < 40; ++n)
        for (PartyPublisher *p : {&copy, &ours})
            rewrites += p->CheckOwnFolder(p == &ours ? *model : *theirs, t0 + 4s).rewritten;
    EXPECT_LE(rewrites, 2 * (40 / PartyRewriteEveryPolls + 1));

    // A player.ini with no mark is no other program's: healed, never told.
    fs::remove_all(Own());
    PartyPublisher last(party, {id, "Вася", 0}, "aaaa1111");
    last.Start(*model, t0);
    WriteBytes(Own("player.ini"), "id=0a1b2c3d\nname=Вася\nversion=1\n");
    check = last.CheckOwnFolder(*model, t0 + 1s);
    EXPECT_FALSE(check.foreign);
    EXPECT_TRUE(check.rewritten);
}

TEST_F(PartyPublisherTest, WhatWePublishIsWhatATeammateReads)
{
    // The far corner of labyrinth 14 on the last level, so a mistake in sides, levels or order
    // anywhere between writer and reader would misplace it.
    Explore(*model, 14, 16, 100, 100, {8, 2, 3, 1, 1, 'E'});
    SlotsOf(*model->NotesAt(14, 16), NoteList::Exits).assign(0, "E-16(100x100); ");
    PartyPublisher p(party, {id, "Вася", 0});
    p.Start(*model, t0);
    // Another id than the publisher's, since a layer skips the folder of its own id.
    PartyFolder layer(party, "ffffffff");
    auto ours = std::make_unique<MapModel>();
    layer.Poll(*ours);
    ASSERT_NE(layer.Teammate(id), nullptr);
    EXPECT_EQ(layer.Teammate(id)->name, "Вася");
    int merged = 0;
    layer.ForEachShown([&](const PartyTeammate &t, const MapModel &theirs) {
        EXPECT_EQ(t.id, id);
        EXPECT_EQ(std::memcmp(theirs.CellAt(100, 100, 16, 14), model->CellAt(100, 100, 16, 14), 6), 0);
        EXPECT_EQ(theirs.NotesAt(14, 16)->Exits[0].view(), "E-16(100x100); ");
        ++merged;
    });
    // The checks above run inside the callback, so without this count the test would pass even if
    // nothing were shown.
    EXPECT_EQ(merged, 1);
}

} // namespace
