#include "storage/partyformat.h"
#include "model/merge.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

void PutLittle32(std::string &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

std::uint32_t Little32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t Crc32Of(std::string_view bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most uInt bytes at a time.
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(bytes.data()), uInt(n));
        bytes.remove_prefix(n);
    }
    return std::uint32_t(crc);
}

// A labyrinth's body is compressed in pieces of whole columns of about this
// size; 100 x 100 gives 17 of them, the last with the notes.
constexpr std::size_t GzipPieceBytes = 64 * 1024;
constexpr std::size_t GzipMaxPieces = 32;
constexpr std::size_t GzipMaxThreads = 8;

// One piece of a deflate stream: raw deflate of `bytes`, ended byte-aligned
// (a sync flush) or, for the last piece, with the final block.
bool DeflatePiece(std::string_view bytes, bool last, std::string &out)
{
    z_stream zs{};
    // The fastest level: maps are mostly runs of the same bytes, and a file
    // is written every 10 s while the player walks.
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound reckons with a single finishing call; the 16 bytes more leave room for the
    // empty block a sync flush appends. All output must fit, since deflate is called once.
    out.assign(deflateBound(&zs, uLong(bytes.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = uInt(bytes.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int r = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    // Spare output is required too: a flush that fills the buffer to the last byte may have more
    // to give, and a piece cut short would break the joined stream.
    const bool ok = (last ? r == Z_STREAM_END : r == Z_OK) && zs.avail_in == 0 && zs.avail_out != 0;
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return ok;
}

// Inflates one gzip member of exactly `size` bytes that ends the input;
// nothing for anything else (a bomb stops at size + 1 bytes).
std::optional<std::string> GunzipExactly(std::string_view gz, std::size_t size)
{
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return std::nullopt;
    // The byte beyond the expected size exposes an overlong stream: it spills into that byte, and
    // total_out no longer equals size.
    std::string out(size + 1, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.data()));
    zs.avail_in = uInt(gz.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int r = inflate(&zs, Z_FINISH);
    const bool whole = r == Z_STREAM_END && zs.avail_in == 0 && zs.total_out == size;
    inflateEnd(&zs);
    if (!whole)
        return std::nullopt;
    out.resize(size);
    return out;
}

// Decodes one UTF-8 sequence at s[i]; the code point, or -1 when malformed.
long NextCodePoint(std::string_view s, std::size_t &i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    int more = 0;
    long cp = 0;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xe0) == 0xc0) {
        more = 1, cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
        more = 2, cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
        more = 3, cp = c & 0x07;
    } else {
        return -1;
    }
    if (i + std::size_t(more) >= s.size())
        return -1;
    for (int k = 1; k <= more; ++k) {
        const auto d = static_cast<unsigned char>(s[i + std::size_t(k)]);
        if ((d & 0xc0) != 0x80)
            return -1;
        cp = (cp << 6) | (d & 0x3f);
    }
    // The least value that needs each length, indexed by the number of continuation bytes: c0 80
    // decodes to 0, below 0x80, and is refused as overlong. The range d800..dfff holds surrogates,
    // which UTF-8 may not carry.
    static constexpr long least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[more] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return -1;
    i += std::size_t(more) + 1;
    return cp;
}

std::optional<std::int64_t> Integer(std::string_view s)
{
    std::int64_t v = 0;
    const auto [rest, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it can't use, so the end is compared as well: "12a"
    // is refused, and so is a leading space or plus sign. A minus is accepted; callers check the
    // range.
    if (s.empty() || ec != std::errc() || rest != s.data() + s.size())
        return std::nullopt;
    return v;
}

} // namespace

bool IsPartyId(std::string_view id)
{
    if (id.size() != 8)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string PartyIdFrom(std::uint32_t random)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string id(8, '0');
    // Filled from the right, four bits a digit, so leading zeros stay: 0x2f gives "0000002f".
    for (int i = 7; i >= 0; --i, random >>= 4)
        id[std::size_t(i)] = digits[random & 0xf];
    return id;
}

std::string NewPartyId()
{
    std::random_device source;
    return PartyIdFrom(std::uint32_t(source()));
}

bool IsPlainText(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const long cp = NextCodePoint(text, i);
        // A malformed sequence gives -1, which the first comparison refuses along with the C0
        // controls. Returning then is also what ends the loop, as i has not moved.
        if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0) || cp == 0x2028 || cp == 0x2029)
            return false;
    }
    return true;
}

