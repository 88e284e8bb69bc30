#pragma once
// The main window's status line: short-lived messages (a refused key, a
// route's length) and persistent warnings (a failed save, the secret store
// unavailable) that stay until their cause is gone, some with a retry button.

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

// A button of a warning: its caption and what it does.
struct WarningButton {
    QString caption;
    std::function<void()> action;
};

class StatusLine : public QWidget
{
    Q_OBJECT
public:
    // transientMs: how long ShowTransient's message stays.
    explicit StatusLine(QWidget *parent = nullptr, int transientMs = 3000);

    // Shows text plainly for the transient time, replacing the previous
    // message. While a warning shows, the message waits behind it and appears
    // if the warning is cleared before its time is up.
    void ShowTransient(const QString &text);

    // Shows a warning that stays until ClearWarning(key). Raising a key again
    // with the same text changes nothing (its first retry stays as well); with
    // another text, the text and retry are replaced where the key stands.
    // Of several warnings the most recently raised key shows; "Повторить"
    // appears when it has a retry and calls it.
    void ShowWarning(const QString &key, const QString &text, std::function<void()> retry = {});
    // The same with buttons of its own, shown in order beside the text.
    void ShowWarning(const QString &key, const QString &text, std::vector<WarningButton> buttons);
    // Clears the key's warning, if any; the one raised before it shows again.
    void ClearWarning(const QString &key);

    // What the line shows now ("" for nothing), and whether it is a warning.
    QString text() const;
    bool warningShown() const;

signals:
    // What the line shows, or whether it is a warning, has changed.
    void changed();

private:
    struct Warning {
        QString key;
        QString text;
        std::function<void()> retry;
        std::vector<WarningButton> buttons;
    };

    void Refresh();
    void ShowButtonsOf(const Warning *warning);
    void Retry();

    std::vector<Warning> m_warnings; // in the order their keys were first raised
    QString m_transient;
    QTimer m_transientTimer;
    QLabel *m_label;
    QPushButton *m_retry;
    std::vector<QPushButton *> m_buttons; // those of the warning shown
    const Warning *m_buttonsOf = nullptr;
    QString m_buttonsText;
    bool m_showsWarning = false;
};
