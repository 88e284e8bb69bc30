#include "shell/form1.h"

#include "account/loginpanel.h"
#include "model/editing.h"
#include "model/selection.h"
#include "scan/scanner.h"
#include "shell/browser.h"
#include "shell/demogame.h"
#include "shell/keywalker.h"
#include "shell/partyside.h"
#include "shell/recoveryside.h"
#include "shell/scandriver.h"
#include "shell/soundplayer.h"
#include "shell/splitters.h"
#include "shell/statusline.h"
#include "shell/wrapbutton.h"
#include "storage/backup.h"
#include "storage/filewriter.h"
#include "storage/mapfolder.h"
#include "storage/recoverystore.h"
#include "tools/lookupui.h"
#include "tools/traveltab.h"
#include "view/imagelist.h"
#include "view/keymove.h"
#include "view/mapgrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

namespace
{
// Memo2's background while it does not take the keys: a light greyish blue.
const QColor InactiveCaption(191, 205, 219);

QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

template <class W> W *Named(W *widget, const char *name, const char *hint = nullptr)
{
    widget->setObjectName(QString::fromLatin1(name));
    if (hint)
        widget->setToolTip(Text(hint));
    return widget;
}

QPushButton *SmallButton(QWidget *parent, const char *name, const char *caption, const char *hint)
{
    auto *b = Named(new QPushButton(Text(caption), parent), name, hint);
    b->setFixedSize(18, 22);
    b->setFocusPolicy(Qt::NoFocus);
    QFont f = b->font();
    f.setPixelSize(11);
    f.setBold(true);
    b->setFont(f);
    return b;
}

QPlainTextEdit *NoteMemo(QWidget *parent, const char *name, const char *hint)
{
    auto *m = Named(new QPlainTextEdit(parent), name, hint);
    m->setReadOnly(true);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setFixedHeight(24);
    m->setMinimumWidth(90);
    QPalette pal = m->palette();
    pal.setColor(QPalette::Base, QColor(128, 128, 128)); // mid grey
    pal.setColor(QPalette::Text, Qt::white);
    m->setPalette(pal);
    QFont f = m->font();
    f.setPixelSize(11);
    m->setFont(f);
    m->document()->setDocumentMargin(1);
    return m;
}
} // namespace

