// tropinets-maps export DIR LAB LEVEL OUT.png [--cell-size N]: the level drawn
// as the window draws it, headers with their numbers included, without the
// player or the highlight. The folder is only read; OUT is written through
// WriteFile. It paints offscreen: no display is needed.

#include "mapstool/export.h"

#include "model/mapmodel.h"
#include "model/merge.h"
#include "storage/filewriter.h"
#include "storage/mapfiles.h"
#include "view/gridgeometry.h"
#include "view/imagelist.h"
#include "view/levelpicture.h"

#include <QGuiApplication>

#include <memory>
#include <optional>
#include <string>

namespace
{

// A plain decimal number within [low, high]; nothing for any other text.
std::optional<int> Whole(const std::string &text, int low, int high)
{
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// The application painting needs (fonts above all), on the offscreen
// platform whatever the environment says, unless the caller has one.
std::unique_ptr<QGuiApplication> OffscreenApplication()
{
    if (QCoreApplication::instance())
        return nullptr;
    // Filled anew for each application: Qt takes the options it knows out of them.
    static int argc;
    static char name[] = "tropinets-maps", option[] = "-platform", platform[] = "offscreen";
    static char *argv[4];
    argc = 3;
    argv[0] = name;
    argv[1] = option;
    argv[2] = platform;
    argv[3] = nullptr;
    return std::make_unique<QGuiApplication>(argc, argv);
}

int RunExport(const ParsedArgs &args, std::ostream &, std::ostream &err)
{
    const std::string &dir = args.operands[0];
    const std::string &out = args.operands[3];
    const std::optional<int> labyrinth = LabyrinthArgument(args.operands[1]);
    const std::optional<int> level = Whole(args.operands[2], 0, MaxLevel);
    std::optional<int> cellSize = 15;
    if (const auto it = args.options.find("--cell-size"); it != args.options.end())
        cellSize = Whole(it->second, GridGeometry::MinCellSize, GridGeometry::MaxCellSize);
    const auto bad = [&](const std::string &text) { return RefuseArguments(err, ExportCommand, text); };
    if (!labyrinth)
        return bad(NotALabyrinthText(args.operands[1]));
    if (!level)
        return bad("уровень «" + args.operands[2] + "» не число от 0 до 16");
    if (!cellSize)
        return bad("размер клетки «" + args.options.at("--cell-size") + "» не число от 10 до 25");

    auto model = std::make_unique<MapModel>();
    if (!ReadOtherFolder(*model, dir, "export", ", картинка не записана", err))
        return ExitIoError;

    const std::unique_ptr<QGuiApplication> app = OffscreenApplication();
    const ImageList images;
    const std::string png =
        PngBytes(LevelPicture(*model, *labyrinth, *level, images, LevelPictureOptions{*cellSize, true}));
    if (png.empty()) {
        Report(err, "export: не удалось построить картинку PNG");
        return ExitIoError;
    }
    const WriteResult written = WriteFile(out, png);
    if (!written.ok()) {
        Report(err, "export: картинка не записана:\n" + written.text());
        return ExitIoError;
    }
    return ExitDone;
}

constexpr std::string_view ExportOperands[] = {"ПАПКА", "ЛАБИРИНТ", "УРОВЕНЬ", "ФАЙЛ.png"};
constexpr OptionSpec ExportOptions[] = {{"--cell-size", true}};

} // namespace

const Command ExportCommand{
    "export",
    "уровень карты картинкой PNG",
    "Рисует уровень (0..16) лабиринта (номер 1..20 или название) из карт ПАПКИ\n"
    "так же, как окно, с заголовками и их номерами, но без игрока и выделенной\n"
    "клетки, и записывает его в ФАЙЛ.png. Картинка (размер сетки + 1) × (N + 1)\n"
    "точек по каждой стороне: за каждой клеткой линия сетки в 1 точку.\n"
    "  --cell-size N  размер клетки в точках, 10..25 (по умолчанию 15)\n"
    "Папка только читается; экран не нужен.\n",
    ExportOperands,
    ExportOptions,
    RunExport,
};
