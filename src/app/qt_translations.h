#pragma once

class QCoreApplication;
class QLocale;

// Qt's own texts (a message box's buttons, the standard dialogs) in the language of the locale,
// from Qt's translation catalogs (on Debian the package qt6-translations-l10n). The window's own
// texts are Chinese already; without this its boxes would say "OK". True when a catalog for the
// locale was found and installed.
bool install_qt_translations(QCoreApplication& application, const QLocale& locale);
