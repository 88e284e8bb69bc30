#pragma once
// The main window's status line: short-lived messages (a refused key, a
// route's length) and persistent warnings (a failed save, the secret store
// unavailable) that stay until their cause is gone, with buttons of their own.
// A message shows for its time over a warning, whose buttons stay beside it
// (its icon goes with its text); the warning comes back when the message's
// time is up. A warning with buttons is never cut: the line asks for a row of
// its own (ownRowWanted), where it wraps (setWrapped) instead of cutting with "…".

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

// A button a warning brings along ("Повторить", "Отменить", ...).
struct StatusButton {
    QString caption;
    std::function<void()> action;
};

struct StatusWarning {
    QString text;    // what the line says, short
    QString details; // added to the tooltip: the reason behind the text
    std::vector<StatusButton> buttons;
};

class StatusLine : public QWidget
{
    Q_OBJECT
public:
    // transientMs: how long ShowTransient's message stays.
    explicit StatusLine(QWidget *parent = nullptr, int transientMs = 3000);

    // Shows text plainly for the transient time, replacing the previous
    // message, also over a warning.
    void ShowTransient(const QString &text);

    // Shows a warning that stays until ClearWarning(key). Raising a key again
    // with the same text and details changes nothing (its first buttons stay
    // as well); otherwise text, details and buttons are replaced where the
    // key stands. Of several warnings the most recently raised key shows.
    void ShowWarning(const QString &key, StatusWarning warning);
    // The same with one button, "Повторить", when retry is set.
    void ShowWarning(const QString &key, const QString &text, std::function<void()> retry = {});
    // Clears the key's warning, if any; the one raised before it shows again.
    void ClearWarning(const QString &key);

    // The whole text the line shows now ("" for nothing; the label may show
    // it cut), whether it is a warning's, and whether a warning stands
    // (shown, or covered by a message with its buttons beside it).
    QString text() const;
    bool warningShown() const;
    bool warningStands() const { return !m_warnings.empty(); }
    // A warning with buttons stands: the line wants a row of its own.
    bool ownRowWanted() const;
    // In a row of its own the text wraps to as many lines as it needs;
    // otherwise it is cut with "…" at the line's width.
    void setWrapped(bool wrapped);
    bool wrapped() const { return m_wrapped; }
    // Wrapped, the height the line's text and buttons need at this width.
    int WrappedHeight(int width) const;

signals:
    // What the line shows, or whether it is a warning, has changed.
    void changed();
    // ownRowWanted has changed.
    void ownRowWantedChanged(bool wanted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Warning {
        QString key;
        StatusWarning shown;
        quint64 version = 0; // a new one for each new text
    };

    void Refresh();
    void ShowButtons();
    void FitText();
    void Retry();

    std::vector<Warning> m_warnings; // in the order their keys were first raised
    quint64 m_versions = 0;
    QString m_transient;
    QTimer m_transientTimer;
    QLabel *m_icon;
    QLabel *m_label;
    // "Повторить" of the warning shown; the other captions get buttons made for them.
    QPushButton *m_retry;
    std::function<void()> m_retryAction;
    std::vector<QPushButton *> m_extraButtons;
    QString m_buttonsOf; // key and version whose buttons show
    QString m_text;      // whole, as text() gives it
    bool m_showsWarning = false;
    bool m_wrapped = false;
    bool m_rowWanted = false;
};
