// How a run goes, set in the settings file or on the command line: the window's own settings
// file, going on air by itself after a restart ("auto_start"), and how much the log tells
// ("log_detail", --quiet). The window in this process (offscreen) and the real program as a
// child, with a pseudo-terminal as the console and the HTTP service on a free loopback port.
#include <signal.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "settings/run_settings.h"
#include "settings/settings_document.h"
#include "support/app_fixture.h"
#include "support/console_capture.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/pseudo_terminal.h"

namespace {

constexpr int kWaitMs = 15000;
constexpr std::chrono::milliseconds kStopBound{2000};
// Game clock 10:00, shot clock 16.
const QByteArray kTenMinutes = QByteArray::fromHex("21000A000010");

// The starts of the traces of each frame and each request, as logged.
const QStringList kTraceStarts{"] 读取 #",      "] 解析数据数组: ",     "] 解析结果 - ",
                               "] 输出时间 - ", "] 获取到的时间数据: ", "] 生成的JSON响应: "};

QByteArray settings_bytes(const QString& port, quint16 web_port, const QString& folder,
                          const SettingsExtras& extras = SettingsExtras::object()) {
    const SettingsValues values{port.toStdString(),   "带网口设备", "JSON",
                                folder.toStdString(), web_port,     extras};
    return QByteArray::fromStdString(render_settings(values));
}

// Plays the console until /api/time carries its clock, then waits for the web start's last
// line: the service answers during its settling second, and the line follows it.
bool on_air_and_started(PseudoTerminal& console, quint16 port, LoggedRun& korvane) {
    return console_player::play_until(
               console, kTenMinutes,
               [&] { return quarter_time_of(http_get(port, "/api/time")) == "10:00"; }) &&
           QTest::qWaitFor([&] { return korvane.out().contains("] Web服务已启动，访问地址: "); },
                           kWaitMs);
}

QAction* auto_start_item(const AppFixture& f) {
    for (QAction* item : f.app->context_menu()->actions()) {
        if (item->text() == QStringLiteral("启动时自动连接"))
            return item;
    }
    return nullptr;
}

// Where each of the lines stands in the text, in their order; false, with the text, if one is
// missing or out of order.
bool in_order(const QString& text, const QStringList& lines) {
    qsizetype at = 0;
    for (const QString& line : lines) {
        at = text.indexOf(line, at);
        if (at < 0) {
            qWarning("missing or out of order: %s", qPrintable(line));
            return false;
        }
    }
    return true;
}

}  // namespace

class TestRunSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // After a restart the window connects the saved port and starts the web service by itself:
    // a poller gets the console's clock without anybody clicking.
    void auto_start_window_answers_without_a_click() {
        QTemporaryDir dir;
        PseudoTerminal console;
        QVERIFY(console.is_open());
        const quint16 port = free_port();
        SettingsExtras extras = SettingsExtras::object();
        set_auto_start_setting(extras, true);
        const QString config = dir.filePath("court1.json");
        QVERIFY(write_file(
            config, settings_bytes(console.slave_path(), port, dir.filePath("out"), extras)));
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--config", config}, {"QT_QPA_PLATFORM=offscreen"});
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return http_get(port, "/api/time").startsWith("HTTP/1.0 200 OK"); }, kWaitMs),
            qPrintable(korvane.out() + korvane.err()));
        QVERIFY2(on_air_and_started(console, port, korvane), qPrintable(korvane.out()));
        const QString device = console.slave_path();
        // The lines of the two clicks, in their order.
        QVERIFY2(in_order(korvane.out(),
                          {"] 配置加载成功\n", "] 尝试连接串口: " + device + "\n",
                           "] 成功连接到串口 " + device + "\n", "=== 开始启动Web服务 ===\n",
                           QStringLiteral("尝试在端口 %1 启动Web服务...\n").arg(port),
                           "] Web服务已启动，访问地址: http://"}),
                 qPrintable(korvane.out()));
        QVERIFY(korvane.process().running());
    }

    // The menu item sets the member in the window's own settings file (written only while
    // true); the next start leaves the window in the states the two clicks leave.
    void auto_start_item_is_kept_in_the_window_s_own_file() {
        TempWorkingDirectory cwd;
        PseudoTerminal console;
        QVERIFY(console.is_open());
        const quint16 port = free_port();
        const QString path = cwd.path() + "/court2.json";
        const WindowStart start{path.toStdString()};
        QByteArray plain;
        {
            AppFixture f(start);
            QAction* item = auto_start_item(f);
            QVERIFY(item && item->isCheckable() && !item->isChecked());
            f.window().port_combobox->setEditText(console.slave_path());
            f.window().web_port_entry->setText(QString::number(port));
            f.app->on_closing();
            plain = read_all(path);
        }
        QVERIFY(plain.endsWith(QStringLiteral("\"web_port\": %1\n}").arg(port).toUtf8()));
        {
            ConsoleCapture log;
            AppFixture f(start);
            // Without the member nothing starts by itself.
            QVERIFY(f.window().connect_button->isEnabled());
            QVERIFY(!f.window().web_service_checkbox->isChecked());
            auto_start_item(f)->trigger();
            QVERIFY(auto_start_item(f)->isChecked());
            QVERIFY(log.text().contains("] 已开启启动时自动连接\n"));
            f.app->on_closing();
        }
        QCOMPARE(read_all(path), plain.chopped(2) + ",\n  \"auto_start\": true\n}");
        QVERIFY(!QFile::exists("config.json"));
        {
            AppFixture f(start);
            const MainWindow& w = f.window();
            QVERIFY(auto_start_item(f)->isChecked());
            QVERIFY(!w.connect_button->isEnabled() && w.disconnect_button->isEnabled());
            QCOMPARE(w.status_label->text(), "已连接到 " + console.slave_path());
            QVERIFY(w.web_service_checkbox->isChecked());
            QTRY_VERIFY_WITH_TIMEOUT(
                w.web_status_label->text() == QStringLiteral("Web服务: 运行中 (端口 %1)").arg(port),
                kWaitMs);
            QVERIFY(w.web_url_entry->text().endsWith(QStringLiteral(":%1/api/time").arg(port)));
            QVERIFY(http_get(port, "/api/time").startsWith("HTTP/1.0 200 OK"));
            auto_start_item(f)->trigger();
            f.app->on_closing();
        }
        QCOMPARE(read_all(path), plain);
    }

    // In the window the traces leave the console and the log panel alike, and so do the data
    // records; the reading still shows.
    void log_detail_in_the_window_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("traces");
        QTest::newRow("full, the default") << QByteArray("{}") << false << true;
        QTest::newRow("log_detail operator")
            << QByteArray(R"({"log_detail": "operator"})") << false << false;
        QTest::newRow("--quiet") << QByteArray("{}") << true << false;
        QTest::newRow("--quiet over full")
            << QByteArray(R"({"log_detail": "full"})") << true << false;
    }
    void log_detail_in_the_window() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, quiet);
        QFETCH(bool, traces);
        TempWorkingDirectory cwd;
        QVERIFY(write_file("config.json", settings));
        ConsoleCapture console;
        AppFixture f(WindowStart{"config.json", quiet});
        f.show_log_panel();
        f.app->test_data();
        // A line after the decode's: once it is out, so is everything before it.
        f.app->toggle_test_functions();
        const QString out = console.text();
        const QString panel = f.log_text();
        QVERIFY2(out.contains("] 测试功能已显示\n"), qPrintable(out));
        QVERIFY(out.contains("] 测试数据: ") && panel.contains("] 测试数据: "));
        for (const char* trace : {"] 解析数据数组: ", "] 解析结果 - ", "] 输出时间 - "}) {
            QCOMPARE(out.contains(trace), traces);
            QCOMPARE(panel.contains(trace), traces);
        }
        QCOMPARE(panel.contains("原始数据: "), traces);
        QCOMPARE(f.window().quarter_time_value->text(), QStringLiteral("59:09.0"));
    }

    // Headless at full detail logs every chunk, decode and poll; with "operator" or --quiet
    // those lines are gone and the connection, service and reader lines stay.
    void log_detail_headless_data() {
        QTest::addColumn<QString>("log_detail");  // empty: not in the file
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("traces");
        QTest::newRow("full, the default") << QString() << false << true;
        QTest::newRow("log_detail operator") << QStringLiteral("operator") << false << false;
        QTest::newRow("--quiet") << QString() << true << false;
    }
    void log_detail_headless() {
        QFETCH(QString, log_detail);
        QFETCH(bool, quiet);
        QFETCH(bool, traces);
        QTemporaryDir dir;
        PseudoTerminal console;
        QVERIFY(console.is_open());
        const quint16 port = free_port();
        SettingsExtras extras = SettingsExtras::object();
        if (!log_detail.isEmpty())
            extras["log_detail"] = log_detail.toStdString();
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(
            config, settings_bytes(console.slave_path(), port, dir.filePath("out"), extras)));
        QStringList arguments{"--headless", "--config", config};
        if (quiet)
            arguments << "--quiet";
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM), arguments);
        QVERIFY(QTest::qWaitFor([&] { return !console.slave_released(); }, kWaitMs));
        QVERIFY2(on_air_and_started(console, port, korvane), qPrintable(korvane.out()));
        QVERIFY(http_get(port, "/api/time").startsWith("HTTP/1.0 200 OK"));
        QVERIFY(korvane.process().signal(SIGTERM));
        const std::optional<int> status = korvane.process().wait_for_exit(kStopBound);
        QVERIFY(status && exited_with(*status, 0));

        const QString out = korvane.out();
        const QString device = console.slave_path();
        QVERIFY2(in_order(out, {"] 配置加载成功\n", "] 成功连接到串口 " + device + "\n",
                                "] 串口读取线程已启动\n", "] Web服务已启动，访问地址: ",
                                "] Web服务已停止\n", "] 串口读取线程已结束，共读取 "}),
                 qPrintable(out));
        for (const QString& trace : kTraceStarts)
            QVERIFY2(out.contains(trace) == traces, qPrintable(trace + "\n" + out));
    }
};

QTEST_MAIN(TestRunSettings)
#include "test_run_settings.moc"
