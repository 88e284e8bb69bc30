#include "shell/mapsharing.h"

#include "model/mapdocument.h"
#include "model/merge.h"
#include "model/viewstate.h"
#include "shell/partydialog.h"
#include "shell/partyside.h"
#include "shell/settingspane.h"
#include "shell/statusline.h"
#include "shell/wrapbutton.h"
#include "storage/filewriter.h"
#include "storage/mapfiles.h"
#include "view/levelpicture.h"
#include "view/mapgrid.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>

#include <filesystem>
#include <memory>

namespace
{
std::filesystem::path LocalPath(const QString &path)
{
    // std::filesystem::path is built from the file name bytes Qt would use itself, not from the
    // QString's UTF-16 text.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}
} // namespace

MapSharing::MapSharing(MapDocument &document, const ViewState &view, PartySide &party,
                       const ImageList &images, const MapGrid &grid, StatusLine &status, QWidget *window)
    : QObject(window), m_document(document), m_view(view), m_party(party), m_images(images), m_grid(grid),
      m_status(status), m_window(window)
{
    m_choosePath = [this](PathQuestion which, const QString &suggested) {
        return ChoosePathWithDialog(m_window, which, suggested);
    };
}

QString MapSharing::ChoosePathWithDialog(QWidget *parent, PathQuestion which, const QString &suggested)
{
    if (which == PathQuestion::OtherPlayersFolder)
        return QFileDialog::getExistingDirectory(parent, QString::fromUtf8("Папка с картами другого игрока"),
                                                 suggested);
    QFileDialog dialog(parent, QString::fromUtf8("Сохранить уровень как картинку"), suggested,
                       QString::fromUtf8("Картинки PNG (*.png)"));
    // A QFileDialog opens files by default; save mode lets the user name a file that does not
    // exist yet.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void MapSharing::MergeOtherPlayersMaps()
{
    const QString folder = m_choosePath(PathQuestion::OtherPlayersFolder, QDir::homePath());
    if (folder.isEmpty())
        return;
    auto theirs = std::make_unique<MapModel>();
    if (const MapResult read = ReadOtherMaps(*theirs, LocalPath(folder)); !read.ok()) {
        m_showMessage(QString::fromUtf8("Карту другого игрока не удалось прочитать, ничего не изменено:\n") +
                          QString::fromStdString(read.message()),
                      QMessageBox::Warning);
        return;
    }
    // The document reports the merge; the grid and the lists redraw from it.
    const MergeCounts counts = m_document.Merge(*theirs);
    m_showMessage(QString::fromStdString(MergeSummary(counts)), QMessageBox::Information);
}

void MapSharing::SaveLevelPicture()
{
    const MapModel &model = m_document.model();
    const std::string_view name = LabyrinthName(model.CurLabyrinth);
    const QString suggested =
        QDir::home().filePath(QString::fromUtf8(name.data(), qsizetype(name.size())) +
                              QString::fromUtf8(", уровень %1.png").arg(m_view.level()));
    const QString file = m_choosePath(PathQuestion::LevelPicture, suggested);
    if (file.isEmpty())
        return;
    const std::string png = PngBytes(
        LevelPicture(model, model.CurLabyrinth, m_view.level(), m_images, {m_grid.cellSize(), true}));
    if (png.empty()) {
        m_showMessage(QString::fromUtf8("Картинку уровня не удалось построить."), QMessageBox::Warning);
        return;
    }
    const WriteResult written = WriteFile(LocalPath(file), png);
    if (!written.ok()) {
        m_showMessage(QString::fromUtf8("Картинка не сохранена:\n") + QString::fromStdString(written.text()),
                      QMessageBox::Warning);
        return;
    }
    m_status.ShowTransient(QString::fromUtf8("Картинка сохранена: ") + file);
}

// Call it once per pane: a second call would connect Button30 and Button31 again, running each
// action twice per click, and add another party button.
QPushButton *MapSharing::ConnectButtons(SettingsPane &pane)
{
    connect(pane.Button30, &QPushButton::clicked, this, &MapSharing::MergeOtherPlayersMaps);
    connect(pane.Button31, &QPushButton::clicked, this, &MapSharing::SaveLevelPicture);
    auto *button = new WrapButton(QString::fromUtf8("Общая карта…"));
    button->setObjectName(QStringLiteral("ButtonParty"));
    button->setToolTip(
        QString::fromUtf8("Играть вместе: общая папка, через которую друзья видят карты друг друга"));
    connect(button, &QPushButton::clicked, this, &MapSharing::ShowPartyDialog);
    pane.AddButton(button);
    return button;
}

void MapSharing::ShowPartyDialog()
{
    // The login is asked for at each opening, so the dialog gets the current one; with no callback
    // set it gets an empty string.
    PartyDialog dialog(m_party, m_document, m_login ? m_login() : QString(), m_window);
    dialog.exec();
}
