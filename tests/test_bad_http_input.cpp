// Bad requests thrown on purpose at the running program's time service: NUL bytes, a missing
// version, absurd lengths, non-ASCII targets, clients that reset or leave mid-request. Each gets
// a clear HTTP error or is simply let go, the service keeps answering polls, and what is
// published stays the last good reading.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/app_fixture.h"
#include "support/console_capture.h"
#include "support/local_http.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kClients = 20;

const QByteArray kJsonHead =
    "Server: Korvane/2.0.4\r\nDate: *\r\nContent-type: application/json\r\n\r\n";
const QByteArray kBadRequest =
    "HTTP/1.0 400 Bad Request\r\n" + kJsonHead + R"({"error": "Bad Request"})";
const QByteArray kNotFound = "HTTP/1.0 404 Not Found\r\n" + kJsonHead + R"({"error": "Not Found"})";
const QByteArray kTooLarge = "HTTP/1.0 431 Request Header Fields Too Large\r\n" + kJsonHead +
                             R"({"error": "Request Header Fields Too Large"})";
// Stands for the answer to an ordinary poll at that moment.
const QByteArray kPollAnswer = "<the answer to a poll>";

// A literal with its NUL bytes, without the terminating one.
template <size_t N>
QByteArray literal(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

// The two varying parts of an answer, the Date header and the body's timestamp, masked.
QByteArray masked(const QByteArray& answer) {
    static const QRegularExpression varying(
        QStringLiteral("(?<=\\r\\nDate: )[^\\r]*|(?<=\"timestamp\":\")[^\"]*"));
    QString text = QString::fromUtf8(answer);
    text.replace(varying, QStringLiteral("*"));
    return text.toUtf8();
}

// A raw client socket connected to the service, for the ways of leaving that QTcpSocket hides.
struct RawClient {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);

    explicit RawClient(quint16 port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawClient() {
        if (fd >= 0)
            ::close(fd);
    }

    bool send_all(const QByteArray& bytes) const {
        return fd >= 0 && ::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
    }

    // Closing with a zero linger time sends a reset instead of an orderly end.
    void reset() {
        const linger abort_on_close{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        ::close(fd);
        fd = -1;
    }

    void close() {
        ::close(fd);
        fd = -1;
    }
};

}  // namespace

class TestBadHttpInput : public QObject {
    Q_OBJECT

    // One program for the whole suite: every bad request goes to the same running service.
    std::unique_ptr<ConsoleCapture> console_;
    QTemporaryDir output_folder_;
    std::unique_ptr<AppFixture> f_;
    quint16 port_ = 0;
    // What a poll, the reading and the output file showed after the last good frame.
    QByteArray good_answer_;
    QStringList good_reading_;
    QByteArray good_file_;

    QStringList reading() const {
        const CurrentReading r = f_->app->state().reading();
        return {QString::fromStdString(r.game_clock),   QString::fromStdString(r.shot_clock),
                QString::fromStdString(r.quarter_time), QString::fromStdString(r.attack_time),
                QString::fromStdString(r.status_code),  QString::fromStdString(r.interval_code)};
    }

    QByteArray output_file() const {
        QFile file(output_folder_.filePath(QStringLiteral("korvane.xml")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QByteArray poll() {
        return masked(exchange(port_, "GET /api/time HTTP/1.1\r\nHost: x\r\n\r\n"));
    }

    // The service still answers an ordinary poll with the last good reading, which is also
    // what the program holds and what the output file says.
    void check_still_publishing() {
        QCOMPARE(poll(), good_answer_);
        QCOMPARE(reading(), good_reading_);
        QCOMPARE(output_file(), good_file_);
        QCOMPARE(f_->window().web_status_label->text(),
                 QStringLiteral("Web服务: 运行中 (端口 %1)").arg(port_));
        const QString text = console_->text();
        QVERIFY2(!text.contains(QStringLiteral("服务器异常")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("处理连接时出错")), qPrintable(text));
    }

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(output_folder_.isValid());
        console_ = std::make_unique<ConsoleCapture>();
        f_ = std::make_unique<AppFixture>();
        const MainWindow& w = f_->window();
        w.format_combobox->setCurrentText(QStringLiteral("XML"));
        w.path_entry->setText(output_folder_.path());
        port_ = free_port();
        w.web_port_entry->setText(QString::number(port_));
        QVERIFY(f_->click_web_service());
        QCOMPARE(w.web_status_label->text(),
                 QStringLiteral("Web服务: 运行中 (端口 %1)").arg(port_));

        f_->app->handle_data("21 00 3B 09 00 17 04 AB CD");
        good_reading_ = reading();
        QCOMPARE(good_reading_, (QStringList{"59:09.0", "23.0", "59:09", "24", "33", "0"}));
        good_file_ = output_file();
        QVERIFY(good_file_.contains("<quarter_time>59:09</quarter_time>"));
        good_answer_ = poll();
        QVERIFY2(good_answer_.endsWith(R"("quarter_time":"59:09","attack_time":"24",)"
                                       R"("status_code":"33","interval_code":"0"}]})"),
                 good_answer_.constData());
    }

    void cleanupTestCase() {
        if (f_)
            f_->app->on_closing();
        f_.reset();
        console_.reset();
    }

    void bad_requests_get_an_http_error_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("NUL in the target")
            << literal("GET /api\0/time HTTP/1.1\r\n\r\n") << kBadRequest;
        QTest::newRow("NUL in the method")
            << literal("G\0T /api/time HTTP/1.1\r\n\r\n") << kBadRequest;
        QTest::newRow("NUL in the version")
            << literal("GET /api/time HTTP/1.\0\r\n\r\n") << kBadRequest;
        QTest::newRow("nothing but NUL bytes, then a line end") << QByteArray(64, '\0') + "\r\n"
                                                                << kBadRequest;
        // Request headers are read and ignored, whatever bytes they hold.
        QTest::newRow("NUL in an ignored header")
            << literal("GET /api/time HTTP/1.1\r\nX-Pad: \0\0\r\n\r\n") << kPollAnswer;
        QTest::newRow("no version") << QByteArray("GET /api/time\r\n\r\n") << kBadRequest;
        QTest::newRow("no version and no target") << QByteArray("GET\r\n\r\n") << kBadRequest;
        QTest::newRow("a version from the future")
            << QByteArray("GET /api/time HTTP/2.0\r\n\r\n") << kBadRequest;
        QTest::newRow("raw UTF-8 target")
            << QByteArray("GET /api/时间 HTTP/1.1\r\n\r\n") << kNotFound;
        QTest::newRow("percent-encoded UTF-8 target")
            << QByteArray("GET /api/%E6%97%B6%E9%97%B4 HTTP/1.1\r\n\r\n") << kNotFound;
        QTest::newRow("percent-encoded time target, not decoded")
            << QByteArray("GET /api%2Ftime HTTP/1.1\r\n\r\n") << kNotFound;
        QTest::newRow("invalid UTF-8 target")
            << QByteArray("GET /\xff\xfe\xc3 HTTP/1.1\r\n\r\n") << kNotFound;
        QByteArray headers = "GET /api/time HTTP/1.1\r\n";
        for (int i = 0; i < 10000; ++i)
            headers += "X-" + QByteArray::number(i) + ": v\r\n";
        QTest::newRow("10,000 headers") << headers + "\r\n" << kTooLarge;
        QTest::newRow("1 MiB request line")
            << "GET /" + QByteArray(1 << 20, 'a') + " HTTP/1.1\r\n\r\n"
            << kTooLarge;
    }
    void bad_requests_get_an_http_error() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, expected);
        if (expected == kPollAnswer)
            expected = good_answer_;
        QCOMPARE(masked(exchange(port_, request)), expected);
        check_still_publishing();
    }

    // Clients that reset the connection (a zero linger time, then close): before their head is
    // complete, and right after it, while the service answers. They are let go quietly.
    void clients_that_reset_are_let_go_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("mid-request") << QByteArray("GET /api/time HTTP/1.1\r\nHost:");
        QTest::newRow("mid-request line") << QByteArray("GET /api/ti");
        QTest::newRow("after a complete request")
            << QByteArray("GET /api/time HTTP/1.1\r\nHost: x\r\n\r\n");
        QTest::newRow("after a request body")
            << QByteArray("POST /api/time HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd");
    }
    void clients_that_reset_are_let_go() {
        QFETCH(QByteArray, sent);
        for (int i = 0; i < kClients; ++i) {
            RawClient client(port_);
            QVERIFY(client.send_all(sent));
            client.reset();
        }
        check_still_publishing();
    }

    // Clients that close without reading the answer: the service's writes then meet a closed
    // connection, which must neither stop the service nor raise a signal in the program.
    void clients_that_leave_before_the_answer() {
        for (int i = 0; i < kClients; ++i) {
            RawClient client(port_);
            QVERIFY(client.send_all("GET /api/time HTTP/1.1\r\nHost: x\r\n\r\n"));
            client.close();
        }
        for (int i = 0; i < kClients; ++i) {
            RawClient client(port_);
            QVERIFY(client.send_all("GET " + QByteArray(9000, 'x') + " HTTP/1.1\r\n\r\n"));
            client.close();
        }
        check_still_publishing();
    }

    // A decode that fails between polls changes nothing the service answers.
    void failed_frame_between_polls() {
        f_->app->handle_data("21 00 3B");
        check_still_publishing();
    }
};

QTEST_MAIN(TestBadHttpInput)
#include "test_bad_http_input.moc"
