#include "shell/partydialog.h"

#include "model/mapdocument.h"
#include "shell/partyside.h"
#include "storage/partyfolder.h"
#include "storage/partyformat.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{
QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

enum Column { NameColumn, ChangedColumn, CellsColumn, ShownColumn };

QTableWidget *CreateTeammateTable(QWidget *parent)
{
    auto *table = new QTableWidget(0, 4, parent);
    table->setObjectName(QStringLiteral("partyTeammates"));
    table->setHorizontalHeaderLabels(
        {Text("Имя"), Text("Изменено"), Text("Новых клеток"), Text("Учитывать")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    return table;
}
} // namespace

PartyDialog::PartyDialog(PartySide &side, const MapDocument &document, const QString &login, QWidget *parent)
    : QDialog(parent), m_side(side), m_document(document)
{
    setObjectName(QStringLiteral("PartyDialog"));
    setWindowTitle(Text("Общая карта"));
    m_choose = [](QWidget *p, const QString &current) {
        return QFileDialog::getExistingDirectory(p, Text("Папка общей карты"), current);
    };
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(Text("Папка, которую программа синхронизации (например, Syncthing) делит с "
                                  "друзьями. В неё пишется только ваша карта и где вы стоите."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *form = new QFormLayout;
    auto *folderRow = new QHBoxLayout;
    m_folder = new QLineEdit(QString::fromStdString(side.settings().folder), this);
    m_folder->setObjectName(QStringLiteral("partyFolder"));
    auto *choose = new QPushButton(Text("Выбрать…"), this);
    choose->setObjectName(QStringLiteral("partyChoose"));
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(choose);
    form->addRow(Text("Папка:"), folderRow);
    const std::string kept = side.settings().name;
    m_name = new QLineEdit(kept.empty() ? login : QString::fromStdString(kept), this);
    m_name->setObjectName(QStringLiteral("partyName"));
    m_name->setMaxLength(int(MaxPartyNameBytes));
    form->addRow(Text("Ваше имя для других:"), m_name);
    layout->addLayout(form);

    layout->addWidget(new QLabel(Text("Товарищи в папке:"), this));
    m_table = CreateTeammateTable(this);
    layout->addWidget(m_table, 1);

    auto *mergeRow = new QHBoxLayout;
    m_merge = new QPushButton(Text("Добавить в мою карту"), this);
    m_merge->setObjectName(QStringLiteral("partyMerge"));
    m_merge->setToolTip(Text("Записать в вашу карту то, что открыли учитываемые товарищи "
                             "(можно отменить: Ctrl+Z или кнопка «Отменить: Добавить в мою карту»)"));
    m_merged = new QLabel(this);
    mergeRow->addWidget(m_merge);
    mergeRow->addWidget(m_merged, 1);
    layout->addLayout(mergeRow);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("partyProblem"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    m_problem->setWordWrap(true);
    layout->addWidget(m_problem);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);

    connect(choose, &QPushButton::clicked, this, &PartyDialog::Choose);
    connect(m_merge, &QPushButton::clicked, this, &PartyDialog::Merge);
    connect(buttons, &QDialogButtonBox::accepted, this, &PartyDialog::Apply);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_folder, &QLineEdit::textChanged, this, &PartyDialog::CheckInput);
    connect(m_name, &QLineEdit::textChanged, this, &PartyDialog::CheckInput);
    // Queued: a change may come from a check box of the table being refilled.
    connect(&side, &PartySide::teammatesChanged, this, &PartyDialog::FillTeammates, Qt::QueuedConnection);
    connect(m_table, &QTableWidget::itemChanged, this, &PartyDialog::ShownToggled);
    m_previewDelay.setSingleShot(true);
    m_previewDelay.setInterval(300);
    connect(&m_previewDelay, &QTimer::timeout, this, &PartyDialog::Preview);
    resize(560, 380);
    FillTeammates();
    CheckInput();
}

PartyDialog::~PartyDialog() = default;

void PartyDialog::ShownToggled(QTableWidgetItem *item)
{
    if (m_filling || item->column() != ShownColumn)
        return;
    const std::string id = item->data(Qt::UserRole).toString().toStdString();
    m_side.SetShown(id, item->checkState() == Qt::Checked);
    if (m_preview) {
        const std::vector<std::string> &ignored = m_side.settings().ignored;
        m_preview->SetIgnored({ignored.begin(), ignored.end()});
        m_preview->Poll(m_document.model());
        QTimer::singleShot(0, this, &PartyDialog::FillTeammates); // not from inside the item's signal
    }
}

void PartyDialog::Preview()
{
    m_previewDelay.stop();
    const QString text = m_folder->text().trimmed();
    const std::string folder = text.toStdString();
    const bool other = !text.isEmpty() && QFileInfo(text).isDir() &&
                       (!m_side.active() || folder != m_side.settings().folder);
    if (!other) {
        if (m_preview) {
            m_preview.reset();
            m_previewOf.clear();
            FillTeammates();
        }
        return;
    }
    if (m_preview && folder == m_previewOf)
        return;
    // Read once, without a watch: only what "ОК" would show.
    m_preview = std::make_unique<PartyFolder>(folder, m_side.settings().id, PartyWatching{false});
    m_previewOf = folder;
    const std::vector<std::string> &ignored = m_side.settings().ignored;
    m_preview->SetIgnored({ignored.begin(), ignored.end()});
    m_preview->Poll(m_document.model());
    FillTeammates();
}

void PartyDialog::FillTeammates()
{
    m_filling = true;
    m_table->setRowCount(0);
    const PartyLayer *layer = m_preview ? m_preview.get() : m_side.layer();
    if (layer) {
        for (const auto &[id, mate] : layer->teammates()) {
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            // Names come from other people's files: plain text items only.
            auto *name = new QTableWidgetItem(QString::fromStdString(mate.name));
            name->setToolTip(QString::fromStdString(id));
            m_table->setItem(row, NameColumn, name);
            auto *changed =
                new QTableWidgetItem(mate.lastChange > 0 ? QDateTime::fromSecsSinceEpoch(mate.lastChange)
                                                               .toString(QStringLiteral("dd.MM.yyyy HH:mm"))
                                                         : QStringLiteral("—"));
            m_table->setItem(row, ChangedColumn, changed);
            // One the layer holds no map of says why instead of its cells.
            auto *cells = new QTableWidgetItem(
                mate.notShown.empty() ? QString::number(layer->AddedCells(m_document.model(), id))
                                      : QString::fromStdString(mate.notShown));
            cells->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(row, CellsColumn, cells);
            auto *shown = new QTableWidgetItem;
            shown->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            shown->setCheckState(layer->Shown(id) ? Qt::Checked : Qt::Unchecked);
            shown->setData(Qt::UserRole, QString::fromStdString(id));
            m_table->setItem(row, ShownColumn, shown);
        }
    }
    // The folder given is only read: its teammates come in with "ОК".
    m_merge->setEnabled(layer != nullptr && !m_preview && m_table->rowCount() > 0);
    m_filling = false;
}

void PartyDialog::CheckInput()
{
    const QString folder = m_folder->text().trimmed();
    QString problem;
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        problem = Text("Такой папки нет");
    else if (!IsPartyName(m_name->text().toStdString()))
        problem = Text("Имя не может быть пустым или содержать управляющие символы");
    m_problem->setText(problem);
    m_ok->setEnabled(problem.isEmpty());
    m_previewDelay.start();
}

void PartyDialog::Apply()
{
    CheckInput();
    if (!m_ok->isEnabled())
        return;
    const std::string folder = m_folder->text().trimmed().toStdString();
    const std::string name = m_name->text().toStdString();
    m_preview.reset(); // the party's own layer from now on
    m_previewOf.clear();
    if (folder != m_side.settings().folder || name != m_side.settings().name)
        m_side.Configure(folder, name);
    accept();
}

void PartyDialog::Choose()
{
    const QString chosen = m_choose(this, m_folder->text());
    if (!chosen.isEmpty()) {
        m_folder->setText(chosen);
        Preview();
    }
}

void PartyDialog::Merge()
{
    // The counts come in several parts that are added up for the message: parts of 3 and 2 show as
    // 5 cells.
    const MergeCounts counts = m_side.AddToMyMap();
    int cells = 0;
    for (int n : counts.cells)
        cells += n;
    m_merged->setText(counts.any() ? Text("Добавлено клеток: %1, записей: %2").arg(cells).arg(counts.notes)
                                   : Text("Ничего нового"));
    // Our map may now hold cells that were new before, so the counts in the table are worked out
    // again.
    FillTeammates();
}
