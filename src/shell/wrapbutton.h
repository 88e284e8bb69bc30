#pragma once
// A push button whose caption breaks into two lines where one would make it
// wider than the settings pane; its text() stays the whole caption.

#include <QPushButton>

class WrapButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The caption with its middle blank turned into a line break.
    QString TwoLines() const;
};
