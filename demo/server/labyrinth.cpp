/*
 * Turns text descriptions of multi-level labyrinths into checked Labyrinth values, or throws
 * LabyrinthError at the first problem. LoadLabyrinths passes each .txt file of a folder to
 * ParseLabyrinth, which reads the header keywords and then gathers a level's grid lines until the
 * next level or the end of the text. ParseGrid fills that level's cells, using ParseSide for
 * characters between cells and ParseThing for those inside. Checks on the labyrinth as a whole,
 * such as size, start and paired stairs, wait until the last level is closed. Cell coordinates
 * count from 1, with y growing southwards.
 */
#include "labyrinth.h"

#include "model/mapmodel.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace demo
{
namespace
{

[[noreturn]] void Fail(int line, const std::string &what)
{
    throw LabyrinthError("line " + std::to_string(line) + ": " + what);
}

// The result is a view into the caller's characters, so it must not outlive them. A carriage
// return is dropped at the end only.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The whole trimmed text must be one decimal number: "12x", "+3", an empty value and a number too
// large for int all give false. A minus sign is accepted, so callers check the range themselves.
// `out` may already be changed when the result is false.
bool ToInt(std::string_view s, int &out)
{
    s = Trim(s);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Door digits name the picture number; "0" stands for picture 10.
bool DoorDigit(char c, int &door)
{
    if (c == '0') {
        door = 10;
        return true;
    }
    // 1, 8 and 9 name no door; ParseSide then rejects them as bad side characters.
    if (c >= '2' && c <= '7') {
        door = c - '0';
        return true;
    }
    return false;
}

// The caller passes the wall character that fits the orientation, '-' or '|', so a '|' drawn where
// a horizontal side belongs is an error. One-way marks are handled in ParseGrid before this is
// called, since they give the two neighbours different sides.
Side ParseSide(char c, char wall, int line)
{
    Side side;
    int door = 0;
    if (c == wall)
        side.kind = Side::Wall;
    else if (c == ' ')
        side.kind = Side::Open;
    else if (DoorDigit(c, door))
        side = {Side::Door, door};
    else
        Fail(line, std::string("bad side character '") + c + "'");
    return side;
}

void ParseThing(char c, Cell &cell, int line)
{
    switch (c) {
    case '.':
    case ' ':
        cell.thing = Thing::None;
        return;
    case 'D':
        cell.thing = Thing::StairsDown;
        return;
    case 'U':
        cell.thing = Thing::StairsUp;
        return;
    case 'E':
        cell.thing = Thing::Exit;
        return;
    case 'T':
        cell.thing = Thing::Trap;
        return;
    case 'F':
        cell.thing = Thing::Flag;
        return;
    case 'M':
        cell.thing = Thing::Monster;
        return;
    case 'R':
        cell.thing = Thing::Loot;
        return;
    default:
        break;
    }
    // Chests use the door digits plus '8', with '0' again standing for 10. `chest` is set only
    // here, so it has meaning only when `thing` is Chest.
    if (c == '0' || (c >= '2' && c <= '8')) {
        cell.thing = Thing::Chest;
        cell.chest = c == '0' ? 10 : c - '0';
        return;
    }
    Fail(line, std::string("bad cell character '") + c + "'");
}

// A cell takes part in at most one one-way passage.
void MarkOneWay(std::vector<char> &oneWays, const Level &level, int x, int y, int line)
{
    // Cells lie row by row: in a level 4 wide, cell (3,2) has index (2-1)*4 + (3-1) = 6.
    char &seen = oneWays[static_cast<std::size_t>((y - 1) * level.width + (x - 1))];
    if (seen)
        Fail(line, "cell (" + std::to_string(x) + "," + std::to_string(y) + ") has a second one-way side");
    seen = 1;
}

// Grid lines: 2h+1 lines of 2w+1 characters, corners '+' on even rows and columns.
Level ParseGrid(const std::vector<std::string_view> &rows, int firstLine)
{
    // The size checks come first because the divisions below rely on odd counts: 7 lines of 9
    // characters make a level 4 wide and 3 high.
    if (rows.size() < 3 || rows.size() % 2 == 0)
        Fail(firstLine, "a level needs an odd number of grid lines, at least 3");
    const std::size_t len = rows[0].size();
    if (len < 3 || len % 2 == 0)
        Fail(firstLine, "grid lines need an odd length, at least 3");
    Level level;
    level.width = static_cast<int>(len / 2);
    level.height = static_cast<int>(rows.size() / 2);
    level.cells.resize(static_cast<std::size_t>(level.width) * level.height);
    std::vector<char> oneWays(level.cells.size(), 0); // cells that already have a one-way side
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int line = firstLine + static_cast<int>(r);
        // Must precede the column loop, which indexes up to `len` without a bounds check. A
        // trailing blank counts as a character and so fails here.
        if (rows[r].size() != len)
            Fail(line, "grid line of length " + std::to_string(rows[r].size()) + ", expected " +
                           std::to_string(len));
        for (std::size_t c = 0; c < len; ++c) {
            const char ch = rows[r][c];
            // The cell at or just after this character, to the right and below. For r = 2, c = 3
            // this gives x = 2, y = 2, so the character is the side between (2,1) and (2,2). On
            // the last row or column it lies one past the level, hence the guards below.
            const int x = static_cast<int>(c / 2) + 1, y = static_cast<int>(r / 2) + 1;
            const bool evenRow = r % 2 == 0, evenCol = c % 2 == 0;
            if (evenRow && evenCol) {
                if (ch != '+')
                    Fail(line, "expected '+' at column " + std::to_string(c + 1));
            } else if (evenRow) {
                // Horizontal side between row y-1 (above) and row y (below).
                const bool border = r == 0 || r + 1 == rows.size();
                // Besides closing the level, this stops a one-way mark on the border, which would
                // otherwise reach for a cell outside the grid.
                if (border && ch != '-')
                    Fail(line, "the outer border must be wall at column " + std::to_string(c + 1));
                if (ch == 'v' || ch == '^') {
                    // One way: 'v' leads south only, '^' north only.
                    Cell &above = level.At(x, y - 1), &below = level.At(x, y);
                    // Both cells store their own view of the side: for 'v' the upper cell has an
                    // open south and the lower one a walled north. The flag `true` on both tells
                    // that wall from an ordinary one.
                    above.south = {ch == 'v' ? Side::Open : Side::Wall, 0, true};
                    below.north = {ch == '^' ? Side::Open : Side::Wall, 0, true};
                    MarkOneWay(oneWays, level, x, y - 1, line);
                    MarkOneWay(oneWays, level, x, y, line);
                    continue;
                }
                // Checked ahead of ParseSide, which would reject the character too but without
                // naming the right marks.
                if (ch == '<' || ch == '>')
                    Fail(line, std::string("'") + ch +
                                   "' marks a one-way vertical side; a horizontal side takes "
                                   "'v' or '^' (column " +
                                   std::to_string(c + 1) + ")");
                // A two-way side is copied to both neighbours so that they agree; on the border
                // only one neighbour exists.
                Side side = ParseSide(ch, '-', line);
                if (r > 0)
                    level.At(x, y - 1).south = side;
                if (r + 1 < rows.size())
                    level.At(x, y).north = side;
            } else if (evenCol) {
                const bool border = c == 0 || c + 1 == len;
                if (border && ch != '|')
                    Fail(line, "the outer border must be wall at column " + std::to_string(c + 1));
                if (ch == '>' || ch == '<') {
                    // One way: '>' leads east only, '<' west only.
                    Cell &west = level.At(x - 1, y), &east = level.At(x, y);
                    west.east = {ch == '>' ? Side::Open : Side::Wall, 0, true};
                    east.west = {ch == '<' ? Side::Open : Side::Wall, 0, true};
                    MarkOneWay(oneWays, level, x - 1, y, line);
                    MarkOneWay(oneWays, level, x, y, line);
                    continue;
                }
                if (ch == 'v' || ch == '^')
                    Fail(line, std::string("'") + ch +
                                   "' marks a one-way horizontal side; a vertical side takes "
                                   "'>' or '<' (column " +
                                   std::to_string(c + 1) + ")");
                Side side = ParseSide(ch, '|', line);
                if (c > 0)
                    level.At(x - 1, y).east = side;
                if (c + 1 < len)
                    level.At(x, y).west = side;
            } else {
                ParseThing(ch, level.At(x, y), line);
            }
        }
    }
    return level;
}

} // namespace

// Returns a reference into `cell`, valid only as long as the cell is.
const Side &SideOf(const Cell &cell, Direction dir)
{
    switch (dir) {
    case Direction::West:
        return cell.west;
    case Direction::East:
        return cell.east;
    case Direction::North:
        return cell.north;
    case Direction::South:
        break;
    }
    return cell.south;
}

// The greatest width and height a level of this labyrinth may have; ParseLabyrinth takes 0 to mean
// that the number is not allowed.
int GridSideFor(int number)
{
    return MapSize(number);
}

Labyrinth ParseLabyrinth(std::string_view text)
{
    // A UTF-8 byte order mark would otherwise stick to the first keyword and make it unknown.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    Labyrinth lab;
    bool haveStart = false;
    int startLine = 0;
    // Views into `text`, which outlives them; ParseGrid turns them into cells before this function
    // returns.
    std::vector<std::string_view> grid;
    int gridLine = 0;
    bool inLevel = false;

    // A level has no end mark, so this runs at the next "level" line and once more after the last
    // line. Before the first level it does nothing.
    auto closeLevel = [&](int line) {
        if (!inLevel)
            return;
        if (grid.empty())
            Fail(line, "level " + std::to_string(lab.levels.size()) + " has no grid");
        lab.levels.push_back(ParseGrid(grid, gridLine));
        grid.clear();
        inLevel = false;
    };

    int lineNo = 0;
    std::size_t pos = 0;
    // `<=` lets the last line through when it has no newline; `pos` then becomes size + 1 and ends
    // the loop. Text that ends in a newline yields one more, empty line, which is counted too.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        // Tested on the untrimmed line, so a grid line must begin in the first column. An indented
        // one is read as a keyword and fails inside a level.
        if (!raw.empty() && (raw.front() == '+' || raw.front() == '|')) {
            if (!inLevel)
                Fail(lineNo, "grid line outside a level");
            if (grid.empty())
                gridLine = lineNo;
            grid.push_back(raw);
            continue;
        }
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        // Only a space ends the keyword; a tab there would become part of it.
        const std::size_t sp = line.find(' ');
        const std::string_view key = line.substr(0, sp);
        const std::string_view value = sp == std::string_view::npos ? "" : Trim(line.substr(sp + 1));
        if (key == "level") {
            // The finished level must be stored before the number is compared, because the
            // expected number is the count of stored levels.
            closeLevel(lineNo);
            int n = -1;
            if (!ToInt(value, n) || n != static_cast<int>(lab.levels.size()))
                Fail(lineNo, "levels must be numbered 0, 1, 2 ... in order; expected level " +
                                 std::to_string(lab.levels.size()));
            inLevel = true;
        } else if (inLevel) {
            // Once a level has begun, only grid lines, blank lines, '#' lines and further levels
            // may follow, so number, name and start must all come before level 0.
            Fail(lineNo, "unexpected text inside a level grid");
        } else if (key == "number") {
            if (!ToInt(value, lab.number) || GridSideFor(lab.number) == 0)
                Fail(lineNo, "number must be 1..20");
        } else if (key == "name") {
            if (value.empty())
                Fail(lineNo, "empty name");
            lab.name = std::string(value);
        } else if (key == "start") {
            // Read as words so that ToInt judges each one whole: "0 2" leaves `c` empty and "0 2 3
            // 4" fills `rest`, and both fail. Whether the cell exists is checked later, as no
            // level has been read yet.
            std::istringstream in{std::string(value)};
            std::string a, b, c, rest;
            in >> a >> b >> c >> rest;
            if (!rest.empty() || !ToInt(a, lab.startLevel) || !ToInt(b, lab.startX) || !ToInt(c, lab.startY))
                Fail(lineNo, "start needs: level x y");
            haveStart = true;
            startLine = lineNo;
        } else {
            Fail(lineNo, "unknown keyword '" + std::string(key) + "'");
        }
    }
    // Without this call the last level would be lost.
    closeLevel(lineNo);

    if (lab.number == 0)
        Fail(lineNo, "missing 'number'");
    if (lab.name.empty())
        Fail(lineNo, "missing 'name'");
    if (lab.levels.empty())
        Fail(lineNo, "no levels");
    const int side = GridSideFor(lab.number);
    for (std::size_t l = 0; l < lab.levels.size(); ++l)
        if (lab.levels[l].width > side || lab.levels[l].height > side)
            Fail(lineNo, "level " + std::to_string(l) + " is larger than " + std::to_string(side) + " x " +
                             std::to_string(side));
    if (!haveStart)
        Fail(lineNo, "missing 'start'");
    // The level index is checked before it is used. `startLine` lets the message point at the
    // start line instead of the end of the text.
    if (lab.startLevel < 0 || lab.startLevel >= static_cast<int>(lab.levels.size()) ||
        !lab.levels[lab.startLevel].Contains(lab.startX, lab.startY))
        Fail(startLine, "start lies outside the levels");

    // Stairs come in pairs: a descent on level L has an ascent on the same cell of L+1.
    for (std::size_t l = 0; l < lab.levels.size(); ++l) {
        const Level &level = lab.levels[l];
        for (int y = 1; y <= level.height; ++y)
            for (int x = 1; x <= level.width; ++x) {
                const Thing t = level.At(x, y).thing;
                const std::string where = " at level " + std::to_string(l) + " (" + std::to_string(x) + "," +
                                          std::to_string(y) + ")";
                if (t == Thing::StairsDown) {
                    // Levels may differ in size, so Contains must come before At. A 'D' at (2,3)
                    // on level 0 needs a 'U' at (2,3) on level 1.
                    if (l + 1 >= lab.levels.size() || !lab.levels[l + 1].Contains(x, y) ||
                        lab.levels[l + 1].At(x, y).thing != Thing::StairsUp)
                        Fail(lineNo, "stairs down" + where + " have no stairs up below them");
                } else if (t == Thing::StairsUp) {
                    // The reverse check catches a 'U' with no 'D' above it; testing l == 0 first
                    // also keeps the unsigned l - 1 from wrapping.
                    if (l == 0 || !lab.levels[l - 1].Contains(x, y) ||
                        lab.levels[l - 1].At(x, y).thing != Thing::StairsDown)
                        Fail(lineNo, "stairs up" + where + " have no stairs down above them");
                }
            }
    }
    return lab;
}

