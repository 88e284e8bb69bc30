#pragma once
// "Общая карта…": the party folder, the name shown to the teammates, and the
// teammates found there, each with its name, when it last changed, the cells
// it adds to what we know (or why it is not shown) and "Учитывать". A folder
// chosen or typed that is not the party's yet is read at once, so the list
// shows what "ОК" will bring. "Добавить в мою карту" merges the teammates
// shown into our map. "ОК" starts the party on the folder and name.

#include <QDialog>
#include <QString>

#include <QTimer>

#include <functional>
#include <memory>

class MapDocument;
class PartyFolder;
class PartySide;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class PartyDialog : public QDialog
{
    Q_OBJECT
public:
    // Asks for a folder, starting at `current`; "" when cancelled.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &current)>;

    PartyDialog(PartySide &side, const MapDocument &document, const QString &login,
                QWidget *parent = nullptr);
    ~PartyDialog() override;
    void setFolderChooser(FolderChooser choose) { m_choose = std::move(choose); }

    QLineEdit *folderEdit() const { return m_folder; }
    QLineEdit *nameEdit() const { return m_name; }
    QTableWidget *teammateTable() const { return m_table; }
    QPushButton *mergeButton() const { return m_merge; }
    QPushButton *okButton() const { return m_ok; }
    QLabel *problemLabel() const { return m_problem; }

    // The table as the side's layer now holds the teammates, or, while the
    // folder given is another, as that folder holds them.
    void FillTeammates();
    // Reads the folder given when it is not the party's (the edit's changes
    // call it after a pause, a chosen folder at once).
    void Preview();
    // "ОК": applies the folder and the name (refused with a reason in the
    // dialog when the folder is no folder or the name cannot be shown).
    void Apply();

private:
    void Choose();
    void Merge();
    void CheckInput();
    // A teammate's "Учитывать" ticked or cleared.
    void ShownToggled(QTableWidgetItem *item);

    PartySide &m_side;
    const MapDocument &m_document;
    FolderChooser m_choose;
    QLineEdit *m_folder;
    QLineEdit *m_name;
    QTableWidget *m_table;
    QPushButton *m_merge;
    QPushButton *m_ok;
    QLabel *m_problem;
    QLabel *m_merged;
    bool m_filling = false;
    std::unique_ptr<PartyFolder> m_preview; // the folder given, read once
    std::string m_previewOf;
    QTimer m_previewDelay;
};
