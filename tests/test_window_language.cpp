#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "app/backup_port_dialog.h"
#include "app/mqtt_settings_dialog.h"
#include "app/push_settings_dialog.h"
#include "app/qt_translations.h"
#include "support/app_fixture.h"
#include "text/operator_text.h"
#include "text/qt_language.h"

namespace {

// The language menu names itself and each language in both: the one place Chinese stays.
const QStringList kInEveryLanguage{QStringLiteral("语言 / Language"), QStringLiteral("中文")};

void add_text(QStringList& texts, const QString& where, const QString& text) {
    if (!text.isEmpty())
        texts << where + QStringLiteral(": ") + text;
}

void add_menu_texts(QStringList& texts, const QMenu* menu) {
    add_text(texts, QStringLiteral("menu"), menu->title());
    for (const QAction* action : menu->actions()) {
        add_text(texts, QStringLiteral("menu item"), action->text());
        if (action->menu())
            add_menu_texts(texts, action->menu());
    }
}

// Every text the operator can read in the widget and those inside it, shown or not: titles,
// labels, buttons, entries and their hints, list items, tooltips, menus.
QStringList visible_texts(const QWidget* top) {
    QStringList texts;
    QList<const QWidget*> widgets{top};
    for (const QWidget* child : top->findChildren<QWidget*>())
        widgets << child;
    for (const QWidget* w : widgets) {
        const QString name = QString::fromLatin1(w->metaObject()->className());
        add_text(texts, name + " title", w->windowTitle());
        add_text(texts, name + " tooltip", w->toolTip());
        if (const auto* l = qobject_cast<const QLabel*>(w))
            add_text(texts, name, l->text());
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            add_text(texts, name, b->text());
        if (const auto* g = qobject_cast<const QGroupBox*>(w))
            add_text(texts, name, g->title());
        if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
            add_text(texts, name, e->text());
            add_text(texts, name + " hint", e->placeholderText());
        }
        if (const auto* p = qobject_cast<const QPlainTextEdit*>(w))
            add_text(texts, name + " hint", p->placeholderText());
        if (const auto* c = qobject_cast<const QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                add_text(texts, name + " item", c->itemText(i));
        }
        if (const auto* m = qobject_cast<const QMenu*>(w))
            add_menu_texts(texts, m);
    }
    return texts;
}

QStringList with_han(const QStringList& texts) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    QStringList found;
    for (const QString& text : texts) {
        const QString shown = text.mid(text.indexOf(QStringLiteral(": ")) + 2);
        if (text.contains(han) && !kInEveryLanguage.contains(shown))
            found << text;
    }
    return found;
}

#define VERIFY_NO_HAN(texts)                                                    \
    do {                                                                        \
        const QStringList found_ = with_han(texts);                             \
        QVERIFY2(found_.isEmpty(), qPrintable(found_.join(QLatin1Char('\n')))); \
    } while (false)

QAction* language_item(AppFixture& f, const QString& name) {
    for (QAction* action : f.app->context_menu()->actions()) {
        if (action->menu()) {
            for (QAction* item : action->menu()->actions())
                if (item->text() == name)
                    return item;
        }
    }
    return nullptr;
}

}  // namespace

class TestWindowLanguage : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(QStringLiteral("config.json")); }

    // Each test starts in the default language, as a new program does.
    void cleanup() {
        set_korvane_language(*qApp, kDefaultLanguage);
        install_qt_translations_for_language(*qApp, kDefaultLanguage);
        QFile::remove(QStringLiteral("config.json"));
    }

    // In English, no control, menu item or hint of the window shows Chinese.
    void window_in_english() {
        AppFixture f(WindowStart{.language = "en"});
        const QStringList texts =
            visible_texts(f.root.get()) + visible_texts(f.app->context_menu());
        VERIFY_NO_HAN(texts);
        const MainWindow& w = f.window();
        QCOMPARE(w.connect_button->text(), QString("Connect"));
        QCOMPARE(w.output_section->title(), QString("Output file"));
        QCOMPARE(w.device_combobox->currentText(), QString("Network"));
        QVERIFY(f.menu_item("Show/hide data log"));
    }

    // The dialogs and message boxes too, with every row the title engines' types show, the input
    // on air in the backup port's, and Qt's own buttons.
    void dialogs_in_english() {
        AppFixture f(WindowStart{.language = "en"});
        f.menu_item("MQTT settings…")->trigger();
        auto* mqtt = f.root->findChild<MqttSettingsDialog*>();
        QVERIFY(mqtt);
        VERIFY_NO_HAN(visible_texts(mqtt));
        QVERIFY(visible_texts(mqtt).contains("QPushButton: Cancel"));
        mqtt->reject();

        f.menu_item("Graphics push settings…")->trigger();
        auto* push = f.root->findChild<PushSettingsDialog*>();
        QVERIFY(push);
        push->add_button()->click();
        auto* types = push->findChildren<QComboBox*>().value(0);
        QVERIFY(types && types->count() > 1);
        for (int i = 0; i < types->count(); ++i) {
            types->setCurrentIndex(i);
            VERIFY_NO_HAN(visible_texts(push));
        }
        push->reject();

        f.menu_item("Backup port settings…")->trigger();
        auto* backup = f.root->findChild<BackupPortDialog*>();
        QVERIFY(backup);
        VERIFY_NO_HAN(visible_texts(backup));
        QVERIFY(visible_texts(backup).contains("QLabel: Main port (no backup port set)"));
        QVERIFY(visible_texts(backup).contains("QPushButton: Cancel"));
        backup->reject();
    }
    void message_box_in_english() {
        QFile file(QStringLiteral("config.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{not json");
        file.close();
        AppFixture f(WindowStart{.language = "en"});
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = f.root->findChild<QMessageBox*>()) != nullptr);
        VERIFY_NO_HAN(visible_texts(box));
        QCOMPARE(box->windowTitle(), QString("Settings file cannot be read"));
        box->close();
    }

    // From the right-click menu the whole window changes at once, no restart; back in Chinese it
    // shows exactly what it showed before, and the choice is kept in the settings file.
    void switching_at_run_time() {
        AppFixture f;
        const QStringList chinese = visible_texts(f.root.get());
        QVERIFY(chinese.contains("QLabel: 单节时间"));
        QAction* english = language_item(f, "English");
        QVERIFY(english);
        english->trigger();
        QApplication::processEvents();
        const QStringList in_english = visible_texts(f.root.get());
        VERIFY_NO_HAN(in_english + visible_texts(f.app->context_menu()));
        QVERIFY(in_english.contains("QLabel: Game clock"));
        QVERIFY(in_english.contains("QLabel: Not connected") ||
                in_english.filter(QRegularExpression("serial port\\(s\\) found|No serial port"))
                        .size() == 1);
        QVERIFY(english->isChecked());
        language_item(f, "中文")->trigger();
        QApplication::processEvents();
        QCOMPARE(visible_texts(f.root.get()), chinese);
        english->trigger();
        f.app->on_closing();
        QFile saved(QStringLiteral("config.json"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY2(saved.readAll().endsWith("\"web_port\": 8081,\n  \"language\": \"en\"\n}"),
                 "language not saved after the five");
    }
};

QTEST_MAIN(TestWindowLanguage)
#include "test_window_language.moc"
