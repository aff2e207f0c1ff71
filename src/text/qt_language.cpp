#include "text/qt_language.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

#include "text/operator_text.h"

void set_korvane_language(QCoreApplication& application, std::string_view code) {
    static QPointer<QTranslator> installed;
    const std::string chosen =
        is_text_language(code) ? std::string(code) : std::string(kDefaultLanguage);
    set_text_language(chosen);
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (chosen == kDefaultLanguage)
        return;
    auto* translator = new QTranslator(&application);
    if (translator->load(
            QStringLiteral(":/translations/korvane_%1.qm").arg(QString::fromStdString(chosen))))
        QCoreApplication::installTranslator(translator);
    installed = translator;
}
