#include "shell/settingspane.h"

#include "model/mapmodel.h"
#include "shell/splitters.h"
#include "shell/wrapbutton.h"
#include "tools/traveltab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{
QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Gives a widget its object name and, when there is one, its tooltip. It returns the same pointer
// with its own type, so a control can be created, named and stored in one expression.
template <class W> W *Named(W *widget, const char *name, const char *hint = nullptr)
{
    widget->setObjectName(QString::fromLatin1(name));
    if (hint)
        widget->setToolTip(Text(hint));
    return widget;
}
} // namespace

SettingsPane::SettingsPane(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ScrollBox1"));
    setWidgetResizable(true);
    setMinimumWidth(CollapsedSize);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PageControl1 = Named(new QTabWidget, "PageControl1");
    PageControl1->setUsesScrollButtons(true);
    PageControl1->setElideMode(Qt::ElideNone);
    // Narrow tabs, so that both fit the pane's starting width side by side.
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 5px; }"));
    setWidget(PageControl1);

    auto *settings = Named(new QWidget, "TabSheet1");
    auto *sl = m_layout = new QVBoxLayout(settings);
    // Narrow side margins: the widest check box then fits the pane's starting
    // width, which has no sideways scroll bar.
    sl->setContentsMargins(3, 6, 2, 6);
    sl->setSpacing(3);
    BuildSelectors();
    cb4 = Named(new QCheckBox(Text("Проходить через двери"), settings), "cb4",
                "Разрешение прохождения дверей при ручном управлении");
    sl->addWidget(cb4);
    CheckBox8 = Named(new QCheckBox(Text("Проигрывать звуки"), settings), "CheckBox8");
    sl->addWidget(CheckBox8);
    CheckBox7 = Named(new QCheckBox(Text("Скрывать панели при\nначале боя"), settings), "CheckBox7",
                      "При вступлении в бой скрывать боковые панели");
    sl->addWidget(CheckBox7);
    Button14 = Named(new QPushButton(Text("Сохранить карту"), settings), "Button14", "Сохранить карты");
    Button2 = Named(new QPushButton(Text("Очистить карту"), settings), "Button2", "Очистить текущую карту");
    Button15 = Named(new QPushButton(Text("Очистить все карты"), settings), "Button15", "Очистить все карты");
    sl->addSpacing(4);
    sl->addWidget(Button14);
    sl->addWidget(Button2);
    sl->addWidget(Button15);
    // «Отменить: ИМЯ» after a change; the name may be long, so the text wraps.
    Button24 = Named(new WrapButton(Text("Отменить"), settings), "Button24",
                     "Отменить последнее изменение карты (Ctrl+Z; вернуть: Ctrl+Shift+Z или Ctrl+Y)");
    Button24->setEnabled(false);
    sl->addWidget(Button24);
    Button30 = Named(new WrapButton(Text("Добавить карту другого игрока…"), settings), "Button30",
                     "Добавить то, что открыл другой игрок, из папки с его картами");
    sl->addWidget(Button30);
    Button31 = Named(new WrapButton(Text("Сохранить уровень как картинку…"), settings), "Button31",
                     "Сохранить показанный уровень картинкой PNG");
    sl->addWidget(Button31);
    BuildRouteControls();
    Label1 = Named(new QLabel(settings), "Label1");
    Label3 = Named(new QLabel(settings), "Label3");
    sl->addWidget(Label1);
    sl->addWidget(Label3);
    sl->addStretch(1);
    PageControl1->addTab(settings, Text("Настройки"));
    auto *travel = Named(new TravelTab, "TabSheet2");
    PageControl1->addTab(travel, Text("Путешествие"));
}

