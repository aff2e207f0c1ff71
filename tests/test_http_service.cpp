/*
 * Runs the HTTP service on loopback and talks to it through real sockets, comparing whole answers
 * byte for byte with only the date masked. The Service fixture supplies a fixed record as the time
 * source, collects the log lines and notes a reported failure; a test starts it, exchanges
 * requests with its port and may stop it. Beyond the answers, the tests cover failures of the
 * source, silent and slow clients, the connection bound, console traces, stopping, rebinding a
 * port and a listening socket that breaks.
 */
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include "publish/http_service.h"
#include "support/console_capture.h"
#include "support/local_http.h"

namespace {

constexpr int kWaitMs = 5000;

const OutputRecord kRecord{"2026-12-15 13:50:57", "00:00", "24", "", ""};
// This must spell out kRecord field by field in the order the service writes it; changing one
// without the other breaks every test that expects kOk.
const QByteArray kTimeBody =
    R"({"data":[{"timestamp":"2026-12-15 13:50:57","quarter_time":"00:00","attack_time":"24",)"
    R"("status_code":"","interval_code":""}]})";
// No length header is expected, so a client learns where the body ends from the connection
// closing. The asterisk after Date is what mask_date puts there.
const QByteArray kOk =
    "HTTP/1.0 200 OK\r\nServer: Korvane/2.0.4\r\nDate: *\r\n"
    "Content-type: application/json\r\nAccess-Control-Allow-Origin: *\r\n\r\n" +
    kTimeBody;
// Unlike the 200 answer, the error answers carry no Access-Control-Allow-Origin header.
const QByteArray kNotFound =
    "HTTP/1.0 404 Not Found\r\nServer: Korvane/2.0.4\r\nDate: *\r\n"
    "Content-type: application/json\r\n\r\n{\"error\": \"Not Found\"}";
const QByteArray kJsonHead =
    "Server: Korvane/2.0.4\r\nDate: *\r\nContent-type: application/json\r\n\r\n";

// The one varying part of an answer, the Date value, checked for its form and masked.
QByteArray mask_date(const QByteArray& answer) {
    // A date in another form does not match and stays in the text, so the comparison with the
    // masked answer then fails. The line ends belong to the pattern and are put back by the
    // replacement.
    static const QRegularExpression date(
        R"(\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d )"
        R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT\r\n)");
    QString text = QString::fromUtf8(answer);
    text.replace(date, QStringLiteral("\r\nDate: *\r\n"));
    return text.toUtf8();
}

// The service under test on a port the system picks, with its log lines collected.
struct Service {
    // The members the callbacks use are declared before the service. Members are destroyed in
    // reverse order, so the service goes first and its callbacks do not meet a dead mutex or log.
    std::mutex mutex;
    std::vector<std::string> log;
    std::atomic<bool> failed{false};
    std::atomic<bool> source_throws{false};
    HttpService service;

    explicit Service(HttpServiceConfig config = {})
        : service(
              with_port(config, 0),
              [this] {
                  // The flag is read on every call, so a test can switch the failure on and off
                  // while the service runs.
                  if (source_throws)
                      throw std::runtime_error("快照失败");
                  return kRecord;
              },
              [this](std::string_view line) {
                  std::lock_guard lock(mutex);
                  log.emplace_back(line);
              },
              [this] { failed = true; }) {}

    // The configuration is a copy in which only the port and backlog are replaced; a time-out or
    // connection bound set by the test is kept.
    static HttpServiceConfig with_port(HttpServiceConfig config, quint16 port) {
        config.port = port;
        // A deep queue: these tests open many connections at once and are not about the queue.
        config.backlog = 64;
        return config;
    }

    // The order matters: the configured port is 0, so the real number can be asked for only after
    // listen has bound the socket.
    quint16 start() {
        service.listen();
        service.start();
        return service.port();
    }

    // Returns a copy made under the lock, so the caller can compare it while the service goes on
    // logging.
    std::vector<std::string> log_lines() {
        std::lock_guard lock(mutex);
        return log;
    }
};

}  // namespace

