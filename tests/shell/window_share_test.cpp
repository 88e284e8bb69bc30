// The window's sharing buttons driven offscreen: another player's folder
// merged into the maps in memory, and the level shown saved as a picture.
#include "shell/form1.h"
#include "shell/notespanel.h"

#include "model/notes.h"
#include "shell/statusline.h"
#include "storage/mapfiles.h"
#include "support/mapresult.h"
#include "support/modelsetup.h"
#include "view/imagelist.h"
#include "view/levelpicture.h"
#include "view/mapgrid.h"
#include "windowdriver.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace
{
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

class ShareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path().toStdString() + "/maps";
        other = tmp.path().toStdString() + "/other";
        fs::create_directories(dir);
        fs::create_directories(other);
        form = std::make_unique<TForm1>(Form1Options{dir, false});
        form->setMessageSink([this](const QString &text, QMessageBox::Icon icon) {
            messages << text;
            lastIcon = icon;
        });
        form->setSaveQuestion([] { return QMessageBox::No; });
        form->setPathChooser([this](TForm1::PathQuestion which, const QString &suggested) {
            asked << which;
            suggestions << suggested;
            return answer;
        });
        form->resize(868, 766);
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        form->close();
        form.reset();
    }

    QTemporaryDir tmp;
    fs::path dir;
    fs::path other;
    std::unique_ptr<TForm1> form;
    QStringList messages;
    QMessageBox::Icon lastIcon = QMessageBox::NoIcon; // of the last message
    QList<TForm1::PathQuestion> asked;
    QStringList suggestions;
    QString answer;
};

TEST_F(ShareTest, ButtonsStandUnderClearAllMaps)
{
    auto *layout = qobject_cast<QVBoxLayout *>(ui::Button15(*form)->parentWidget()->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->indexOf(ui::Button24(*form)), layout->indexOf(ui::Button15(*form)) + 1);
    EXPECT_EQ(layout->indexOf(ui::settings(*form).Button30), layout->indexOf(ui::Button24(*form)) + 1);
    EXPECT_EQ(layout->indexOf(ui::settings(*form).Button31),
              layout->indexOf(ui::settings(*form).Button30) + 1);
    EXPECT_EQ(ui::settings(*form).Button30->text(), U("Добавить карту другого игрока…"));
    EXPECT_EQ(ui::settings(*form).Button31->text(), U("Сохранить уровень как картинку…"));
    EXPECT_EQ(ui::settings(*form).Button30->objectName(), QStringLiteral("Button30"));
    EXPECT_EQ(ui::settings(*form).Button31->objectName(), QStringLiteral("Button31"));
}

TEST_F(ShareTest, MergesTheChosenFolderIntoTheMapInMemory)
{
    auto theirs = std::make_unique<MapModel>();
    *theirs->CellAt(2, 2, 0, 1) = {1, 1, 1, 1, 1, 'L'};
    *theirs->CellAt(3, 2, 0, 1) = {1, 1, 1, 1, 1, 'n'};
    *theirs->CellAt(5, 5, 1, 14) = {1, 1, 1, 1, 1, 'n'};
    SlotsOf(*theirs->NotesAt(1, 0), NoteList::Traps).assign(0, NoteEntry(0, 2, 2));
    EXPECT_TRUE(Succeeded(SaveMaps(*theirs, MapFilesState{}, other)));
    const QImage before = ui::sg(*form)->renderViewport();

    // Cancelled: nothing happens.
    ui::settings(*form).Button30->click();
    EXPECT_EQ(asked, QList<TForm1::PathQuestion>{TForm1::PathQuestion::OtherPlayersFolder});
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(form->document().isModified());

    answer = QString::fromStdString(other.string());
    ui::settings(*form).Button30->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], U("Изменено клеток:\nБашня Хаоса: 2\nЛагденойский Лес: 1\n"
                             "Добавлено записей в списки: 1"));
    EXPECT_EQ(lastIcon, QMessageBox::Information) << "a result, not a warning";
    EXPECT_TRUE(form->document().isModified());
    EXPECT_EQ(form->model().CellAt(2, 2, 0, 1)->Mark, 'L');
    EXPECT_EQ(ui::notes(*form).Memo6->toPlainText(), U("L-0(2x2); "));
    EXPECT_NE(ui::sg(*form)->renderViewport(), before);
    // Their folder is only read; ours is written by the next save only.
    EXPECT_EQ(fs::file_size(other / "map1.map"), 550800u);
    EXPECT_EQ(fs::file_size(dir / "map1.map"), 0u);

    // The same folder again: nothing changes.
    ui::settings(*form).Button30->click();
    EXPECT_EQ(messages.last(), U("Ни одна клетка не изменилась."));
    EXPECT_EQ(lastIcon, QMessageBox::Information);
}

TEST_F(ShareTest, AFolderThatCannotBeReadChangesNothing)
{
    fs::create_directory(other / "map1.map"); // a folder where the file belongs
    answer = QString::fromStdString(other.string());
    ui::settings(*form).Button30->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(U("Карту другого игрока не удалось прочитать")))
        << messages[0].toStdString();
    EXPECT_EQ(lastIcon, QMessageBox::Warning);
    EXPECT_FALSE(form->document().isModified());
}

TEST_F(ShareTest, SavesTheLevelShownAtTheGridsCellSize)
{
    MapModel &m = ModelToSetUp(form->document());
    *m.CellAt(1, 1, 0, 1) = {0, 1, 0, 1, 1, 'E'};
    *m.CellAt(2, 1, 0, 1) = {0, 1, 1, 4, 1, 'n'};
    m.CurX = 2; // the player stands there: not in the picture
    m.CurY = 1;
    ui::settings(*form).SpinEdit5->setValue(20);
    const QString file = tmp.filePath(QStringLiteral("level.png"));
    answer = file;
    ui::settings(*form).Button31->click();
    EXPECT_EQ(asked, QList<TForm1::PathQuestion>{TForm1::PathQuestion::LevelPicture});
    EXPECT_TRUE(suggestions[0].endsWith(U("Башня Хаоса, уровень 0.png"))) << suggestions[0].toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    const QImage written(file, "PNG");
    ASSERT_EQ(written.size(), QSize(31 * 21, 31 * 21));
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32),
              LevelPicture(m, 1, 0, *ui::im(*form), {20, true}));
    EXPECT_TRUE(ui::Status(*form)->text().contains(file));
    EXPECT_FALSE(form->document().isModified());

    answer = tmp.filePath(QStringLiteral("no/such/folder/level.png"));
    ui::settings(*form).Button31->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(U("Картинка не сохранена"))) << messages[0].toStdString();
}
} // namespace