TForm1::TForm1(Form1Options options, QWidget *parent)
    : QMainWindow(parent), m_dir(std::move(options.workDir)),
      m_document(std::make_unique<MapDocument>(std::make_unique<MapFolder>(m_dir))),
      m_account(std::make_unique<AccountSide>(m_dir, options.useKeychain, std::move(options.secretStore))),
      m_startDemoGame(options.startDemoGame), m_binDir(std::move(options.binDir))
{
    m_demo = new DemoGame(this);
    m_sound = new QtSoundPlayer(m_dir, this);
    m_driver = new ScanDriver(*m_document, *m_sound, this);
    m_showMessage = [this](const QString &text) {
        QMessageBox box(m_messageIcon, Text("Тропинец"), text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    m_askRecovery = [this](const QString &text) -> std::optional<bool> {
        const bool yes =
            QMessageBox::question(this, Text("Тропинец"), text, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::Yes) == QMessageBox::Yes;
        if (m_closingOnSignal)
            return std::nullopt; // a stop signal closed the box
        return yes;
    };
    m_askSave = [this] {
        return QMessageBox::question(this, Text("Тропинец"), Text("Сохранить карты?"),
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                     QMessageBox::Yes);
    };
    m_choosePath = [this](PathQuestion which, const QString &suggested) {
        return ChoosePathWithDialog(this, which, suggested);
    };
    m_runScript = [this](const QString &code) {
        RunPageScript(m_driver->gameFrame(), code, [this](std::optional<QString> error) {
            if (!error)
                return;
            if (m_walker)
                m_walker->SendFailed();
            ShowMessage(*error);
        });
    };
    m_walker = new KeyWalker(
        *m_driver,
        [this](int virtualKey) {
            if (virtualKey == VkSpace)
                return SpaceKeyMove(m_driver->scanner().Exhaustion);
            const MapModel &model = m_document->model();
            return CheckKeyMove(virtualKey, model, PlayerPlaceOf(model), m_driver->scanner().Exhaustion,
                                cb4->isChecked());
        },
        [this](const QString &script) {
            if (m_runScript)
                m_runScript(script);
        },
        [this](KeyRefusal refusal) {
            const std::string text = RefusalText(refusal, m_driver->scanner().Exhaustion);
            if (!text.empty())
                Status->ShowTransient(QString::fromStdString(text));
        },
        this);
    BuildWindow();
    m_recovery = std::make_unique<RecoverySide>(*m_document, *Status);
    // The party folder: publishes our map, draws the teammates' under it.
    m_party = std::make_unique<PartySide>(*m_document, *Status, *sg, [this] {
        if (const std::string e = SaveWindowState(m_dir / WindowStateFileName, CurrentWindowState());
            !e.empty())
            Status->ShowTransient(QString::fromStdString(e));
    });
    m_document->AddObserver(this);
    FormCreate();
}

// FormDestroy: the widgets that refer to the model and the settings go
// first, then the model and the account side.
TForm1::~TForm1()
{
    m_document->RemoveObserver(this);
    m_party.reset();    // publishes what is pending
    m_recovery.reset(); // writes what is pending
    delete m_driver;
    delete takeCentralWidget();
}

void TForm1::BuildWindow()
{
    setObjectName(QStringLiteral("Form1"));
    resize(868, 766);

    auto *central = new QWidget(this);
    setCentralWidget(central);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);

    verticalSplit = new ClickSplitter(Qt::Vertical, central);
    verticalSplit->setObjectName(QStringLiteral("verticalSplit"));
    centralLayout->addWidget(verticalSplit);
    horizontalSplit = new ClickSplitter(Qt::Horizontal, verticalSplit);
    horizontalSplit->setObjectName(QStringLiteral("horizontalSplit"));
    verticalSplit->addWidget(horizontalSplit);

    // Settings pane.
    ScrollBox1 = Named(new QScrollArea(horizontalSplit), "ScrollBox1");
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setMinimumWidth(CollapsedSize);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PageControl1 = Named(new QTabWidget, "PageControl1");
    PageControl1->setUsesScrollButtons(true);
    PageControl1->setElideMode(Qt::ElideNone);
    // Narrow tabs, so that both fit the pane's starting width side by side.
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 5px; }"));
    ScrollBox1->setWidget(PageControl1);

    auto *settings = Named(new QWidget, "TabSheet1");
    auto *sl = new QVBoxLayout(settings);
    // Narrow side margins: the widest check box then fits the pane's starting
    // width, which has no sideways scroll bar.
    sl->setContentsMargins(3, 6, 2, 6);
    sl->setSpacing(3);
    sl->addWidget(new QLabel(Text("Лабиринт:"), settings));
    ComboBox1 = Named(new QComboBox(settings), "ComboBox1", "Текущий лабиринт");
    for (int l = 1; l <= LabyrinthCount; ++l)
        ComboBox1->addItem(QString::fromUtf8(LabyrinthName(l).data(), qsizetype(LabyrinthName(l).size())));
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox1->setMinimumContentsLength(8);
    sl->addWidget(ComboBox1);
    sl->addWidget(new QLabel(Text("Уровень:"), settings));
    ComboBox2 = Named(new QComboBox(settings), "ComboBox2", "Уровень");
    for (int l = 0; l <= 9; ++l)
        ComboBox2->addItem(QString::number(l));
    ComboBox2->setCurrentIndex(0);
    sl->addWidget(ComboBox2);
    sl->addWidget(new QLabel(Text("Размер клетки:"), settings));
    SpinEdit5 = Named(new QSpinBox(settings), "SpinEdit5", "Размер клетки карты");
    SpinEdit5->setRange(10, 25);
    SpinEdit5->setValue(15);
    sl->addWidget(SpinEdit5);
    // The value is stepped only, never typed.
    if (auto *edit = SpinEdit5->findChild<QLineEdit *>())
        edit->setReadOnly(true);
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
    Button24 = Named(new QPushButton(Text("Отменить очистку"), settings), "Button24",
                     "Вернуть очищенные карты (Ctrl+Z)");
    Button24->setEnabled(false);
    sl->addWidget(Button24);
    Button30 = Named(new WrapButton(Text("Добавить карту другого игрока…"), settings), "Button30",
                     "Добавить то, что открыл другой игрок, из папки с его картами");
    sl->addWidget(Button30);
    Button31 = Named(new WrapButton(Text("Сохранить уровень как картинку…"), settings), "Button31",
                     "Сохранить показанный уровень картинкой PNG");
    sl->addWidget(Button31);
    // The party folder's dialog.
    ButtonParty = Named(new WrapButton(Text("Общая карта…"), settings), "ButtonParty",
                        "Играть вместе: общая папка, через которую друзья видят карты друг друга");
    sl->addWidget(ButtonParty);
    Label1 = Named(new QLabel(settings), "Label1");
    Label3 = Named(new QLabel(settings), "Label3");
    sl->addWidget(Label1);
    sl->addWidget(Label3);
    sl->addStretch(1);
    PageControl1->addTab(settings, Text("Настройки"));
    auto *travel = Named(new TravelTab, "TabSheet2");
    PageControl1->addTab(travel, Text("Путешествие"));
    horizontalSplit->addWidget(ScrollBox1);

    // Browser area.
    PageControl2 = Named(new QTabWidget(horizontalSplit), "PageControl2");
    PageControl2->setElideMode(Qt::ElideRight);
    PageControl2->setUsesScrollButtons(true);
    PageControl2->setMinimumWidth(CollapsedSize);
    TabSheet6 = Named(new QWidget, "TabSheet6");
    auto *gl = new QVBoxLayout(TabSheet6);
    gl->setContentsMargins(0, 0, 0, 0);
    WebBrowser1 = Named(new BrowserView(TabSheet6), "WebBrowser1");
    gl->addWidget(WebBrowser1);
    PageControl2->addTab(TabSheet6, Text("Лига Героев"));
    horizontalSplit->addWidget(PageControl2);

    PopupMenu3 = Named(new QMenu(this), "PopupMenu3");
    N9 = PopupMenu3->addAction(Text("Закрыть"));
    N9->setObjectName(QStringLiteral("N9"));
    connect(N9, &QAction::triggered, this, &TForm1::N9Click);
    // Extra tabs close by their button too; the game tab has none.
    PageControl2->setTabsClosable(true);
    const auto side = QTabBar::ButtonPosition(PageControl2->style()->styleHint(
        QStyle::SH_TabBar_CloseButtonPosition, nullptr, PageControl2->tabBar()));
    if (QWidget *gameClose = PageControl2->tabBar()->tabButton(0, side)) {
        PageControl2->tabBar()->setTabButton(0, side, nullptr);
        gameClose->deleteLater();
    }
    connect(PageControl2, &QTabWidget::tabCloseRequested, this, &TForm1::CloseExtraTab);
    PageControl2->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu acts on the tab under the mouse; the game tab has none to offer.
    connect(PageControl2->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const int k = PageControl2->tabBar()->tabAt(pos);
        if (k <= 0)
            return;
        m_menuTab = PageControl2->widget(k);
        PopupMenu3->popup(PageControl2->tabBar()->mapToGlobal(pos));
    });
    // The chosen item runs right after the menu hides; then the tab is forgotten.
    connect(PopupMenu3, &QMenu::aboutToHide, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { m_menuTab = nullptr; }, Qt::QueuedConnection);
    });
    connect(PageControl2, &QTabWidget::currentChanged, this, &TForm1::PageControl2Change);

    // Map.
    im = new ImageList(this); // names itself "im"
    sg = new MapGrid(*m_document, *im, horizontalSplit);
    sg->setMinimumWidth(CollapsedSize);
    horizontalSplit->addWidget(sg);

    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    auto item = [this](QMenu *menu, const char *name, const char *caption, MenuItem which) {
        QAction *a = menu->addAction(Text(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, which] { PopupItemClick(which); });
    };
    QMenu *n1 = Named(PopupMenu1->addMenu(Text("Добавить")), "N1");
    n1->menuAction()->setObjectName(QStringLiteral("N1"));
    item(n1, "N3", "Ловушку", MenuItem::N3Trap);
    item(n1, "N4", "Флаг", MenuItem::N4Flag);
    item(n1, "N5", "Спуск", MenuItem::N5Descent);
    item(n1, "N6", "Подъем", MenuItem::N6Ascent);
    item(n1, "N7", "Выход", MenuItem::N7Exit);
    QMenu *n8 = Named(n1->addMenu(Text("Сундук")), "N8");
    n8->menuAction()->setObjectName(QStringLiteral("N8"));
    item(n8, "N10", "Красный", MenuItem::N10ChestRed);
    item(n8, "N11", "Зеленый", MenuItem::N11ChestGreen);
    item(n8, "N12", "Синий", MenuItem::N12ChestBlue);
    item(n8, "N13", "Белый", MenuItem::N13ChestWhite);
    item(n8, "N14", "Железный", MenuItem::N14ChestIron);
    item(n8, "N15", "Золотой", MenuItem::N15ChestGold);
    item(PopupMenu1, "N2", "Очистить", MenuItem::N2Clear);
    connect(sg, &MapGrid::popupRequested, this, [this](const QPoint &pos) { PopupMenu1->popup(pos); });
    connect(sg, &MapGrid::arrowKeyPressed, this, &TForm1::Memo2KeyDown);
    connect(sg, &MapGrid::routeStepPressed, this,
            [this](bool autoRepeat) { Memo2KeyDown(Qt::Key_Space, autoRepeat); });
    BuildRouteControls(sl);
    connect(cb4, &QCheckBox::toggled, this, &TForm1::cb4Click);

    // Bottom panel.
    Panel1 = Named(new QFrame(verticalSplit), "Panel1");
    static_cast<QFrame *>(Panel1)->setFrameShape(QFrame::StyledPanel);
    Panel1->setMinimumHeight(CollapsedSize);
    verticalSplit->addWidget(Panel1);
    auto *bl = new QHBoxLayout(Panel1);
    bl->setContentsMargins(3, 2, 0, 2);
    bl->setSpacing(4);

    auto *buttons = new QGridLayout;
    buttons->setSpacing(2);
    SpeedButton1 = Named(new QToolButton(Panel1), "SpeedButton1", "Обновить текущее окно");
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFixedSize(24, 24);
    Button18 = CreateFindPlayerButton(Panel1);
    Button10 = CreateAboutButton(Panel1);
    Panel2 = m_account->CreateLoginPanel(central);
    // "ОК" sends the new data at once while the game tab waits on the login page.
    if (auto *panel = qobject_cast<LoginPanel *>(Panel2))
        connect(panel, &LoginPanel::loginEntered, this, [this] { m_account->LoginAgain(*WebBrowser1); });
    Button9 = m_account->CreateDataButton(Panel1);
    for (QPushButton *b : {Button18, Button10, Button9})
        if (b)
            b->setFixedHeight(24);
    if (Button10)
        Button10->setFixedWidth(24);
    buttons->addWidget(SpeedButton1, 0, 0);
    if (Button9)
        buttons->addWidget(Button9, 0, 1);
    buttons->addWidget(Button10, 1, 0);
    buttons->addWidget(Button18, 1, 1);
    bl->addLayout(buttons);

    auto *notes = new QGridLayout;
    notes->setHorizontalSpacing(2);
    notes->setVerticalSpacing(2);
    Memo5 = NoteMemo(Panel1, "Memo5", "Переходы");
    Memo6 = NoteMemo(Panel1, "Memo6", "Ловушки");
    Memo4 = NoteMemo(Panel1, "Memo4", "Выходы");
    Memo7 = NoteMemo(Panel1, "Memo7", "Флаги");
    BitBtn2 = SmallButton(Panel1, "BitBtn2", "X", "Очистить");
    BitBtn4 = SmallButton(Panel1, "BitBtn4", "X", "Очистить");
    BitBtn1 = SmallButton(Panel1, "BitBtn1", "X", "Очистить");
    BitBtn3 = SmallButton(Panel1, "BitBtn3", "X", "Очистить");
    Button20 = SmallButton(Panel1, "Button20", "C", "Копировать в буфер");
    Button21 = SmallButton(Panel1, "Button21", "C", "Копировать в буфер");
    Button19 = SmallButton(Panel1, "Button19", "C", "Копировать в буфер");
    Button22 = SmallButton(Panel1, "Button22", "C", "Копировать в буфер");
    struct Row {
        const char *label;
        QPlainTextEdit *memo;
        QPushButton *clear;
        QPushButton *copy;
        NoteList list;
    };
    const Row rows[] = {
        {"Переходы:", Memo5, BitBtn2, Button20, NoteList::Transitions},
        {"Ловушки:", Memo6, BitBtn4, Button21, NoteList::Traps},
        {"Выходы:", Memo4, BitBtn1, Button19, NoteList::Exits},
        {"Флаги:", Memo7, BitBtn3, Button22, NoteList::Flags},
    };
    for (int i = 0; i < 4; ++i) {
        const Row &r = rows[i];
        const int row = i / 2;
        const int col = (i % 2) * 4;
        auto *label = new QLabel(Text(r.label), Panel1);
        QFont f = label->font();
        f.setPixelSize(11);
        label->setFont(f);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        notes->addWidget(label, row, col);
        notes->addWidget(r.memo, row, col + 1);
        notes->addWidget(r.clear, row, col + 2);
        notes->addWidget(r.copy, row, col + 3);
        const NoteList list = r.list;
        connect(r.clear, &QPushButton::clicked, this, [this, list] { ClearNotesClick(list); });
        connect(r.copy, &QPushButton::clicked, this, [this, list] { CopyNotesClick(list); });
    }
    notes->setColumnStretch(1, 1);
    notes->setColumnStretch(5, 1);
    bl->addLayout(notes, 2);

    Memo2 = Named(new QPlainTextEdit(Panel1), "Memo2", "Управлять передвижением с клавиатуры");
    Memo2->setReadOnly(true);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setFixedSize(86, 48);
    {
        QTextOption centred = Memo2->document()->defaultTextOption();
        centred.setAlignment(Qt::AlignCenter);
        Memo2->document()->setDefaultTextOption(centred);
        Memo2->setPlainText(Text("упр-е с клавиатуры"));
        QPalette pal = Memo2->palette();
        pal.setColor(QPalette::Base, InactiveCaption);
        Memo2->setPalette(pal);
        QFont f = Memo2->font();
        f.setPixelSize(11);
        Memo2->setFont(f);
    }
    Memo2->installEventFilter(this);
    bl->addWidget(Memo2);

    auto *status = new QVBoxLayout;
    status->setSpacing(2);
    Label2 = Named(new QLabel(Panel1), "Label2", "Процент открытия этажа");
    Label5 = Named(new QLabel(Panel1), "Label5", "Текущие координаты");
    QFont bold = Label5->font();
    bold.setBold(true);
    Label5->setFont(bold);
    Label2->setMinimumWidth(Label2->fontMetrics().horizontalAdvance(Text(PercentCaptionStart) + "100%") + 4);
    status->addWidget(Label2);
    // The coordinates, and right of them the status line (Label8).
    auto *position = new QHBoxLayout;
    position->setSpacing(8);
    position->addWidget(Label5);
    Status = new StatusLine(Panel1);
    position->addWidget(Status, 1);
    status->addLayout(position);
    bl->addLayout(status, 1);

    ProgressBar1 = Named(new QProgressBar(Panel1), "ProgressBar1");
    ProgressBar1->setOrientation(Qt::Vertical);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedWidth(12);
    bl->addWidget(ProgressBar1);

    // Starting sizes: the settings pane 185 px, the map 242 px, the bottom panel 59 px.
    horizontalSplit->setStretchFactor(0, 0);
    horizontalSplit->setStretchFactor(1, 1);
    horizontalSplit->setStretchFactor(2, 0);
    horizontalSplit->setSizes({185, 868 - 185 - 242 - 2 * SplitterThickness, 242});
    verticalSplit->setStretchFactor(0, 1);
    verticalSplit->setStretchFactor(1, 0);
    verticalSplit->setSizes({766 - 59 - SplitterThickness, 59});
    horizontalSplit->handle(1)->setObjectName(QStringLiteral("Splitter2"));
    horizontalSplit->handle(2)->setObjectName(QStringLiteral("Splitter1"));
    verticalSplit->handle(1)->setObjectName(QStringLiteral("Splitter3"));
    connect(horizontalSplit->clickHandle(2), &ClickSplitterHandle::dragStarted, this,
            &TForm1::SplitterCanResize);
    connect(horizontalSplit->clickHandle(1), &ClickSplitterHandle::dragStarted, this,
            &TForm1::SplitterCanResize);
    connect(verticalSplit->clickHandle(1), &ClickSplitterHandle::dragStarted, this,
            &TForm1::SplitterCanResize);
    connect(horizontalSplit->clickHandle(2), &ClickSplitterHandle::released, this, &TForm1::Splitter1Moved);
    connect(horizontalSplit->clickHandle(1), &ClickSplitterHandle::released, this, &TForm1::Splitter2Moved);
    connect(verticalSplit->clickHandle(1), &ClickSplitterHandle::released, this, &TForm1::Splitter3Moved);

    // The login panel floats over the browser area.
    if (Panel2) {
        Panel2->move(294, 216);
        Panel2->raise();
    }

    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Select);
    connect(ComboBox2, &QComboBox::activated, this, &TForm1::ComboBox2Select);
    connect(SpinEdit5, &QSpinBox::valueChanged, this, &TForm1::SpinEdit5Change);
    connect(Button14, &QPushButton::clicked, this, &TForm1::Button14Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button15, &QPushButton::clicked, this, &TForm1::Button15Click);
    connect(Button24, &QPushButton::clicked, this, &TForm1::Button24Click);
    connect(Button30, &QPushButton::clicked, this, &TForm1::Button30Click);
    connect(ButtonParty, &QPushButton::clicked, this, &TForm1::ButtonPartyClick);
    connect(Button31, &QPushButton::clicked, this, &TForm1::Button31Click);
    auto *undo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    undo->setObjectName(QStringLiteral("UndoClearShortcut"));
    undo->setContext(Qt::WindowShortcut);
    connect(undo, &QShortcut::activated, this, [this] {
        if (!TextFieldHasFocus())
            Button24Click();
    });
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(Button18, &QPushButton::clicked, this, &TForm1::Button18Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);

    WireBrowser(WebBrowser1);
    m_driver->setGameSource(WebBrowser1,
                            [this](const QString &origin) { return m_account->IsGameOrigin(origin); });
    m_driver->setSoundsOn([this] { return CheckBox8->isChecked(); });
    connect(m_driver, &ScanDriver::scanned, this, &TForm1::ScanFinished);
    connect(m_driver, &ScanDriver::fightFrameLoaded, this, &TForm1::FightFrameLoaded);
    connect(qApp, &QApplication::focusChanged, this, &TForm1::ShowKeyboardFocus);
}

