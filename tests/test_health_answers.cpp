// The status and metrics answers from a health snapshot: the status object's members, and the
// metrics text as Prometheus's own parser reads it.
#include <QtTest>

#include "publish/http/metrics_answer.h"
#include "publish/http/status_answer.h"
#include "support/metrics_parser.h"

// Checks how a health snapshot is turned into the JSON status text, the Prometheus metrics text
// and the two HTTP answers that carry them. Three builders make snapshots of growing detail, and
// data-driven slots pair them with expected results: the JSON is compared byte for byte, while the
// metrics text is first parsed and then looked up sample by sample. Two tables of family names and
// types fix which metrics may appear. The metatype declaration lets a snapshot travel in a QTest
// data column and come back out through QFETCH.
Q_DECLARE_METATYPE(HealthSnapshot)

namespace {

// The serial part is left untouched, so the rows using this snapshot also pin its defaults: a null
// port, the state "disconnected" and the lock "hunting".
HealthSnapshot fresh() {
    HealthSnapshot health;
    health.version = "2.0.4";
    health.uptime_ms = 1500;
    // Filled by position: format, folder, writes, failures, last error, skipped unchanged. The
    // empty optional must come out as null in the JSON.
    health.output = {"XML", "./output", 0, 0, std::nullopt, 0};
    health.web.requests = {{"/", 0}, {"/api/time", 0}, {"/other", 0}};
    return health;
}

// Nearly every number differs from its neighbours, so two counters swapped in an answer show up as
// a mismatch.
HealthSnapshot busy() {
    HealthSnapshot health;
    health.version = "2.0.4";
    health.uptime_ms = 7261042;
    // Positional, so reordering the struct's fields silently shifts these values. After port and
    // state come reads 120, bytes 1080, decoded 118, failures 2, byte age 12 ms, frame age 40 ms,
    // reconnects 1, silent, frames after quiet 3, the held-back counts by reason, the lock and the
    // check.
    health.serial = {"/dev/ttyUSB0",
                     "connected",
                     120,
                     1080,
                     118,
                     2,
                     12,
                     40,
                     1,
                     false,
                     3,
                     {{"learning", 6}, {"out_of_step", 3}, {"superseded", 0}},
                     "locked",
                     "sum"};
    // Backslashes, quotes and Chinese text together: the JSON must escape the first two and pass
    // the Chinese through as plain UTF-8.
    health.output = {"JSON", "D:\\直播\\out", 118, 1, "无法写入 \"korvane.json\"", 917};
    // Port, requests by path, open connections, dropped connections. The third path holds a
    // backslash, a quote and a line break, the three characters that need escaping in a Prometheus
    // label value.
    health.web = {8081, {{"/", 3}, {"/api/time", 5000}, {"/odd\\\"\npath", 1}, {"other", 7}}, 2, 4};
    return health;
}

// Busy, and pushing to two title engines: one answering, one never reached yet.
HealthSnapshot pushing() {
    HealthSnapshot health = busy();
    PushHealth vmix;
    // The quotes and the blank in the name test JSON escaping, label escaping and the way the
    // expected samples are split.
    vmix.name = "vMix \"main\"";
    vmix.type = "vmix";
    vmix.state = "connected";
    vmix.sent = 240;
    vmix.acknowledged = 238;
    vmix.errors = 2;
    vmix.last_error = "FUNCTION ER Input not found";
    vmix.last_ack_age_ms = 35;
    // Sent, acknowledged and the acknowledgement age stay at their defaults. The missing age must
    // read as null in the JSON and as infinity in the metrics.
    PushHealth ticker;
    ticker.name = "Ticker";
    ticker.type = "udp";
    ticker.state = "failed";
    ticker.errors = 1;
    ticker.last_error = "Connection refused";
    health.push = {vmix, ticker};
    return health;
}

// The families that exist only while title engines are configured.
const QMap<QString, QString> kPushFamilies{
    {"korvane_push_sent", "counter"},
    {"korvane_push_errors", "counter"},
    {"korvane_push_connected", "gauge"},
    {"korvane_push_last_ack_age_seconds", "gauge"},
};

// Every family the text must hold, with its type.
const QMap<QString, QString> kFamilies{
    {"korvane_serial_bytes", "counter"},
    {"korvane_serial_reads", "counter"},
    {"korvane_frames_decoded", "counter"},
    {"korvane_decode_failures", "counter"},
    {"korvane_frames_held_back", "counter"},
    {"korvane_frames_after_quiet", "counter"},
    {"korvane_serial_reconnects", "counter"},
    {"korvane_output_writes", "counter"},
    {"korvane_output_skipped_unchanged", "counter"},
    {"korvane_output_failures", "counter"},
    {"korvane_http_requests", "counter"},
    {"korvane_http_dropped_connections", "counter"},
    {"korvane_serial_connected", "gauge"},
    {"korvane_serial_silent", "gauge"},
    {"korvane_last_frame_age_seconds", "gauge"},
    {"korvane_http_open_connections", "gauge"},
    {"korvane_uptime_seconds", "gauge"},
    {"korvane_build_info", "gauge"},
};

}  // namespace

