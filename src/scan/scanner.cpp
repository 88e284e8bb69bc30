#include "scan/scanner.h"

#include "model/cp1251.h"
#include "model/notes.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{

// Markers of the page, in Windows-1251 once the program starts.
struct Markers {
    std::string exhaustionLine = Utf8ToCp1251("<DIV id=hru name=\"hru\">измотанность:");
    std::string exhaustion = Utf8ToCp1251("измотанность:");
    std::string titleLine = "<DIV id=title name=\"title\"><B>L";
    std::string titleLevel = "<B>L-";
    std::string loot = Utf8ToCp1251("Вещи тут:");
};

const Markers &Marks()
{
    static const Markers markers;
    return markers;
}

// An error that ends the scan where it is.
struct ScanAbort {
    ScanStop stop;
};

struct Side {
    const char *marker;
    const char *ownPicture;
    std::uint8_t TMapCell::*field;
    std::uint8_t TMapCell::*facing;
    int dx, dy;
};

// In the order the page is read: north, south, west, east.
constexpr Side Sides[] = {
    {"<DIV id=d1 name=\"d1\">", "go_n_s.gif", &TMapCell::North, &TMapCell::South, 0, -1},
    {"<DIV id=d7 name=\"d7\">", "go_s_s.gif", &TMapCell::South, &TMapCell::North, 0, 1},
    {"<DIV id=d3 name=\"d3\">", "go_w_s.gif", &TMapCell::West, &TMapCell::East, -1, 0},
    {"<DIV id=d5 name=\"d5\">", "go_e_s.gif", &TMapCell::East, &TMapCell::West, 1, 0},
};

// Door pictures after the side's own picture; the code is the index + 2.
constexpr const char *DoorPictures[] = {"go10_s.gif", "go5_s.gif", "go2_s.gif", "go4_s.gif",
                                        "go3_s.gif",  "go6_s.gif", "go7_s.gif"};

struct Chest {
    const char *picture;
    char mark; // 0: the mark stays as it is
};
// First match wins; "unlock_10" is the second picture of the white chest.
constexpr Chest Chests[] = {
    {"unlock_2_s.gif", mark::ChestRed},    {"unlock_3_s.gif", mark::ChestGreen},
    {"unlock_4_s.gif", mark::ChestBlue},   {"unlock_5_s.gif", mark::ChestWhite},
    {"unlock_10_s.gif", mark::ChestWhite}, {"unlock_6_s.gif", mark::ChestIron},
    {"unlock_7_s.gif", mark::ChestGold},   {"unlock_8_s.gif", 0},
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A run of collected digits as a 32-bit integer; nullopt when empty or too big.
std::optional<int> DigitsToInt(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return std::nullopt;
    }
    return int(value);
}