bool IsPartyName(std::string_view name)
{
    return !name.empty() && name.size() <= MaxPartyNameBytes && IsPlainText(name);
}

std::string LabyrinthFileName(int labyrinth)
{
    std::string name = "labyrinth-00.gz";
    name[10] = char('0' + labyrinth / 10 % 10);
    name[11] = char('0' + labyrinth % 10);
    return name;
}

int LabyrinthOfFileName(std::string_view name)
{
    // Comparing with the names LabyrinthFileName makes accepts just that spelling:
    // "labyrinth-7.gz" and "labyrinth-00.gz" both give 0.
    for (int labyrinth = 1; labyrinth <= LabyrinthCount; ++labyrinth)
        if (name == LabyrinthFileName(labyrinth))
            return labyrinth;
    return 0;
}

bool HasExploredCell(const MapModel &model, int labyrinth)
{
    const LabyrinthCells<const TMapCell> cells = CellsOf(model, labyrinth);
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].Explored == 1)
            return true;
    return false;
}

std::size_t LabyrinthImageSize(int labyrinth)
{
    const auto side = std::size_t(MapSize(labyrinth));
    if (side == 0)
        return 0;
    // The struct sizes are part of the file format, because cells and notes are copied as raw
    // memory.
    return LabyrinthHeaderSize + side * side * LevelCount * sizeof(TMapCell) +
           LevelCount * sizeof(TLevelNotes);
}

std::size_t MaxLabyrinthFileBytes(int labyrinth)
{
    const std::size_t image = LabyrinthImageSize(labyrinth);
    // compressBound covers deflate's stored blocks and a 6-byte wrapper; the
    // gzip wrapper we write is 18 bytes, and each piece adds a flush and its
    // own block overhead.
    return image == 0 ? 0 : std::size_t(compressBound(uLong(image))) + 18 + GzipMaxPieces * 64;
}

std::string LabyrinthBody(const MapModel &model, int labyrinth)
{
    const int side = MapSize(labyrinth);
    if (side == 0)
        return {};
    std::string body(std::size_t(side) * std::size_t(side) * LevelCount * sizeof(TMapCell), '\0');
    CopyCellsOut(CellsOf(model, labyrinth), 0, body.size() / sizeof(TMapCell), body.data());
    body.append(reinterpret_cast<const char *>(model.NotesAt(labyrinth, 0)),
                LevelCount * sizeof(TLevelNotes));
    return body;
}

std::string LabyrinthImage(const MapModel &model, int labyrinth)
{
    const std::string body = LabyrinthBody(model, labyrinth);
    if (body.empty())
        return {};
    std::string image(LabyrinthFileMagic);
    image.push_back(char(labyrinth));
    image.push_back(char(MapSize(labyrinth)));
    image.push_back(char(LevelCount));
    image.push_back('\0');
    // Eight bytes of magic and four single bytes put the CRC at offset 12, where UnpackLabyrinth
    // reads it, and end the header at 16.
    PutLittle32(image, Crc32Of(body));
    return image + body;
}

