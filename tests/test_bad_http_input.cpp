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
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "portable/bad_http_requests.h"
#include "support/app_fixture.h"
#include "support/console_capture.h"
#include "support/local_http.h"

namespace {

constexpr int kWaitMs = 10000;
using bad_http::kClients;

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

    // A small receive buffer makes a client that never reads fill up after a few kilobytes.
    explicit RawClient(quint16 port, int receive_buffer_bytes = 0) {
        if (receive_buffer_bytes > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes,
                         sizeof receive_buffer_bytes);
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
        // Written on its own thread: every write asked for is done first.
        if (!f_->output_written())
            return {};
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

    // The table is shared with the service's own suite (tests/portable), which Wine runs too.
    void bad_requests_get_an_http_error_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("answer");
        for (const bad_http::Request& r : bad_http::requests())
            QTest::newRow(r.name) << QByteArray::fromStdString(r.bytes) << int(r.answer);
    }
    void bad_requests_get_an_http_error() {
        QFETCH(QByteArray, request);
        QFETCH(int, answer);
        const auto kind = static_cast<bad_http::Answer>(answer);
        const QByteArray expected = kind == bad_http::Answer::poll
                                        ? good_answer_
                                        : QByteArray::fromStdString(bad_http::expected(kind));
        QCOMPARE(masked(exchange(port_, request)), expected);
        check_still_publishing();
    }

    // Clients that reset the connection (a zero linger time, then close): before their head is
    // complete, and right after it, while the service answers. They are let go quietly.
    void clients_that_reset_are_let_go_data() {
        QTest::addColumn<QByteArray>("sent");
        for (const bad_http::ResetCase& r : bad_http::resets())
            QTest::newRow(r.name) << QByteArray::fromStdString(r.sent);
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

    // Last, since it publishes (the good frame again) and so rewrites the output file. A client
    // opens a thousand event streams and never reads: the service keeps 64 and refuses the
    // rest, drops the kept ones as the events fill them, and answers every poll meanwhile.
    void a_thousand_streams_never_read() {
        const QString dropped = QStringLiteral("事件流客户端未读取数据，已断开");
        std::vector<std::unique_ptr<RawClient>> streams;
        for (int i = 0; i < 1000; ++i) {
            streams.push_back(std::make_unique<RawClient>(port_, 1));
            QVERIFY(streams.back()->send_all("GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n"));
            if (i % 100 == 99)
                QCOMPARE(poll(), good_answer_);
        }
        for (int round = 0; round < 100 && !console_->text().contains(dropped); ++round) {
            for (int frame = 0; frame < 20; ++frame)
                f_->app->handle_data("21 00 3B 09 00 17 04 AB CD");
            QCOMPARE(poll(), good_answer_);
            QTest::qWait(50);
        }
        const QString text = console_->text();
        QVERIFY(text.contains(dropped));
        QVERIFY2(!text.contains(QStringLiteral("服务器异常")), qPrintable(text));
        QCOMPARE(reading(), good_reading_);
        QCOMPARE(poll(), good_answer_);
    }
};

QTEST_MAIN(TestBadHttpInput)
#include "test_bad_http_input.moc"