void TForm1::FormCreate()
{
    // The browser engine needs no start-up of its own.
    setWindowTitle(Text("Тропинец"));
    // The splitters' remembered sizes; the first move is skipped.
    m_splitters = SplitterState{};
    m_driver->scanner().SoundPending = false;
    // Empty labels and note boxes.
    Label1->setText(QStringLiteral("....."));
    Label2->setText(Text(PercentCaptionStart));
    Label3->clear();
    Label5->clear();
    EmptyNoteBoxes();
    // The login panel starts hidden.
    if (Panel2)
        Panel2->hide();
    // No position yet, and level 0 shown.
    {
        MapEdit edit = m_document->BeginEdit();
        edit.SetPlayer(m_document->model().PlayerLevel, 0, 0);
        edit.SetShownLevel(0);
        m_document->Commit(edit, ChangeCause::ScanStill);
    }
    m_driver->scanner().Exhaustion = 0;
    m_driver->scanner().LastX = 0;
    m_driver->scanner().LastY = 0;
    // (The travel tables are filled by the travel tab itself.) The grid's hint.
    sg->setHintText(QStringLiteral("0 0"));
    // The server's address, "user.dat" and window.ini; the demo game when
    // the address is its own and nothing answers there.
    std::vector<QString> messages;
    // The login waits until it is known whether the recovery question comes.
    m_startQuestionsPending = true;
    m_account->LoadServerConfig(messages);
    StartDemoGameIfWanted();
    ApplySettings(m_account->LoadUserSettings(messages));
    m_windowState = LoadWindowState(m_dir / WindowStateFileName);
    CheckBoxFrontier->setChecked(m_windowState.ShowFrontier != 0);
    // The login page in the game tab, once the secret store has answered
    // (the window does not wait for it) and the demo game listens.
    m_account->ReadPassword([this](const QString &warning) {
        if (!warning.isEmpty())
            Status->ShowWarning(QStringLiteral("secret-store"),
                                StatusWarning{warning, QString::fromUtf8(StoreUnavailableReason), {}});
        StartLoginWhenReady();
    });
    // The map files. A file that could not be read is kept from being
    // overwritten by a later save (MapFilesState).
    // A save a kill cut off is completed, and the temporaries killed writers
    // left are removed, before the files are read.
    if (const std::string found = PrepareDataFolder(m_dir); !found.empty())
        messages.push_back(QString::fromStdString(found));
    try {
        m_document->Load();
    } catch (const std::exception &e) {
        messages.push_back(Text("Не удалось загрузить карты:\n") + QString::fromUtf8(e.what()));
    }
    if (const std::string wrong =
            WrongSizeMessage(static_cast<MapFolder &>(m_document->store()).filesState(), m_dir);
        !wrong.empty())
        messages.push_back(QString::fromStdString(wrong));
    // What the last run mapped and did not save: asked about once the window is up.
    m_recovery->Start(messages, RecoveryOptions{});
    // The party, on the loaded maps.
    m_party->Start({m_windowState.PartyFolder, m_windowState.PartyName, m_windowState.PartyId,
                    m_windowState.PartyIgnored},
                   m_account->login().toStdString());
    // The settings pane's splitter once; the skip flag makes it a no-op.
    Splitter2Moved();
    // Select the labyrinth the selector shows; that sizes the grid,
    // numbers its headers and draws it.
    ComboBox1Select();
    // Messages and the recovery question wait for the window to be shown
    // (ShowStartQuestions), so start-up never blocks on them and a display
    // without a window manager does not put them under the window.
    m_startMessages = std::move(messages);
    m_startQuestionsPending = m_recovery->hasOffer();
    StartLoginWhenReady();
}

