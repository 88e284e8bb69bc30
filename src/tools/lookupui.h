#pragma once
// The bottom panel's "Найти игрока" (`Button18`) and "?" (`Button10`): the
// nick prompt, the player page's address and the about box. The window opens
// the address in a new browser tab.

#include <QString>
#include <QUrl>

class QPushButton;
class QWidget;

// The two buttons with their captions and hints; the caller connects them.
QPushButton *CreateFindPlayerButton(QWidget *parent); // Button18 "Найти игрока"
QPushButton *CreateAboutButton(QWidget *parent);      // Button10 "?"

// Asks for a nick with the one-line input box ("Введите ник игрока", "Ник:").
// An empty answer or a cancelled box gives an empty string.
QString AskPlayerNick(QWidget *parent);

// The player page for `nick`; an empty nick gives an empty (invalid) address.
QUrl PlayerPageUrl(const QString &serverAddress, const QString &nick);

// The information box of AboutText with one OK button.
void ShowAboutBox(QWidget *parent, const QString &dataFolder, const QString &contactAddress);
