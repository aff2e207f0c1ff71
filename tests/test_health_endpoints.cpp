// /api/status and /metrics on the running web service of a real engine: a pseudo-terminal behind
// a stable name as the console, real sockets on 127.0.0.1, a real output folder, and the
// metrics read by Prometheus's own parser. Their fields move as frames, failures, pieces held
// back and a reconnect happen; their targets follow the rules of every other path.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "engine/engine.h"
#include "support/console_capture.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/metrics_parser.h"
#include "support/pseudo_terminal.h"
#include "timer/frame_assembler.h"

namespace {

constexpr int kWaitMs = 15000;

const QByteArray kFrame = QByteArray::fromHex("21002D003504");  // 45:00, 04.5
// A whole frame in phase whose seconds cannot be (60) for the device type set, though they could
// for the other: its clock jumps, so it waits for the next frame; the same frame again confirms
// it, and the decoder refuses it.
const QByteArray kImplausible = QByteArray::fromHex("21002D3C3504");
// Half a frame whose rest never comes: held back once the frame after it shows what it was,
// never decoded.
const QByteArray kPiece = QByteArray::fromHex("FFFE01");

QByteArray body_of(const QByteArray& answer) {
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

QByteArray head_of(const QByteArray& answer) {
    return answer.left(answer.indexOf("\r\n\r\n") + 4);
}

// Points the stable name at the device, replacing what it pointed at in one step, as udev does.
bool point_link(const QString& link, const QString& device) {
    const QString fresh = link + QStringLiteral(".new");
    QFile::remove(fresh);
    return QFile::link(device, fresh) &&
           ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) == 0;
}

// A running engine with its web service on a free port.
struct Running {
    ConsoleCapture console;
    QTemporaryDir dir;
    Engine engine;
    quint16 port = free_port();

    bool start() {
        engine.set_output_format("JSON");
        engine.set_output_folder(dir.filePath("out").toStdString());
        QSignalSpy started(&engine, &Engine::web_started);
        engine.start_web_service(std::to_string(port));
        return started.wait(kWaitMs);
    }
    ~Running() { engine.shutdown(); }

    QJsonObject status() {
        return QJsonDocument::fromJson(body_of(http_get(port, "/api/status"))).object();
    }
    QJsonObject serial() { return status()["serial"].toObject(); }
};

}  // namespace

class TestHealthEndpoints : public QObject {
    Q_OBJECT

    // One service for the table of targets.
    std::unique_ptr<Running> shared_;

private slots:
    void initTestCase() {
        shared_ = std::make_unique<Running>();
        QVERIFY(shared_->start());
    }
    void cleanupTestCase() { shared_.reset(); }