namespace
{
// How long the start-up boxes wait at most for the window's first exposure.
constexpr int StartQuestionsLatestMs = 2000;
} // namespace

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_firstShowSeen)
        return;
    m_firstShowSeen = true;
    QWindow *handle = windowHandle();
    if (handle && !handle->isExposed()) {
        handle->installEventFilter(this);
        // A platform that never reports the exposure does not keep them back for ever.
        QTimer::singleShot(StartQuestionsLatestMs, this, &TForm1::ShowStartQuestions);
    } else {
        QMetaObject::invokeMethod(this, &TForm1::ShowStartQuestions, Qt::QueuedConnection);
    }
}

void TForm1::ShowStartQuestions()
{
    if (m_startQuestionsShown)
        return;
    m_startQuestionsShown = true;
    if (QWindow *handle = windowHandle())
        handle->removeEventFilter(this);
    const std::vector<QString> messages = std::move(m_startMessages);
    for (const QString &m : messages) {
        if (m_closingOnSignal)
            return;
        ShowMessage(m);
    }
    if (m_recovery->hasOffer() && !m_closingOnSignal)
        m_recovery->AskAtStart(m_askRecovery, [this](const QString &m) { ShowMessage(m); });
    if (m_closingOnSignal)
        return; // the recovery stays as it is for the next start
    m_startQuestionsPending = false;
    StartLoginWhenReady();
}

