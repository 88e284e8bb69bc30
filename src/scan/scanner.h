#pragma once
// The page scanner: one frame's markup (Windows-1251 text) turned into map
// sides, marks, notes and the sound due; the explored percentage of a level.

#include "model/mapdocument.h"
#include "model/mapedit.h"
#include "model/mapmodel.h"
#include "model/walk.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The start-up caption of the percentage label (UTF-8).
inline constexpr const char *PercentCaptionStart = "Процент открытия уровня: ";

// Raised by FindLine when the page has fewer than three lines.
class ScanError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The percentage label's caption (UTF-8) for a level of a labyrinth, e.g.
// "Процент открытия уровня: 42%"; nullopt when the caption stays unchanged.
std::optional<std::string> PercentCaption(const MapModel &model, int labyrinth, int level);

// Why a scan stopped before its end.
enum class ScanStop {
    None,              // ran to the end
    TooFewLines,       // fewer than three lines: the line search cannot start
    BadExhaustion,     // exhaustion line without a usable number
    NoTitle,           // no location title: nothing after the exhaustion stage
    BadLevel,          // title without a usable level number
    LevelOutOfRange,   // title level above 16: not taken over
    InvalidCoordinate, // x or y missing or not a number
    OutsideMap,        // x or y outside 1..MapSize of CurLabyrinth
    Failed,            // any other failure
};

// What one scan found. Captions are UTF-8. The map, the level shown and the
// player's place went through the edit; the document reports them.
struct ScanResult {
    std::optional<std::string> coords; // new caption of the coordinates label
    bool moved = false;                // the player's cell or level changed
    std::optional<std::string> sound;  // the sound file due on this scan
    bool ended = false;                // the scan stopped early (see stop)
    ScanStop stop = ScanStop::None;
    // The page and the map disagree about this cell (labyrinth, page level,
    // x, y): its recorded walls and passages, or a place outside the grid.
    std::optional<MapPlace> disagreement;
    bool disagreementFromLastScan = false; // it began at the cell scanned before
    // What the page showed, once it gave a place on a stored level (also
    // outside the selected labyrinth's grid).
    std::optional<ScanReading> reading;
};

// What writing one reading did.
struct ScanWrite {
    bool inGrid = false;    // the place is in the labyrinth's grid: the cell was written
    int sidesDiffering = 0; // sides where the cell as mapped before and the page differ
};

// The scan's write stage: one reading into a labyrinth (the cell, its
// neighbours' facing sides, the stairs partner, the level notes), whatever
// labyrinth is selected. A walk written again goes through it too.
ScanWrite WriteReading(MapEdit &edit, const ScanReading &reading, int labyrinth);

// What the scans of one session remember from page to page.
struct ScanMemory {
    int Exhaustion = 0; // last exhaustion value the page showed
    int LastX = 0;      // coordinates and level read by the last scan that
    int LastY = 0;      // got past the title
    int LastLevel = 0;
    bool SoundPending = false; // a move asked for a sound not yet found
    // The explored cell whose scan found one side that the map records
    // otherwise (labyrinth 0: none); a second such cell right after it is a
    // disagreement, as are two such sides of one cell.
    MapPlace OneSideAt = {};
    int QuietLabyrinth = 0; // the user kept this labyrinth's map: no disagreement for it
};

class Scanner
{
public:
    // A scanner that goes on from what earlier scans remembered.
    explicit Scanner(ScanMemory start = {}) : m_memory(start) {}

    // The markup of the current tick, one entry per line, Windows-1251.
    const std::vector<std::string> &PageLines() const { return m_pageLines; }
    const ScanMemory &memory() const { return m_memory; }

    // A new session: no exhaustion, place or pending sound seen yet.
    void Restart()
    {
        m_memory.Exhaustion = m_memory.LastX = m_memory.LastY = 0;
        m_memory.SoundPending = false;
    }
    // Another labyrinth was chosen: what was seen of the last one is forgotten.
    void LabyrinthChosen()
    {
        m_memory.OneSideAt = {};
        m_memory.QuietLabyrinth = 0;
    }
    // The user kept this labyrinth's map against the page: no disagreement
    // for it until another labyrinth is chosen.
    void KeepQuiet(int labyrinth) { m_memory.QuietLabyrinth = labyrinth; }

    // Splits the markup at CR, LF and CR LF; a final break adds no empty line.
    void SetPage(std::string_view cp1251Markup);

    // Searches the page's lines from line 2 on for the first line containing marker.
    // Returns false with index at the last line when none does. Throws
    // ScanError when there are fewer than three lines.
    bool FindLine(std::string_view marker, int &index) const;

    // One scan of the page's lines into the model: writes go to CurLabyrinth and to
    // the level the page shows, which becomes PlayerLevel.
    // Never throws: an error ends the scan and is reported in the result.
    // Through an edit, every byte the scan may change is kept first, so the
    // edit knows afterwards what the scan changed.
    // The sound found is returned, not played: the caller plays it.
    ScanResult ScanPage(MapEdit &edit, bool soundsOn);
    // One scan as one change of the document: a scan on which the player
    // moved is reported as ScanMove, any other as ScanStill. It joins the
    // document's walk; a disagreement makes the walk disputed.
    ScanResult ScanPage(MapDocument &document, bool soundsOn);

private:
    std::vector<std::string> m_pageLines;
    ScanMemory m_memory;
};
