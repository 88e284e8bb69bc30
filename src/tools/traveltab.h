#pragma once
// The contents of the "Путешествие" tab: start town "Из" (`ComboBox3`),
// destination "В" (`ComboBox4`), speed step "Со скоростью" (`ComboBox5`) and
// the estimated time in `Label7`.

#include <QWidget>

class QComboBox;
class QLabel;

class TravelTab : public QWidget
{
    Q_OBJECT
public:
    explicit TravelTab(QWidget *parent = nullptr);

    QComboBox *ComboBox3 = nullptr;
    QComboBox *ComboBox4 = nullptr;
    QComboBox *ComboBox5 = nullptr;
    QLabel *Label7 = nullptr; // empty until the first pick

public slots:
    // The pick handler of all three lists: shows the travel time in Label7.
    void ComboBox3Select();
};