void TForm1::ApplySettings(const WindowSettings &s)
{
    SpinEdit5->setValue(s.CellSize);
    SpinEdit5Change(); // also when the value was already the same
    if (s.Labyrinth >= 1 && s.Labyrinth <= LabyrinthCount)
        ComboBox1->setCurrentIndex(s.Labyrinth - 1);
    cb4->setChecked(s.Doors);
    CheckBox8->setChecked(s.Sounds);
    CheckBox7->setChecked(s.HidePanels);
}

WindowSettings TForm1::CurrentSettings() const
{
    WindowSettings s;
    s.Labyrinth = m_document->model().CurLabyrinth;
    s.CellSize = SpinEdit5->value();
    s.Doors = cb4->isChecked();
    s.Sounds = CheckBox8->isChecked();
    s.HidePanels = CheckBox7->isChecked();
    return s;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_closingOnSignal) {
        event->accept();
        return;
    }
    const QMessageBox::StandardButton answer = m_askSave();
    if (m_closingOnSignal) { // a stop signal came while the question waited
        event->accept();
        return;
    }
    bool canClose = answer == QMessageBox::Yes || answer == QMessageBox::No;
    // Only a failed save keeps the window: the maps are still in memory, not lost.
    if (answer == QMessageBox::Yes && !SaveMaps(true))
        canClose = false;
    SaveSettingsFiles(true, [this](const QString &text) { ShowMessage(text); });
    if (canClose) {
        m_party->Flush();
        m_demo->Stop();
        m_recovery->Closed(); // saved, or the changes are not wanted
    }
    event->setAccepted(canClose);
}

