// The console over the network: the real `korvane --headless` reads a real ser2net (Debian's)
// in raw TCP mode, which serves the pseudo-terminal that the console simulator plays, as a
// venue's serial device server serves the console's port. And the window's port field with a
// tcp:// address typed in or restored from the settings. Everything on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "settings/settings_document.h"
#include "support/app_fixture.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/ser2net_server.h"

namespace {

constexpr int kWaitMs = 15000;
constexpr std::chrono::milliseconds kStopBound{3000};

QByteArray settings_bytes(const QString& port, quint16 web_port, const QString& folder,
                          int silence_alarm_s = 3) {
    SettingsExtras extras = SettingsExtras::object();
    set_extra_setting(extras, "silence_alarm_s", silence_alarm_s, 3);
    SettingsValues values{port.toStdString(),   "带网口设备", "JSON",
                          folder.toStdString(), web_port,     extras};
    return QByteArray::fromStdString(render_settings(values));
}

// Waits until /api/time shows a game clock other than `other` (and not the empty 00:00); the
// clock shown then.
QString wait_for_clock_other_than(quint16 web_port, const QString& other) {
    QString now;
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&] {
            now = quarter_time_of(http_get(web_port, "/api/time"));
            return !now.isEmpty() && now != "00:00" && now != other;
        },
        kWaitMs);
    return now != other && now != "00:00" ? now : QString();
}

bool ended_cleanly(LoggedRun& korvane) {
    if (!korvane.process().signal(SIGTERM))
        return false;
    const std::optional<int> status = korvane.process().wait_for_exit(kStopBound);
    return status && exited_with(*status, 0);
}

bool wait_for_line(const LoggedRun& korvane, const QString& text, int at_least = 1) {
    return QTest::qWaitFor([&] { return korvane.out().count(text) >= at_least; }, kWaitMs);
}

// A listener on 127.0.0.1:port whose backlog is full and that never accepts: the system drops
// the next connection request, which then stays on its way (a box switched off, a network
// gone). Linux holds exactly backlog + 1 unaccepted connections.
class UnansweringListener {
public:
    explicit UnansweringListener(quint16 port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        // The port's last connection may still linger (TIME_WAIT).
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        listening_ =
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 0) == 0;
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        listening_ = listening_ &&
                     ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~UnansweringListener() {
        ::close(filler_);
        ::close(listener_);
    }
    UnansweringListener(const UnansweringListener&) = delete;
    UnansweringListener& operator=(const UnansweringListener&) = delete;

    bool listening() const { return listening_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    bool listening_ = false;
};

}  // namespace