// All or nothing: one bad file, a number used twice or a folder without .txt files throws, and no
// partial list is returned.
std::vector<Labyrinth> LoadLabyrinths(const std::filesystem::path &dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw LabyrinthError(dir.string() + ": not a folder");
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".txt")
            files.push_back(entry.path());
    // Directory order is unspecified; sorting makes the first file reported as bad the same on
    // each run.
    std::sort(files.begin(), files.end());
    std::vector<Labyrinth> labs;
    std::map<int, fs::path> seen;
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // Catches a file that could not be opened. An empty file passes and is then rejected by
        // ParseLabyrinth.
        if (!in && !in.eof())
            throw LabyrinthError(file.string() + ": cannot be read");
        try {
            labs.push_back(ParseLabyrinth(text.str()));
        } catch (const LabyrinthError &e) {
            throw LabyrinthError(file.string() + ": " + e.what());
        }
        // emplace keeps an existing entry, so on a duplicate `it` still holds the earlier file,
        // which the message names.
        auto [it, fresh] = seen.emplace(labs.back().number, file);
        if (!fresh)
            throw LabyrinthError(file.string() + ": number " + std::to_string(labs.back().number) +
                                 " is taken by " + it->second.string());
    }
    if (labs.empty())
        throw LabyrinthError(dir.string() + ": no labyrinth files (*.txt)");
    // Numbers are unique by now, so the order is fully determined and does not depend on file
    // names.
    std::sort(labs.begin(), labs.end(),
              [](const Labyrinth &a, const Labyrinth &b) { return a.number < b.number; });
    return labs;
}

} // namespace demo
