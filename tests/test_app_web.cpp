#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/app_fixture.h"
#include "support/console_capture.h"
#include "support/local_http.h"

namespace {

constexpr int kWaitMs = 5000;

// Answers every modal box that opens, as the operator would, and remembers what it said.
struct BoxWatcher {
    QTimer timer;
    QStringList titles;
    QStringList texts;

    BoxWatcher() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                texts << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer.start();
    }
};

// A socket bound to the port on all interfaces but not listening: the probe finds nothing,
// while binding the service's socket is refused by the system.
struct BoundSocket {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    explicit BoundSocket(quint16 port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~BoundSocket() { ::close(fd); }
};

struct WebFixture : AppFixture {
    QCheckBox* checkbox() const { return window().web_service_checkbox; }
    QString status() const { return window().web_status_label->text(); }
    QString address() const { return window().web_url_entry->text(); }

    bool log_open() const { return window().data_log_section->isVisible(); }

    // Where the port box sits once the window has laid out its row.
    int port_box_x() const {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return window().web_port_entry->mapTo(root.get(), QPoint()).x();
    }

    // The operator's click on the check box, with the port typed first.
    bool click_service(const QString& port_text) {
        window().web_port_entry->setText(port_text);
        return click_web_service();
    }
};

}  // namespace

class TestAppWeb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void start_serve_copy_stop() {
        ConsoleCapture console;
        WebFixture f;
        f.show_log_panel();
        const quint16 port = free_port();
        const QString p = QString::number(port);
        QCOMPARE(f.status(), "Web服务: 未启动");

        QVERIFY(f.click_service(p));
        QVERIFY(f.checkbox()->isChecked());
        QCOMPARE(f.status(), "Web服务: 运行中 (端口 " + p + ")");
        const QRegularExpression address("^http://(\\d+\\.\\d+\\.\\d+\\.\\d+):" + p + "/api/time$");
        const QRegularExpressionMatch match = address.match(f.address());
        QVERIFY2(match.hasMatch(), qPrintable(f.address()));
        const QString ip = match.captured(1);

        const QString text = console.text();
        const QStringList in_order{
            "=== 开始启动Web服务 ===\n",  "尝试在端口 " + p + " 启动Web服务...\n",
            "] 本机IP地址: " + ip + "\n", "Web服务线程启动，监听端口 " + p + "\n",
            "正在启动HTTP服务器...\n",    "服务器配置: host=0.0.0.0, port=" + p + "\n",
            "] Web服务线程已启动\n",      "] Web服务已启动，访问地址: " + f.address() + "\n"};
        qsizetype at = 0;
        for (const QString& line : in_order) {
            at = text.indexOf(line, at);
            QVERIFY2(at >= 0, qPrintable("missing or out of order: " + line + "\n" + text));
        }
        QVERIFY(f.log_text().contains("本机IP地址: " + ip));