class TestTcpConsole : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(Ser2NetServer::program()),
                 "ser2net is not installed: scripts/setup installs Debian's ser2net package");
    }

    // The running game reaches /api/time through ser2net. ser2net goes away mid-game and comes
    // back on the same port: one read failure, the reopening fails (refused) once a second with
    // one line, reconnects by itself, and the running clock flows again.
    void clocks_flow_and_come_back_after_the_server_returns_data() {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("ser2net stopped (SIGTERM)") << int(SIGTERM);
        QTest::newRow("ser2net killed (SIGKILL)") << int(SIGKILL);
    }
    void clocks_flow_and_come_back_after_the_server_returns() {
        QFETCH(int, signal_number);
        QTemporaryDir dir;
        QString device;
        const auto sim = start_console_simulator(dir.path(), QStringLiteral(KORVANE_CONSOLE_SIM),
                                                 {"--rate", "20", "--start", "12:00.0"}, device);
        QVERIFY2(!device.isEmpty(), qPrintable(sim->err()));
        Ser2NetServer server(dir.path(), device);
        QVERIFY2(server.start(), qPrintable(server.log()));
        const QString address = server.address();
        const quint16 web_port = free_port();
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config, settings_bytes(address, web_port, dir.filePath("out"))));
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config});

        const QString first = wait_for_clock_other_than(web_port, QString());
        QVERIFY2(!first.isEmpty(), qPrintable(korvane.out() + server.log()));
        QVERIFY(!wait_for_clock_other_than(web_port, first).isEmpty());
        QVERIFY(korvane.out().contains("] 成功连接到串口 " + address + "\n"));

        server.stop(signal_number);
        QVERIFY2(wait_for_line(korvane, "] 读取串口数据时出错: "), qPrintable(korvane.out()));
        const QString retrying = "] 重新连接串口 " + address + " 失败，每秒重试: ";
        QVERIFY2(wait_for_line(korvane, retrying), qPrintable(korvane.out()));
        // The clock held while the server was gone.
        const QString held = quarter_time_of(http_get(web_port, "/api/time"));

        QVERIFY2(server.start(), qPrintable(server.log()));
        QVERIFY2(wait_for_line(korvane, "] 串口已重新连接: " + address + "\n"),
                 qPrintable(korvane.out() + server.log()));
        QVERIFY2(!wait_for_clock_other_than(web_port, held).isEmpty(),
                 qPrintable(korvane.out() + server.log()));

        const QString out = korvane.out();
        QCOMPARE(out.count("] 读取串口数据时出错: "), 1);
        QCOMPARE(out.count(retrying), 1);
        QVERIFY2(out.contains(retrying + "Connection refused\n"), qPrintable(out));
        QCOMPARE(out.count("] 串口已重新连接: "), 1);
        QCOMPARE(out.count("串口读取线程已启动"), 2);
        QVERIFY(!out.contains("数据解析失败"));
        QVERIFY(ended_cleanly(korvane));
    }

    // A device server that accepts and sends nothing (its console switched off, its serial
    // cable out): connected, and the silence alarm says so as for a silent port; the
    // connection is probed by keepalive.
    void a_silent_server_raises_the_silence_alarm() {
        QTemporaryDir dir;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        const quint16 web_port = free_port();
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config, settings_bytes(address, web_port, dir.filePath("out"), 1)));
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config});
        QVERIFY2(wait_for_line(korvane, "] 串口已 1 秒无数据\n"), qPrintable(korvane.out()));
        // Behind the alarm, the system probes the silent connection after its 5 s idle (a dead
        // server behind a dropped network is then noticed as a read failure).
        const std::optional<long> keepalive = keepalive_ticks_to(server.serverPort());
        QVERIFY2(keepalive, "no keepalive timer on the connection to the server");
        QVERIFY2(*keepalive <= 5 * 100, qPrintable(QString::number(*keepalive)));
        const QString out = korvane.out();
        QVERIFY(out.contains("] 成功连接到串口 " + address + "\n"));
        QVERIFY(out.indexOf("串口读取线程已启动") < out.indexOf("串口已 1 秒无数据"));
        QVERIFY(!out.contains("读取串口数据时出错"));
        QVERIFY(ended_cleanly(korvane));
    }

    // Nothing listens at the start: the open error, and the run keeps trying until a server
    // is there. That server then closes the connection: a read failure, reopened by itself.
    // Once it no longer listens either, the reopening is refused once a second.
    void refused_then_closed_by_the_server() {
        QTemporaryDir dir;
        const quint16 port = free_port();
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
        const quint16 web_port = free_port();
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config, settings_bytes(address, web_port, dir.filePath("out"))));
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config});
        QVERIFY2(wait_for_line(korvane, "] 连接串口 " + address + " 失败: Connection refused\n"),
                 qPrintable(korvane.out()));

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QVERIFY2(wait_for_line(korvane, "] 成功连接到串口 " + address + "\n"),
                 qPrintable(korvane.out()));
        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWaitMs));
        std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
        QVERIFY(accepted);
        server.close();
        accepted->close();
        QVERIFY2(wait_for_line(korvane, "] 读取串口数据时出错: 对方关闭了连接\n"),
                 qPrintable(korvane.out()));
        QVERIFY2(wait_for_line(korvane, "] 重新连接串口 " + address +
                                            " 失败，每秒重试: Connection refused\n"),
                 qPrintable(korvane.out()));
        // Reopening, not the start's connecting: every second, quietly.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QByteArray answer = http_get(web_port, "/api/status");
                return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4))
                           .object()["serial"]
                           .toObject()["state"]
                           .toString() == "reconnecting";
            },
            kWaitMs));
        QVERIFY(ended_cleanly(korvane));
    }

    // The server goes away and the next one neither accepts nor refuses: each reopening gives
    // up after its two seconds ("连接超时"), and the window goes on meanwhile (the test's own
    // code, on the window's thread, sees the connection on its way). 断开连接 ends it.
    void the_window_goes_on_while_a_server_does_not_answer() {
        TempWorkingDirectory cwd;
        ConsoleCapture console;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
        AppFixture f;
        const auto release = qScopeGuard([&] { f.app->disconnect_serial(); });
        f.window().port_combobox->setEditText(address);
        f.window().connect_button->click();
        QCOMPARE(f.window().status_label->text(), QStringLiteral("已连接到 ") + address);
        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWaitMs));
        std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
        accepted->setParent(nullptr);
        server.close();
        UnansweringListener unanswering(port);
        QVERIFY(unanswering.listening());
        accepted->close();
        QTRY_VERIFY_WITH_TIMEOUT(console.text().contains("] 读取串口数据时出错: 对方关闭了连接\n"),
                                 kWaitMs);
        QVERIFY2(QTest::qWaitFor([&] { return connecting_to(port); }, kWaitMs),
                 qPrintable(console.text()));
        const QString failed = "] 重新连接串口 " + address + " 失败，每秒重试: 连接超时\n";
        QTRY_VERIFY_WITH_TIMEOUT(console.text().contains(failed), kWaitMs);
        QVERIFY(f.window().disconnect_button->isEnabled());
        // Pressed while the next attempt may be on its way: it ends with the press.
        QVERIFY(QTest::qWaitFor([&] { return connecting_to(port); }, kWaitMs));
        f.window().disconnect_button->click();
        QCOMPARE(f.window().status_label->text(), QStringLiteral("已断开"));
        QVERIFY(!connecting_to(port));
        QTest::qWait(2500);
        const QString text = console.text();
        QCOMPARE(text.count(failed), 1);
        QVERIFY(!text.contains("串口已重新连接"));
        QCOMPARE(text.count("串口读取线程已启动"), 1);
    }

    // The port field takes the address typed in: the status line names it as typed, the
    // settings keep it, and the next start shows it again in the field (not the first port
    // the system lists).
    void the_window_takes_the_address_typed_in() {
        TempWorkingDirectory cwd;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        {
            AppFixture f;
            const auto release = qScopeGuard([&] { f.app->disconnect_serial(); });
            f.window().port_combobox->setEditText(address);
            f.window().connect_button->click();
            QCOMPARE(f.window().status_label->text(), QStringLiteral("已连接到 ") + address);
            QVERIFY(!f.window().connect_button->isEnabled());
            f.window().disconnect_button->click();
            f.app->save_config();
        }
        QVERIFY(read_all(QStringLiteral("config.json")).contains(address.toUtf8()));
        AppFixture again;
        QCOMPARE(again.window().port_combobox->currentText(), address);
        again.window().connect_button->click();
        QCOMPARE(again.window().status_label->text(), QStringLiteral("已连接到 ") + address);
        again.app->disconnect_serial();
    }
};

QTEST_MAIN(TestTcpConsole)
#include "test_tcp_console.moc"
