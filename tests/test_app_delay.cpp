// The window's delays: the right-click item, the dialog's entries and its live "+1 帧 / −1 帧",
// the delays in force at once, taken back by Cancel, and saved after the five members by the
// close.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/delay_settings_dialog.h"
#include "support/app_fixture.h"
#include "support/file_tree.h"

namespace {

DelaySettingsDialog* open_dialog(AppFixture& f) {
    // A dialog closed before is gone first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAction* item = f.menu_item(QStringLiteral("延时设置…"));
    if (!item)
        return nullptr;
    item->trigger();
    return f.root->findChild<DelaySettingsDialog*>();
}

QString delay_for_all(AppFixture& f) {
    const std::optional<DelaySetting> delay = f.app->engine().delays().global();
    return delay ? QString::fromStdString(delay->text()) : QString();
}

}  // namespace

class TestAppDelay : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove("config.json"); }

    void nudged_live_taken_back_and_saved() {
        {
            AppFixture f;
            DelaySettingsDialog* dialog = open_dialog(f);
            QVERIFY(dialog);
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->entry(0)->text(), QString());

            // A nudge from no delay: one 25-Hz frame, in force at once.
            dialog->later_button(0)->click();
            QCOMPARE(dialog->entry(0)->text(), QStringLiteral("40 ms"));
            QCOMPARE(delay_for_all(f), QStringLiteral("40 ms"));

            // In frames, nudged by a frame of its own rate.
            dialog->entry(0)->setText(QStringLiteral("72f@25"));
            dialog->later_button(0)->click();
            QCOMPARE(delay_for_all(f), QStringLiteral("73f@25"));
            dialog->earlier_button(0)->click();
            dialog->earlier_button(0)->click();
            QCOMPARE(dialog->entry(0)->text(), QStringLiteral("71f@25"));
            QCOMPARE(f.app->engine().delays().in_force("output").ms, std::int64_t(2840));

            // Cancel takes the nudges back.
            dialog->reject();
            QCOMPARE(delay_for_all(f), QString());

            dialog = open_dialog(f);
            QVERIFY(dialog);
            dialog->entry(0)->setText(QStringLiteral("61s"));
            dialog->accept();
            QVERIFY(dialog->isVisible());
            QVERIFY2(dialog->error_label()->text().startsWith("延时超出范围"),
                     qPrintable(dialog->error_label()->text()));
            dialog->entry(0)->setText(QStringLiteral("1.5s"));
            dialog->accept();
            QCOMPARE(delay_for_all(f), QStringLiteral("1.5s"));
            f.app->on_closing();
        }
        const QByteArray saved = read_all("config.json");
        QVERIFY2(saved.contains("  \"web_port\": 8081,\n  \"delay\": \"1.5s\"\n}"), saved);

        // The next start has it again, and a delay taken away leaves no member.
        {
            AppFixture f;
            QCOMPARE(delay_for_all(f), QStringLiteral("1.5s"));
            DelaySettingsDialog* dialog = open_dialog(f);
            QVERIFY(dialog);
            QCOMPARE(dialog->entry(0)->text(), QStringLiteral("1.5s"));
            dialog->entry(0)->setText(QString());
            dialog->accept();
            f.app->on_closing();
        }
        QVERIFY2(!read_all("config.json").contains("delay"), read_all("config.json"));
    }
};

QTEST_MAIN(TestAppDelay)
#include "test_app_delay.moc"
