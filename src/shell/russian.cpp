/*
 * Loads Qt's Russian catalogues one at a time, so a missing one leaves the other in use and is
 * only reported by name.
 */
#include "shell/russian.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QStringList LoadRussianTranslations(QCoreApplication &app)
{
    QStringList missing;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *name : {"qtbase_ru", "qtwebengine_ru"}) {
        // Parented to app because installTranslator does not take ownership.
        auto *translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(name), folder)) {
            QCoreApplication::installTranslator(translator);
        } else {
            missing << QString::fromLatin1(name);
            delete translator;
        }
    }
    return missing;
}