namespace
{

// One piece of a labyrinth's body as last compressed: a piece whose bytes
// are the same again keeps its stream, which depends on nothing else.
struct PackedPiece {
    std::size_t begin = 0, end = 0; // in the body
    std::string stream;
    uLong crc = 0;
    bool ok = false;
};
struct PackedBody {
    std::string body;
    std::vector<PackedPiece> pieces;
};

// The last body compressed of each labyrinth: a walk changes a few cells
// between two writes, so most pieces are taken from here.
struct PackCache {
    std::mutex mutex;
    std::array<PackedBody, LabyrinthCount + 1> labyrinths;
};
PackCache &Cache()
{
    static PackCache cache;
    return cache;
}

// A labyrinth file's header: magic, labyrinth, side, levels, a zero byte, the body's CRC-32.
std::string LabyrinthHeader(int labyrinth, int side, std::uint32_t bodyCrc)
{
    std::string header(LabyrinthFileMagic);
    header.push_back(char(labyrinth));
    header.push_back(char(side));
    header.push_back(char(LevelCount));
    header.push_back('\0');
    PutLittle32(header, bodyCrc);
    return header;
}

// Runs work(0) .. work(count - 1), shared out among this thread and a few
// more while threads are to be had.
void ShareOut(std::size_t count, const std::function<void(std::size_t)> &work)
{
    std::atomic<std::size_t> next{0};
    const auto share = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    try {
        for (std::size_t i = 1; i < std::min({count, cores, GzipMaxThreads}); ++i)
            threads.emplace_back(share);
    } catch (const std::system_error &) {
        // No thread to be had: the rest here.
    }
    share();
    for (std::thread &t : threads)
        t.join();
}

// The gzip file of the header's stream and the pieces' streams one after
// another, with the whole image's CRC-32 and size.
std::string GzipOfStreams(const std::string &headerStream, const std::vector<PackedPiece> &pieces, uLong crc,
                          std::size_t size)
{
    // gzip: magic, deflate, no flags, no time, no extra flags, Unix.
    std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    gz += headerStream;
    for (const PackedPiece &piece : pieces)
        gz += piece.stream;
    PutLittle32(gz, std::uint32_t(crc));
    PutLittle32(gz, std::uint32_t(size));
    return gz;
}

} // namespace

PackedLabyrinth PackLabyrinthWithImage(const MapModel &model, int labyrinth)
{
    PackedLabyrinth packed;
    const int side = MapSize(labyrinth);
    if (side == 0)
        return packed;
    const std::size_t column = std::size_t(side) * LevelCount * sizeof(TMapCell); // one x, every y and level
    const std::size_t cellBytes = column * std::size_t(side);
    packed.image.assign(LabyrinthImageSize(labyrinth), '\0');
    char *const body = packed.image.data() + LabyrinthHeaderSize;
    const std::size_t bodySize = packed.image.size() - LabyrinthHeaderSize;

    // The body in pieces of whole columns, each gathered from the arrays,
    // compared with the last body and, when it differs, summed and deflated;
    // the pieces are shared out among a few threads. The last piece also
    // holds the notes. Each piece's stream ends on a byte boundary, so the
    // streams simply follow one another, as pigz joins them.
    const int columns = int(std::max<std::size_t>(1, GzipPieceBytes / column));
    const std::size_t count = std::size_t((side + columns - 1) / columns);
    PackCache &cache = Cache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    PackedBody &last = cache.labyrinths[std::size_t(labyrinth)];
    const bool sameLayout = last.body.size() == bodySize && last.pieces.size() == count;
    std::vector<PackedPiece> pieces(count);
    const LabyrinthCells<const TMapCell> cells = CellsOf(model, labyrinth);
    const auto work = [&](std::size_t i) {
        PackedPiece &piece = pieces[i];
        const int first = 1 + int(i) * columns;
        const int lastColumn = std::min(side, first + columns - 1);
        piece.begin = std::size_t(first - 1) * column;
        piece.end = std::size_t(lastColumn) * column;
        CopyCellsOut(cells, piece.begin / sizeof(TMapCell), piece.end / sizeof(TMapCell), body + piece.begin);
        if (i + 1 == count) {
            std::memcpy(body + cellBytes, model.NotesAt(labyrinth, 0), LevelCount * sizeof(TLevelNotes));
            piece.end = bodySize;
        }
        const std::string_view bytes(body + piece.begin, piece.end - piece.begin);
        if (sameLayout && last.pieces[i].ok &&
            std::string_view(last.body).substr(piece.begin, piece.end - piece.begin) == bytes) {
            piece = last.pieces[i];
            return;
        }
        piece.crc = Crc32Of(bytes);
        piece.ok = DeflatePiece(bytes, i + 1 == count, piece.stream);
    };
    ShareOut(count, work);

    uLong bodyCrc = crc32(0L, Z_NULL, 0);
    for (const PackedPiece &piece : pieces) {
        if (!piece.ok) {
            last = {};
            packed.image.clear();
            return packed;
        }
        bodyCrc = crc32_combine(bodyCrc, piece.crc, z_off_t(piece.end - piece.begin));
    }
    const std::string header = LabyrinthHeader(labyrinth, side, std::uint32_t(bodyCrc));
    packed.image.replace(0, LabyrinthHeaderSize, header);
    std::string headerStream;
    if (!DeflatePiece(header, false, headerStream)) {
        packed.image.clear();
        return packed;
    }
    const uLong crc = crc32_combine(Crc32Of(header), bodyCrc, z_off_t(bodySize));
    packed.gz = GzipOfStreams(headerStream, pieces, crc, packed.image.size());
    last.body.assign(body, bodySize);
    last.pieces = std::move(pieces);
    return packed;
}

