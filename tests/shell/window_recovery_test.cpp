// The window's recovery: a walk kept through a signal and put into the files
// by tropinets-maps recover, the question at the next start, and a second
// window on a folder that is in use.
#include "shell/form1.h"

#include "browser_support.h"
#include "mapstool/mapstool.h"
#include "model/cp1251.h"
#include "shell/browser.h"
#include "shell/recoveryside.h"
#include "shell/scandriver.h"
#include "storage/filewriter.h"
#include "storage/mapfiles.h"
#include "storage/recovery.h"
#include "storage/recoverystore.h"
#include "support/mapresult.h"
#include "windowdriver.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// The Russian texts in this file are UTF-8 literals; decoding them here gives QStrings that can be
// compared with what the window shows.
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A labyrinth page showing the player at (x, y) of level 1 with its open sides.
std::string Page(int x, int y)
{
    // The whole string is converted, not just the Russian word; digits and tags are ASCII and keep
    // their bytes. "L-1" is why the tests look up these cells with 1 as the third argument of
    // CellAt.
    return Utf8ToCp1251("<HTML>\r\n<BODY>\r\n<DIV id=hru name=\"hru\">измотанность: 50%</DIV>\r\n"
                        "<DIV id=title name=\"title\"><B>L-1 (" +
                        std::to_string(x) + "," + std::to_string(y) + ")</B></DIV>\r\n</BODY>\r\n");
}

// Binary mode keeps line ends as they are, so two results can be compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string ReadBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RecoveryWindow : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    fs::path dir;
    std::unique_ptr<TForm1> form;
    QStringList messages;
    QStringList questions;
    // Read when the question is asked, which happens inside Open(), so a test must set it before
    // opening the window.
    bool recoverAnswer = true;
    QMessageBox::StandardButton closeAnswer = QMessageBox::No;

    void SetUp() override { dir = tmp.path().toStdString(); }
    void TearDown() override
    {
        // Null when the test has already ended its window with form.reset().
        if (form) {
            closeAnswer = QMessageBox::No;
            form->close();
            form.reset();
        }
    }

    TForm1 &Open()
    {
        form = std::make_unique<TForm1>(Form1Options{dir, false});
        form->setMessageSink([this](const QString &text, QMessageBox::Icon) { messages << text; });
        form->setSaveQuestion([this] { return closeAnswer; });
        form->setRecoveryQuestion([this](const QString &text) {
            questions << text;
            return recoverAnswer;
        });
        form->setScriptRunner([](const QString &) {});
        form->show();
        QApplication::processEvents();
        QApplication::processEvents();
        return *form;
    }

    // Scans one page per position as the tick would.
    void Walk(TForm1 &f, const std::vector<std::pair<int, int>> &steps)
    {
        ScanDriver &driver = ui::scanDriver(f);
        std::string page;
        driver.setFrameReader(
            [&page](const FrameRef &, std::function<void(std::optional<std::string>)> done) { done(page); });
        for (auto [x, y] : steps) {
            page = Page(x, y);
            driver.WebBrowser1DocumentComplete(ui::WebBrowser1(f), "no_combat", "frames[0]",
                                               "http://127.0.0.1:8790");
        }
        driver.setFrameReader({});
    }
};

TEST_F(RecoveryWindow, AStopSignalKeepsTheWalkAndRecoverPutsItIntoTheFiles)
{
    TForm1 &f = Open();
    ASSERT_TRUE(f.recovery().active());
    Walk(f, {{5, 5}, {6, 5}, {7, 5}, {7, 6}});
    ASSERT_EQ(f.model().CellAt(7, 6, 1, 1)->Explored, 1);
    const std::string empty = ReadBytes(dir / "map1.map");

    // As the program's stop-signal handler does; the window closes without asking.
    f.CloseOnStopSignal();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(fs::exists(dir / "user.dat"));
    EXPECT_EQ(ReadBytes(dir / "map1.map"), empty); // the files change only when the user saves
    form.reset();                                  // the process ends

    std::ostringstream out, err;
    ASSERT_EQ(RunMapsTool({"recover", dir.string()}, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "Восстановлено клеток: 4\n");
    auto files = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*files, dir)));
    for (auto [x, y] : std::vector<std::pair<int, int>>{{5, 5}, {6, 5}, {7, 5}, {7, 6}})
        EXPECT_EQ(files->CellAt(x, y, 1, 1)->Explored, 1) << x << "," << y;
}

