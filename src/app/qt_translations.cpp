/*
 * Loads Qt's catalog for a locale and installs it in the running application. The by-language
 * function first removes the translator it installed earlier, then calls the plain one and finds
 * the new translator among the application's children.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "text/operator_text.h"

bool install_qt_translations(QCoreApplication& application, const QLocale& locale) {
    auto* translator = new QTranslator(&application);
    // qtbase alone: the serial port's error texts stay as the log has always shown them.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void install_qt_translations_for_language(QCoreApplication& application, std::string_view code) {
    static QPointer<QTranslator> installed;
    // Deleting the translator clears the QPointer, so a failed load below leaves null here, not a
    // dangling pointer.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const QLocale locale = code == kDefaultLanguage
                               ? QLocale::system()
                               : QLocale(QString::fromUtf8(code.data(), qsizetype(code.size())));
    const auto before = application.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly);
    if (!install_qt_translations(application, locale))
        return;
    // install_qt_translations() returns only a bool, so the new translator is the child missing
    // from the earlier list.
    for (QTranslator* translator :
         application.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        if (!before.contains(translator))
            installed = translator;
    }
}
