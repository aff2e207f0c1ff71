/*
 * Checks that installing Qt's translations for a locale changes the button texts of a message box,
 * and that the result tells whether a catalog was installed. Each row installs for its locale,
 * builds a new box and reads its buttons; the translators are then deleted, since they hang on the
 * one application object that the rows share.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include "app/qt_translations.h"

class TestQtTranslations : public QObject {
    Q_OBJECT

private slots:
    // Qt's own buttons in the language of the locale, from the catalogs Debian installs; a
    // locale without a catalog leaves them as Qt has them.
    void message_box_buttons_follow_the_locale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("simplified Chinese")
            << QLocale(QLocale::Chinese, QLocale::China) << true << "确定"
            << "取消";
        QTest::newRow("traditional Chinese")
            << QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan) << true
            << "確定"
            << "取消";
        // The C locale has no catalog, so false is the right answer here and the English source
        // texts stay.
        QTest::newRow("C locale") << QLocale::c() << false << "OK"
                                  << "Cancel";
    }
    void message_box_buttons_follow_the_locale() {
        QFETCH(QLocale, locale);
        QFETCH(bool, installed);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        // Must come before the box is built, because the standard buttons get their texts when
        // they are created.
        QCOMPARE(install_qt_translations(*qApp, locale), installed);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("启动失败"), QStringLiteral("x"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        // Qt may put an ampersand in a button text to mark its shortcut key; it is removed so that
        // only the word is compared.
        QCOMPARE(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), ok);
        QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), cancel);
    }

    // Each row starts without a catalog.
    void cleanup() { qDeleteAll(qApp->findChildren<QTranslator*>()); }
};

QTEST_MAIN(TestQtTranslations)
#include "test_qt_translations.moc"
