// The window's MQTT settings: the right-click item, the dialog, its connection test off the
// window's thread, and the settings applied and saved; against a real Mosquitto broker.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "app/mqtt_settings_dialog.h"
#include "support/app_fixture.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"
#include "support/pseudo_terminal.h"

namespace {

// Upper limit in milliseconds for one wait; the checks are retried and go on as soon as they hold.
constexpr int kWaitMs = 15000;

// Opens the dialog the way the operator does. trigger() has to return with the dialog still open,
// so that it can be found among the window's children; the window owns it and a test must not
// delete it. Null when the menu has no such item.
MqttSettingsDialog* open_dialog(AppFixture& f) {
    QAction* item = f.menu_item(QStringLiteral("MQTT设置…"));
    if (!item)
        return nullptr;
    item->trigger();
    return f.root->findChild<MqttSettingsDialog*>();
}

void enter(MqttSettingsDialog* dialog, const QString& url, const QString& prefix) {
    // The fields are told apart by their order in the dialog: the URL first, then the prefix.
    const QList<QLineEdit*> entries = dialog->findChildren<QLineEdit*>();
    entries[0]->setText(url);
    entries[1]->setText(prefix);
}

}  // namespace

class TestAppMqtt : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkingDirectory> cwd_;

private slots:
    // Closing a test's window must not end the application while later tests still need its event
    // loop.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() {
        // make_unique() runs before the assignment destroys the old object. Without the reset two
        // of them would exist at once, and the old one would be torn down after the new one had
        // been set up.
        cwd_.reset();
        cwd_ = std::make_unique<TempWorkingDirectory>();
    }

    // "测试连接" reports what the broker said, and the window goes on showing frames while a
    // broker that accepts the connection but never answers is waited for.
    void connection_test_reports_in_the_dialog_data() {
        QTest::addColumn<QString>("broker");
        QTest::addColumn<QString>("result");
        QTest::newRow("a broker") << "mosquitto"
                                  << "连接成功";
        QTest::newRow("nothing listening") << "none"
                                           << "连接失败";
        QTest::newRow("a server that never answers") << "silent"
                                                     << "代理服务器无应答";
        // Mosquitto drops every publish outside the user's rights and still says nothing.
        QTest::newRow("a prefix the user may read but not write") << "read-only"
                                                                  << "已连接，但无法确认发布权限";
    }
    void connection_test_reports_in_the_dialog() {
        QFETCH(QString, broker);
        QFETCH(QString, result);
        QTemporaryDir dir;
        std::unique_ptr<MosquittoBroker> mosquitto;
        QTcpServer silent;
        // For the row without a server this address stays as it is, with nothing listening on the
        // port.
        QString url = QStringLiteral("mqtt://127.0.0.1:%1").arg(free_port());
        if (broker == "mosquitto") {
            mosquitto = std::make_unique<MosquittoBroker>(dir.path());
            url = mosquitto->url();
        } else if (broker == "read-only") {
            const QString acl = dir.filePath("acl");
            // Reading below korvane/ is allowed and publishing is not, so korvane/court1 can be
            // subscribed to but not published to.
            QVERIFY(write_file(acl, "topic read korvane/#\n"));
            mosquitto = std::make_unique<MosquittoBroker>(
                dir.path(), QStringList{"allow_anonymous true", "acl_file " + acl});
            url = mosquitto->url();
        } else if (broker == "silent") {
            // Listening is enough for the TCP connection to succeed; the test sends no byte in
            // reply to the client.
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            url = QStringLiteral("mqtt://127.0.0.1:%1").arg(silent.serverPort());
        }
        AppFixture f;
        PseudoTerminal console;
        f.window().port_combobox->setEditText(console.slave_path());
        f.window().connect_button->click();

        MqttSettingsDialog* dialog = open_dialog(f);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        enter(dialog, url, "korvane/court1");
        dialog->test_button()->click();
        // The disabled button marks a running test, and its return to enabled is what the wait
        // below takes as the end.
        QVERIFY(!dialog->test_button()->isEnabled());
        if (broker == "silent") {
            // 0x0A minutes and no seconds make 10:00. The button is checked again afterwards,
            // which proves that the frame was shown during the wait and not after it.
            QVERIFY(console_player::play_until(console, QByteArray::fromHex("21000A000010"), [&] {
                return f.window().output_quarter_time_value->text() == QString("10:00");
            }));
            QVERIFY(!dialog->test_button()->isEnabled());
        }
        QTRY_VERIFY_WITH_TIMEOUT(dialog->test_button()->isEnabled(), kWaitMs);
        QVERIFY2(dialog->result_label()->text().contains(result),
                 qPrintable(dialog->result_label()->text()));
        if (broker == "mosquitto")
            QVERIFY(!dialog->result_label()->text().contains("无法确认"));
        dialog->reject();
    }

    // OK publishes at once with the new settings, a bad URL keeps the dialog open, and closing
    // the window says "offline" and saves the member after the five.
    void accepted_settings_publish_and_are_saved() {
        QTemporaryDir dir;
        MosquittoBroker broker(dir.path());
        // Subscribed before the window starts, so that the first online message is seen as well.
        MqttSubscriber graphics(broker.port(), "korvane/court1/#");
        QVERIFY(graphics.wait_subscribed());
        {
            AppFixture f;
            MqttSettingsDialog* dialog = open_dialog(f);
            QVERIFY(dialog);
            // A URL with another scheme is refused: the dialog stays and names the scheme it
            // wants.
            enter(dialog, "http://127.0.0.1", "korvane/court1");
            dialog->accept();
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->result_label()->text().contains("mqtt://"));

            enter(dialog, broker.url(), "korvane/court1");
            dialog->accept();
            QTRY_VERIFY_WITH_TIMEOUT(graphics.payloads("korvane/court1/status").contains("online"),
                                     kWaitMs);
            f.window().test_button->click();
            QTRY_VERIFY_WITH_TIMEOUT(!graphics.payloads("korvane/court1/time").isEmpty(), kWaitMs);
            f.app->on_closing();
            // The last status heard must be offline, whatever came before it.
            QTRY_VERIFY_WITH_TIMEOUT(graphics.payloads("korvane/court1/status").endsWith("offline"),
                                     kWaitMs);
        }
        const QByteArray saved = read_all("config.json");
        // The outer brace closes right after the mqtt member, which pins that member to the end of
        // the file, behind web_port.
        QVERIFY2(saved.contains("  \"web_port\": 8081,\n  \"mqtt\": {\n    \"enabled\": true,\n"
                                "    \"url\": \"" +
                                broker.url().toUtf8() +
                                "\",\n    \"prefix\": \"korvane/court1\"\n  }\n}"),
                 saved);
    }
};

QTEST_MAIN(TestAppMqtt)
#include "test_app_mqtt.moc"
