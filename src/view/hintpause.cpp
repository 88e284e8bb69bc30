/*
 * Holds the tooltip delay in a proxy style installed on the application. The first call wraps the
 * current style by its name, later calls find that wrapper and change its number, and reading asks
 * the installed style.
 */
#include "view/hintpause.h"

#include <QApplication>
#include <QProxyStyle>

namespace
{
class HintPauseStyle : public QProxyStyle
{
public:
    HintPauseStyle(const QString &baseName, int pause) : QProxyStyle(baseName), m_pause(pause) {}

    void setPause(int pause) { m_pause = pause; }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return m_pause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    int m_pause;
};
} // namespace

void SetHintPause(int milliseconds)
{
    if (auto *style = dynamic_cast<HintPauseStyle *>(QApplication::style())) {
        style->setPause(milliseconds);
        return;
    }
    // QApplication takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(new HintPauseStyle(QApplication::style()->name(), milliseconds));
}

int HintPause()
{
    return QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
}
