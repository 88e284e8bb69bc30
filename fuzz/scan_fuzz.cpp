// libFuzzer target: arbitrary bytes as the labyrinth frame's markup. Each
// input is scanned twice (a move, then the same cell again) on a model of
// every size class and on a labyrinth number outside the catalogue; no input
// may crash or touch memory outside the model.

#include "model/mapdocument.h"
#include "model/viewstate.h"
#include "scan/recordingsound.h"
#include "scan/scanner.h"
#include "support/seededstore.h"

#include <cstdint>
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
    // once) is loaded empty from a store in memory per input.
    static SeededStore *store = nullptr;
    static MapDocument *const document = SeededDocument(store).release();
    static const MapModel *const model = &document->model();
    static ViewState *const view = new ViewState(*document); // follows the pages' levels
    store->loadPosition = true;
    store->Seed().CurLabyrinth = 1;
    (void)document->Load();

    const std::string_view page(reinterpret_cast<const char *>(data), size);
    for (const Start &start : Starts) {
        if (MapSize(start.labyrinth) > 0) {
            document->SelectLabyrinth(start.labyrinth - 1);
        } else { // no selection gives a labyrinth outside the catalogue: a load set up so
            store->Seed().CurLabyrinth = start.labyrinth;
            (void)document->Load();
        }
        view->ShowLevel(start.level);
        document->SetPlayer(model->PlayerLevel, 0, 0);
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
