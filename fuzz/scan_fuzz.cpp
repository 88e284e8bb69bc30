// libFuzzer target: arbitrary bytes as the labyrinth frame's markup. Each
// input is scanned twice (a move, then the same cell again) on a model of
// every size class and on a labyrinth number outside the catalogue; no input
// may crash or touch memory outside the model.

#include "model/mapdocument.h"
#include "model/viewstate.h"
#include "scan/recordingsound.h"
#include "scan/scanner.h"
#include "storage/mapfolder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace
{

struct Start {
    int labyrinth;
    int level;        // the level shown before the first scan
    int lastX, lastY; // what the previous scan read
};

// With lastX/lastY at (1, 1) a title at (1, 1) is no move, so the preset
// level 16 stays and the stairs at the top of the storage are reached.
constexpr Start Starts[] = {{1, 0, 0, 0}, {7, 0, 0, 0}, {14, 0, 0, 0}, {20, 16, 1, 1}, {0, 0, 0, 0}};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Scans go through a document, as in the window; its map (10 MB, made
    // once) is cleared and set up by hand per input.
    static MapDocument *const document = new MapDocument(std::make_unique<MapFolder>("."));
    static MapModel *const model = const_cast<MapModel *>(&document->model());
    static ViewState *const view = new ViewState(*document); // follows the pages' levels
    std::memset(model->SmallMaps, 0, sizeof model->SmallMaps);
    std::memset(model->MediumMaps, 0, sizeof model->MediumMaps);
    std::memset(model->LargeMaps, 0, sizeof model->LargeMaps);
    std::memset(model->LevelNotes, 0, sizeof model->LevelNotes);

    const std::string_view page(reinterpret_cast<const char *>(data), size);
    for (const Start &start : Starts) {
        model->CurLabyrinth = start.labyrinth;
        view->ShowLevel(start.level);
        model->CurX = model->CurY = 0;
        Scanner scanner(ScanMemory{.LastX = start.lastX, .LastY = start.lastY});
        RecordingSound sound;
        scanner.SetPage(page);
        for (int scan = 1; scan <= 2; ++scan) {
            const ScanResult r = scanner.ScanPage(*document, true);
            if (r.sound) // played as the scan driver plays it
                sound.PlaySoundAsync(*r.sound);
            const int n = MapSize(start.labyrinth);
            Check(view->level() >= 0 && view->level() <= MaxLevel);
            Check((model->CurX == 0 && model->CurY == 0) ||
                  (model->CurX >= 1 && model->CurX <= n && model->CurY >= 1 && model->CurY <= n));
            Check(sound.played.size() <= std::size_t(scan));
            Check(r.ended == (r.stop != ScanStop::None));
            Check(r.ended || r.coords.has_value());
        }
    }
    return 0;
}
