/*
 * Qt front end for the player lookup and the about box. The texts and the page address come from
 * playerlookup as UTF-8 standard strings, and the functions here convert them to and from Qt
 * types. A nick passes from AskPlayerNick to PlayerPageUrl, with an empty string meaning there is
 * nothing to look up. No state is kept between calls.
 */
#include "tools/lookupui.h"

#include "tools/playerlookup.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace
{

// The parent widget owns the button and deletes it.
QPushButton *MakeButton(QWidget *parent, const char *name, const char *caption, const char *hint)
{
    auto *button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(QString::fromUtf8(hint));
    return button;
}

} // namespace

QPushButton *CreateFindPlayerButton(QWidget *parent)
{
    return MakeButton(parent, "Button18", "Найти игрока", "Поиск игрока по нику");
}

QPushButton *CreateAboutButton(QWidget *parent)
{
    return MakeButton(parent, "Button10", "?", "Дополнительная информация");
}

QString AskPlayerNick(QWidget *parent)
{
    bool ok = false;
    QString nick =
        QInputDialog::getText(parent, QString::fromUtf8(FindPlayerTitle), QString::fromUtf8(FindPlayerPrompt),
                              QLineEdit::Normal, QString(), &ok);
    // A cancelled box and an empty answer look the same to the caller, and PlayerPageUrl turns
    // both into an empty address.
    return ok ? nick : QString();
}

QUrl PlayerPageUrl(const QString &serverAddress, const QString &nick)
{
    // Without this test an empty nick would still give a well-formed address, ending in "login=".
    if (nick.isEmpty())
        return {};
    // The query is already percent-encoded byte for byte; keep it as it is.
    return QUrl(QString::fromStdString(PlayerPageAddress(serverAddress.toStdString(), nick.toStdString())),
                QUrl::StrictMode);
}

void ShowAboutBox(QWidget *parent, const QString &dataFolder, const QString &contactAddress)
{
    const std::string text = AboutText(TROP_VERSION, dataFolder.toStdString(), contactAddress.toStdString());
    // The box lives on the stack: exec() blocks until the user closes it, and it is destroyed on
    // return.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Тропинец"), QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("AboutBox"));
    // The address comes from a file: never let it pass for markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
