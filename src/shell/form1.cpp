#include "shell/form1.h"

#include "account/loginpanel.h"
#include "model/editing.h"
#include "model/selection.h"
#include "scan/scanner.h"
#include "shell/browser.h"
#include "shell/browsertabs.h"
#include "shell/disagreementwarning.h"
#include "shell/mapmenu.h"
#include "shell/movecontroller.h"
#include "shell/notespanel.h"
#include "shell/partyside.h"
#include "shell/scandriver.h"
#include "shell/settingspane.h"
#include "shell/splitters.h"
#include "shell/statuspanel.h"
#include "shell/textfocus.h"
#include "shell/undocontrols.h"
#include "shell/windowlayout.h"
#include "tools/lookupui.h"
#include "view/imagelist.h"
#include "view/mapgrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>

void TForm1::BuildWindow()
{
    setObjectName(QStringLiteral("Form1"));
    resize(868, 766);

    auto *central = new QWidget(this);
    setCentralWidget(central);
    m_layout = new WindowLayout(*this, central);
    ClickSplitter *horizontalSplit = m_layout->horizontalSplit;

    m_settings = new SettingsPane(horizontalSplit);
    horizontalSplit->addWidget(m_settings);
    m_tabs = new BrowserTabs(*m_driver, horizontalSplit);
    m_tabs->setMinimumWidth(CollapsedSize);
    horizontalSplit->addWidget(m_tabs);
    m_images = new ImageList(this); // names itself "im"
    m_grid = new MapGrid(*m_document, *m_view, *m_images, horizontalSplit);
    m_grid->setMinimumWidth(CollapsedSize);
    horizontalSplit->addWidget(m_grid);
    m_statusPanel = new StatusPanel(*m_document, *m_view, m_layout->verticalSplit);
    m_statusPanel->setMinimumHeight(CollapsedSize);
    m_loginPanel = m_account->CreateLoginPanel(central); // Button9 opens it
    m_statusPanel->SetDataButton(m_account->CreateDataButton(m_statusPanel));
    m_layout->verticalSplit->addWidget(m_statusPanel);
    m_moves = new MoveController(*m_document, *m_view, *m_driver, *m_statusPanel->Status, *m_grid, this);
    m_statusPanel->Memo2->installEventFilter(this); // its key presses go to Memo2KeyDown
    // Routes run over our map and what the teammates add to it.
    m_moves->setRouteMap(
        [this]() -> const MapModel & { return m_party ? m_party->RouteModel() : m_document->model(); });

    m_disagreement =
        std::make_unique<DisagreementWarning>(*m_document, m_driver->scanner(), *m_statusPanel->Status);

    m_layout->Finish();
    connect(m_statusPanel, &StatusPanel::ownRowHeightChanged, m_layout, &WindowLayout::SetStatusExtra);
    // Without a width of its own the map gets what the whole labyrinth needs.
    m_layout->setMapWidthWanted([this] {
        return m_grid->WidthForWhole(MapSize(m_settings->ComboBox1->currentIndex() + 1),
                                     m_settings->SpinEdit5->value());
    });
    // The login panel floats centred over the browser area.
    if (auto *panel = qobject_cast<LoginPanel *>(m_loginPanel)) {
        panel->CentreOver(m_tabs);
        panel->raise();
    }
    auto *menu = new MapMenu(
        this, *m_moves, *m_grid, [this](MenuItem item) { PopupItemClick(item); }, [this] { m_undo->Redo(); });
    m_undo = std::make_unique<UndoControls>(this, *m_document, *m_settings->Button24, *menu,
                                            *m_statusPanel->Status);
    ConnectControls();
}