// The labyrinth and level selectors and the cell size with "Вся карта" beside it.
void SettingsPane::BuildSelectors()
{
    QWidget *parent = m_layout->parentWidget();
    m_layout->addWidget(new QLabel(Text("Лабиринт:"), parent));
    ComboBox1 = Named(new QComboBox(parent), "ComboBox1", "Текущий лабиринт");
    for (int l = 1; l <= LabyrinthCount; ++l)
        ComboBox1->addItem(QString::fromUtf8(LabyrinthName(l).data(), qsizetype(LabyrinthName(l).size())));
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox1->setMinimumContentsLength(8);
    m_layout->addWidget(ComboBox1);
    m_layout->addWidget(new QLabel(Text("Уровень:"), parent));
    ComboBox2 = Named(new QComboBox(parent), "ComboBox2", "Уровень");
    for (int l = 0; l <= 9; ++l)
        ComboBox2->addItem(QString::number(l));
    ComboBox2->setCurrentIndex(0);
    m_layout->addWidget(ComboBox2);
    m_layout->addWidget(new QLabel(Text("Размер клетки:"), parent));
    SpinEdit5 = Named(new QSpinBox(parent), "SpinEdit5", "Размер клетки карты");
    SpinEdit5->setRange(10, 25);
    SpinEdit5->setValue(15);
    // The value is stepped only, never typed.
    if (auto *edit = SpinEdit5->findChild<QLineEdit *>())
        edit->setReadOnly(true);
    // Beside it, the map scaled to fit its pane; Ctrl+mouse wheel on the map zooms it.
    CheckBoxFitMap = Named(new QCheckBox(Text("Вся карта"), parent), "CheckBoxFitMap",
                           "Показать весь уровень в окне карты (Ctrl+колесо мыши меняет масштаб)");
    auto *cellRow = new QHBoxLayout;
    cellRow->setContentsMargins(0, 0, 0, 0);
    cellRow->addWidget(SpinEdit5, 1);
    cellRow->addWidget(CheckBoxFitMap);
    m_layout->addLayout(cellRow);
}

void SettingsPane::BuildRouteControls()
{
    // The controls get the page as their parent, not the scroll area, because the page is the
    // widget that the layout manages.
    QWidget *parent = m_layout->parentWidget();
    const auto button = [&](const char *name, const char *caption, const char *hint) {
        auto *b = Named(new QPushButton(Text(caption), parent), name, hint);
        m_layout->addWidget(b);
        return b;
    };
    ButtonRouteExit = button("ButtonRouteExit", "Путь к выходу", "Кратчайший путь к ближайшему выходу");
    ButtonRouteStairs =
        button("ButtonRouteStairs", "Путь к лестнице", "Кратчайший путь к ближайшей лестнице");
    ButtonRouteUnexplored = button("ButtonRouteUnexplored", "Путь к неисследованному",
                                   "Кратчайший путь к ближайшей неисследованной клетке");
    ButtonRouteClear = button("ButtonRouteClear", "Убрать путь", "Убрать путь с карты");
    CheckBoxFrontier = Named(new QCheckBox(Text("Показывать\nнеисследованные\nпроходы"), parent),
                             "CheckBoxFrontier", "Показывать неисследованные проходы");
    // The caption is broken over three lines to stay narrow; the accessible name gives the same
    // words without the breaks.
    CheckBoxFrontier->setAccessibleName(Text("Показывать неисследованные проходы"));
    m_layout->addWidget(CheckBoxFrontier);
    // The count is the index just past the frontier box. The spacing above the map buttons counts
    // as an item too, which makes this 21, the place Label1 takes next.
    m_nextButtonAt = m_layout->count();
}

// The page becomes the button's parent and so owns it. Each call moves the position on by one, so
// buttons appear in the order they were added: the first at 21, the second at 22, with both labels
// and the stretch pushed down.
void SettingsPane::AddButton(QPushButton *button)
{
    button->setParent(m_layout->parentWidget());
    m_layout->insertWidget(m_nextButtonAt++, button);
}

// Controls whose value really changes emit their change signals here, as they would for the user.
void SettingsPane::ApplySettings(const WindowSettings &s)
{
    SpinEdit5->setValue(s.CellSize);
    if (s.Labyrinth >= 1 && s.Labyrinth <= LabyrinthCount)
        ComboBox1->setCurrentIndex(s.Labyrinth - 1);
    cb4->setChecked(s.Doors);
    CheckBox8->setChecked(s.Sounds);
    CheckBox7->setChecked(s.HidePanels);
}

// The labyrinth comes from the caller and not from ComboBox1, so what is saved does not depend on
// the selector's state.
WindowSettings SettingsPane::CurrentSettings(int labyrinth) const
{
    WindowSettings s;
    s.Labyrinth = labyrinth;
    s.CellSize = SpinEdit5->value();
    s.Doors = cb4->isChecked();
    s.Sounds = CheckBox8->isChecked();
    s.HidePanels = CheckBox7->isChecked();
    return s;
}
