/*
 * Lays out the travel-time tab and shows the time for the chosen towns and speed. The constructor
 * fills the travel tables and the three lists; a pick in one of them runs ComboBox3Select, which
 * reads all three and rewrites the label. List positions serve directly as table indexes, so the
 * items must stay in table order.
 */
#include "tools/traveltab.h"

#include "tools/travel.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

TravelTab::TravelTab(QWidget *parent) : QWidget(parent)
{
    InitTravelTimes();
    // Each caption above its list: the settings pane is narrow.
    auto *column = new QVBoxLayout(this);
    auto addList = [this, column](const char *caption, const char *name) {
        auto *box = new QComboBox(this);
        box->setObjectName(QLatin1String(name));
        // The width follows the minimum of 8 characters set below, not the longest town name,
        // which would widen the narrow pane.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
        column->addWidget(new QLabel(QString::fromUtf8(caption), this));
        column->addWidget(box);
        return box;
    };
    ComboBox3 = addList("Из", "ComboBox3");
    ComboBox4 = addList("В", "ComboBox4");
    ComboBox5 = addList("Со скоростью", "ComboBox5");
    for (const char *town : TownNames) {
        ComboBox3->addItem(QString::fromUtf8(town));
        ComboBox4->addItem(QString::fromUtf8(town));
    }
    for (int k = 0; k < SpeedStepCount; ++k)
        ComboBox5->addItem(QString::number(k));
    for (QComboBox *box : {ComboBox3, ComboBox4, ComboBox5}) {
        box->setCurrentIndex(0);
        // `activated` fires for the user's picks only, so the setCurrentIndex above leaves the
        // label empty. It also fires when the same item is picked again.
        connect(box, &QComboBox::activated, this, &TravelTab::ComboBox3Select);
    }
    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setWordWrap(true);
    column->addSpacing(6);
    column->addWidget(Label7);
    // The stretch takes the spare height, keeping the lists together at the top.
    column->addStretch(1);
}

void TravelTab::ComboBox3Select()
{
    std::int64_t seconds =
        TravelSeconds(ComboBox3->currentIndex(), ComboBox4->currentIndex(), ComboBox5->currentIndex());
    Label7->setText(QString::fromStdString(TravelCaption(seconds)));
}
