#pragma once
// How the window tells and asks: message boxes over it, "Сохранить карты?"
// and the recovery question at start. Each can be replaced (tests answer
// without a box).

#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

class WindowBoxes
{
public:
    // Shows a message with its icon.
    using MessageSink = std::function<void(const QString &text, QMessageBox::Icon icon)>;
    using SaveQuestion = std::function<QMessageBox::StandardButton()>;
    // True for "Да"; nothing when the program is ending before it was answered.
    using RecoveryQuestion = std::function<std::optional<bool>(const QString &text)>;

    // Boxes over `window`; `stopping` says whether a stop signal came (it
    // closes an open box, which then answers nothing).
    WindowBoxes(QWidget &window, std::function<bool()> stopping);

    void setMessageSink(MessageSink sink) { m_show = std::move(sink); }
    void setSaveQuestion(SaveQuestion ask) { m_askSave = std::move(ask); }
    void setRecoveryQuestion(RecoveryQuestion ask) { m_askRecovery = std::move(ask); }

    // A box with the text; the warning icon for failures, the information
    // icon for results and confirmations.
    void Show(const QString &text, QMessageBox::Icon icon = QMessageBox::Warning);
    QMessageBox::StandardButton AskSave() const { return m_askSave(); }
    std::optional<bool> AskRecovery(const QString &text) const { return m_askRecovery(text); }

private:
    MessageSink m_show;
    SaveQuestion m_askSave;
    RecoveryQuestion m_askRecovery;
};