TEST_F(RecoveryWindow, TheNextStartAsksAndLoadsOrKeepsItInBackups)
{
    TForm1 &first = Open();
    Walk(first, {{5, 5}, {6, 5}});
    ASSERT_TRUE(first.recovery().Flush(std::chrono::seconds(2)));
    form.reset(); // ended without a close

    // "Да": loaded, modified, and the recovery goes on.
    TForm1 &second = Open();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(
        questions[0].startsWith(U("Программа была закрыта без сохранения карт. Восстановить несохранённые "
                                  "изменения?\nИзменено клеток: 2. Последняя запись: ")))
        << questions[0].toStdString();
    EXPECT_FALSE(questions[0].contains(U("Файлы карт с тех пор изменились")));
    EXPECT_EQ(second.model().CellAt(6, 5, 1, 1)->Explored, 1);
    EXPECT_TRUE(second.document().isModified());
    ASSERT_TRUE(second.recovery().Flush(std::chrono::seconds(2)));
    form.reset();

    // The files changed since (another cell saved by hand): said, and "Нет"
    // moves the recovery into backups.
    auto files = std::make_unique<MapModel>();
    EXPECT_TRUE(Succeeded(ReadMaps(*files, dir)));
    files->CellAt(1, 1, 0, 2)->Explored = 1;
    EXPECT_TRUE(Succeeded(SaveMaps(*files, MapFilesState{}, dir)));
    recoverAnswer = false;
    questions.clear();
    TForm1 &third = Open();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].endsWith(U("\nФайлы карт с тех пор изменились"))) << questions[0].toStdString();
    EXPECT_EQ(third.model().CellAt(6, 5, 1, 1)->Explored, 0);
    EXPECT_FALSE(third.document().isModified());
    EXPECT_EQ(ReadRecovery(dir).status, RecoveryRead::Status::None);
    bool kept = false;
    for (const auto &e : fs::directory_iterator(dir / "backups"))
        kept = kept || e.path().filename().string().ends_with("-recovery");
    EXPECT_TRUE(kept);

    // A close without saving removes the recovery; the next start asks nothing.
    Walk(third, {{9, 9}});
    closeAnswer = QMessageBox::No;
    EXPECT_TRUE(third.close());
    form.reset();
    EXPECT_FALSE(fs::exists(dir / RecoveryFolderName));
    questions.clear();
    Open();
    EXPECT_TRUE(questions.isEmpty());
}

