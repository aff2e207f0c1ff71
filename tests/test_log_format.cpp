/*
 * Checks the text of log lines and data records and the rules for how many old lines to cut. The
 * formatters get the current time, so timestamps are matched by shape and the rest literally. A
 * record takes either a list of fields or a single message, and both forms end with a line of
 * fifty dashes.
 */
#include <QRegularExpression>
#include <QtTest>

#include "log/log_format.h"

class TestLogFormat : public QObject {
    Q_OBJECT

private slots:
    void log_line_has_timestamp() {
        const QString line =
            QString::fromStdString(format_log_line("配置加载成功", WallClock::now()));
        QVERIFY(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] 配置加载成功$)")
                    .match(line)
                    .hasMatch());
    }

    void data_record_with_fields() {
        const RecordFields fields{{"状态码", "33"}, {"间隔码", "0"}};
        const QString block =
            QString::fromStdString(format_data_record("21 00", fields, WallClock::now()));
        const QRegularExpression pattern(
            "^时间: \\d\\d:\\d\\d:\\d\\d\n原始数据: 21 00\n状态码: 33\n间隔码: 0\n-{50}\n$");
        QVERIFY2(pattern.match(block).hasMatch(), qPrintable(block));
    }

    void data_record_with_message() {
        const QString block = QString::fromStdString(
            format_data_record(" x ", std::string("解析错误: boom"), WallClock::now()));
        // The raw data is kept untrimmed: one blank after the colon is the separator, the others
        // belong to " x ".
        QVERIFY2(
            block.endsWith("原始数据:  x \n解析结果: 解析错误: boom\n" + QString(50, '-') + "\n"),
            qPrintable(block));
    }

    void cut_rules_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("after_log_line");
        QTest::addColumn<int>("after_record");
        QTest::newRow("small") << 10 << 0 << 0;
        QTest::newRow("100 lines kept whole") << 100 << 0 << 0;
        QTest::newRow("101 lines lose one") << 101 << 0 << 1;
        // After a record 1000 - 900 = 100 lines remain, while a log line cuts nothing until the
        // count passes 1000; at 1001 it cuts 199 and leaves 802.
        QTest::newRow("1000 lines kept") << 1000 << 0 << 900;
        QTest::newRow("1001 lines") << 1001 << 199 << 901;
    }
    void cut_rules() {
        QFETCH(int, lines);
        QTEST(lines_to_cut_after_log_line(lines), "after_log_line");
        QTEST(lines_to_cut_after_data_record(lines), "after_record");
    }
};

QTEST_GUILESS_MAIN(TestLogFormat)
#include "test_log_format.moc"
