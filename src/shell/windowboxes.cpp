#include "shell/windowboxes.h"

namespace
{
QString Title()
{
    return QString::fromUtf8("Тропинец");
}
} // namespace

WindowBoxes::WindowBoxes(QWidget &window, std::function<bool()> stopping)
{
    m_show = [&window](const QString &text, QMessageBox::Icon icon) {
        QMessageBox box(icon, Title(), text, QMessageBox::Ok, &window);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    m_askSave = [&window] {
        return QMessageBox::question(&window, Title(), QString::fromUtf8("Сохранить карты?"),
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                     QMessageBox::Yes);
    };
    m_askRecovery = [&window, stopping = std::move(stopping)](const QString &text) -> std::optional<bool> {
        const bool yes = QMessageBox::question(&window, Title(), text, QMessageBox::Yes | QMessageBox::No,
                                               QMessageBox::Yes) == QMessageBox::Yes;
        if (stopping())
            return std::nullopt; // a stop signal closed the box
        return yes;
    };
}

void WindowBoxes::Show(const QString &text, QMessageBox::Icon icon)
{
    if (m_show)
        m_show(text, icon);
}
