#include "shell/statuspanel.h"

#include "scan/scanner.h"
#include "shell/notespanel.h"
#include "shell/statusline.h"
#include "tools/lookupui.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// Memo2's background while it does not take the keys: a light greyish blue.
const QColor InactiveCaption(191, 205, 219);

template <class W> W *Named(W *widget, const char *name, const char *hint = nullptr)
{
    widget->setObjectName(QString::fromLatin1(name));
    if (hint)
        widget->setToolTip(QString::fromUtf8(hint));
    return widget;
}

// Memo2, the small box that takes the arrow keys while it has the focus.
QPlainTextEdit *CreateKeyboardBox(QWidget *parent)
{
    auto *memo = Named(new QPlainTextEdit(parent), "Memo2", "Управлять передвижением с клавиатуры");
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setFixedSize(86, 48);
    QTextOption centred = memo->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignCenter);
    memo->document()->setDefaultTextOption(centred);
    memo->setPlainText(QString::fromUtf8("упр-е с клавиатуры"));
    QPalette pal = memo->palette();
    pal.setColor(QPalette::Base, InactiveCaption);
    memo->setPalette(pal);
    QFont small = memo->font();
    small.setPixelSize(11);
    memo->setFont(small);
    return memo;
}
} // namespace

StatusPanel::StatusPanel(MapDocument &document, ViewState &view, QWidget *parent)
    : QFrame(parent), m_document(document), m_view(view)
{
    setObjectName(QStringLiteral("Panel1"));
    setFrameShape(QFrame::StyledPanel);
    // The row of the panel, and under it the status line's own row while a
    // warning with buttons stands.
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(3, 2, 0, 2);
    m_rows->setSpacing(2);
    auto *bl = new QHBoxLayout;
    bl->setSpacing(4);
    m_rows->addLayout(bl, 1);
    m_ownRow = new QHBoxLayout;
    m_rows->addLayout(m_ownRow, 0);

    m_buttons = new QGridLayout;
    m_buttons->setSpacing(2);
    SpeedButton1 = Named(new QToolButton(this), "SpeedButton1", "Обновить текущее окно");
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFixedSize(24, 24);
    Button18 = CreateFindPlayerButton(this);
    Button10 = CreateAboutButton(this);
    for (QPushButton *b : {Button18, Button10})
        if (b)
            b->setFixedHeight(24);
    if (Button10)
        Button10->setFixedWidth(24);
    m_buttons->addWidget(SpeedButton1, 0, 0);
    m_buttons->addWidget(Button10, 1, 0);
    m_buttons->addWidget(Button18, 1, 1);
    bl->addLayout(m_buttons);

    m_notes = new NotesPanel(document, this);
    bl->addWidget(m_notes, 2);

    Memo2 = CreateKeyboardBox(this);
    bl->addWidget(Memo2);

    auto *status = new QVBoxLayout;
    status->setSpacing(2);
    Label2 = Named(new QLabel(this), "Label2", "Процент открытия этажа");
    Label5 = Named(new QLabel(this), "Label5", "Текущие координаты");
    QFont bold = Label5->font();
    bold.setBold(true);
    Label5->setFont(bold);
    Label2->setMinimumWidth(
        Label2->fontMetrics().horizontalAdvance(QString::fromUtf8(PercentCaptionStart) + "100%") + 4);
    status->addWidget(Label2);
    // The coordinates, and right of them the status line (Label8).
    m_position = new QHBoxLayout;
    m_position->setSpacing(8);
    m_position->addWidget(Label5);
    Status = new StatusLine(this);
    Status->setObjectName(QStringLiteral("Status"));
    m_position->addWidget(Status, 1);
    status->addLayout(m_position);
    connect(Status, &StatusLine::ownRowWantedChanged, this, &StatusPanel::PlaceStatusLine);
    connect(Status, &StatusLine::changed, this, &StatusPanel::MeasureOwnRow);
    bl->addLayout(status, 1);

    ProgressBar1 = Named(new QProgressBar(this), "ProgressBar1");
    ProgressBar1->setOrientation(Qt::Vertical);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedWidth(12);
    bl->addWidget(ProgressBar1);
    m_document.AddObserver(this);
    m_view.AddObserver(this);
}