void TForm1::ShowMessage(const QString &text, QMessageBox::Icon icon)
{
    m_messageIcon = icon;
    if (m_showMessage)
        m_showMessage(text);
}

// ---- map selection and clearing

void TForm1::SizeGridFor(int labyrinth)
{
    const int count = GridCountFor(labyrinth);
    if (count == 0)
        return;
    sg->setRowCount(count);
    sg->setColCount(count);
    sg->numberHeaders();
}

void TForm1::ComboBox1Select()
{
    ComboBox2->setCurrentIndex(0);
    const int before = m_document->model().CurLabyrinth;
    m_document->SelectLabyrinth(ComboBox1->currentIndex());
    if (m_document->model().CurLabyrinth == before)
        return;
    m_driver->scanner().LabyrinthChosen();
    if (m_disagreementLabyrinth != 0)
        DisagreementLabyrinthLeft();
}

void TForm1::ComboBox2Select()
{
    m_document->SelectLevel(ComboBox2->currentIndex());
    SizeGridFor(m_document->model().CurLabyrinth); // the headers get the numbers they already have
}

void TForm1::SpinEdit5Change()
{
    sg->setCellSize(SpinEdit5->value());
}

void TForm1::Button2Click()
{
    m_document->ClearMaps();
}

void TForm1::Button14Click()
{
    SaveMaps(true);
}

namespace
{
const QString SaveWarning = QStringLiteral("save");
} // namespace

bool TForm1::SaveMaps(bool box)
{
    QString warning, message;
    try {
        m_document->Save();
        Status->ClearWarning(SaveWarning);
        return true;
    } catch (const BackupError &e) {
        warning = Text("Резервная копия карт не создана, карты не сохранены: ") +
                  QString::fromStdString(e.reasonsInOneLine());
        message = Text("Не удалось сделать резервную копию карт, поэтому карты не сохранены:\n") +
                  QString::fromUtf8(e.what());
    } catch (const MapError &e) {
        warning = Text("Карты не сохранены: ") + QString::fromStdString(e.reasonsInOneLine());
        message = Text("Не удалось сохранить карты:\n") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        warning = Text("Карты не сохранены: ") + QString::fromUtf8(e.what());
        message = Text("Не удалось сохранить карты:\n") + QString::fromUtf8(e.what());
    }
    // The warning first: it stays while the message box waits for the user.
    Status->ShowWarning(SaveWarning, warning, [this] { SaveMaps(false); });
    if (box)
        ShowMessage(message);
    return false;
}

void TForm1::Button15Click()
{
    Button15->setText(Text("Производится очистка карт"));
    Button15->repaint();
    m_document->ClearAllMaps();
    Button15->setText(Text("Очистить все карты"));
}

void TForm1::Button24Click()
{
    m_document->UndoClear();
}

bool TForm1::TextFieldHasFocus() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(focus))
        return !line->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(focus))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(focus))
        return !rich->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(focus))
        return combo->isEditable();
    return false;
}

// ---- level notes

QPlainTextEdit *TForm1::NoteBox(NoteList list) const
{
    switch (list) {
    case NoteList::Exits:
        return Memo4;
    case NoteList::Transitions:
        return Memo5;
    case NoteList::Traps:
        return Memo6;
    case NoteList::Flags:
        return Memo7;
    }
    return Memo4;
}

void TForm1::ShowNotes(NoteList list)
{
    const MapModel &model = m_document->model();
    NoteBox(list)->setPlainText(QString::fromStdString(DisplayText(model, list, model.CurLabyrinth)));
}

void TForm1::ShowAllNotes()
{
    for (NoteList list : AllNoteLists)
        ShowNotes(list);
}

void TForm1::EmptyNoteBoxes()
{
    for (QPlainTextEdit *m : {Memo4, Memo5, Memo6, Memo7})
        m->clear();
}

void TForm1::ClearNotesClick(NoteList list)
{
    m_document->ClearNotes(list);
}

void TForm1::CopyNotesClick(NoteList list)
{
    const MapModel &model = m_document->model();
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(CopyNotesText(model, model.CurLabyrinth, list)));
}

void TForm1::PopupItemClick(MenuItem item)
{
    m_document->ApplyMenuItem(item);
}