// A signed decimal integer with optional leading blanks and nothing after it.
std::optional<int> ParseCoordinate(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > std::int64_t(INT_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return int(value);
}

struct Title {
    int level;
    std::optional<int> x, y;
};

Title ReadTitle(std::string_view line)
{
    const std::string_view levelMarker = Marks().titleLevel;
    const std::size_t start = line.find(levelMarker);
    std::size_t i = start == std::string_view::npos ? 0 : start + 1;
    std::string digits;
    std::size_t paren = std::string_view::npos;
    for (; i < line.size(); ++i) {
        if (IsDigit(line[i]))
            digits += line[i];
        if (line[i] == '(') {
            paren = i;
            break;
        }
    }
    const std::optional<int> level = DigitsToInt(digits);
    if (!level)
        throw ScanAbort{ScanStop::BadLevel};

    Title title{*level, std::nullopt, std::nullopt};
    if (paren == std::string_view::npos)
        return title;
    const std::size_t comma = line.find(',', paren + 1);
    if (comma == std::string_view::npos)
        return title;
    title.x = ParseCoordinate(line.substr(paren + 1, comma - paren - 1));
    const std::size_t close = line.find(')', comma + 1);
    if (close != std::string_view::npos)
        title.y = ParseCoordinate(line.substr(comma + 1, close - comma - 1));
    return title;
}

// One scan's working state: the scanner, the model and what to report.
class ScanRun
{
public:
    ScanRun(Scanner &scanner, MapEdit &edit, ScanResult &result)
        : s(scanner), e(edit), m(edit.model()), r(result)
    {
    }

    void Run(bool soundsOn)
    {
        ReadExhaustion();

        int index = 0;
        if (!s.FindLine(Marks().titleLine, index))
            throw ScanAbort{ScanStop::NoTitle};
        const Title title = ReadTitle(s.PageLines[index]);
        const int x = title.x.value_or(0);
        const int y = title.y.value_or(0);

        const int level = title.level;
        // A move: other coordinates or another level than the last scan read,
        // so arriving by stairs on the same coordinates counts too.
        if (x != s.LastX || y != s.LastY || level != s.LastLevel) {
            if (soundsOn)
                s.SoundPending = true;
            s.LastX = x;
            s.LastY = y;
            s.LastLevel = level;
            // Levels above 16 have no storage: such a title is never shown.
            if (level != m.CurLevel && level <= MaxLevel) {
                e.SetShownLevel(level);
            }
        }
        if (level > MaxLevel)
            throw ScanAbort{ScanStop::LevelOutOfRange};
        if (!title.x || !title.y)
            throw ScanAbort{ScanStop::InvalidCoordinate};

        // Everything below writes the level the page shows, whichever level
        // the selector shows.
        lab = m.CurLabyrinth;
        n = MapSize(lab);
        L = level;
        cell = e.Cell(x, y, L, lab);
        if (!cell) {
            // A place the selected labyrinth does not have: the page is of another one.
            if (n > 0 && lab != s.QuietLabyrinth)
                r.disagreement = MapPlace{lab, L, x, y};
            throw ScanAbort{ScanStop::OutsideMap};
        }
        mapped = *cell;
        e.KeepNotes(lab);
        X = x;
        Y = y;
        entry = NoteEntry(L, X, Y);

        RenewNotes();
        cell->Mark = mark::Nothing;
        r.coords = std::to_string(X) + "x" + std::to_string(Y);
        TrapAndFlag();
        ReadSides();
        StairsExitMonsterLoot();
        cell->Explored = 1;
        JudgeAgreement();

        if (L == m.PlayerLevel && X == m.CurX && Y == m.CurY)
            return;
        e.SetPlayer(L, X, Y);
        r.moved = true;
    }

private:
    bool Find(std::string_view marker) const
    {
        int index = 0;
        return s.FindLine(marker, index);
    }

    // The first chest picture the page shows, or nullptr.
    const Chest *FirstChest() const
    {
        for (const Chest &c : Chests)
            if (Find(c.picture))
                return &c;
        return nullptr;
    }

    void Sound(const char *file)
    {
        if (!s.SoundPending)
            return;
        s.SoundPending = false;
        r.sound = file;
    }

    void Note(NoteList list, int level, std::string_view text, FullRule rule)
    {
        e.AddNote(lab, list, level, text, rule);
    }

    void ReadExhaustion()
    {
        int index = 0;
        if (!s.FindLine(Marks().exhaustionLine, index))
            return;
        const std::string &line = s.PageLines[index];
        std::string digits;
        for (std::size_t i = line.find(Marks().exhaustion) + 1; i < line.size(); ++i) {
            if (IsDigit(line[i]))
                digits += line[i];
            if (line[i] == '%')
                break;
        }
        const std::optional<int> value = DigitsToInt(digits);
        if (!value)
            throw ScanAbort{ScanStop::BadExhaustion};
        s.Exhaustion = *value;
    }

    void RenewNotes()
    {
        if (std::none_of(std::begin(AllNoteLists), std::end(AllNoteLists),
                         [this](NoteList list) { return NoteShown(m, list, lab, entry); }))
            return;
        for (NoteList list : AllNoteLists)
            e.RemoveNote(lab, list, L, entry);
    }

    void TrapAndFlag()
    {
        if (Find("trap")) {
            Sound("trap.wav");
            cell->Mark = mark::Trap;
            Note(NoteList::Traps, L, entry, FullRule::Drop);
        }
        if (Find("flag.jpg")) {
            Sound("flag.wav");
            cell->Mark = mark::Flag;
            Note(NoteList::Flags, L, entry, FullRule::Drop);
        }
    }

    void ReadSides()
    {
        for (const Side &side : Sides) {
            int index = 0;
            if (!s.FindLine(side.marker, index))
                continue;
            const std::string &line = s.PageLines[index];
            std::uint8_t shown = sideWall; // a wall is never written, only compared
            if (line.find(side.ownPicture) != std::string::npos)
                cell->*side.field = shown = sideOpen;
            for (std::size_t i = 0; i < std::size(DoorPictures); ++i)
                if (line.find(DoorPictures[i]) != std::string::npos)
                    cell->*side.field = shown = std::uint8_t(sideDoor10 + i);
            if (mapped.Explored != 0 && (mapped.*side.field == sideWall) != (shown == sideWall) &&
                !BlockedEndOfOneWay(side, shown))
                ++sidesDiffering;
            // Row/column 1 and N have no neighbour beyond the border.
            const int nx = X + side.dx;
            const int ny = Y + side.dy;
            if (nx >= 1 && nx <= n && ny >= 1 && ny <= n)
                e.Cell(nx, ny, L, lab)->*side.facing = cell->*side.field;
        }
    }

    // A wall on the page where the map holds a plain passage that the explored
    // cell across records as open toward this one: on a right map, the blocked
    // end of a one-way passage, whose open end's scan wrote the passage on both
    // cells and which a wall seen from here never overwrites. A passage only
    // this cell's own scans recorded has the cell across unexplored and still
    // differs; once the player stood on both, the bytes cannot tell the two
    // apart. Reads the cell across before this side's facing write.
    bool BlockedEndOfOneWay(const Side &side, std::uint8_t shown) const
    {
        if (shown != sideWall || mapped.*side.field != sideOpen)
            return false;
        const TMapCell *across = m.CellAt(X + side.dx, Y + side.dy, L, lab);
        return across && across->Explored != 0 && across->*side.facing == sideOpen;
    }

    // Whether the map as it was before this scan agrees with the page. One
    // differing side counts only when the cell scanned next differs in one
    // side too.
    void JudgeAgreement()
    {
        const MapPlace here{lab, L, X, Y};
        const bool pending = s.OneSideAt.labyrinth != 0;
        if (lab == s.QuietLabyrinth) {
            s.OneSideAt = {};
        } else if (sidesDiffering >= 2) {
            r.disagreement = here;
            s.OneSideAt = {};
        } else if (sidesDiffering == 1 && pending && !(s.OneSideAt == here)) {
            r.disagreement = here;
            r.disagreementFromLastScan = true;
            s.OneSideAt = {};
        } else if (sidesDiffering == 1) {
            s.OneSideAt = here;
        } else if (!(s.OneSideAt == here)) {
            s.OneSideAt = {}; // standing on, or rescanning, the one-side cell keeps it
        }
    }

    void StairsExitMonsterLoot()
    {
        const int level = L;
        if (Find("go_d_s.gif")) {
            Sound("down.wav");
            cell->Mark = mark::Down;
            if (level < MaxLevel)
                e.Cell(X, Y, level + 1, lab)->Mark = mark::Up;
            Note(NoteList::Transitions, level, entry, FullRule::ReplaceLast);
        }
        if (Find("go_u_s.gif")) {
            Sound("down.wav");
            cell->Mark = mark::Up;
            if (level > 0) {
                e.Cell(X, Y, level - 1, lab)->Mark = mark::Down;
                Note(NoteList::Transitions, level - 1, NoteEntry(level - 1, X, Y), FullRule::ReplaceLast);
            }
        }
        if (Find("go_out_s.gif")) {
            cell->Mark = mark::Exit;
            Note(NoteList::Exits, level, entry, FullRule::Drop);
        }
        if (cell->Mark == mark::Nothing || cell->Mark == mark::Monster) {
            if (Find("onclick=\"javascript: oIm(")) {
                cell->Mark = mark::Monster;
                Sound("mob.wav");
            } else {
                cell->Mark = mark::Nothing;
            }
        }
        if (Find(Marks().loot)) {
            const Chest *chest = FirstChest();
            if (chest) {
                Sound("chest.wav");
                if (chest->mark)
                    cell->Mark = chest->mark;
            } else {
                Sound("res.wav");
                cell->Mark = mark::Loot;
            }
        }
    }

    Scanner &s;
    MapEdit &e;
    const MapModel &m;
    ScanResult &r;
    int lab = 0;
    int n = 0;
    int L = 0; // the level the page shows
    int X = 0;
    int Y = 0;
    TMapCell *cell = nullptr;
    TMapCell mapped{};      // the player's cell as the map had it before this scan
    int sidesDiffering = 0; // sides where mapped and the page differ in wall or passage
    std::string entry;
};

} // namespace

