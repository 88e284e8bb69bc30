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

// The page's block of a side and the picture of its passage, in the order
// the page is read (that of SideSteps): north, south, west, east.
struct Side {
    const char *marker;
    const char *ownPicture;
};
constexpr Side Sides[] = {
    {"<DIV id=d1 name=\"d1\">", "go_n_s.gif"},
    {"<DIV id=d7 name=\"d7\">", "go_s_s.gif"},
    {"<DIV id=d3 name=\"d3\">", "go_w_s.gif"},
    {"<DIV id=d5 name=\"d5\">", "go_e_s.gif"},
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

// The page's reading: what it shows, before anything is written.
class PageRead
{
public:
    PageRead(const Scanner &scanner, ScanMemory &memory, MapEdit &edit, ScanResult &result)
        : page(scanner), s(memory), e(edit), r(result)
    {
    }

    // Reads the place and everything in it; throws ScanAbort where a scan stops.
    ScanReading Read(bool soundsOn)
    {
        ReadExhaustion();

        int index = 0;
        if (!page.FindLine(Marks().titleLine, index))
            throw ScanAbort{ScanStop::NoTitle};
        const Title title = ReadTitle(page.PageLines()[index]);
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
            if (level <= MaxLevel)
                e.SetPageLevel(level);
        }
        if (level > MaxLevel)
            throw ScanAbort{ScanStop::LevelOutOfRange};
        if (!title.x || !title.y)
            throw ScanAbort{ScanStop::InvalidCoordinate};

        ScanReading reading;
        reading.level = level;
        reading.x = x;
        reading.y = y;
        ReadMarks(reading);
        return reading;
    }

    // The cell's mark, its sides and what it holds, with the sounds they ask for.
    void ReadMarks(ScanReading &reading)
    {
        char &mk = reading.mark;
        if (Find("trap")) {
            Sound("trap.wav");
            reading.trap = true;
            mk = mark::Trap;
        }
        if (Find("flag.jpg")) {
            Sound("flag.wav");
            reading.flag = true;
            mk = mark::Flag;
        }
        ReadSides(reading);
        if (Find("go_d_s.gif")) {
            Sound("down.wav");
            reading.down = true;
            mk = mark::Down;
        }
        if (Find("go_u_s.gif")) {
            Sound("down.wav");
            reading.up = true;
            mk = mark::Up;
        }
        if (Find("go_out_s.gif")) {
            reading.exit = true;
            mk = mark::Exit;
        }
        if (mk == mark::Nothing || mk == mark::Monster) {
            if (Find("onclick=\"javascript: oIm(")) {
                mk = mark::Monster;
                Sound("mob.wav");
            } else {
                mk = mark::Nothing;
            }
        }
        if (Find(Marks().loot)) {
            const Chest *chest = FirstChest();
            if (chest) {
                Sound("chest.wav");
                if (chest->mark)
                    mk = chest->mark;
            } else {
                Sound("res.wav");
                mk = mark::Loot;
            }
        }
    }

    // The sound the page asks for, once the scan has written its cell.
    void TakeSound()
    {
        if (!sound)
            return;
        s.SoundPending = false;
        r.sound = sound;
    }

private:
    bool Find(std::string_view marker) const
    {
        int index = 0;
        return page.FindLine(marker, index);
    }

    // The first chest picture the page shows, or nullptr.
    const Chest *FirstChest() const
    {
        for (const Chest &c : Chests)
            if (Find(c.picture))
                return &c;
        return nullptr;
    }

    // The first sound due wins, and only after a move asked for one.
    void Sound(const char *file)
    {
        if (s.SoundPending && !sound)
            sound = file;
    }

    void ReadExhaustion()
    {
        int index = 0;
        if (!page.FindLine(Marks().exhaustionLine, index))
            return;
        const std::string &line = page.PageLines()[index];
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

    void ReadSides(ScanReading &reading) const
    {
        for (std::size_t k = 0; k < std::size(Sides); ++k) {
            const Side &side = Sides[k];
            int index = 0;
            if (!page.FindLine(side.marker, index))
                continue;
            const std::string &line = page.PageLines()[index];
            std::uint8_t shown = sideWall; // a wall is never written, only compared
            if (line.find(side.ownPicture) != std::string::npos)
                shown = sideOpen;
            for (std::size_t i = 0; i < std::size(DoorPictures); ++i)
                if (line.find(DoorPictures[i]) != std::string::npos)
                    shown = std::uint8_t(sideDoor10 + i);
            reading.sides[k] = shown;
        }
    }

    const Scanner &page;
    ScanMemory &s;
    MapEdit &e;
    ScanResult &r;
    const char *sound = nullptr;
};

// Whether the map as it was before this scan agrees with the page. One
// differing side counts only when the cell scanned next differs in one side too.
void JudgeAgreement(ScanMemory &s, ScanResult &r, const MapPlace &here, int sidesDiffering)
{
    const bool pending = s.OneSideAt.labyrinth != 0;
    if (here.labyrinth == s.QuietLabyrinth) {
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

void Run(const Scanner &scanner, ScanMemory &s, MapEdit &e, ScanResult &r, bool soundsOn)
{
    PageRead page(scanner, s, e, r);
    const ScanReading reading = page.Read(soundsOn);
    r.reading = reading;
    const MapModel &m = e.model();
    const int lab = m.CurLabyrinth;
    const ScanWrite written = WriteReading(e, reading, lab);
    if (!written.inGrid) {
        // A place the selected labyrinth does not have: the page is of another one.
        if (MapSize(lab) > 0 && lab != s.QuietLabyrinth)
            r.disagreement = MapPlace{lab, reading.level, reading.x, reading.y};
        throw ScanAbort{ScanStop::OutsideMap};
    }
    r.coords = std::to_string(reading.x) + "x" + std::to_string(reading.y);
    page.TakeSound();
    JudgeAgreement(s, r, {lab, reading.level, reading.x, reading.y}, written.sidesDiffering);

    if (reading.level == m.PlayerLevel && reading.x == m.CurX && reading.y == m.CurY)
        return;
    e.SetPlayer(reading.level, reading.x, reading.y);
    r.moved = true;
}

} // namespace

void Scanner::SetPage(std::string_view markup)
{
    m_pageLines.clear();
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < markup.size()) {
        const char c = markup[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        m_pageLines.emplace_back(markup.substr(start, i - start));
        i += (c == '\r' && i + 1 < markup.size() && markup[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < markup.size())
        m_pageLines.emplace_back(markup.substr(start));
}

bool Scanner::FindLine(std::string_view marker, int &index) const
{
    index = 2;
    if (m_pageLines.size() < 3)
        throw ScanError("the page has fewer than three lines");
    const int last = int(m_pageLines.size()) - 1;
    for (;;) {
        if (m_pageLines[std::size_t(index)].find(marker) != std::string::npos)
            return true;
        if (index == last)
            return false;
        ++index;
    }
}

ScanWrite WriteReading(MapEdit &e, const ScanReading &r, int lab)
{
    ScanWrite result;
    const int n = MapSize(lab);
    const int L = r.level;
    TMapCell *cell = e.Cell(r.x, r.y, L, lab);
    if (!cell)
        return result;
    result.inGrid = true;
    const TMapCell mapped = *cell;
    const MapModel &m = e.model();
    e.KeepNotes(lab);
    const std::string entry = NoteEntry(L, r.x, r.y);

    // A place already in a list is taken out of every list first: the page says anew what it holds.
    if (std::any_of(std::begin(AllNoteLists), std::end(AllNoteLists),
                    [&](NoteList list) { return NoteShown(m, list, lab, entry); }))
        for (NoteList list : AllNoteLists)
            e.RemoveNote(lab, list, L, entry);
    if (r.trap)
        e.AddNote(lab, NoteList::Traps, L, entry, FullRule::Drop);
    if (r.flag)
        e.AddNote(lab, NoteList::Flags, L, entry, FullRule::Drop);

    if (mapped.Explored != 0)
        result.sidesDiffering =
            SidesDiffering(mapped, r, [&](int x, int y) { return m.CellAt(x, y, L, lab); });
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t shown = r.sides[k];
        if (shown == ScanReading::NoLine)
            continue;
        const SideStep &side = SideSteps[k];
        if (shown != sideWall)
            cell->*side.field = shown;
        // Row/column 1 and N have no neighbour beyond the border.
        const int nx = r.x + side.dx;
        const int ny = r.y + side.dy;
        if (nx >= 1 && nx <= n && ny >= 1 && ny <= n)
            e.Cell(nx, ny, L, lab)->*side.facing = cell->*side.field;
    }

    if (r.down) {
        if (L < MaxLevel)
            e.Cell(r.x, r.y, L + 1, lab)->Mark = mark::Up;
        e.AddNote(lab, NoteList::Transitions, L, entry, FullRule::ReplaceLast);
    }
    if (r.up && L > 0) {
        e.Cell(r.x, r.y, L - 1, lab)->Mark = mark::Down;
        e.AddNote(lab, NoteList::Transitions, L - 1, NoteEntry(L - 1, r.x, r.y), FullRule::ReplaceLast);
    }
    if (r.exit)
        e.AddNote(lab, NoteList::Exits, L, entry, FullRule::Drop);
    cell->Mark = r.mark;
    cell->Explored = 1;
    return result;
}

ScanResult Scanner::ScanPage(MapDocument &document, bool soundsOn)
{
    MapEdit edit = document.BeginEdit();
    const ScanResult result = ScanPage(edit, soundsOn);
    document.CommitScan(edit, result.reading ? &*result.reading : nullptr, result.moved,
                        result.disagreement.has_value());
    return result;
}

ScanResult Scanner::ScanPage(MapEdit &edit, bool soundsOn)
{
    ScanResult result;
    try {
        Run(*this, m_memory, edit, result, soundsOn);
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
