#include <QtTest>

#include "log/console_line_queue.h"

namespace {

// Runs a script against a queue and returns what the console writer would print: the lines in
// order, "!n" where it says that n lines were dropped. Script words: "+x" hands over line x,
// "take" is one pass of the writer, "end" is the writer's last pass at exit.
QStringList run_script(int capacity, const QString& script) {
    ConsoleLineQueue queue(static_cast<std::size_t>(capacity));
    QStringList printed;
    for (const QString& word : script.split(' ', Qt::SkipEmptyParts)) {
        if (word.startsWith('+')) {
            queue.push(word.mid(1).toStdString());
        } else if (word == "take") {
            for (const ConsoleLineQueue::Entry& e : queue.take_all()) {
                if (e.dropped_before != 0)
                    printed << "!" + QString::number(e.dropped_before);
                printed << QString::fromStdString(e.line);
            }
        } else if (word == "end") {
            if (const std::uint64_t dropped = queue.take_dropped_pending())
                printed << "!" + QString::number(dropped);
        }
    }
    return printed;
}

}  // namespace

class TestConsoleLineQueue : public QObject {
    Q_OBJECT

private slots:
    void drops_and_counts_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("printed");
        QTest::newRow("room for all") << 3 << "+a +b +c take" << QStringList{"a", "b", "c"};
        QTest::newRow("full: later lines dropped, count before the next that gets in")
            << 2 << "+a +b +c +d take +e take" << QStringList{"a", "b", "!2", "e"};
        QTest::newRow("one dropped") << 1 << "+a +b take +c take" << QStringList{"a", "!1", "c"};
        QTest::newRow("the count starts again after each notice")
            << 1 << "+a +b take +c +d +e take +f take" << QStringList{"a", "!1", "c", "!2", "f"};
        QTest::newRow("room again after a pass, nothing dropped")
            << 2 << "+a +b take +c +d take" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("drops with nothing after them are told at the end")
            << 1 << "+a +b +c take end" << QStringList{"a", "!2"};
        QTest::newRow("nothing dropped, nothing told at the end")
            << 2 << "+a take end" << QStringList{"a"};
        QTest::newRow("order kept across passes")
            << 3 << "+a take +b +c take +d take" << QStringList{"a", "b", "c", "d"};
    }
    void drops_and_counts() {
        QFETCH(int, capacity);
        QFETCH(QString, script);
        QFETCH(QStringList, printed);
        QCOMPARE(run_script(capacity, script), printed);
    }

    void notice_text() {
        QCOMPARE(QString::fromStdString(console_congestion_notice(37)),
                 QStringLiteral("日志输出拥塞，已丢弃 37 行"));
    }
};

QTEST_GUILESS_MAIN(TestConsoleLineQueue)
#include "test_console_line_queue.moc"