class TestHttpService : public QObject {
    Q_OBJECT

private slots:
    void answers_byte_for_byte_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray not_implemented = "HTTP/1.0 501 Not Implemented\r\n" + kJsonHead;
        QTest::newRow("root") << QByteArray("GET / HTTP/1.0\r\n\r\n") << kOk;
        QTest::newRow("api") << QByteArray("GET /api/time HTTP/1.1\r\nHost: x\r\n\r\n") << kOk;
        QTest::newRow("api slash") << QByteArray("GET /api/time/ HTTP/1.1\r\n\r\n") << kOk;
        QTest::newRow("keep-alive asked")
            << QByteArray("GET /api/time HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n")
            << kOk;
        // The query is part of the compared target and is not cut off, so this path is unknown.
        QTest::newRow("query") << QByteArray("GET /api/time?t=1 HTTP/1.1\r\n\r\n") << kNotFound;
        QTest::newRow("capitals") << QByteArray("GET /API/TIME HTTP/1.1\r\n\r\n") << kNotFound;
        QTest::newRow("other") << QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n") << kNotFound;
        // A HEAD answer has no body, so the expected bytes end with the empty line; the same
        // refusal for POST carries the JSON error.
        QTest::newRow("HEAD") << QByteArray("HEAD /api/time HTTP/1.1\r\n\r\n") << not_implemented;
        QTest::newRow("POST") << QByteArray(
                                     "POST /api/time HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}")
                              << not_implemented + R"({"error": "Not Implemented"})";
        // The request has no empty line after it, yet the answer must come without waiting for
        // one.
        QTest::newRow("no version")
            << QByteArray("GET /\r\n")
            << "HTTP/1.0 400 Bad Request\r\n" + kJsonHead + R"({"error": "Bad Request"})";
        QTest::newRow("head over 8 KiB")
            << "GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'x') + "\r\n\r\n"
            << "HTTP/1.0 431 Request Header Fields Too Large\r\n" + kJsonHead +
                   R"({"error": "Request Header Fields Too Large"})";
    }
    void answers_byte_for_byte() {
        QFETCH(QByteArray, request);
        Service s;
        const quint16 port = s.start();
        bool closed = false;
        const QByteArray answer = exchange(port, request, &closed);
        QTEST(mask_date(answer), "expected");
        QVERIFY2(closed, "the service closes every connection after its answer");
    }

    void time_request_logs_two_lines() {
        Service s;
        const quint16 port = s.start();
        exchange(port, "GET /api/time HTTP/1.0\r\n\r\n");
        // An unknown path must add nothing to the log: the comparison below is with the complete
        // list of lines, so a third one would fail it.
        exchange(port, "GET /nothing HTTP/1.0\r\n\r\n");
        s.service.stop();
        const std::vector<std::string> expected{
            "获取到的时间数据: quarter=00:00, attack=24, status=, interval=",
            "生成的JSON响应: " + kTimeBody.toStdString()};
        QCOMPARE(s.log_lines(), expected);
    }

    void failure_while_answering_gives_500_and_keeps_serving() {
        Service s;
        s.source_throws = true;
        const quint16 port = s.start();
        QCOMPARE(mask_date(exchange(port, "GET /api/time HTTP/1.0\r\n\r\n")),
                 "HTTP/1.0 500 Internal Server Error\r\n" + kJsonHead + R"({"error": "快照失败"})");
        // The same service must recover once its source works again, which shows that the
        // exception ended one answer and not the loop.
        s.source_throws = false;
        QCOMPARE(mask_date(exchange(port, "GET /api/time HTTP/1.0\r\n\r\n")), kOk);
        QCOMPARE(s.log_lines().front(), "处理请求时出错: 快照失败");
    }

    // Fifty clients that send nothing and one that sends its head a byte at a time: every poll
    // in between is answered in full. A service that waited for any of them would let the polls
    // run into the bounded waits.
    void silent_and_slow_clients_never_hold_up_polls() {
        // The time-out is shorter than kWaitMs, so the silent clients can be seen closing at the
        // end of the test.
        Service s(HttpServiceConfig{.head_timeout = std::chrono::milliseconds(1500)});
        const quint16 port = s.start();
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < 50; ++i)
            silent.push_back(open_silent(port));
        QTcpSocket slow;
        // Without this a proxy configured on the machine could be used instead of a direct
        // loopback connection.
        slow.setProxy(QNetworkProxy::NoProxy);
        slow.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(slow.waitForConnected(kWaitMs));

        const QByteArray slow_request = "GET /api/time/ HTTP/1.1\r\nHost: x\r\n\r\n";
        // The request is 36 bytes long, so 36 complete polls are answered while this head is still
        // growing.
        for (const char byte : slow_request) {
            slow.write(&byte, 1);
            // Pushes the byte out before the poll starts; otherwise the bytes could pile up in the
            // socket's buffer and arrive together.
            slow.waitForBytesWritten(kWaitMs);
            QCOMPARE(mask_date(exchange(port, "GET /api/time HTTP/1.0\r\n\r\n")), kOk);
        }
        QCOMPARE(mask_date(read_to_close(slow)), kOk);

        for (auto& socket : silent) {
            bool closed = false;
            // A silent client is closed without a single byte, not even an error answer.
            QCOMPARE(read_to_close(*socket, &closed), QByteArray());
            QVERIFY2(closed, "a client without a complete head is closed after the time-out");
        }
    }

    // At the bound, the oldest client still owing its head makes room for the newcomer.
    void open_connections_are_bounded() {
        // Twenty silent clients against a bound of 8 leave 20 - 8 = 12 that have to go, numbers 0
        // to 11.
        Service s(HttpServiceConfig{.max_connections = 8});
        const quint16 port = s.start();
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < 20; ++i)
            silent.push_back(open_silent(port));
        QCOMPARE(mask_date(exchange(port, "GET / HTTP/1.0\r\n\r\n")), kOk);
        // The twelve oldest made room for the newer silent ones; the poll took the next one's
        // place only if its request had not arrived with the connection.
        for (int i = 0; i < 12; ++i) {
            bool closed = false;
            QCOMPARE(read_to_close(*silent[i], &closed), QByteArray());
            QVERIFY2(closed, qPrintable(QString("connection %1 should have made room").arg(i)));
        }
        // Number 12 is left out because the poll may or may not have displaced it. The seven after
        // it must still be connected.
        for (int i = 13; i < 20; ++i) {
            // The socket changes its state only when its events are handled; without this a
            // connection closed by the service would still look connected.
            QCoreApplication::processEvents();
            QCOMPARE(silent[i]->state(), QAbstractSocket::ConnectedState);
        }
    }

    void traces_on_the_console() {
        // The capture has to exist before the service starts, or the start lines would be missed.
        ConsoleCapture console;
        quint16 port = 0;
        {
            // The inner scope destroys the service before the text is read, so the line printed on
            // stopping is already there. The port is kept outside for the comparison.
            Service s;
            port = s.start();
            exchange(port, "GET / HTTP/1.0\r\n\r\n");
        }
        const QString p = QString::number(port);
        const QString text = console.text();
        // Searching for the three lines as one string also checks their order and that nothing is
        // printed between them.
        QVERIFY2(text.contains("Web服务线程启动，监听端口 " + p +
                               "\n正在启动HTTP服务器...\n"
                               "服务器配置: host=0.0.0.0, port=" +
                               p + "\n"),
                 qPrintable(text));
        QVERIFY2(text.endsWith("HTTP服务器已停止\n"), qPrintable(text));
    }

    void stop_closes_the_port_and_leaves_waiting_clients() {
        Service s;
        const quint16 port = s.start();
        auto waiting = open_silent(port);
        s.service.stop();
        QVERIFY(refuses_connections(port));
        bool closed = false;
        // The bytes read do not matter here, only that the connection ends.
        read_to_close(*waiting, &closed);
        QVERIFY(closed);
    }

    // After a burst of polls the server side of each one lingers in TIME_WAIT; a restart on
    // the same port must still succeed at once.
    void restart_on_the_same_port_after_a_burst() {
        quint16 port = 0;
        {
            Service first;
            port = first.start();
            for (int i = 0; i < 50; ++i)
                QCOMPARE(mask_date(exchange(port, "GET /api/time HTTP/1.0\r\n\r\n")), kOk);
            first.service.stop();
        }
        HttpServiceConfig config;
        config.port = port;
        // Service always asks for port 0, so the restart on a given port builds HttpService
        // directly.
        HttpService second(
            config, [] { return kRecord; }, [](std::string_view) {});
        second.listen();
        second.start();
        QCOMPARE(mask_date(exchange(port, "GET /api/time HTTP/1.0\r\n\r\n")), kOk);
    }

    void port_held_by_a_live_listener_is_refused() {
        QTcpServer other;
        other.setProxy(QNetworkProxy::NoProxy);
        QVERIFY(other.listen(QHostAddress::Any));
        HttpServiceConfig config;
        config.port = other.serverPort();
        HttpService service(
            config, [] { return kRecord; }, [](std::string_view) {});
        try {
            // The counterpart of the restart test: connections left over from an earlier service
            // must not block the port, but a listener that is still open must.
            service.listen();
            QFAIL("two live listeners must never share a port");
        } catch (const ListenSocketError& e) {
            // The message names the failing step as well as the system's reason.
            QCOMPARE(QString(e.what()), "bind: Address already in use");
        }
    }

    // The listening socket breaks under the running loop: the failure is printed and reported.
    void loop_failure_is_reported() {
        ConsoleCapture console;
        Service s;
        const quint16 port = s.start();
        // A full answer first proves that the loop is running, so the failure that follows comes
        // from the broken socket and not from the start.
        QCOMPARE(mask_date(exchange(port, "GET / HTTP/1.0\r\n\r\n")), kOk);
        const int listener = find_listener(port);
        QVERIFY(listener >= 0);
        // shutdown breaks the socket but leaves the descriptor open. Closing it here would free
        // its number for reuse while the service still holds it.
        QCOMPARE(::shutdown(listener, SHUT_RDWR), 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.failed.load(), kWaitMs);
        s.service.stop();
        const QString text = console.text();
        QVERIFY2(text.contains("错误: 服务器异常: "), qPrintable(text));
        QVERIFY2(text.contains("异常位置: 接受连接"), qPrintable(text));
        // A loop that ended by failure must not also claim a normal stop, even after stop has been
        // called.
        QVERIFY2(!text.contains("HTTP服务器已停止"), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestHttpService)
#include "test_http_service.moc"
