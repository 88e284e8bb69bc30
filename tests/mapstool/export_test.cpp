// tropinets-maps export run in-process: its arguments, the picture it writes
// (the view's LevelPicture of the folder's level, numbers included) and the
// folder it only reads. It makes its own offscreen application.
#include "mapstool/export.h"
#include "mapstool/mapstool.h"
#include "toolsupport.h"

#include "model/mapmodel.h"
#include "storage/mapfiles.h"
#include "support/mapresult.h"
#include "view/imagelist.h"
#include "view/levelpicture.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

using namespace toolsupport;

// Goes through RunTool with ExportCommand as the one extra command, so the tests cover command
// lookup and help as well as the export itself. The arguments start at the command name, without a
// program name.
Result RunExport(const std::vector<std::string> &args)
{
    const Command *const extra[] = {&ExportCommand};
    return RunTool(args, extra);
}

class ExportTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tropinets-export-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        maps = root / "maps";
        fs::create_directory(maps);
        *model->CellAt(1, 1, 3, 7) = {sideWall, sideOpen, sideWall, sideDoor3, 1, 'd'};
        *model->CellAt(40, 40, 3, 7) = {sideOpen, sideWall, sideOpen, sideWall, 1, 'n'};
        model->CellAt(2, 1, 3, 7)->Mark = 'u';
        EXPECT_TRUE(Succeeded(SaveMaps(*model, MapFilesState{}, maps)));
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    fs::path maps;
    std::unique_ptr<MapModel> model = std::make_unique<MapModel>();
};

TEST_F(ExportTool, WritesTheLevelAsTheViewPaintsIt)
{
    const auto before = Snapshot(maps);
    const fs::path out = root / "level.png";
    const Result r = RunExport({"export", maps.string(), "7", "3", out.string(), "--cell-size", "10"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(maps), before);
    // The labyrinth by its name draws the same picture.
    const fs::path named = root / "named.png";
    ASSERT_EQ(
        RunExport({"export", maps.string(), "лабиринт Наемников", "3", named.string(), "--cell-size", "10"})
            .code,
        0);
    EXPECT_EQ(ReadBytes(named), ReadBytes(out));

    // Compared under an application of the test's own, after the tool's is gone.
    int argc = 1;
    char name[] = "mapstool_export_tests";
    char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage written(QString::fromStdString(out.string()), "PNG");
    ASSERT_EQ(written.size(), QSize(41 * 11, 41 * 11));
    const ImageList images;
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), LevelPicture(*model, 7, 3, images, {10, true}));
}

TEST_F(ExportTool, ArgumentsAndFailures)
{
    std::ofstream(root / "plain") << "x";
    struct Case {
        std::vector<std::string> args; // "DIR" the map folder, "ROOT/..." beside it
        int code;
        std::string errPart;
    };
    const Case cases[] = {
        {{"export", "DIR", "1", "0"}, 2, "не указан аргумент ФАЙЛ.png"},
        {{"export", "DIR", "0", "0", "ROOT/a.png"}, 2, "лабиринт «0»"},
        {{"export", "DIR", "21", "0", "ROOT/a.png"}, 2, "лабиринт «21»"},
        {{"export", "DIR", "x", "0", "ROOT/a.png"}, 2, "лабиринт «x» не номер от 1 до 20 и не название"},
        {{"export", "DIR", "+1", "0", "ROOT/a.png"}, 2, "лабиринт «+1»"},
        {{"export", "DIR", "1", "17", "ROOT/a.png"}, 2, "уровень «17»"},
        {{"export", "DIR", "1", "-1", "ROOT/a.png"}, 2, "уровень «-1» не число от 0 до 16"},
        {{"export", "DIR", "1", "0", "ROOT/a.png", "--cell-size", "9"}, 2, "размер клетки «9»"},
        {{"export", "DIR", "1", "0", "ROOT/a.png", "--cell-size=26"}, 2, "размер клетки «26»"},
        {{"export", "DIR", "1", "0", "ROOT/a.png", "--cell-size", "ten"}, 2, "размер клетки «ten»"},
        {{"export", "DIR", "1", "0", "ROOT/a.png", "--cell-size"}, 2, "нужно значение"},
        {{"export", "ROOT/missing", "1", "0", "ROOT/a.png"}, 3, "не существует"},
        {{"export", "ROOT/plain", "1", "0", "ROOT/a.png"}, 3, "не папка"},
        {{"export", "DIR", "1", "0", "ROOT/no/such/folder/a.png"}, 3, "картинка не записана"},
        {{"export", "DIR", "1", "0", "DIR"}, 3, "картинка не записана"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args;
        std::string shown;
        for (const std::string &a : c.args) {
            args.push_back(a == "DIR"               ? maps.string()
                           : a.starts_with("ROOT/") ? (root / a.substr(5)).string()
                                                    : a);
            shown += " " + a;
        }
        const auto before = Snapshot(root);
        const Result r = RunExport(args);
        SCOPED_TRACE("tropinets-maps" + shown + "\nstderr: " + r.err);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.errPart), std::string::npos);
        EXPECT_EQ(Snapshot(root), before);
    }
    // The help lists it after the core's commands.
    const Result help = RunExport({"--help"});
    EXPECT_NE(help.out.find("  export ПАПКА ЛАБИРИНТ УРОВЕНЬ ФАЙЛ.png"), std::string::npos) << help.out;
    EXPECT_LT(help.out.find("  info"), help.out.find("  export"));
    const Result own = RunExport({"export", "--help"});
    EXPECT_NE(own.out.find("   7  Лабиринт Наемников\n"), std::string::npos) << own.out;
}

} // namespace
