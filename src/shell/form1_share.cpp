// Sharing maps: another player's map folder merged into ours, and the level
// shown saved as a picture. The merge and the painting are the model's and
// the view's; these handlers ask for the path and tell the user the outcome.

#include "shell/form1.h"

#include "model/merge.h"
#include "shell/partydialog.h"
#include "shell/partyside.h"
#include "shell/statusline.h"
#include "storage/filewriter.h"
#include "storage/mapfiles.h"
#include "view/levelpicture.h"
#include "view/mapgrid.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <filesystem>
#include <memory>

namespace
{
std::filesystem::path LocalPath(const QString &path)
{
    // encodeName gives the 8-bit form Qt itself uses for file names, so the storage functions get
    // the path in the encoding Qt's own file calls would use.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}
} // namespace

// Both branches answer a cancelled dialog with an empty string, which is the one thing the
// handlers test before they touch the map or the disk.
QString TForm1::ChoosePathWithDialog(QWidget *parent, PathQuestion which, const QString &suggested)
{
    if (which == PathQuestion::OtherPlayersFolder)
        return QFileDialog::getExistingDirectory(parent, QString::fromUtf8("Папка с картами другого игрока"),
                                                 suggested);
    QFileDialog dialog(parent, QString::fromUtf8("Сохранить уровень как картинку"), suggested,
                       QString::fromUtf8("Картинки PNG (*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added only when the typed name has no suffix: "cave" comes back as "cave.png", while
    // "cave.png" stays as it is.
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void TForm1::Button30Click()
{
    const QString folder = m_choosePath(PathQuestion::OtherPlayersFolder, QDir::homePath());
    if (folder.isEmpty())
        return;
    // The other map is read into a model of its own, so a MapFileError halfway through leaves the
    // document untouched; Merge runs only after the whole read has succeeded.
    auto theirs = std::make_unique<MapModel>();
    try {
        ReadOtherMaps(*theirs, LocalPath(folder));
    } catch (const MapFileError &e) {
        ShowMessage(QString::fromUtf8("Карту другого игрока не удалось прочитать, ничего не изменено:\n") +
                    QString::fromUtf8(e.what()));
        return;
    }
    // The document reports the merge; MapChanged redraws the map and the lists.
    const MergeCounts counts = m_document->Merge(*theirs);
    ShowMessage(QString::fromStdString(MergeSummary(counts)), QMessageBox::Information);
}

void TForm1::Button31Click()
{
    const MapModel &model = m_document->model();
    // The name is passed with its length, so it need not end in a null byte. arg() fills only the
    // second piece: on level 3 the suggestion ends in ", уровень 3.png", and a percent sign in the
    // labyrinth's name would be left alone.
    const QString suggested =
        QDir::home().filePath(QString::fromUtf8(LabyrinthName(model.CurLabyrinth).data(),
                                                qsizetype(LabyrinthName(model.CurLabyrinth).size())) +
                              QString::fromUtf8(", уровень %1.png").arg(model.CurLevel));
    const QString file = m_choosePath(PathQuestion::LevelPicture, suggested);
    if (file.isEmpty())
        return;
    const std::string png =
        PngBytes(LevelPicture(model, model.CurLabyrinth, model.CurLevel, *im, {sg->cellSize(), true}));
    // Empty bytes mean the picture failed; stopping here keeps WriteFile from putting an empty
    // file under the chosen name.
    if (png.empty()) {
        ShowMessage(QString::fromUtf8("Картинку уровня не удалось построить."));
        return;
    }
    const WriteResult written = WriteFile(LocalPath(file), png);
    if (!written.ok()) {
        ShowMessage(QString::fromUtf8("Картинка не сохранена:\n") + QString::fromStdString(written.error));
        return;
    }
    Status->ShowTransient(QString::fromUtf8("Картинка сохранена: ") + file);
}

void TForm1::ButtonPartyClick()
{
    // exec() blocks this handler until the dialog closes, so the dialog can live on the stack.
    PartyDialog dialog(*m_party, *m_document, m_account->login(), this);
    dialog.exec();
}
