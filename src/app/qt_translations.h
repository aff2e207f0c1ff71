#pragma once

#include <string_view>

class QCoreApplication;
class QLocale;

// Qt's own texts (a message box's buttons, the standard dialogs) in the language of the locale,
// from Qt's translation catalogs (on Debian the package qt6-translations-l10n). The window's own
// texts are Chinese already; without this its boxes would say "OK". True when a catalog for the
// locale was found and installed.
bool install_qt_translations(QCoreApplication& application, const QLocale& locale);

// Qt's own texts for Korvane's language ("zh_CN", "en", ...), in place of those this installed
// before: the default language follows the system's locale, as the window always did.
void install_qt_translations_for_language(QCoreApplication& application, std::string_view code);
