// When a connected console's silence raises the alarm, and when its bytes end it: once each.
#include <QtTest>

#include "timer/silence_watch.h"

namespace {

QString change_name(SilenceWatch::Change change) {
    switch (change) {
        case SilenceWatch::Change::went_silent:
            return QStringLiteral("silent");
        case SilenceWatch::Change::resumed:
            return QStringLiteral("resumed");
        case SilenceWatch::Change::none:
            break;
    }
    return QStringLiteral("-");
}

}  // namespace

class TestSilenceWatch : public QObject {
    Q_OBJECT

private slots:
    // Events "quiet@ms" or "bytes@ms" from the start; what each one changes.
    void alarm_and_recovery_data() {
        QTest::addColumn<int>("alarm_ms");
        QTest::addColumn<bool>("start_silent");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("the alarm at exactly its time, once")
            << 3000 << false << QStringList{"quiet@2999", "quiet@3000", "quiet@9000"}
            << QStringList{"-", "silent", "-"};
        QTest::newRow("bytes start the silence anew")
            << 3000 << false << QStringList{"bytes@2000", "quiet@4999", "quiet@5000"}
            << QStringList{"-", "-", "silent"};
        QTest::newRow("bytes after the alarm end it once; a new silence alarms again")
            << 3000 << false
            << QStringList{"quiet@3000", "bytes@3500", "bytes@3600", "quiet@6599", "quiet@6600"}
            << QStringList{"silent", "resumed", "-", "-", "silent"};
        QTest::newRow("no alarm at zero")
            << 0 << false << QStringList{"quiet@100000", "bytes@100001"} << QStringList{"-", "-"};
        QTest::newRow("a port opened again while silent: no second alarm, recovery on bytes")
            << 3000 << true << QStringList{"quiet@5000", "bytes@6000", "quiet@8999"}
            << QStringList{"-", "resumed", "-"};
    }
    void alarm_and_recovery() {
        QFETCH(int, alarm_ms);
        QFETCH(bool, start_silent);
        QFETCH(QStringList, events);
        QFETCH(QStringList, changes);
        const auto start = SilenceWatch::Clock::time_point(std::chrono::hours(1));
        SilenceWatch watch(std::chrono::milliseconds(alarm_ms), start, start_silent);
        QStringList seen;
        for (const QString& event : events) {
            const QStringList parts = event.split(QLatin1Char('@'));
            const auto at = start + std::chrono::milliseconds(parts[1].toInt());
            seen << change_name(parts[0] == "bytes" ? watch.on_bytes(at) : watch.on_quiet(at));
        }
        QCOMPARE(seen, changes);
    }
};

QTEST_GUILESS_MAIN(TestSilenceWatch)
#include "test_silence_watch.moc"
