#include <QtTest>

#include "timer/capture_decode.h"
#include "timer/capture_format.h"

namespace {

using std::chrono::microseconds;

const CaptureHeader kHeader{"/dev/ttyUSB0", "带网口设备", "2026-12-15T20:15:03.125+08:00"};

std::string header_line() {
    return render_capture_header(kHeader);
}

}  // namespace

class TestCaptureFormat : public QObject {
    Q_OBJECT

private slots:
    void time_text_data() {
        QTest::addColumn<qint64>("us");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << "0.000";
        QTest::newRow("a microsecond") << qint64(1) << "0.001";
        QTest::newRow("a millisecond") << qint64(1000) << "1.000";
        QTest::newRow("thousandths padded") << qint64(12045) << "12.045";
        QTest::newRow("an hour") << qint64(3600LL * 1000 * 1000 + 999) << "3600000.999";
    }
    void time_text() {
        QFETCH(qint64, us);
        QTEST(QString::fromStdString(capture_time_text(microseconds(us))), "text");
    }

    // What is written reads back as the same header and chunks, every byte value included.
    void round_trip() {
        std::string all_bytes;
        for (int b = 0; b < 256; ++b)
            all_bytes += static_cast<char>(b);
        const std::string text = header_line() + render_capture_chunk(microseconds(0), "\x21") +
                                 render_capture_chunk(microseconds(5123000), all_bytes);
        QVERIFY(text.starts_with(
            "KORVANE-CAPTURE 1 {\"port\":\"/dev/ttyUSB0\","
            "\"device\":\"带网口设备\",\"start\":\"2026-12-15T20:15:03.125+08:00\"}\n"
            "0.000 21\n5123.000 00 01 02"));
        const Capture capture = parse_capture(text);
        QCOMPARE(capture.header.port, kHeader.port);
        QCOMPARE(capture.header.device, kHeader.device);
        QCOMPARE(capture.header.start, kHeader.start);
        QCOMPARE(capture.chunks.size(), std::size_t(2));
        QCOMPARE(capture.chunks[1].at, microseconds(5123000));
        QCOMPARE(capture.chunks[1].bytes, all_bytes);
        QVERIFY(capture.warnings.empty());
    }

    // Lines that cannot be read are left out and named; the rest is kept.
    void damaged_lines_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<QString>("warning");
        QTest::newRow("last line cut short")
            << QByteArray("1.000 21 00\n2.000 21 0") << 1 << "第 3 行不完整";
        QTest::newRow("last line without its line break")
            << QByteArray("1.000 21 00\n2.000 21 00") << 1 << "第 3 行不完整";
        QTest::newRow("odd hex") << QByteArray("1.000 2G 00\n2.000 21\n") << 1 << "第 2 行无法读取";
        QTest::newRow("time without thousandths")
            << QByteArray("1.5 21\n") << 0 << "第 2 行无法读取";
        QTest::newRow("no bytes") << QByteArray("1.000\n") << 0 << "第 2 行无法读取";
        QTest::newRow("two blanks") << QByteArray("1.000 21  00\n") << 0 << "第 2 行无法读取";
        // A time no clock can hold once turned into a moment: left out, not read as time 0.
        QTest::newRow("time of the largest 64-bit number")
            << QByteArray("9223372036854775807.000 21 00\n1.000 21\n") << 1
            << "第 2 行时间超出范围";
        QTest::newRow("time past a hundred years")
            << QByteArray("3153600000001.000 21\n") << 0 << "第 2 行时间超出范围";
        QTest::newRow("time of more digits than any number")
            << QByteArray("99999999999999999999.000 21\n") << 0 << "第 2 行时间超出范围";
        QTest::newRow("the latest time is read") << QByteArray("3153600000000.999 21\n") << 1 << "";
        QTest::newRow("CR LF and blank lines are fine")
            << QByteArray("1.000 21 00\r\n\n2.000 21\r\n") << 2 << "";
    }
    void damaged_lines() {
        QFETCH(QByteArray, body);
        QFETCH(int, chunks);
        QFETCH(QString, warning);
        const Capture capture = parse_capture(header_line() + body.toStdString());
        QCOMPARE(int(capture.chunks.size()), chunks);
        if (warning.isEmpty()) {
            QVERIFY(capture.warnings.empty());
        } else {
            QCOMPARE(capture.warnings.size(), std::size_t(1));
            QVERIFY2(QString::fromStdString(capture.warnings[0]).startsWith(warning),
                     capture.warnings[0].c_str());
        }
    }

    void not_a_recording_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a settings file") << QByteArray("{\n  \"port\": \"\"\n}");
        QTest::newRow("another version") << QByteArray("KORVANE-CAPTURE 2 {}\n0.000 21\n");
        QTest::newRow("header without fields") << QByteArray("KORVANE-CAPTURE 1\n");
        QTest::newRow("broken header") << QByteArray("KORVANE-CAPTURE 1 {\"port\":\n");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02KORVANE", 10);
    }
    void not_a_recording() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(CaptureFormatError, parse_capture(text.toStdString()));
    }

    // Offline decoding follows the live decoder, the device type included.
    void decode_follows_the_device_type() {
        // A steady console: its frames go on air once it is learned.
        Capture capture;
        for (int i = 0; i < 8; ++i) {
            capture.chunks.push_back(
                {microseconds(1500 + 40'000 * i), std::string("\x21\x00\x3B\x09\x00\x17", 6)});
        }
        const std::string net = decode_capture_csv(capture, "带网口设备");
        const std::string serial = decode_capture_csv(capture, "不带网口设备");
        QVERIFY(net.ends_with("\r\n281.500,21 00 3B 09 00 17,59:09.0,23.0,59:09,24,33,0,,,\r\n"));
        QVERIFY(
            serial.ends_with("\r\n281.500,21 00 3B 09 00 17,09:59.0,23.0,09:59,24,33,0,,,\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestCaptureFormat)
#include "test_capture_format.moc"