    void targets_follow_the_path_rules_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status_line");
        QTest::addColumn<QByteArray>("content_type");
        QTest::addColumn<bool>("has_body");
        const QByteArray json = "application/json";
        const QByteArray text = "text/plain; version=0.0.4; charset=utf-8";
        QTest::newRow("GET /api/status") << QByteArray("GET /api/status HTTP/1.1\r\n\r\n")
                                         << QByteArray("HTTP/1.0 200 OK") << json << true;
        QTest::newRow("GET /metrics") << QByteArray("GET /metrics HTTP/1.1\r\n\r\n")
                                      << QByteArray("HTTP/1.0 200 OK") << text << true;
        QTest::newRow("a query is another target")
            << QByteArray("GET /api/status?x HTTP/1.1\r\n\r\n")
            << QByteArray("HTTP/1.0 404 Not Found") << json << true;
        QTest::newRow("a final slash is another target")
            << QByteArray("GET /metrics/ HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.0 404 Not Found")
            << json << true;
        QTest::newRow("case counts") << QByteArray("GET /API/STATUS HTTP/1.1\r\n\r\n")
                                     << QByteArray("HTTP/1.0 404 Not Found") << json << true;
        QTest::newRow("HEAD: not implemented, no body")
            << QByteArray("HEAD /metrics HTTP/1.1\r\n\r\n")
            << QByteArray("HTTP/1.0 501 Not Implemented") << json << false;
        QTest::newRow("POST: not implemented")
            << QByteArray("POST /api/status HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}")
            << QByteArray("HTTP/1.0 501 Not Implemented") << json << true;
    }
    void targets_follow_the_path_rules() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status_line);
        QFETCH(QByteArray, content_type);
        QFETCH(bool, has_body);
        const QByteArray answer = exchange(shared_->port, request);
        QVERIFY2(answer.startsWith(status_line + "\r\n"), answer.constData());
        QVERIFY(head_of(answer).contains("\r\nContent-type: " + content_type + "\r\n"));
        QVERIFY(!head_of(answer).contains("Access-Control-Allow-Origin"));
        QCOMPARE(!body_of(answer).isEmpty(), has_body);
    }

    // What graphics pages in a browser read may be read from any page; the status, the metrics
    // and the console page, which name ports, hosts and errors, only by scrapers and the box's
    // own pages.
    void only_graphics_answers_allow_any_origin_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("any_origin");
        QTest::newRow("/api/time") << QByteArray("/api/time") << true;
        QTest::newRow("/") << QByteArray("/") << true;
        QTest::newRow("/api/clock") << QByteArray("/api/clock") << true;
        QTest::newRow("/api/events") << QByteArray("/api/events") << true;
        QTest::newRow("/api/status") << QByteArray("/api/status") << false;
        QTest::newRow("/metrics") << QByteArray("/metrics") << false;
        QTest::newRow("/console") << QByteArray("/console") << false;
        QTest::newRow("unknown") << QByteArray("/api/nothing") << false;
    }
    void only_graphics_answers_allow_any_origin() {
        QFETCH(QByteArray, target);
        QFETCH(bool, any_origin);
        // The head alone: an event stream stays open after it.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, shared_->port);
        QVERIFY(socket.waitForConnected(kWaitMs));
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray head;
        while (!head.contains("\r\n\r\n") && socket.waitForReadyRead(kWaitMs))
            head += socket.readAll();
        QVERIFY2(head.contains("\r\n\r\n"), head.constData());
        QCOMPARE(head.startsWith("HTTP/1.0 200 OK\r\n"), target != "/api/nothing");
        QCOMPARE(head_of(head).contains("\r\nAccess-Control-Allow-Origin: *\r\n"), any_origin);
    }

    // Every field the status documents moves with what happens, and /metrics says the same.
    void fields_move_with_frames_failures_and_a_reconnect() {
        Running r;
        QVERIFY(r.start());
        QJsonObject status = r.status();
        QCOMPARE(status["version"].toString(), QStringLiteral("2.0.4"));
        QVERIFY(status["uptime_ms"].toInteger() >= 1000);  // the start's settling second
        QCOMPARE(r.serial()["state"].toString(), QStringLiteral("disconnected"));
        QVERIFY(r.serial()["port"].isNull());
        QVERIFY(r.serial()["last_byte_age_ms"].isNull());
        QVERIFY(r.serial()["last_frame_age_ms"].isNull());
        QCOMPARE(r.serial()["lock"].toString(), QStringLiteral("hunting"));
        QVERIFY(r.serial()["check"].isNull());
        QCOMPARE(status["web"].toObject()["port"].toInt(), int(r.port));
        QCOMPARE(status["output"].toObject()["format"].toString(), QStringLiteral("JSON"));

        // Connected through a stable name. The console's first frames teach its frame length and
        // are held back; then its frames go on air.
        const QString link = r.dir.filePath("console");
        auto first = std::make_unique<PseudoTerminal>();
        QVERIFY(point_link(link, first->slave_path()));
        QVERIFY(!r.engine.connect_serial(link.toStdString()));
        QCOMPARE(r.serial()["state"].toString(), QStringLiteral("connected"));
        QCOMPARE(r.serial()["port"].toString(), link);
        int frames_written = 0;
        const console_player::FrameAt counted_frame = [&](int) {
            ++frames_written;
            return kFrame;
        };
        const auto decoded = [&] { return r.serial()["frames_decoded"].toInt(); };
        QVERIFY(console_player::play_until(*first, counted_frame, [&] { return decoded() >= 1; }));
        QJsonObject serial = r.serial();
        const int held_while_learning = serial["frames_held_back"].toInt();
        QVERIFY2(held_while_learning >= 1 &&
                     held_while_learning + serial["frames_decoded"].toInt() <= frames_written,
                 qPrintable(QStringLiteral("%1 held back, %2 written")
                                .arg(held_while_learning)
                                .arg(frames_written)));
        QTRY_COMPARE_WITH_TIMEOUT(r.serial()["bytes"].toInt(), frames_written * kFrame.size(),
                                  kWaitMs);
        QVERIFY(serial["last_byte_age_ms"].toInteger() >= 0);
        QVERIFY(serial["last_frame_age_ms"].toInteger() >= 0);
        QCOMPARE(serial["lock"].toString(), QStringLiteral("locked"));
        // Its last byte is no sum of the others: there is no check byte to learn.
        QVERIFY(serial["check"].isNull());
        // Every frame is written, or left out when the file already holds its bytes.
        const auto handled = [&] {
            const QJsonObject output = r.status()["output"].toObject();
            return output["writes"].toInt() + output["skipped_unchanged"].toInt();
        };
        QTRY_COMPARE_WITH_TIMEOUT(handled(), decoded(), kWaitMs);

        // A piece whose rest never comes, then a quiet, then the console's next frame: that frame
        // continues the clock on air, which shows the piece was one and holds it back.
        const int reads_before_piece = r.serial()["reads"].toInt();
        QVERIFY(first->write(kPiece));
        QTRY_COMPARE_WITH_TIMEOUT(r.serial()["reads"].toInt(), reads_before_piece + 1, kWaitMs);
        QTest::qWait(int(FrameAssembler::kSilence.count()) + 200);
        const int decoded_before_piece = decoded();
        QVERIFY(first->write(counted_frame(0)));
        QTRY_COMPARE_WITH_TIMEOUT(decoded(), decoded_before_piece + 1, kWaitMs);
        QCOMPARE(r.serial()["frames_held_back"].toInt(), held_while_learning + 1);
        QCOMPARE(r.serial()["lock"].toString(), QStringLiteral("locked"));

        // A whole frame whose clock cannot be waits for the next, then fails to decode.
        const int decoded_before = decoded();
        QVERIFY(first->write(kImplausible));
        QVERIFY(first->write(kImplausible));
        QTRY_COMPARE_WITH_TIMEOUT(r.serial()["decode_failures"].toInt(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(r.serial()["frames_held_back"].toInt(), held_while_learning + 2,
                                  kWaitMs);
        serial = r.serial();
        QCOMPARE(serial["frames_decoded"].toInt(), decoded_before);
        QCOMPARE(serial["bytes"].toInt(),
                 frames_written * kFrame.size() + kPiece.size() + 2 * kImplausible.size());
        QTRY_COMPARE_WITH_TIMEOUT(r.serial()["reads"].toInt(),
                                  int(r.console.text().count("] 读取 #")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(handled(), decoded_before, kWaitMs);
        const int writes = r.status()["output"].toObject()["writes"].toInt();
        const int handled_before_blocked = handled();

        // An output folder that cannot be made (a file stands in its way): the write fails. The
        // console's clock, back from the one that could not be, is a jump its next frame confirms.
        QVERIFY(write_file(r.dir.filePath("blocked"), "a file"));
        r.engine.set_output_folder(r.dir.filePath("blocked/out").toStdString());
        QVERIFY(console_player::play_until(*first, kFrame, [&] {
            return r.status()["output"].toObject()["failures"].toInt() >= 1;
        }));
        QVERIFY(!r.status()["output"].toObject()["last_error"].toString().isEmpty());
        QCOMPARE(r.status()["output"].toObject()["writes"].toInt(), writes);
        QCOMPARE(handled(), handled_before_blocked);

        // A client that says nothing holds a connection open.
        const auto silent = open_silent(r.port);
        QTRY_VERIFY_WITH_TIMEOUT(r.status()["web"].toObject()["open_connections"].toInt() >= 1,
                                 kWaitMs);

        // The adapter pulled out: a read failure, then reopening while the name leads nowhere.
        first->close_master();
        QVERIFY(QFile::remove(link));
        QTRY_COMPARE_WITH_TIMEOUT(r.serial()["state"].toString(), QStringLiteral("reconnecting"),
                                  kWaitMs);
        QCOMPARE(r.serial()["port"].toString(), link);
        QCOMPARE(r.serial()["reconnects"].toInt(), 0);
        PseudoTerminal second;
        QVERIFY(point_link(link, second.slave_path()));
        QTRY_COMPARE_WITH_TIMEOUT(r.serial()["state"].toString(), QStringLiteral("connected"),
                                  kWaitMs);
        QCOMPARE(r.serial()["reconnects"].toInt(), 1);
        // The port opened again is a new line: its console is learned afresh.
        const int decoded_before_reconnect = decoded();
        const int held_before_reconnect = r.serial()["frames_held_back"].toInt();
        QVERIFY(console_player::play_until(second, kFrame,
                                           [&] { return decoded() > decoded_before_reconnect; }));
        QVERIFY(r.serial()["frames_held_back"].toInt() > held_before_reconnect);
        QCOMPARE(r.serial()["lock"].toString(), QStringLiteral("locked"));
        QTRY_COMPARE_WITH_TIMEOUT(r.serial()["reads"].toInt(),
                                  int(r.console.text().count("] 读取 #")), kWaitMs);
        // Every frame decoded since the folder was blocked failed to be written.
        QTRY_COMPARE_WITH_TIMEOUT(r.status()["output"].toObject()["failures"].toInt(),
                                  decoded() - handled_before_blocked, kWaitMs);

        // The metrics say what the status says.
        status = r.status();
        QString error;
        const auto metrics = parse_metrics(body_of(http_get(r.port, "/metrics")), &error);
        QVERIFY2(metrics, qPrintable(error));
        const auto value = [&](const char* family, const char* sample, const QString& labels = {}) {
            return sample_value(metrics->value(family), sample, labels).toDouble();
        };
        serial = status["serial"].toObject();
        QCOMPARE(value("korvane_serial_reads", "korvane_serial_reads_total"),
                 serial["reads"].toDouble());
        QCOMPARE(value("korvane_serial_bytes", "korvane_serial_bytes_total"),
                 serial["bytes"].toDouble());
        QCOMPARE(value("korvane_frames_decoded", "korvane_frames_decoded_total"),
                 serial["frames_decoded"].toDouble());
        QCOMPARE(value("korvane_decode_failures", "korvane_decode_failures_total"), 1.0);
        double held_back = 0;
        for (const char* reason : {"learning", "incomplete", "out_of_step", "superseded",
                                   "unconfirmed", "hunting", "check_failed"}) {
            held_back += value("korvane_frames_held_back", "korvane_frames_held_back_total",
                               QStringLiteral("reason=") + reason);
        }
        QCOMPARE(held_back, serial["frames_held_back"].toDouble());
        QVERIFY(value("korvane_frames_held_back", "korvane_frames_held_back_total",
                      "reason=learning") >= 2);  // on both lines
        QCOMPARE(value("korvane_frames_held_back", "korvane_frames_held_back_total",
                       "reason=incomplete"),
                 1.0);
        QCOMPARE(value("korvane_serial_reconnects", "korvane_serial_reconnects_total"), 1.0);
        QCOMPARE(value("korvane_output_failures", "korvane_output_failures_total"),
                 status["output"].toObject()["failures"].toDouble());
        QCOMPARE(value("korvane_serial_connected", "korvane_serial_connected"), 1.0);
        QVERIFY(value("korvane_http_requests", "korvane_http_requests_total", "path=/api/status") >=
                20);
        QCOMPARE(value("korvane_http_requests", "korvane_http_requests_total", "path=/metrics"),
                 1.0);
        QVERIFY(value("korvane_http_open_connections", "korvane_http_open_connections") >= 1);
        QVERIFY(value("korvane_last_frame_age_seconds", "korvane_last_frame_age_seconds") < 1e9);
        QCOMPARE(value("korvane_build_info", "korvane_build_info", "version=2.0.4"), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestHealthEndpoints)
#include "test_health_endpoints.moc"
