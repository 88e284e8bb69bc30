/*
 * Paints small pictures from simple shapes and wraps them as GIF bytes, chosen by file name. A
 * request first looks in a cache; on a miss Draw paints a Canvas of palette indices, and EncodeGif
 * turns these into a GIF with the help of BitWriter and PutU16. The cache is the only state that
 * changes between calls, and a mutex guards it. Names that Draw does not know give nullopt and are
 * not cached.
 */
#include "pictures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>

namespace demo
{
namespace
{

// The shapes below use fixed coordinates meant for 40, such as the arrow's centre line at 20, so
// changing this alone leaves them off centre or clipped.
constexpr int kSize = 40;

// Each value is an index into kPalette, so both lists must keep the same order. kColours stays
// last, as it serves as the count. The char base lets a pixel be stored directly in a std::string.
enum Colour : char { Back, Ink, Light, Dark, Red, Green, Blue, White, Iron, Gold, Brown, Purple, kColours };

constexpr unsigned kPalette[kColours] = {
    0x2B2B2B, // Back
    0xF0E68C, // Ink
    0x9ACD32, // Light
    0x101010, // Dark
    0xC0392B, // Red
    0x27AE60, // Green
    0x2E86C1, // Blue
    0xF4F6F7, // White
    0x7F8C8D, // Iron
    0xD4AC0D, // Gold
    0x8B5A2B, // Brown
    0x8E44AD, // Purple
};

struct Canvas {
    std::string px = std::string(kSize * kSize, Back);
    void Set(int x, int y, char c)
    {
        // Clipping lets shapes run over the edge. Without it x = 40 would land on the first pixel
        // of the next row.
        if (x >= 0 && x < kSize && y >= 0 && y < kSize)
            px[y * kSize + x] = c;
    }
    void Rect(int x0, int y0, int x1, int y1, char c)
    {
        // Both corners are included: Rect(8, 4, 31, 35) covers 24 by 32 pixels.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                Set(x, y, c);
    }
    void Disc(int cx, int cy, int r, char c)
    {
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    Set(x, y, c);
    }
    // A triangle pointing in direction (dx, dy), one of the four compass steps.
    void Arrow(int dx, int dy, char c)
    {
        for (int i = 0; i < 14; ++i)
            for (int j = -i; j <= i; ++j) {
                // Row i is 2i + 1 pixels wide, so the tip is one pixel at 6 from the edge and the
                // base 27 pixels at 19. South and east mirror this with kSize - 1 - along, which
                // puts the tip at 33.
                const int along = 6 + i, across = 20 + j;
                if (dy < 0)
                    Set(across, along, c);
                else if (dy > 0)
                    Set(across, kSize - 1 - along, c);
                else if (dx < 0)
                    Set(along, across, c);
                else
                    Set(kSize - 1 - along, across, c);
            }
    }
    // A door: a brown leaf with as many studs as its number says (10 as a bar).
    void Door(int number)
    {
        // Each rectangle covers part of the one before, leaving a dark frame one pixel wide inside
        // the leaf. The order matters.
        Rect(8, 4, 31, 35, Brown);
        Rect(10, 6, 29, 33, Dark);
        Rect(11, 7, 28, 32, Brown);
        if (number == 10) {
            Rect(13, 18, 26, 21, Gold);
            return;
        }
        // Studs fill rows of three: for door 5 the last one, i = 4, is centred at x = 20, y = 18.
        for (int i = 0; i < number; ++i)
            Disc(15 + (i % 3) * 5, 12 + (i / 3) * 6, 1, Gold);
    }
    void Chest(char c)
    {
        Rect(6, 14, 33, 32, c);
        Rect(6, 12, 33, 15, Dark);
        Rect(17, 18, 22, 24, Gold);
    }
};

// Names must match exactly. The extension plays no part, so "flag.jpg" is painted like the rest
// and also becomes a GIF.
std::optional<Canvas> Draw(std::string_view name)
{
    Canvas cv;
    if (name == "go_n_s.gif")
        cv.Arrow(0, -1, Light);
    else if (name == "go_s_s.gif")
        cv.Arrow(0, 1, Light);
    else if (name == "go_w_s.gif")
        cv.Arrow(-1, 0, Light);
    else if (name == "go_e_s.gif")
        cv.Arrow(1, 0, Light);
    else if (name == "go_d_s.gif") {
        for (int i = 0; i < 5; ++i)
            cv.Rect(6 + i * 6, 6 + i * 6, 11 + i * 6, 9 + i * 6, Ink);
    } else if (name == "go_u_s.gif") {
        for (int i = 0; i < 5; ++i)
            cv.Rect(28 - i * 6, 6 + i * 6, 33 - i * 6, 9 + i * 6, Ink);
    } else if (name == "go_out_s.gif") {
        cv.Rect(8, 4, 31, 35, White);
        cv.Rect(11, 7, 28, 35, Green);
    } else if (name == "trap.gif") {
        cv.Arrow(0, -1, Red);
        for (int i = 0; i < 6; ++i)
            cv.Rect(4 + i * 6, 30, 6 + i * 6, 35, Iron);
    } else if (name == "flag.jpg") {
        cv.Rect(10, 4, 12, 35, Iron);
        cv.Rect(13, 5, 30, 17, Red);
    } else if (name == "mob.gif") {
        cv.Disc(20, 20, 14, Purple);
        cv.Disc(14, 16, 3, Red);
        cv.Disc(26, 16, 3, Red);
        cv.Rect(13, 26, 27, 28, Dark);
    } else if (name == "res.gif") {
        cv.Disc(14, 24, 7, Gold);
        cv.Disc(26, 22, 6, Iron);
        cv.Disc(20, 14, 5, Green);
    } else if (name == "win.gif") {
        cv.Arrow(0, -1, Gold);
    } else {
        static const std::map<std::string_view, int> doors = {
            {"go10_s.gif", 10}, {"go5_s.gif", 5}, {"go2_s.gif", 2}, {"go4_s.gif", 4},
            {"go3_s.gif", 3},   {"go6_s.gif", 6}, {"go7_s.gif", 7}};
        // Numbers 5 and 10 share White, so their chests look the same. The string_view keys point
        // to literals, which live as long as the program.
        static const std::map<std::string_view, char> chests = {
            {"unlock_2_s.gif", Red},   {"unlock_3_s.gif", Green},  {"unlock_4_s.gif", Blue},
            {"unlock_5_s.gif", White}, {"unlock_10_s.gif", White}, {"unlock_6_s.gif", Iron},
            {"unlock_7_s.gif", Gold},  {"unlock_8_s.gif", Brown}};
        if (auto d = doors.find(name); d != doors.end())
            cv.Door(d->second);
        else if (auto c = chests.find(name); c != chests.end())
            cv.Chest(c->second);
        else
            return std::nullopt;
    }
    return cv;
}

// Packs variable-width LZW codes into bytes, least significant bit first.
struct BitWriter {
    std::string bytes;
    std::uint32_t acc = 0;
    int bits = 0;
    void Put(unsigned code, int width)
    {
        // Fewer than 8 bits are left over between calls, so the 8-bit codes used here need at most
        // 15 bits of acc.
        acc |= code << bits;
        bits += width;
        while (bits >= 8) {
            bytes += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    void Flush()
    {
        if (bits > 0)
            bytes += static_cast<char>(acc & 0xFF);
        acc = 0;
        bits = 0;
    }
};

void PutU16(std::string &out, int v)
{
    // GIF stores 16-bit numbers low byte first: 40 becomes 28 00 in hex. Bits above the sixteenth
    // are lost.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

} // namespace

std::string EncodeGif(int width, int height, const std::string &pixels, const unsigned *palette,
                      int paletteSize)
{
    // A 128-colour table and 7-bit LZW codes written without compression: a
    // clear code after every 126 pixels keeps the code width at 8 bits.
    constexpr int kMinCode = 7, kClear = 1 << kMinCode, kEnd = kClear + 1, kWidth = kMinCode + 1;
    std::string out = "GIF89a";
    PutU16(out, width);
    PutU16(out, height);
    out += static_cast<char>(0x80 | 0x70 | (kMinCode - 1)); // global table, 8-bit colour, 128 entries
    // Added as a char on purpose: appending the literal "\0" would add nothing.
    out += '\0';                                            // background index
    out += '\0';                                            // aspect ratio
    // The header promises 128 entries, so all are written, with black after the given colours.
    for (int i = 0; i < kClear; ++i) {
        const unsigned rgb = i < paletteSize ? palette[i] : 0;
        out += static_cast<char>((rgb >> 16) & 0xFF);
        out += static_cast<char>((rgb >> 8) & 0xFF);
        out += static_cast<char>(rgb & 0xFF);
    }
    out += ',';
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, width);
    PutU16(out, height);
    out += '\0'; // no local table, not interlaced
    out += static_cast<char>(kMinCode);

    BitWriter bw;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
        // After a clear code, a decoder adds a table entry for every code but the first, starting
        // at 130. 126 pixels take it to 254, just short of the point where codes would grow to 9
        // bits. At i = 0 this also writes the opening clear code.
        if (i % (kClear - 2) == 0)
            bw.Put(kClear, kWidth);
        const unsigned char p = i < pixels.size() ? static_cast<unsigned char>(pixels[i]) : 0;
        // The mask keeps a pixel from being read as a clear or end code: 128 would become 0.
        // Missing pixels also count as 0.
        bw.Put(p & (kClear - 1), kWidth);
    }
    bw.Put(kEnd, kWidth);
    bw.Flush();
    // GIF data goes in blocks of at most 255 bytes, each after its length. A 40 x 40 picture has
    // 1600 pixels, 13 clear codes and one end code, 1614 bytes: six full blocks and one of 84.
    for (std::size_t pos = 0; pos < bw.bytes.size(); pos += 255) {
        const std::size_t n = std::min<std::size_t>(255, bw.bytes.size() - pos);
        out += static_cast<char>(n);
        out.append(bw.bytes, pos, n);
    }
    out += '\0'; // block terminator
    out += ';';  // trailer
    return out;
}

std::optional<std::string> PictureBytes(std::string_view fileName)
{
    static std::mutex mutex;
    // std::less<> lets find take the string_view without building a string first.
    static std::map<std::string, std::string, std::less<>> cache;
    // Held while drawing too, so two threads asking for the same new picture do not both make it.
    // Callers get a copy.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(fileName); it != cache.end())
        return it->second;
    auto canvas = Draw(fileName);
    if (!canvas)
        return std::nullopt;
    std::string gif = EncodeGif(kSize, kSize, canvas->px, kPalette, kColours);
    cache.emplace(std::string(fileName), gif);
    return gif;
}

} // namespace demo
