#pragma once
// Sharing maps, the three buttons of the settings pane: another player's map
// folder merged into ours ("Добавить карту другого игрока…"), the level shown
// saved as a picture ("Сохранить уровень как картинку…") and the party
// folder's dialog ("Общая карта…"). The merge and the painting are the
// model's and the view's; these actions ask for the path and tell the user
// the outcome.

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

class ImageList;
class MapDocument;
class MapGrid;
class PartySide;
class QPushButton;
class SettingsPane;
class StatusLine;
class ViewState;

class MapSharing : public QObject
{
    Q_OBJECT
public:
    // Which path an action asks for; the answer is "" when the user cancels.
    enum class PathQuestion { OtherPlayersFolder, LevelPicture };
    using PathChooser = std::function<QString(PathQuestion which, const QString &suggested)>;
    // A box with the text and the icon.
    using MessageBox = std::function<void(const QString &text, QMessageBox::Icon icon)>;
    using Login = std::function<QString()>;

    // Everything passed must outlive the actions; the dialogs open over
    // `window`, which owns the object.
    MapSharing(MapDocument &document, const ViewState &view, PartySide &party, const ImageList &images,
               const MapGrid &grid, StatusLine &status, QWidget *window);

    // Replaces the file dialogs (tests).
    void setPathChooser(PathChooser choose) { m_choosePath = std::move(choose); }
    void setMessageBox(MessageBox show) { m_showMessage = std::move(show); }
    void setLogin(Login login) { m_login = std::move(login); }
    // The pane's two sharing buttons connected, and the party folder's
    // button ButtonParty made, put under the route controls and returned.
    QPushButton *ConnectButtons(SettingsPane &pane);

public slots:
    void MergeOtherPlayersMaps(); // Button30
    void SaveLevelPicture();      // Button31
    void ShowPartyDialog();       // ButtonParty

private:
    static QString ChoosePathWithDialog(QWidget *parent, PathQuestion which, const QString &suggested);

    MapDocument &m_document;
    const ViewState &m_view;
    PartySide &m_party;
    const ImageList &m_images;
    const MapGrid &m_grid;
    StatusLine &m_status;
    QWidget *m_window;
    PathChooser m_choosePath;
    MessageBox m_showMessage;
    Login m_login;
};
