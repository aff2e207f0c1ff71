/*
 * Feeds hexadecimal frames through the path split_frame_groups, decode_groups, implausible_fields
 * and checks which clock fields are refused. The device name picks the byte order, so the table
 * tries the minute and second limits in both orders. The refusal text is compared whole, including
 * field names, decimal values and limits.
 */
#include <QtTest>

#include "timer/frame_decoder.h"
#include "timer/plausible_reading.h"

class TestPlausibleReading : public QObject {
    Q_OBJECT

private slots:
    // Each bound is tried at its last good value and the first bad one, in the byte order of
    // both device types; an empty "refused" means the reading may go on air.
    void bounds_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("refused");
        const QString net = QStringLiteral("带网口设备");
        const QString plain = QStringLiteral("不带网口设备");
        // The third to sixth groups are minutes, seconds, running time and shot clock: here 59, 9,
        // 0 and 23.
        QTest::newRow("worked frame") << "21 00 3B 09 00 17" << net << "";
        QTest::newRow("all at their bounds") << "21 00 63 3B 63 63" << net << "";
        QTest::newRow("all zero") << "21 00 00 00 00 00" << net << "";
        QTest::newRow("seconds 60") << "21 00 00 3C 00 00" << net << "单节秒数 60 (最大 59)";
        QTest::newRow("minutes 100") << "21 00 64 00 00 00" << net << "单节分钟 100 (最大 99)";
        QTest::newRow("running-time byte 100 (tenth 10)")
            << "21 00 00 00 64 00" << net << "跑秒字节 100 (最大 99)";
        QTest::newRow("shot clock 100") << "21 00 00 00 00 64" << net << "进攻秒数 100 (最大 99)";
        // 3B is 59 and 63 is 99; read minutes first, the same bytes would mean 99 seconds and be
        // refused.
        QTest::newRow("seconds-first device: 59 s, 99 min") << "21 00 3B 63 00 00" << plain << "";
        QTest::newRow("seconds-first device: 60 s")
            << "21 00 3C 00 00 00" << plain << "单节秒数 60 (最大 59)";
        QTest::newRow("seconds-first device: 100 min")
            << "21 00 00 64 00 00" << plain << "单节分钟 100 (最大 99)";
        // Bytes count as plain binary, so 99 is 153. Refused fields are joined in frame order.
        QTest::newRow("garbled frame names every field")
            << "21 00 99 99 FF FF" << net
            << "单节分钟 153 (最大 99), 单节秒数 153 (最大 59), 跑秒字节 255 (最大 99), "
               "进攻秒数 255 (最大 99)";
        // Status and interval codes carry no clock.
        QTest::newRow("codes at 255") << "FF FF 00 00 00 00" << net << "";
    }
    void bounds() {
        QFETCH(QString, frame);
        QFETCH(QString, device);
        QFETCH(QString, refused);
        const DecodeResult decoded =
            decode_groups(split_frame_groups(frame.toStdString()), device.toStdString());
        // A failed QVERIFY leaves the function, so std::get below is not reached with another
        // alternative, where it would throw.
        QVERIFY(std::holds_alternative<TimerReading>(decoded));
        const std::optional<std::string> fields =
            implausible_fields(std::get<TimerReading>(decoded));
        QCOMPARE(fields ? QString::fromStdString(*fields) : QString(), refused);
    }
};

QTEST_GUILESS_MAIN(TestPlausibleReading)
#include "test_plausible_reading.moc"