// ---- keyboard movement

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        // Queued: the window paints itself first, then the boxes come over it.
        QMetaObject::invokeMethod(this, &TForm1::ShowStartQuestions, Qt::QueuedConnection);
    if (watched == Memo2 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        Memo2KeyDown(key->key(), key->isAutoRepeat());
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::Memo2KeyDown(int qtKey, bool autoRepeat)
{
    if (const int virtualKey = VirtualKeyOf(qtKey))
        m_walker->KeyPressed(virtualKey, autoRepeat);
    else if (qtKey == Qt::Key_Space)
        m_walker->KeyPressed(VkSpace, autoRepeat); // the route's next step, decided when it is sent
}

void TForm1::ShowKeyboardFocus()
{
    const QWidget *focus = QApplication::focusWidget();
    const bool keys = focus != nullptr && (focus == Memo2 || focus == sg || sg->isAncestorOf(focus));
    QPalette pal = Memo2->palette();
    pal.setColor(QPalette::Base, keys ? palette().color(QPalette::Highlight) : InactiveCaption);
    pal.setColor(QPalette::Text, palette().color(keys ? QPalette::HighlightedText : QPalette::Text));
    Memo2->setPalette(pal);
}

// ---- what the map document reports

void TForm1::RepaintChangedCells(const MapChange &change)
{
    const MapModel &m = m_document->model();
    const auto &whole = change.wholeLabyrinths;
    if (std::find(whole.begin(), whole.end(), m.CurLabyrinth) != whole.end()) {
        sg->repaintMap();
        return;
    }
    for (const MapPlace &p : change.cells)
        if (p.labyrinth == m.CurLabyrinth && p.level == m.CurLevel)
            sg->repaintAround(p.x, p.y);
}

void TForm1::MapChanged(const MapChange &change)
{
    switch (change.cause) {
    case ChangeCause::ScanMove:
    case ChangeCause::ScanStill:
        if (change.notesChanged())
            ShowAllNotes();
        // A scan repaints what it changed when the player moved; standing
        // still it does not. The player's old and new cell follow as a
        // position change.
        if (change.cause == ChangeCause::ScanMove) {
            const MapModel &m = m_document->model();
            for (const MapPlace &p : change.cells)
                if (p.labyrinth == m.CurLabyrinth && p.level == m.CurLevel)
                    sg->repaintAround(p.x, p.y);
        }
        break;
    case ChangeCause::HandEdit:
        // A hand edit shows at once in the lists and on the cells it changed
        // (a stairs partner too, when its level is the one shown).
        if (change.notesChanged())
            ShowAllNotes();
        RepaintChangedCells(change);
        break;
    case ChangeCause::ListClear:
        if (change.list)
            NoteBox(*change.list)->clear();
        RepaintChangedCells(change); // the pictures the list's marks had
        break;
    case ChangeCause::Clear:
    case ChangeCause::ClearAll:
        ShowRoute(m_route.Remove());
        EmptyNoteBoxes();
        sg->repaintMap();
        break;
    case ChangeCause::Merge:
        ShowRoute(m_route.Remove());
        [[fallthrough]];
    case ChangeCause::Recovery:
    case ChangeCause::Undo:
        ShowAllNotes();
        sg->repaintMap();
        break;
    }
}

void TForm1::ClearUndoChanged(bool possible)
{
    Button24->setEnabled(possible);
}

void TForm1::PositionChanged(const PositionChange &change)
{
    switch (change.kind) {
    case PositionKind::Player: {
        const int shown = m_document->model().CurLevel;
        if (change.previous.level == shown)
            sg->repaintAround(change.previous.x, change.previous.y);
        if (change.place.level == shown)
            sg->repaintAround(change.place.x, change.place.y);
        ShowRoute(m_route.PlayerMoved(m_party->RouteModel(), cb4->isChecked()));
        break;
    }
    case PositionKind::ShownLevel:
        sg->repaintMap();
        break;
    case PositionKind::Labyrinth:
        ShowRoute(m_route.Remove());
        SizeGridFor(change.place.labyrinth);
        ShowAllNotes(); // replaces what the four boxes showed
        sg->repaintMap();
        break;
    case PositionKind::Hover:
        break;
    }
}

// ---- scan results

void TForm1::ScanFinished(const ScanResult &result)
{
    if (result.coords)
        Label5->setText(QString::fromStdString(*result.coords));
    if (result.level)
        ComboBox2->setCurrentIndex(*result.level >= 0 && *result.level <= 9 ? *result.level : -1);
    if (result.moved)
        sg->follow(result.follow);
    if (result.percent)
        Label2->setText(QString::fromStdString(*result.percent));
    if (result.disagreement && m_disagreementLabyrinth == 0 && m_document->watchingScans())
        ShowDisagreement(*result.disagreement);
    // The notes and the map were redrawn by MapChanged and PositionChanged.
}

namespace
{
const QString DisagreementWarning = QStringLiteral("disagreement");

QString NameOf(int labyrinth)
{
    const std::string_view name = LabyrinthName(labyrinth);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}
} // namespace

void TForm1::ShowDisagreement(const MapPlace &where)
{
    m_disagreementLabyrinth = where.labyrinth;
    const QString text =
        Text("Карта не совпадает с игрой в клетке %1x%2 уровня %3. Выбран ли нужный лабиринт («%4»)?")
            .arg(where.x)
            .arg(where.y)
            .arg(where.level)
            .arg(NameOf(where.labyrinth));
    Status->ShowWarning(DisagreementWarning,
                        StatusWarning{text,
                                      {},
                                      {{Text("Отменить"), [this] { EndDisagreement(true); }},
                                       {Text("Скрыть"), [this] { EndDisagreement(false); }}}});
}

void TForm1::DisagreementLabyrinthLeft()
{
    const int written = m_disagreementLabyrinth;
    const QString text = Text("В «%1» после расхождения изменено клеток: %2")
                             .arg(NameOf(written))
                             .arg(m_document->WatchedCellsChanged(written));
    Status->ShowWarning(DisagreementWarning,
                        StatusWarning{text,
                                      {},
                                      {{Text("Отменить"), [this] { EndDisagreement(true); }},
                                       {Text("Оставить"), [this] { EndDisagreement(false); }}}});
}

void TForm1::EndDisagreement(bool undo)
{
    const int written = m_disagreementLabyrinth;
    m_disagreementLabyrinth = 0;
    Status->ClearWarning(DisagreementWarning);
    if (undo) {
        m_document->UndoScans(written);
        return;
    }
    // The user keeps the map: it is not questioned again until another choice.
    m_document->StopWatchingScans();
    if (written == m_document->model().CurLabyrinth)
        m_driver->scanner().QuietLabyrinth = written;
}

// ---- browser tabs

void TForm1::WireBrowser(BrowserView *browser)
{
    connect(browser, &BrowserView::progressChanged, this, &TForm1::WebBrowser1ProgressChange);
    connect(browser, &QWebEngineView::titleChanged, this,
            [this, browser](const QString &text) { WebBrowser1TitleChange(browser, text); });
    connect(browser, &BrowserView::frameCompleted, m_driver, &ScanDriver::WebBrowser1DocumentComplete);
    browser->setNewWindowHandler([this] { return WebBrowser1NewWindow2(); });
}

QWidget *TForm1::NewBrowserTab()
{
    if (PageControl2->count() - 1 >= MaxExtraTabs) {
        // Tell the user without blocking: the request may come from inside the engine.
        if (!m_tabLimitBox) {
            m_tabLimitBox = new QMessageBox(QMessageBox::Warning, Text("Тропинец"),
                                            Text("Открыто %1 дополнительных вкладок, больше открыть нельзя. "
                                                 "Закройте ненужные вкладки (меню вкладки, «Закрыть»).")
                                                .arg(MaxExtraTabs),
                                            QMessageBox::Ok, this);
            m_tabLimitBox->setObjectName(QStringLiteral("TabLimitBox"));
            m_tabLimitBox->setAttribute(Qt::WA_DeleteOnClose);
            m_tabLimitBox->setModal(false);
        }
        m_tabLimitBox->show();
        return nullptr;
    }
    auto *tab = new QWidget;
    try {
        auto *layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *browser = new BrowserView(tab);
        layout->addWidget(browser);
        const int index = PageControl2->addTab(tab, QString());
        PageControl2->setCurrentIndex(index);
        WireBrowser(browser);
        return tab;
    } catch (...) {
        delete tab;
        return nullptr;
    }
}

BrowserView *TForm1::BrowserOfTab(int index) const
{
    QWidget *tab = PageControl2->widget(index);
    if (!tab)
        return nullptr;
    if (index == 0)
        return WebBrowser1;
    return tab->findChild<BrowserView *>(QString(), Qt::FindDirectChildrenOnly);
}

BrowserView *TForm1::CurrentBrowser() const
{
    return BrowserOfTab(PageControl2->currentIndex());
}

int TForm1::TabIndexOf(const BrowserView *browser) const
{
    for (int i = 0; i < PageControl2->count(); ++i)
        if (BrowserOfTab(i) == browser)
            return i;
    return -1;
}

BrowserView *TForm1::WebBrowser1NewWindow2()
{
    QWidget *tab = NewBrowserTab();
    return tab ? BrowserOfTab(PageControl2->indexOf(tab)) : nullptr;
}

void TForm1::WebBrowser1TitleChange(BrowserView *browser, const QString &text)
{
    const int k = TabIndexOf(browser);
    if (TabTitles.Set(k, text)) // the game tab keeps "Лига Героев"
        PageControl2->setTabText(k, TabTitleList::Caption(text));
}

void TForm1::WebBrowser1ProgressChange(int progress, int progressMax)
{
    if (progressMax <= 0)
        return;
    ProgressBar1->setRange(0, progressMax);
    ProgressBar1->setValue(std::clamp(progress, 0, progressMax));
}

void TForm1::PageControl2Change()
{
    const int k = PageControl2->currentIndex();
    if (k >= 1 && k <= MaxExtraTabs)
        PageControl2->setTabText(k, TabTitleList::Caption(TabTitles.Title(k)));
}

void TForm1::N9Click()
{
    const int k = m_menuTab ? PageControl2->indexOf(m_menuTab) : PageControl2->currentIndex();
    m_menuTab = nullptr;
    CloseExtraTab(k);
}

void TForm1::CloseExtraTab(int k)
{
    if (k <= 0 || k >= PageControl2->count())
        return;
    const int active = PageControl2->currentIndex();
    TabTitles.Remove(k);
    QWidget *tab = PageControl2->widget(k);
    const QSignalBlocker block(PageControl2);
    PageControl2->removeTab(k);
    tab->deleteLater(); // the browser goes with its tab
    if (k == active) {
        PageControl2->setCurrentIndex(k < PageControl2->count() ? k : 0);
        PageControl2Change();
    } else {
        PageControl2->setCurrentIndex(active > k ? active - 1 : active);
    }
}

void TForm1::SpeedButton1Click()
{
    if (BrowserView *b = CurrentBrowser())
        b->refresh();
}

void TForm1::Button18Click()
{
    const QString nick = AskPlayerNick(this);
    const QUrl url = PlayerPageUrl(m_account->serverAddress(), nick);
    if (!url.isValid() || url.isEmpty())
        return;
    if (QWidget *tab = NewBrowserTab())
        BrowserOfTab(PageControl2->indexOf(tab))->navigate(url);
}

void TForm1::Button10Click()
{
    ShowAboutBox(this, QString::fromStdString(m_dir.string()), m_account->contactAddress());
}

// ---- splitters and the fight reaction

int TForm1::mapWidth() const
{
    return horizontalSplit->regionSize(2);
}
int TForm1::settingsWidth() const
{
    return horizontalSplit->regionSize(0);
}
int TForm1::statusHeight() const
{
    return verticalSplit->regionSize(1);
}

void TForm1::SplitterCanResize()
{
    m_splitters.ResizeStarted();
}

void TForm1::SplitterMoved(ClickSplitter *split, int index, int absorber, int &saved)
{
    if (const auto size = m_splitters.Released(split->regionSize(index), saved))
        split->setRegionSize(index, *size, absorber);
}

void TForm1::Splitter1Moved()
{
    SplitterMoved(horizontalSplit, 2, 1, m_splitters.SavedMapWidth);
}
void TForm1::Splitter2Moved()
{
    SplitterMoved(horizontalSplit, 0, 1, m_splitters.SavedSettingsWidth);
}
void TForm1::Splitter3Moved()
{
    SplitterMoved(verticalSplit, 1, 0, m_splitters.SavedStatusHeight);
}

void TForm1::FightFrameLoaded()
{
    if (!CheckBox7->isChecked())
        return;
    // In the order map grid, settings pane, bottom panel.
    const auto collapse = [this](ClickSplitter *split, int index, int absorber, int &saved) {
        if (const auto size = m_splitters.CollapseForFight(split->regionSize(index), saved))
            split->setRegionSize(index, *size, absorber);
    };
    collapse(horizontalSplit, 2, 1, m_splitters.SavedMapWidth);
    collapse(horizontalSplit, 0, 1, m_splitters.SavedSettingsWidth);
    collapse(verticalSplit, 1, 0, m_splitters.SavedStatusHeight);
}