// The question comes over the shown window, and the game's page (the login,
// then every scan) waits for its answer; without a question it does not wait.
TEST_F(RecoveryWindow, TheQuestionComesOverTheShownWindowBeforeTheGame)
{
    TForm1 &first = Open();
    EXPECT_TRUE(first.loginStarted()) << "no question: the login goes on";
    Walk(first, {{5, 5}, {6, 5}});
    ASSERT_TRUE(first.recovery().Flush(std::chrono::seconds(2)));
    form.reset();

    form = std::make_unique<TForm1>(Form1Options{dir, false});
    TForm1 &second = *form;
    second.setMessageSink([this](const QString &text, QMessageBox::Icon) { messages << text; });
    second.setSaveQuestion([this] { return closeAnswer; });
    bool visible = false, loginBefore = true;
    second.setRecoveryQuestion([&](const QString &text) {
        questions << text;
        visible = second.isVisible();
        loginBefore = second.loginStarted();
        return true;
    });
    second.setScriptRunner([](const QString &) {});
    QApplication::processEvents();
    EXPECT_TRUE(questions.isEmpty()) << "asked before the window was shown";
    EXPECT_FALSE(second.loginStarted());
    second.show();
    for (int i = 0; i < 20 && questions.isEmpty(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(loginBefore);
    EXPECT_TRUE(second.loginStarted());
    EXPECT_EQ(second.model().CellAt(6, 5, 1, 1)->Explored, 1);
}

TEST_F(RecoveryWindow, ASecondWindowOnTheFolderLeavesTheFirstOnesRecoveryAlone)
{
    TForm1 &first = Open();
    Walk(first, {{5, 5}, {6, 5}});
    ASSERT_TRUE(first.recovery().Flush(std::chrono::seconds(2)));
    const std::string snapshot = ReadBytes(dir / RecoveryFolderName / "snapshot");
    const std::string journal = ReadBytes(dir / RecoveryFolderName / "journal");

    TForm1 second(Form1Options{dir, false});
    QStringList secondMessages, secondQuestions;
    second.setMessageSink([&](const QString &text, QMessageBox::Icon) { secondMessages << text; });
    second.setRecoveryQuestion([&](const QString &text) {
        secondQuestions << text;
        return true;
    });
    second.setSaveQuestion([] { return QMessageBox::No; });
    second.show(); // the start-up messages wait for the window
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(second.recovery().active());
    EXPECT_TRUE(secondQuestions.isEmpty());
    ASSERT_EQ(secondMessages.size(), 1);
    EXPECT_TRUE(secondMessages[0].contains(U("уже открыта в другой копии Тропинца")))
        << secondMessages[0].toStdString();
    EXPECT_TRUE(second.close());
    EXPECT_EQ(ReadBytes(dir / RecoveryFolderName / "snapshot"), snapshot);
    EXPECT_EQ(ReadBytes(dir / RecoveryFolderName / "journal"), journal);
    EXPECT_TRUE(fs::exists(dir / RecoveryFolderName / "lock"));
}
} // namespace

// The folder of an open window copied with its lock: a window on the copy is
// no second window on the first one's folder, so it records a recovery of
// its own, and the first keeps its lock.
TEST_F(RecoveryWindow, AWindowOnACopyOfAnOpenFolderRecordsItsOwnRecovery)
{
    TForm1 &first = Open();
    ASSERT_TRUE(first.recovery().active());
    QTemporaryDir other;
    const fs::path copy = fs::path(other.path().toStdString()) / "copy";
    fs::copy(dir, copy, fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(copy / RecoveryFolderName / "lock"));

    TForm1 second(Form1Options{copy, false});
    QStringList secondMessages;
    second.setMessageSink([&](const QString &text, QMessageBox::Icon) { secondMessages << text; });
    second.setRecoveryQuestion([](const QString &) { return false; });
    second.setSaveQuestion([] { return QMessageBox::No; });
    second.setScriptRunner([](const QString &) {});
    second.show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(second.recovery().active());
    for (const QString &m : secondMessages)
        EXPECT_FALSE(m.contains(U("уже открыта в другой копии Тропинца"))) << m.toStdString();
    EXPECT_TRUE(second.close());
    EXPECT_TRUE(first.recovery().active());
    EXPECT_TRUE(fs::exists(dir / RecoveryFolderName / "lock"));
}

// A save a kill cut off between its manifest and its renames: the window
// completes it before it loads the maps, so it shows (and would later save)
// the new set, not the old files the renames had not reached yet.
TEST_F(RecoveryWindow, ASaveCutOffByAKillIsCompletedBeforeTheWindowShowsTheMaps)
{
    {
        auto empty = std::make_unique<MapModel>();
        EXPECT_TRUE(Succeeded(SaveMaps(*empty, MapFilesState{}, dir)));
    }
    auto mapped = std::make_unique<MapModel>();
    for (int labyrinth : {1, 7, 14}) // one in each of the three map files
        mapped->CellAt(4, 4, 1, labyrinth)->Explored = 1;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed right before its first rename: every temporary and the manifest are on disk.
        (void)SaveMaps(*mapped, MapFilesState{}, dir,
                       [](WriteStep step, const fs::path &) { return step != WriteStep::Rename; });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(dir / MapSetManifestName));

    TForm1 &f = Open();
    for (int labyrinth : {1, 7, 14})
        EXPECT_EQ(f.model().CellAt(4, 4, 1, labyrinth)->Explored, 1) << "labyrinth " << labyrinth;
    EXPECT_FALSE(f.document().isModified());
    EXPECT_FALSE(fs::exists(dir / MapSetManifestName));
    bool told = false;
    for (const QString &m : messages)
        told = told || m.contains(U("завершена: заменено файлов 3 из 4"));
    EXPECT_TRUE(told) << messages.join('\n').toStdString();
}