void TForm1::ConnectControls()
{
    // "ОК" sends the new data at once while the game tab waits on the login page.
    if (auto *panel = qobject_cast<LoginPanel *>(m_loginPanel))
        connect(panel, &LoginPanel::loginEntered, this,
                [this] { m_account->LoginAgain(*m_tabs->WebBrowser1); });

    connect(m_settings->ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Select);
    connect(m_settings->ComboBox2, &QComboBox::activated, this, &TForm1::ComboBox2Select);
    connect(m_settings->SpinEdit5, &QSpinBox::valueChanged, this, &TForm1::SpinEdit5Change);
    connect(m_settings->CheckBoxFitMap, &QCheckBox::toggled, m_grid, &MapGrid::setFitToPane);
    connect(m_grid, &MapGrid::fitToPaneChanged, m_settings->CheckBoxFitMap, &QCheckBox::setChecked);
    connect(m_settings->cb4, &QCheckBox::toggled, this, &TForm1::cb4Click);
    connect(m_settings->CheckBoxFrontier, &QCheckBox::toggled, m_moves, &MoveController::SetFrontierShown);
    connect(m_settings->Button14, &QPushButton::clicked, this, &TForm1::Button14Click);
    connect(m_settings->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(m_settings->Button15, &QPushButton::clicked, this, &TForm1::Button15Click);
    connect(m_settings->Button24, &QPushButton::clicked, this, &TForm1::Button24Click);
    connect(m_settings->ButtonRouteExit, &QPushButton::clicked, this,
            [this] { RouteClick({RouteTargetKind::Exit}); });
    connect(m_settings->ButtonRouteStairs, &QPushButton::clicked, this,
            [this] { RouteClick({RouteTargetKind::Stairs}); });
    connect(m_settings->ButtonRouteUnexplored, &QPushButton::clicked, this,
            [this] { RouteClick({RouteTargetKind::Unexplored}); });
    connect(m_settings->ButtonRouteClear, &QPushButton::clicked, m_moves, &MoveController::RemoveRoute);
    connect(m_statusPanel->SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(m_statusPanel->Button18, &QPushButton::clicked, this, &TForm1::Button18Click);
    connect(m_statusPanel->Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(m_tabs, &BrowserTabs::progressChanged, m_statusPanel, &StatusPanel::ShowProgress);
    connect(m_moves, &MoveController::scriptFailed, this,
            [this](const QString &error) { m_boxes->Show(error); });

    m_driver->setGameSource(m_tabs->WebBrowser1,
                            [this](const QString &origin) { return m_account->IsGameOrigin(origin); });
    m_driver->setSoundsOn([this] { return m_settings->CheckBox8->isChecked(); });
    connect(m_driver, &ScanDriver::scanned, this, &TForm1::ScanFinished);
    connect(m_driver, &ScanDriver::fightFrameLoaded, this, &TForm1::FightFrameLoaded);
    m_statusPanel->FollowKeyboardFocus(*m_grid);
}

// ---- map selection and clearing

void TForm1::SizeGridFor(int labyrinth)
{
    const int count = GridCountFor(labyrinth);
    if (count == 0)
        return;
    m_grid->setRowCount(count);
    m_grid->setColCount(count);
    m_grid->numberHeaders();
}

void TForm1::ComboBox1Select()
{
    m_settings->ComboBox2->setCurrentIndex(0);
    const int before = m_document->model().CurLabyrinth;
    m_document->SelectLabyrinth(m_settings->ComboBox1->currentIndex());
    if (m_document->model().CurLabyrinth == before)
        return;
    m_driver->scanner().LabyrinthChosen();
    m_disagreement->LabyrinthLeft();
}

void TForm1::ComboBox2Select()
{
    m_view->SelectLevel(m_settings->ComboBox2->currentIndex());
    SizeGridFor(m_document->model().CurLabyrinth); // the headers get the numbers they already have
}

void TForm1::SpinEdit5Change()
{
    m_grid->setCellSize(m_settings->SpinEdit5->value());
    m_layout->MapContentChanged();
}

void TForm1::Button2Click()
{
    m_document->ClearMaps();
}

void TForm1::Button14Click()
{
    m_steps->SaveMaps(true);
}

void TForm1::Button15Click()
{
    m_settings->Button15->setText(QString::fromUtf8("Производится очистка карт"));
    m_settings->Button15->repaint();
    m_document->ClearAllMaps();
    m_settings->Button15->setText(QString::fromUtf8("Очистить все карты"));
}

void TForm1::Button24Click()
{
    m_undo->Undo();
}

void TForm1::PopupItemClick(MenuItem item)
{
    m_document->ApplyMenuItem(item, m_view->hovered());
}

void TForm1::PlacePlayer(int x, int y)
{
    m_document->SetPlayer(m_view->level(), x, y);
    m_grid->setRow(y);
    m_grid->setCol(x);
}

void TForm1::Memo2KeyDown(int qtKey, bool autoRepeat)
{
    m_moves->KeyPressed(qtKey, autoRepeat);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_statusPanel->Memo2 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        Memo2KeyDown(key->key(), key->isAutoRepeat());
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- what the map document reports

void TForm1::MapChanged(const MapChange &change)
{
    // The grid repaints itself; the note boxes and the route are the window's.
    switch (change.cause) {
    // These three causes leave the route alone here, and the note boxes are refilled only if notes
    // changed.
    case ChangeCause::ScanMove:
    case ChangeCause::ScanStill:
    case ChangeCause::HandEdit: // a hand edit shows at once in the lists
        if (change.notesChanged())
            m_statusPanel->notes().ShowAll();
        break;
    // Only the box of the cleared list is emptied; a change that names no list does nothing here.
    case ChangeCause::ListClear:
        if (change.list)
            m_statusPanel->notes().Box(*change.list)->clear();
        break;
    case ChangeCause::Clear:
    case ChangeCause::ClearAll:
        // The route was found on the map as it was before the clearing, so it goes too.
        m_moves->RemoveRoute();
        m_statusPanel->notes().EmptyAll();
        break;
    case ChangeCause::Merge:
        // A merge can change the cells under the route, so the route is dropped. The notes are
        // then refilled as after a recovery or an undo, which leave the route alone here.
        m_moves->RemoveRoute();
        [[fallthrough]];
    case ChangeCause::Recovery:
    case ChangeCause::Undo:
        m_statusPanel->notes().ShowAll();
        break;
    }
}

void TForm1::PositionChanged(const PositionChange &change)
{
    switch (change.kind) {
    case PositionKind::Player:
        // (The percentage follows the document in the status panel.)
        m_moves->PlayerMoved();
        break;
    case PositionKind::Labyrinth:
        // "Перейти" chooses a labyrinth as well as the selector does.
        if (m_settings->ComboBox1->currentIndex() != change.place.labyrinth - 1)
            m_settings->ComboBox1->setCurrentIndex(change.place.labyrinth - 1);
        m_moves->RemoveRoute();
        SizeGridFor(change.place.labyrinth);
        m_layout->MapContentChanged();
        m_statusPanel->notes().ShowAll(); // replaces what the four boxes showed
        break;
    case PositionKind::PageLevel: // the view shows it
        break;
    }
}

void TForm1::ViewChanged(const ViewChange &change)
{
    if (change.kind != ViewKind::Level)
        return;
    const int level = change.place.level;
    m_settings->ComboBox2->setCurrentIndex(level >= 0 && level <= 9 ? level : -1);
}

// ---- scan results

void TForm1::ScanFinished(const ScanResult &result)
{
    if (result.coords)
        m_statusPanel->Label5->setText(QString::fromStdString(*result.coords));
    m_disagreement->ScanFinished(result);
    // The level, the percentage, the notes and the map were shown from the
    // document's reports.
}

// ---- browser tabs

void TForm1::CloseExtraTab(int index)
{
    m_tabs->CloseExtraTab(index);
}

void TForm1::SpeedButton1Click()
{
    if (BrowserView *b = m_tabs->CurrentBrowser())
        b->refresh();
}

void TForm1::Button18Click()
{
    const QString nick = AskPlayerNick(this);
    const QUrl url = PlayerPageUrl(m_account->serverAddress(), nick);
    if (!url.isValid() || url.isEmpty())
        return;
    if (QWidget *tab = m_tabs->NewBrowserTab())
        m_tabs->BrowserOfTab(m_tabs->indexOf(tab))->navigate(url);
}

void TForm1::Button10Click()
{
    ShowAboutBox(this, QString::fromStdString(m_dir.string()), m_account->contactAddress());
}

// ---- splitters and the fight reaction

void TForm1::FightFrameLoaded()
{
    // Read each time a fight frame loads, so switching the box takes effect from the next frame.
    if (!m_settings->CheckBox7->isChecked())
        return;
    m_layout->CollapseForFight();
}

// ---- moves and routes

void TForm1::RouteClick(RouteTarget target)
{
    // One path for exit, stairs and unexplored cells: the three buttons differ only in the target
    // kind they pass.
    m_moves->RouteClick(target);
}

void TForm1::cb4Click()
{
    m_moves->SetDoorsAllowed(m_settings->cb4->isChecked());
}
