/*
 * Loads Qt's base translation into the caller's translator, which still has to be installed;
 * applicationDirPath needs the application object first.
 */
#include "app/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace sismed::app {

bool loadQtTexts(QTranslator& translator)
{
    const QLocale spanish(QLocale::Spanish, QLocale::Colombia);
    const QString name = QStringLiteral("qtbase");
    const QString prefix = QStringLiteral("_");
    // In each folder, es_CO is tried before plain es.
    return translator.load(spanish, name, prefix,
                           QCoreApplication::applicationDirPath() + QStringLiteral("/translations")) ||
           translator.load(spanish, name, prefix, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

} // namespace sismed::app
