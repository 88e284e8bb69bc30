#pragma once
// The settings pane (ScrollBox1): the "Настройки" page with the labyrinth,
// level and cell size, the options, the map buttons and the route controls,
// beside the "Путешествие" page.

#include "shell/accountside.h"

#include <QScrollArea>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;

class SettingsPane : public QScrollArea
{
    Q_OBJECT
public:
    explicit SettingsPane(QWidget *parent = nullptr);

    // The options of "user.dat" on the controls; the labyrinth's selector is
    // left alone when `s.Labyrinth` names none.
    void ApplySettings(const WindowSettings &s);
    WindowSettings CurrentSettings(int labyrinth) const;
    // A button placed under the route controls, for a feature of its own.
    void AddButton(QPushButton *button);

    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QSpinBox *SpinEdit5 = nullptr;
    QCheckBox *CheckBoxFitMap = nullptr; // "Вся карта": the map's view only, never stored
    QCheckBox *cb4 = nullptr;
    QCheckBox *CheckBox8 = nullptr;
    QCheckBox *CheckBox7 = nullptr;
    QPushButton *Button14 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button15 = nullptr;
    QPushButton *Button24 = nullptr; // «Отменить: ИМЯ» (the last change on the undo stack)
    QPushButton *Button30 = nullptr; // "Добавить карту другого игрока…"
    QPushButton *Button31 = nullptr; // "Сохранить уровень как картинку…"
    // Routes: to the exit, the stairs, the unexplored, and away; the frontier.
    QPushButton *ButtonRouteExit = nullptr;
    QPushButton *ButtonRouteStairs = nullptr;
    QPushButton *ButtonRouteUnexplored = nullptr;
    QPushButton *ButtonRouteClear = nullptr;
    QCheckBox *CheckBoxFrontier = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label3 = nullptr;

private:
    void BuildSelectors();
    void BuildRouteControls();

    QTabWidget *PageControl1 = nullptr;
    QVBoxLayout *m_layout = nullptr;
    int m_nextButtonAt = 0; // where AddButton puts the next one
};
