#pragma once
// Qt's own texts (standard buttons, dialogs, context menus) in Spanish.
#include <QTranslator>

namespace sismed::app {

// Loads Qt's Spanish texts into translator: from the "translations" folder
// beside the program (where the Windows package puts them), or else from
// Qt's own translations folder (Debian's qt6-translations-l10n). False when
// neither has them; Qt's texts then stay in English.
bool loadQtTexts(QTranslator& translator);

} // namespace sismed::app
