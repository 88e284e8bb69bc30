#pragma once
// Qt's own texts in Russian whatever the locale: the standard buttons of
// message boxes and input boxes ("Да", "Нет", "Отмена", "ОК") and the
// browser's context menu. Qt's translations come from qt6-translations-l10n.

#include <QStringList>

class QCoreApplication;

// Installs qtbase_ru.qm and qtwebengine_ru.qm from Qt's translation folder;
// returns the names of those that could not be loaded.
QStringList LoadRussianTranslations(QCoreApplication &app);
