/*
 * Lays out a push button for a two-line caption while painting the caption itself. The size hint
 * measures the caption split by TwoLines(), and the paint handler lets the style draw an empty
 * button and then writes the unsplit caption over it.
 */
#include "shell/wrapbutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

QString WrapButton::TwoLines() const
{
    const QString caption = text();
    // Keeps the blank nearest the middle; on a tie the earlier one stays. "Save all maps" has 13
    // characters and blanks at 4 and 8, with distances 5 and 3, so it breaks at 8.
    qsizetype best = -1;
    for (qsizetype i = caption.indexOf(QLatin1Char(' ')); i >= 0;
         i = caption.indexOf(QLatin1Char(' '), i + 1))
        if (best < 0 || qAbs(caption.size() - 2 * i) < qAbs(caption.size() - 2 * best))
            best = i;
    if (best < 0)
        return caption;
    QString lines = caption;
    lines[best] = QLatin1Char('\n');
    return lines;
}

QSize WrapButton::sizeHint() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, TwoLines());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
}

void WrapButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // Cleared so that the style draws only the button, not a second caption under ours.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, caption);
}
