#include "shell/statusline.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace
{
// Warnings are dark red and bold, so that they stand out from passing messages.
const QColor WarningColor(0x8b, 0x00, 0x00);
const QString RetryCaption = QString::fromUtf8("Повторить");

QPushButton *MakeButton(const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    // The arrow keys walk the map: a button must not take the keyboard.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
} // namespace

StatusLine::StatusLine(QWidget *parent, int transientMs)
    : QWidget(parent), m_icon(new QLabel(this)), m_label(new QLabel(this)),
      m_retry(MakeButton(RetryCaption, this))
{
    m_label->setObjectName("Label8");
    // Messages quote file names and system errors: never read them as markup.
    m_label->setTextFormat(Qt::PlainText);
    // A long message (a path, a system error) never widens the panel: it is
    // cut with "…" at the line's width and shown whole as the tooltip.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->installEventFilter(this);
    m_icon->setObjectName("Label8Icon");
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(side, side));
    m_icon->hide();
    m_retry->setObjectName("Button23");
    m_retry->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_icon);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_retry);

    m_transientTimer.setSingleShot(true);
    m_transientTimer.setInterval(transientMs);
    connect(&m_transientTimer, &QTimer::timeout, this, [this] {
        m_transient.clear();
        Refresh();
    });
    connect(m_retry, &QPushButton::clicked, this, &StatusLine::Retry);
}

void StatusLine::ShowTransient(const QString &text)
{
    m_transient = text;
    m_transientTimer.start();
    Refresh();
}

void StatusLine::ShowWarning(const QString &key, StatusWarning warning)
{
    auto it =
        std::find_if(m_warnings.begin(), m_warnings.end(), [&](const Warning &w) { return w.key == key; });
    if (it == m_warnings.end()) {
        m_warnings.push_back({key, std::move(warning), ++m_versions});
    } else {
        if (it->shown.text == warning.text && it->shown.details == warning.details)
            return; // the same failure still going on
        it->shown = std::move(warning);
        it->version = ++m_versions;
    }
    Refresh();
}

void StatusLine::ShowWarning(const QString &key, const QString &text, std::function<void()> retry)
{
    StatusWarning warning{text, {}, {}};
    if (retry)
        warning.buttons.push_back({RetryCaption, std::move(retry)});
    ShowWarning(key, std::move(warning));
}

void StatusLine::ClearWarning(const QString &key)
{
    auto it =
        std::find_if(m_warnings.begin(), m_warnings.end(), [&](const Warning &w) { return w.key == key; });
    if (it == m_warnings.end())
        return;
    m_warnings.erase(it);
    Refresh();
}

QString StatusLine::text() const
{
    return m_text;
}

bool StatusLine::warningShown() const
{
    return m_showsWarning;
}

void StatusLine::Refresh()
{
    const bool warning = !m_warnings.empty() && m_transient.isEmpty();
    const QString text = warning ? m_warnings.back().shown.text : m_transient;
    // The icon is the warning's own: a passing message shown over it goes
    // without it (the warning's buttons stay beside it).
    m_icon->setVisible(warning);
    ShowButtons();
    QString tip = text;
    if (warning && !m_warnings.back().shown.details.isEmpty())
        tip += QLatin1Char('\n') + m_warnings.back().shown.details;
    m_label->setToolTip(tip);
    if (const bool wanted = ownRowWanted(); wanted != m_rowWanted) {
        m_rowWanted = wanted;
        emit ownRowWantedChanged(wanted);
    }
    if (warning == m_showsWarning && text == m_text)
        return;
    if (warning != m_showsWarning) {
        m_showsWarning = warning;
        QPalette palette; // empty: everything from the parent
        QFont font;
        if (warning) {
            palette.setColor(QPalette::WindowText, WarningColor);
            font = m_label->font();
            font.setBold(true);
        }
        m_label->setPalette(palette);
        m_label->setFont(font);
    }
    m_text = text;
    FitText();
    emit changed();
}

void StatusLine::ShowButtons()
{
    const QString of = m_warnings.empty() ? QString()
                                          : m_warnings.back().key + QLatin1Char('#') +
                                                QString::number(m_warnings.back().version);
    if (of == m_buttonsOf)
        return;
    m_buttonsOf = of;
    // A button may be removed from inside its own click: deleted later.
    for (QPushButton *button : m_extraButtons) {
        button->hide();
        button->deleteLater();
    }
    m_extraButtons.clear();
    m_retryAction = nullptr;
    bool retryUsed = false;
    if (!m_warnings.empty()) {
        auto *layout = static_cast<QHBoxLayout *>(this->layout());
        for (const StatusButton &b : m_warnings.back().shown.buttons) {
            if (b.caption == RetryCaption && !retryUsed) {
                retryUsed = true;
                m_retryAction = b.action;
                continue;
            }
            QPushButton *button = MakeButton(b.caption, this);
            button->setObjectName(QStringLiteral("StatusButton%1").arg(m_extraButtons.size() + 1));
            const std::function<void()> action = b.action;
            connect(button, &QPushButton::clicked, this, [action] {
                if (action)
                    action(); // a copy: it may replace or clear its own warning
            });
            layout->addWidget(button);
            button->show();
            m_extraButtons.push_back(button);
        }
    }
    m_retry->setVisible(retryUsed && m_retryAction);
}

bool StatusLine::ownRowWanted() const
{
    return !m_warnings.empty() && !m_warnings.back().shown.buttons.empty();
}

void StatusLine::setWrapped(bool wrapped)
{
    if (wrapped == m_wrapped)
        return;
    m_wrapped = wrapped;
    m_label->setWordWrap(wrapped);
    // Wrapped, the label takes the height its lines need; else one line.
    m_label->setSizePolicy(wrapped ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Preferred);
    FitText();
}

int StatusLine::WrappedHeight(int width) const
{
    int others = 0, height = 0, shown = 0;
    for (const QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w == m_label || w->isHidden())
            continue;
        others += w->sizeHint().width();
        height = std::max(height, w->sizeHint().height());
        ++shown;
    }
    const int spacing = std::max(0, layout()->spacing());
    const int labelWidth = std::max(1, width - others - shown * spacing);
    return std::max(height, m_label->heightForWidth(labelWidth));
}

void StatusLine::FitText()
{
    if (m_wrapped)
        m_label->setText(m_text);
    else
        m_label->setText(m_label->fontMetrics().elidedText(m_text, Qt::ElideRight, m_label->width()));
}

bool StatusLine::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_label && event->type() == QEvent::Resize)
        FitText();
    return QWidget::eventFilter(watched, event);
}

void StatusLine::Retry()
{
    // A copy: the retry may clear or replace its own warning while it runs.
    const std::function<void()> retry = m_retryAction;
    if (retry)
        retry();
}