std::string PackLabyrinth(const MapModel &model, int labyrinth)
{
    return PackLabyrinthWithImage(model, labyrinth).gz;
}

UnpackedLabyrinth UnpackLabyrinth(std::string_view gz, int expected)
{
    UnpackedLabyrinth result;
    const std::size_t size = LabyrinthImageSize(expected);
    if (size == 0) {
        result.result.Fail({}, "неизвестный лабиринт");
        return result;
    }
    if (gz.size() > MaxLabyrinthFileBytes(expected)) {
        result.result.Fail({}, "файл больше, чем может быть");
        return result;
    }
    const std::optional<std::string> image = GunzipExactly(gz, size);
    if (!image) {
        result.result.Fail({}, "не сжатый файл карты или неверной длины");
        return result;
    }
    const auto *head = reinterpret_cast<const unsigned char *>(image->data());
    if (std::string_view(image->data(), LabyrinthFileMagic.size()) != LabyrinthFileMagic ||
        head[8] != expected || head[9] != MapSize(expected) || head[10] != LevelCount || head[11] != 0) {
        result.result.Fail({}, "неверный заголовок");
        return result;
    }
    const std::string_view body = std::string_view(*image).substr(LabyrinthHeaderSize);
    if (Little32(head + 12) != Crc32Of(body)) {
        result.result.Fail({}, "неверная контрольная сумма");
        return result;
    }
    LabyrinthCopy lab(expected);
    lab.HoldEmpty(LabyrinthCopy::Part::Cells);
    lab.HoldEmpty(LabyrinthCopy::Part::Notes);
    const std::size_t cells = std::size_t(lab.side()) * std::size_t(lab.side()) * LevelCount;
    for (std::size_t i = 0; i < cells; ++i) {
        TMapCell cell;
        std::memcpy(&cell, body.data() + i * sizeof(TMapCell), sizeof cell);
        if (!ValidCell(cell)) {
            ++result.invalidCells;
            continue; // read as unknown
        }
        lab.Hold(i, cell);
    }
    for (int level = 0; level < LevelCount; ++level)
        std::memcpy(lab.NotesAt(level),
                    body.data() + cells * sizeof(TMapCell) + std::size_t(level) * sizeof(TLevelNotes),
                    sizeof(TLevelNotes));
    result.labyrinth = std::move(lab);
    return result;
}

std::string FormatPlayerFile(const PartyPlayer &player, std::string_view instance)
{
    std::string text =
        "id=" + player.id + "\nname=" + player.name + "\nversion=" + std::to_string(player.version) + "\n";
    if (!instance.empty())
        text.append("instance=").append(instance).append("\n");
    return text;
}