class TestHealthAnswers : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this slot once to build the table, then runs status_body for each row. Column
    // names must match the QFETCH names there.
    void status_body_data() {
        QTest::addColumn<HealthSnapshot>("health");
        QTest::addColumn<QByteArray>("body");
        // Without push targets the body has no "push" member at all, rather than an empty list.
        QTest::newRow("before anything happened")
            << fresh()
            << QByteArray(
                   "{\"version\":\"2.0.4\",\"uptime_ms\":1500,\"serial\":{\"port\":null,"
                   "\"state\":\"disconnected\",\"reads\":0,\"bytes\":0,\"frames_decoded\":0,"
                   "\"decode_failures\":0,\"frames_held_back\":0,\"last_byte_age_ms\":null,\"last_"
                   "frame_age_ms\":null,"
                   "\"reconnects\":0,\"silent\":false,\"lock\":\"hunting\",\"check\":null},"
                   "\"output\":{\"format\":\"XML\","
                   "\"folder\":\"./output\",\"writes\":0,\"failures\":0,\"last_error\":null,"
                   "\"skipped_unchanged\":0},"
                   "\"web\":{\"port\":0,\"requests\":0,\"open_connections\":0,"
                   "\"dropped_connections\":0}}");
        // Two values are sums over the snapshot's lists: frames_held_back is 6 + 3 + 0 = 9, and
        // requests is 3 + 5000 + 1 + 7 = 5011.
        QTest::newRow("on air, after a failure of each kind")
            << busy()
            << QByteArray(
                   "{\"version\":\"2.0.4\",\"uptime_ms\":7261042,\"serial\":{\"port\":\"/dev/"
                   "ttyUSB0\","
                   "\"state\":\"connected\",\"reads\":120,\"bytes\":1080,\"frames_decoded\":118,"
                   "\"decode_failures\":2,\"frames_held_back\":9,\"last_byte_age_ms\":12,\"last_"
                   "frame_age_ms\":40,"
                   "\"reconnects\":1,\"silent\":false,\"lock\":\"locked\",\"check\":\"sum\"},"
                   "\"output\":{\"format\":\"JSON\","
                   "\"folder\":\"D:\\\\直播\\\\out\",\"writes\":118,\"failures\":1,"
                   "\"last_error\":\"无法写入 \\\"korvane.json\\\"\",\"skipped_unchanged\":917},"
                   "\"web\":{\"port\":8081,"
                   "\"requests\":5011,\"open_connections\":2,\"dropped_connections\":4}}");
        // The same body as for the busy snapshot, with "push" appended last and its entries in the
        // order the targets were added.
        QTest::newRow("pushing to title engines")
            << pushing()
            << QByteArray(
                   "{\"version\":\"2.0.4\",\"uptime_ms\":7261042,\"serial\":{\"port\":\"/dev/"
                   "ttyUSB0\","
                   "\"state\":\"connected\",\"reads\":120,\"bytes\":1080,\"frames_decoded\":118,"
                   "\"decode_failures\":2,\"frames_held_back\":9,\"last_byte_age_ms\":12,\"last_"
                   "frame_age_ms\":40,"
                   "\"reconnects\":1,\"silent\":false,\"lock\":\"locked\",\"check\":\"sum\"},"
                   "\"output\":{\"format\":\"JSON\","
                   "\"folder\":\"D:\\\\直播\\\\out\",\"writes\":118,\"failures\":1,"
                   "\"last_error\":\"无法写入 \\\"korvane.json\\\"\",\"skipped_unchanged\":917},"
                   "\"web\":{\"port\":8081,"
                   "\"requests\":5011,\"open_connections\":2,\"dropped_connections\":4},"
                   "\"push\":[{\"name\":\"vMix \\\"main\\\"\",\"type\":\"vmix\",\"state\":"
                   "\"connected\",\"sent\":240,\"acknowledged\":238,\"errors\":2,\"last_error\":"
                   "\"FUNCTION ER Input not found\",\"last_ack_age_ms\":35},{\"name\":\"Ticker\","
                   "\"type\":\"udp\",\"state\":\"failed\",\"sent\":0,\"acknowledged\":0,"
                   "\"errors\":1,\"last_error\":\"Connection "
                   "refused\",\"last_ack_age_ms\":null}]}");
    }
    void status_body() {
        QFETCH(HealthSnapshot, health);
        QFETCH(QByteArray, body);
        // The leading :: is needed because this slot has the same name as the function under test
        // and would hide it. Comparing raw bytes also fixes member order and spacing.
        QCOMPARE(QByteArray::fromStdString(::status_body(health)), body);
    }

    // Values as Prometheus's parser gives them back: family, sample, labels, value.
    void metrics_parse_data() {
        QTest::addColumn<HealthSnapshot>("health");
        QTest::addColumn<QStringList>("samples");
        // Two blanks in a row mean the sample has no labels. Paths with a count of zero still give
        // a sample, and 1500 ms becomes 1.5 seconds.
        QTest::newRow("before the first frame the frame's age is infinite")
            << fresh()
            << QStringList{"korvane_last_frame_age_seconds korvane_last_frame_age_seconds  inf",
                           "korvane_serial_connected korvane_serial_connected  0.0",
                           "korvane_http_requests korvane_http_requests_total path=/api/time 0.0",
                           "korvane_uptime_seconds korvane_uptime_seconds  1.5",
                           "korvane_build_info korvane_build_info version=2.0.4 1.0"};
        // Ages and uptime turn from milliseconds into seconds: 40 becomes 0.04 and 7261042 becomes
        // 7261.042. The odd path is expected unescaped, since the parser has already undone the
        // escaping. Held-back frames stay split by reason here, even where the count is 0.
        QTest::newRow("on air; a path that needs escapes")
            << busy()
            << QStringList{
                   "korvane_serial_bytes korvane_serial_bytes_total  1080.0",
                   "korvane_serial_reads korvane_serial_reads_total  120.0",
                   "korvane_frames_decoded korvane_frames_decoded_total  118.0",
                   "korvane_decode_failures korvane_decode_failures_total  2.0",
                   "korvane_frames_held_back korvane_frames_held_back_total reason=learning 6.0",
                   "korvane_frames_after_quiet korvane_frames_after_quiet_total  3.0",
                   "korvane_frames_held_back korvane_frames_held_back_total reason=out_of_step "
                   "3.0",
                   "korvane_frames_held_back korvane_frames_held_back_total reason=superseded "
                   "0.0",
                   "korvane_serial_reconnects korvane_serial_reconnects_total  1.0",
                   "korvane_output_writes korvane_output_writes_total  118.0",
                   "korvane_output_skipped_unchanged korvane_output_skipped_unchanged_total  "
                   "917.0",
                   "korvane_output_failures korvane_output_failures_total  1.0",
                   "korvane_http_requests korvane_http_requests_total path=/api/time 5000.0",
                   "korvane_http_requests korvane_http_requests_total path=other 7.0",
                   "korvane_http_requests korvane_http_requests_total path=/odd\\\"\npath 1.0",
                   "korvane_http_dropped_connections korvane_http_dropped_connections_total  4.0",
                   "korvane_serial_connected korvane_serial_connected  1.0",
                   "korvane_serial_silent korvane_serial_silent  0.0",
                   "korvane_last_frame_age_seconds korvane_last_frame_age_seconds  0.04",
                   "korvane_http_open_connections korvane_http_open_connections  2.0",
                   "korvane_uptime_seconds korvane_uptime_seconds  7261.042"};
        // Only the state "connected" gives 1.0; the target in state "failed" gives 0.0. An age of
        // 35 ms reads as 0.035.
        QTest::newRow("per title engine, by name")
            << pushing()
            << QStringList{"korvane_push_sent korvane_push_sent_total target=vMix \"main\" 240.0",
                           "korvane_push_errors korvane_push_errors_total target=Ticker 1.0",
                           "korvane_push_connected korvane_push_connected target=vMix \"main\" 1.0",
                           "korvane_push_connected korvane_push_connected target=Ticker 0.0",
                           "korvane_push_last_ack_age_seconds korvane_push_last_ack_age_seconds "
                           "target=vMix \"main\" 0.035",
                           "korvane_push_last_ack_age_seconds korvane_push_last_ack_age_seconds "
                           "target=Ticker inf"};
    }
    void metrics_parse() {
        QFETCH(HealthSnapshot, health);
        QFETCH(QStringList, samples);
        QString error;
        const auto families =
            parse_metrics(QByteArray::fromStdString(metrics_body(health)), &error);
        // QVERIFY2 leaves the slot on failure, so the dereferences below run only when parsing
        // succeeded; the parser's message becomes the failure text.
        QVERIFY2(families, qPrintable(error));
        QMap<QString, QString> expected = kFamilies;
        if (!health.push.empty())
            expected.insert(kPushFamilies);
        // A QMap lists its keys in sorted order, so the order in which families stand in the text
        // does not matter. Missing and surplus families both fail here, before the types are
        // looked up.
        QCOMPARE(families->keys(), expected.keys());
        for (auto it = families->begin(); it != families->end(); ++it) {
            QCOMPARE(it->value("type").toString(), expected.value(it.key()));
            QVERIFY2(!it->value("help").toString().isEmpty(), qPrintable(it.key()));
        }
        // Rows list only the samples they care about; samples not named are not checked.
        for (const QString& sample : samples) {
            // "family sample labels value"; the labels part may hold blanks of its own.
            const qsizetype first = sample.indexOf(' ');
            const qsizetype second = sample.indexOf(' ', first + 1);
            // Searching from the end keeps blanks inside the labels: in the row ending
            // `target=vMix "main" 240.0` the labels are `target=vMix "main"` and the value is
            // 240.0. Without labels, the second and last blanks are adjacent and the length comes
            // to 0.
            const qsizetype last = sample.lastIndexOf(' ');
            const QString family = sample.left(first);
            const QString name = sample.mid(first + 1, second - first - 1);
            const QString labels = sample.mid(second + 1, last - second - 1);
            // Values are compared as text, so an expectation must be written as 1080.0, not 1080.
            QCOMPARE(sample_value(families->value(family), name, labels), sample.mid(last + 1));
        }
    }

    void answers_carry_the_headers_data() {
        QTest::addColumn<bool>("metrics");
        QTest::addColumn<QByteArray>("content_type");
        QTest::newRow("status") << false << QByteArray("application/json");
        QTest::newRow("metrics") << true << QByteArray("text/plain; version=0.0.4; charset=utf-8");
    }
    void answers_carry_the_headers() {
        QFETCH(bool, metrics);
        QFETCH(QByteArray, content_type);
        // A fixed time handed to both the answer and http_date makes the Date header repeatable.
        const auto now = WallClock::time_point(std::chrono::seconds(1797314400));
        const HttpAnswer answer =
            metrics ? metrics_answer(busy(), now) : status_answer(busy(), now);
        QCOMPARE(answer.status, 200);
        // The whole head is compared, so an added, missing or reordered header fails, as does a
        // lost blank line at the end. The version in the Server line matches the snapshot's.
        QCOMPARE(QByteArray::fromStdString(answer.head),
                 "HTTP/1.0 200 OK\r\nServer: Korvane/2.0.4\r\nDate: " +
                     QByteArray::fromStdString(http_date(now)) +
                     "\r\nContent-type: " + content_type + "\r\n\r\n");
        // busy() builds an equal snapshot on each call, so the answer must carry exactly the text
        // that the body function gives by itself.
        QCOMPARE(answer.body, metrics ? metrics_body(busy()) : ::status_body(busy()));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestHealthAnswers)
#include "test_health_answers.moc"
