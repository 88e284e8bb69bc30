#include "tools/traveltab.h"

#include "tools/travel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

TravelTab::TravelTab(QWidget *parent) : QWidget(parent)
{
    InitTravelTimes();
    auto *grid = new QGridLayout(this);
    auto addList = [this, grid](const char *caption, const char *name, int row) {
        auto *box = new QComboBox(this);
        box->setObjectName(QLatin1String(name));
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        grid->addWidget(box, row, 1);
        return box;
    };
    ComboBox3 = addList("Из", "ComboBox3", 0);
    ComboBox4 = addList("В", "ComboBox4", 1);
    ComboBox5 = addList("Со скоростью", "ComboBox5", 2);
    for (const char *town : TownNames) {
        ComboBox3->addItem(QString::fromUtf8(town));
        ComboBox4->addItem(QString::fromUtf8(town));
    }
    for (int k = 0; k < SpeedStepCount; ++k)
        ComboBox5->addItem(QString::number(k));
    for (QComboBox *box : {ComboBox3, ComboBox4, ComboBox5}) {
        box->setCurrentIndex(0);
        connect(box, &QComboBox::activated, this, &TravelTab::ComboBox3Select);
    }
    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setWordWrap(true);
    grid->addWidget(Label7, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
}

void TravelTab::ComboBox3Select()
{
    std::int64_t seconds =
        TravelSeconds(ComboBox3->currentIndex(), ComboBox4->currentIndex(), ComboBox5->currentIndex());
    Label7->setText(QString::fromStdString(TravelCaption(seconds)));
}