std::string PlayerFileInstance(std::string_view text)
{
    if (text.size() > MaxPlayerFileBytes)
        return {};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, 9) == "instance=")
            return std::string(line.substr(9, 64));
    }
    return {};
}

std::optional<PartyPlayer> ParsePlayerFile(std::string_view text)
{
    if (text.size() > MaxPlayerFileBytes)
        return std::nullopt;
    PartyPlayer player;
    bool named = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "id") {
            if (!player.id.empty() || !IsPartyId(value))
                return std::nullopt; // two ids, or none we could use: whose is it?
            player.id = value;
        } else if (key == "name" && !named) {
            // The first name line counts even when its value is unusable; later ones are skipped,
            // and the id stands in below.
            named = true;
            if (IsPartyName(value))
                player.name = value;
        } else if (key == "version") {
            // The last usable version wins; a value that is out of range or no number leaves the
            // earlier one.
            if (const std::optional<std::int64_t> v = Integer(value); v && *v >= 0 && *v <= 1000000)
                player.version = int(*v);
        }
    }
    if (player.id.empty())
        return std::nullopt;
    if (player.name.empty())
        player.name = player.id;
    return player;
}

std::string FormatPosition(const PartyPosition &position)
{
    const MapPlace &p = position.place;
    return std::to_string(p.labyrinth) + ' ' + std::to_string(p.level) + ' ' + std::to_string(p.x) + ' ' +
           std::to_string(p.y) + ' ' + std::to_string(position.time) + '\n';
}

std::optional<PartyPosition> ParsePosition(std::string_view text)
{
    if (text.size() > MaxPositionFileBytes)
        return std::nullopt;
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    std::int64_t v[5];
    for (int i = 0; i < 5; ++i) {
        const std::size_t end = text.find(' ');
        // The first four numbers must be followed by a space and the fifth must not, so too few or
        // too many fields are refused. A double space gives an empty field, which Integer refuses.
        if ((i < 4) == (end == std::string_view::npos))
            return std::nullopt;
        const std::optional<std::int64_t> n = Integer(text.substr(0, end));
        if (!n)
            return std::nullopt;
        v[i] = *n;
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    // The file has the level second while InGrid takes it last, hence the order 0, 2, 3, 1.
    if (v[0] < 1 || v[0] > LabyrinthCount || v[4] < 0 || !InGrid(int(v[0]), int(v[2]), int(v[3]), int(v[1])))
        return std::nullopt;
    return PartyPosition{{int(v[0]), int(v[1]), int(v[2]), int(v[3])}, v[4]};
}

TeammateDot DotFor(const PartyPosition &position, int labyrinth, int level, std::int64_t now)
{
    if (position.place.labyrinth != labyrinth || position.place.level != level)
        return TeammateDot::Hidden;
    // Ages of 119, 120 and 1800 seconds give Fresh, Stale and Hidden; a position from the future
    // gets age 0 and is Fresh.
    const std::int64_t age = std::max<std::int64_t>(0, now - position.time);
    if (age >= TeammateDotSeconds)
        return TeammateDot::Hidden;
    return age >= TeammateFreshSeconds ? TeammateDot::Stale : TeammateDot::Fresh;
}

std::string PartyCellsMessage(std::string_view name, int cells)
{
    // Russian picks the form by the last two digits: 1 and 21 take the singular, 2 and 22 the form
    // for two to four, while 5, 11, 12 and 112 keep the default.
    const int n10 = cells % 10, n100 = cells % 100;
    const char *word = "клеток";
    if (n10 == 1 && n100 != 11)
        word = "клетка";
    else if (n10 >= 2 && n10 <= 4 && (n100 < 12 || n100 > 14))
        word = "клетки";
    return "Карта от " + std::string(name) + ": +" + std::to_string(cells) + " " + word;
}
