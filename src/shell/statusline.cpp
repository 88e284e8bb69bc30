#include "shell/statusline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

namespace
{
// Warnings are dark red and bold, so that they stand out from passing messages.
const QColor WarningColor(0x8b, 0x00, 0x00);
} // namespace

StatusLine::StatusLine(QWidget *parent, int transientMs)
    : QWidget(parent), m_label(new QLabel(this)),
      m_retry(new QPushButton(QString::fromUtf8("Повторить"), this))
{
    m_label->setObjectName("Label8");
    // Messages quote file names and system errors: never read them as markup.
    m_label->setTextFormat(Qt::PlainText);
    // A long message (a path, a system error) never widens the panel: it is
    // cut at the line's width and shown whole as the label's tooltip.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_retry->setObjectName("Button23");
    // The arrow keys walk the map: the button must not take the keyboard.
    m_retry->setFocusPolicy(Qt::NoFocus);
    m_retry->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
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

void StatusLine::ShowWarning(const QString &key, const QString &text, std::function<void()> retry)
{
    auto it =
        std::find_if(m_warnings.begin(), m_warnings.end(), [&](const Warning &w) { return w.key == key; });
    if (it == m_warnings.end()) {
        m_warnings.push_back({key, text, std::move(retry)});
    } else {
        if (it->text == text)
            return; // the same failure still going on
        it->text = text;
        it->retry = std::move(retry);
    }
    Refresh();
}

void StatusLine::ShowWarning(const QString &key, const QString &text, std::vector<WarningButton> buttons)
{
    auto it =
        std::find_if(m_warnings.begin(), m_warnings.end(), [&](const Warning &w) { return w.key == key; });
    if (it == m_warnings.end()) {
        m_warnings.push_back({key, text, {}, std::move(buttons)});
        m_buttonsOf = nullptr; // the vector may have moved its elements
    } else {
        if (it->text == text)
            return;
        it->text = text;
        it->retry = {};
        it->buttons = std::move(buttons);
        m_buttonsOf = nullptr;
    }
    Refresh();
}

void StatusLine::ShowButtonsOf(const Warning *warning)
{
    if (warning ? warning == m_buttonsOf && warning->text == m_buttonsText : m_buttons.empty())
        return;
    for (QPushButton *b : m_buttons) {
        b->hide();
        b->deleteLater(); // it may be the one whose click is running
    }
    m_buttons.clear();
    m_buttonsOf = warning;
    m_buttonsText = warning ? warning->text : QString();
    if (!warning)
        return;
    auto *row = static_cast<QHBoxLayout *>(layout());
    for (const WarningButton &wb : warning->buttons) {
        auto *b = new QPushButton(wb.caption, this);
        b->setObjectName(QStringLiteral("WarningButton"));
        b->setFocusPolicy(Qt::NoFocus);
        const std::function<void()> action = wb.action;
        connect(b, &QPushButton::clicked, this, [action] {
            if (action)
                action();
        });
        row->addWidget(b);
        b->show(); // at once, not when the layout gets round to it
        m_buttons.push_back(b);
    }
}

void StatusLine::ClearWarning(const QString &key)
{
    auto it =
        std::find_if(m_warnings.begin(), m_warnings.end(), [&](const Warning &w) { return w.key == key; });
    if (it == m_warnings.end())
        return;
    m_warnings.erase(it);
    m_buttonsOf = nullptr;
    Refresh();
}

QString StatusLine::text() const
{
    return m_label->text();
}

bool StatusLine::warningShown() const
{
    return m_showsWarning;
}

void StatusLine::Refresh()
{
    const bool warning = !m_warnings.empty();
    const QString text = warning ? m_warnings.back().text : m_transient;
    m_retry->setVisible(warning && m_warnings.back().retry);
    ShowButtonsOf(warning ? &m_warnings.back() : nullptr);
    if (warning == m_showsWarning && text == m_label->text())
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
    m_label->setText(text);
    m_label->setToolTip(text);
    emit changed();
}

void StatusLine::Retry()
{
    if (m_warnings.empty() || !m_warnings.back().retry)
        return;
    // A copy: the retry may clear or replace its own warning while it runs.
    const std::function<void()> retry = m_warnings.back().retry;
    retry();
}