void Scanner::SetPage(std::string_view markup)
{
    PageLines.clear();
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < markup.size()) {
        const char c = markup[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        PageLines.emplace_back(markup.substr(start, i - start));
        i += (c == '\r' && i + 1 < markup.size() && markup[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < markup.size())
        PageLines.emplace_back(markup.substr(start));
}

bool Scanner::FindLine(std::string_view marker, int &index) const
{
    index = 2;
    if (PageLines.size() < 3)
        throw ScanError("the page has fewer than three lines");
    const int last = int(PageLines.size()) - 1;
    for (;;) {
        if (PageLines[std::size_t(index)].find(marker) != std::string::npos)
            return true;
        if (index == last)
            return false;
        ++index;
    }
}

ScanResult Scanner::ScanPage(MapModel &model, bool soundsOn)
{
    MapEdit edit(model);
    return ScanPage(edit, soundsOn);
}

ScanResult Scanner::ScanPage(MapDocument &document, bool soundsOn)
{
    MapEdit edit = document.BeginEdit();
    const ScanResult result = ScanPage(edit, soundsOn);
    if (result.disagreement && !document.watchingScans())
        document.WatchScans(result.disagreementFromLastScan);
    document.Commit(edit, result.moved ? ChangeCause::ScanMove : ChangeCause::ScanStill);
    return result;
}

ScanResult Scanner::ScanPage(MapEdit &edit, bool soundsOn)
{
    ScanResult result;
    try {
        ScanRun(*this, edit, result).Run(soundsOn);
    } catch (const ScanAbort &abort) {
        result.stop = abort.stop;
    } catch (const ScanError &) {
        result.stop = ScanStop::TooFewLines;
    } catch (...) {
        // Anything else (out of memory) also ends the scan silently.
        result.stop = ScanStop::Failed;
    }
    result.ended = result.stop != ScanStop::None;
    return result;
}

std::optional<std::string> PercentCaption(const MapModel &model, int labyrinth, int level)
{
    const std::optional<int> percent = ExploredPercent(model, labyrinth, level);
    if (!percent)
        return std::nullopt;
    return std::string(PercentCaptionStart) + std::to_string(*percent) + "%";
}
