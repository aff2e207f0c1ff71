// The settings file's members for reopening a lost port and for the silence alarm.
#include <QtTest>

#include "settings/serial_health_settings.h"

class TestSerialHealthSettings : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the JSON text of the extras and the two settings expected from it. A member
    // that is absent or of the wrong type falls back to its default, true or 3 seconds, while a
    // whole number out of range is moved to the nearest limit.
    void from_extras_data() {
        QTest::addColumn<QByteArray>("extras");
        QTest::addColumn<bool>("auto_reconnect");
        QTest::addColumn<int>("silence_alarm_s");
        QTest::newRow("defaults when absent") << QByteArray("{}") << true << 3;
        QTest::newRow("reopening switched off")
            << QByteArray("{\"auto_reconnect\": false}") << false << 3;
        QTest::newRow("another alarm time")
            << QByteArray("{\"silence_alarm_s\": 10}") << true << 10;
        // Zero is kept as a value of its own that switches the alarm off; it is not treated as
        // absent.
        QTest::newRow("no alarm") << QByteArray("{\"silence_alarm_s\": 0}") << true << 0;
        QTest::newRow("a negative time is no alarm")
            << QByteArray("{\"silence_alarm_s\": -5}") << true << 0;
        // The number does not fit in 32 bits, so it must be limited to 86400 before it is narrowed
        // to an int.
        QTest::newRow("an absurd time is a day")
            << QByteArray("{\"silence_alarm_s\": 99999999999}") << true << 86400;
        QTest::newRow("wrong types keep the defaults")
            << QByteArray("{\"auto_reconnect\": \"false\", \"silence_alarm_s\": \"5\"}") << true
            << 3;
        // A 0 does not count as false, and 2.5 is ignored, not rounded.
        QTest::newRow("no fractions, no booleans for seconds")
            << QByteArray("{\"auto_reconnect\": 0, \"silence_alarm_s\": 2.5}") << true << 3;
        QTest::newRow("true is not a number of seconds")
            << QByteArray("{\"silence_alarm_s\": true}") << true << 3;
    }
    void from_extras() {
        QFETCH(QByteArray, extras);
        QFETCH(bool, auto_reconnect);
        QFETCH(int, silence_alarm_s);
        const SerialHealthSettings settings =
            serial_health_settings(SettingsExtras::parse(extras.toStdString()));
        QCOMPARE(settings.auto_reconnect, auto_reconnect);
        QCOMPARE(settings.silence_alarm_s, silence_alarm_s);
    }
};

QTEST_GUILESS_MAIN(TestSerialHealthSettings)
#include "test_serial_health_settings.moc"