StatusPanel::~StatusPanel()
{
    m_view.RemoveObserver(this);
    m_document.RemoveObserver(this);
}

void StatusPanel::PlaceStatusLine(bool ownRow)
{
    if (ownRow == Status->wrapped())
        return;
    if (ownRow) {
        m_position->removeWidget(Status);
        m_ownRow->addWidget(Status, 1);
    } else {
        m_ownRow->removeWidget(Status);
        m_position->addWidget(Status, 1);
    }
    Status->setWrapped(ownRow);
    MeasureOwnRow();
}

void StatusPanel::MeasureOwnRow()
{
    int extra = 0;
    if (Status->wrapped()) {
        const QMargins m = m_rows->contentsMargins();
        const int width = std::max(1, contentsRect().width() - m.left() - m.right());
        const int height = Status->WrappedHeight(width);
        Status->setFixedHeight(height);
        extra = height + m_rows->spacing();
    } else {
        Status->setMinimumHeight(0);
        Status->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    if (extra == m_ownRowHeight)
        return;
    m_ownRowHeight = extra;
    emit ownRowHeightChanged(extra);
}

void StatusPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    MeasureOwnRow(); // the line may wrap to another number of lines
}

void StatusPanel::MapChanged(const MapChange &)
{
    ShowPercent();
}

void StatusPanel::PositionChanged(const PositionChange &)
{
    ShowPercent();
}

void StatusPanel::ViewChanged(const ViewChange &change)
{
    if (change.kind == ViewKind::Level)
        ShowPercent();
}

void StatusPanel::MapStored(StoreEvent event)
{
    if (event == StoreEvent::Loaded)
        ShowPercent();
}

void StatusPanel::ShowPercent()
{
    const MapModel &model = m_document.model();
    if (const auto percent = PercentCaption(model, model.CurLabyrinth, m_view.level()))
        Label2->setText(QString::fromStdString(*percent));
}

void StatusPanel::SetDataButton(QPushButton *button)
{
    Button9 = button;
    if (!button)
        return;
    button->setFixedHeight(24);
    m_buttons->addWidget(button, 0, 1);
}

void StatusPanel::ShowEmpty()
{
    Label2->setText(QString::fromUtf8(PercentCaptionStart));
    Label5->clear();
    m_notes->EmptyAll();
}

void StatusPanel::ShowKeyboardFocus(bool keys)
{
    // Both roles are set on each call, which undoes the call before. The normal text colour comes
    // from the panel's palette, as Memo2's own may still hold the highlighted one.
    QPalette pal = Memo2->palette();
    pal.setColor(QPalette::Base, keys ? palette().color(QPalette::Highlight) : InactiveCaption);
    pal.setColor(QPalette::Text, palette().color(keys ? QPalette::HighlightedText : QPalette::Text));
    Memo2->setPalette(pal);
}

void StatusPanel::FollowKeyboardFocus(const QWidget &grid)
{
    // The grid may be destroyed before the panel: the QPointer then turns null and only Memo2
    // counts. Nothing is coloured until the next focus change. With no focused widget in the
    // application, Memo2 goes back to its inactive colour.
    connect(qApp, &QApplication::focusChanged, this, [this, map = QPointer<const QWidget>(&grid)] {
        const QWidget *focus = QApplication::focusWidget();
        ShowKeyboardFocus(focus != nullptr &&
                          (focus == Memo2 || (map && (focus == map || map->isAncestorOf(focus)))));
    });
}

void StatusPanel::ShowProgress(int progress, int progressMax)
{
    // A range of 0 to 0 would turn the bar into a busy indicator.
    if (progressMax <= 0)
        return;
    // The range goes first: QProgressBar ignores a value outside its range, so 3000 of 5000 would
    // be lost while the maximum was still 100.
    ProgressBar1->setRange(0, progressMax);
    ProgressBar1->setValue(std::clamp(progress, 0, progressMax));
}