        // Before the first frame, then after one: each poll answers the current reading.
        const QRegularExpression first(
            R"(\r\n\r\n\{"data":\[\{"timestamp":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d","quarter_time":"00:00","attack_time":"24","status_code":"","interval_code":""\}\]\}$)");
        QVERIFY(first.match(QString::fromUtf8(http_get(port, "/api/time"))).hasMatch());
        f.app->handle_data("21 00 3B 09 00 17 04 AB CD");
        const CurrentReading r = f.app->state().reading();
        QVERIFY(r.quarter_time != "00:00");
        const QString after = QString::fromUtf8(http_get(port, "/"));
        const QString expected =
            QString::fromStdString(R"("quarter_time":")" + r.quarter_time + R"(","attack_time":")" +
                                   r.attack_time + R"(","status_code":")" + r.status_code +
                                   R"(","interval_code":")" + r.interval_code + R"("}]})");
        QVERIFY2(after.endsWith(expected), qPrintable(after));
        QVERIFY(console.text().contains(QString::fromStdString(
            "] 获取到的时间数据: quarter=" + r.quarter_time + ", attack=" + r.attack_time +
            ", status=" + r.status_code + ", interval=" + r.interval_code + "\n")));

        f.window().copy_url_button->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), f.address());
        QVERIFY(f.log_text().contains("Web服务地址已复制到剪贴板: " + f.address()));

        // A burst of polls leaves their server sides in TIME_WAIT; stop and start again at once.
        for (int i = 0; i < 30; ++i)
            QVERIFY(http_get(port, "/api/time").startsWith("HTTP/1.0 200 OK"));
        QVERIFY(f.click_web_service());
        QVERIFY(!f.checkbox()->isChecked());
        QCOMPARE(f.status(), "Web服务: 已停止");
        QCOMPARE(f.address(), QString());
        QVERIFY(f.log_text().contains("Web服务已停止"));
        QVERIFY(console.text().contains("HTTP服务器已停止\n"));
        QVERIFY(refuses_connections(port));

        QVERIFY(f.click_web_service());
        QCOMPARE(f.status(), "Web服务: 运行中 (端口 " + p + ")");
        QVERIFY(http_get(port, "/api/time").startsWith("HTTP/1.0 200 OK"));
        QVERIFY(f.click_web_service());
        QCOMPARE(f.status(), "Web服务: 已停止");

        // Copying now has nothing to copy.
        QGuiApplication::clipboard()->setText("unchanged");
        f.app->copy_web_url();
        QCOMPARE(QGuiApplication::clipboard()->text(), "unchanged");
        QVERIFY(f.log_text().contains("Web服务未启动，无法复制地址"));
    }

    // Found by the probe before anything is bound: the operator gets the box.
    void port_taken_by_another_program() {
        ConsoleCapture console;
        WebFixture f;
        f.show_log_panel();
        QTcpServer other;
        other.setProxy(QNetworkProxy::NoProxy);
        QVERIFY(other.listen(QHostAddress::Any));
        const QString p = QString::number(other.serverPort());
        BoxWatcher boxes;

        QVERIFY(f.click_service(p));
        QCOMPARE(boxes.titles, QStringList{"启动失败"});
        QCOMPARE(boxes.texts, QStringList{"端口 " + p + " 已被占用\n\n请尝试更换端口号。"});
        QVERIFY(!f.checkbox()->isChecked());
        QCOMPARE(f.status(), "Web服务: 启动失败");
        const QString text = console.text();
        QVERIFY2(text.contains("\n错误: 端口 " + p + " 已被占用\n"), qPrintable(text));
        QVERIFY2(!text.contains("本机IP地址") && !text.contains("Web服务线程启动"),
                 qPrintable(text));
    }

    void port_refused_by_the_system() {
        WebFixture f;
        f.show_log_panel();
        const quint16 port = free_port();
        const QString p = QString::number(port);
        BoundSocket holder(port);
        BoxWatcher boxes;

        QVERIFY(f.click_service(p));
        QCOMPARE(boxes.titles, QStringList{"启动失败"});
        QCOMPARE(boxes.texts, QStringList{"端口 " + p + " 被占用或无法访问\n\n请尝试更换端口号。"});
        QVERIFY(f.log_text().contains("OSError: 端口 " + p +
                                      " 被占用或无法访问 - bind: Address already in use"));
        QVERIFY(!f.checkbox()->isChecked());
        QCOMPARE(f.status(), "Web服务: 启动失败");
    }

    void bad_port_entry_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("logged");
        QTest::newRow("not a number") << "80a"
                                      << "启动Web服务时出错: 端口格式错误: ";
        QTest::newRow("empty") << ""
                               << "启动Web服务时出错: 端口格式错误: ";
        QTest::newRow("above 65535") << "70000"
                                     << "启动Web服务时出错: 端口超出范围: ";
        QTest::newRow("zero") << " 0 "
                              << "启动Web服务时出错: 端口超出范围: ";
    }
    // Only logged: no box, and the status says the start failed.
    void bad_port_entry() {
        QFETCH(QString, entry);
        QFETCH(QString, logged);
        WebFixture f;
        f.show_log_panel();
        BoxWatcher boxes;
        QVERIFY(f.click_service(entry));
        QApplication::processEvents();
        QCOMPARE(boxes.titles, QStringList());
        QVERIFY(!f.checkbox()->isChecked());
        QCOMPARE(f.status(), "Web服务: 启动失败");
        QVERIFY2(f.log_text().contains(logged), qPrintable(f.log_text()));
    }

    // A start that fails for another reason than a taken port: the data log opens on the reason
    // (once, not again while the failures go on), the status label carries it as its tooltip,
    // and the port box beside the status stays where it was whatever the status says.
    void failed_start_shows_its_reason() {
        WebFixture f;
        const int port_box_x = f.port_box_x();
        const QString reason = "启动Web服务时出错: 端口格式错误: 不是十进制整数: '80a'";
        QVERIFY(f.click_service("80a"));
        QCOMPARE(f.status(), "Web服务: 启动失败");
        QVERIFY(f.log_open());
        QVERIFY2(f.window().web_status_label->toolTip().endsWith("] " + reason),
                 qPrintable(f.window().web_status_label->toolTip()));
        QCOMPARE(f.log_text().count(reason), 1);
        QCOMPARE(f.port_box_x(), port_box_x);

        f.app->toggle_data_log();  // the operator closes it
        QVERIFY(f.click_service("80b"));
        QVERIFY(!f.log_open());
        QVERIFY(f.window().web_status_label->toolTip().endsWith("'80b'"));

        const quint16 port = free_port();
        QVERIFY(f.click_service(QString::number(port)));
        QCOMPARE(f.status(), "Web服务: 运行中 (端口 " + QString::number(port) + ")");
        QCOMPARE(f.port_box_x(), port_box_x);
        f.checkbox()->click();
        QCOMPARE(f.status(), "Web服务: 已停止");
        QCOMPARE(f.port_box_x(), port_box_x);

        // After a start that worked, the next failure opens the log again.
        QVERIFY(f.click_service("80c"));
        QVERIFY(f.log_open());
        QCOMPARE(f.port_box_x(), port_box_x);
    }

    // Clearing the box from code is not a click: the service keeps running.
    void programmatic_clear_does_not_stop() {
        WebFixture f;
        const quint16 port = free_port();
        QVERIFY(f.click_service(QString::number(port)));
        f.checkbox()->setChecked(false);
        QApplication::processEvents();
        QCOMPARE(f.status(), "Web服务: 运行中 (端口 " + QString::number(port) + ")");
        QVERIFY(http_get(port, "/api/time").startsWith("HTTP/1.0 200 OK\r\n"));
        f.app->on_closing();
    }

    void closing_the_window_stops_the_service() {
        ConsoleCapture console;
        WebFixture f;
        const quint16 port = free_port();
        QVERIFY(f.click_service(QString::number(port)));
        QVERIFY(http_get(port, "/").startsWith("HTTP/1.0 200 OK\r\n"));
        f.root->close();
        QVERIFY(refuses_connections(port));
        QVERIFY(console.text().contains("HTTP服务器已停止\n"));
    }

    // The listening socket breaks under the running service: the window shows the failure and
    // the operator can start again on the same port.
    void loop_failure_reaches_the_window() {
        WebFixture f;
        const quint16 port = free_port();
        const QString p = QString::number(port);
        QVERIFY(f.click_service(p));
        const int listener = find_listener(port);
        QVERIFY(listener >= 0);
        QCOMPARE(::shutdown(listener, SHUT_RDWR), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.status(), "Web服务: 启动失败", kWaitMs);
        QVERIFY(!f.checkbox()->isChecked());

        QVERIFY(f.click_service(p));
        QCOMPARE(f.status(), "Web服务: 运行中 (端口 " + p + ")");
        QVERIFY(http_get(port, "/").startsWith("HTTP/1.0 200 OK\r\n"));
        f.app->on_closing();
        QVERIFY(refuses_connections(port));
    }
};

QTEST_MAIN(TestAppWeb)
#include "test_app_web.moc"
