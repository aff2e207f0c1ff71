/*
 * Checks what reaches the log panel and how the panel is kept short. display_debug() writes a
 * stamped line to the console and, while the panel is shown and the window is not minimized, to
 * the panel; display_data() adds a record of several lines. The two trim the panel by different
 * limits, which the tests count in text blocks: a line ends in a line break, so the empty block
 * after the last one counts too.
 */
#include <QRegularExpression>
#include <QTextBlock>
#include <QtTest>
#include <thread>

#include "support/app_fixture.h"
#include "support/console_capture.h"

namespace {

int panel_lines(const AppFixture& f) {
    return f.window().data_log_text->document()->blockCount();
}

QString first_panel_line(const AppFixture& f) {
    return f.window().data_log_text->document()->firstBlock().text();
}

}  // namespace

class TestAppLog : public QObject {
    Q_OBJECT

private slots:
    void panel_receives_lines_only_while_shown() {
        AppFixture f;
        f.app->display_debug("hidden before");
        QVERIFY(f.log_text().isEmpty());

        f.show_log_panel();
        f.app->display_debug("shown one");
        f.app->toggle_data_log();
        QVERIFY(!f.window().data_log_section->isVisible());
        f.app->display_debug("hidden between");
        f.app->toggle_data_log();
        f.app->display_debug("shown two");

        const QString text = f.log_text();
        QVERIFY(!text.contains("hidden"));
        QVERIFY(text.indexOf("shown one") < text.indexOf("shown two"));
        QVERIFY(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] shown one\n)")
                    .match(text)
                    .hasMatch());
    }

    void minimized_window_keeps_panel_unchanged() {
        AppFixture f;
        f.show_log_panel();
        f.app->display_debug("before");
        f.root->showMinimized();
        QTRY_VERIFY(f.root->isMinimized());
        f.app->display_debug("while minimized");
        f.app->display_data("21 00", std::string("message"));
        QApplication::processEvents();
        QVERIFY(!f.log_text().contains("while minimized"));
        QVERIFY(!f.log_text().contains("21 00"));
    }

    void console_line_is_trimmed() {
        AppFixture f;
        f.show_log_panel();
        ConsoleCapture console;
        // The trailing spaces are cut on the console but kept in the panel.
        f.app->display_debug("padded message   ");
        QVERIFY(console.text().contains(QRegularExpression(R"(\] padded message\n)")));
        QVERIFY(f.log_text().contains("padded message   \n"));
    }

    void log_lines_cut_back_at_1001_lines() {
        AppFixture f;
        f.show_log_panel();
        ConsoleCapture quiet;
        for (int i = 1; i <= 999; ++i)
            f.app->display_debug(QString("line %1").arg(i).toStdString());
        // 999 text lines and the empty last line: not cut.
        QCOMPARE(panel_lines(f), 1000);
        QVERIFY(first_panel_line(f).endsWith("] line 1"));
        f.app->display_debug("line 1000");
        QCOMPARE(panel_lines(f), 1001 - 199);
        QVERIFY(first_panel_line(f).endsWith("] line 200"));
    }

    void data_record_keeps_last_99_lines() {
        AppFixture f;
        f.show_log_panel();
        ConsoleCapture quiet;
        for (int i = 1; i <= 150; ++i)
            f.app->display_debug(QString("line %1").arg(i).toStdString());
        f.app->display_data("21 00 3B", RecordFields{{"状态码", "33"}});
        QCOMPARE(panel_lines(f), 100);
        const QStringList lines = f.log_text().split('\n');
        QCOMPARE(lines.size(), 100);
        QVERIFY(lines.at(95).startsWith("时间: "));
        QCOMPARE(lines.at(96), QString("原始数据: 21 00 3B"));
        QCOMPARE(lines.at(97), QString("状态码: 33"));
        QCOMPARE(lines.at(98), QString(50, '-'));
        QCOMPARE(lines.at(99), QString());
        QVERIFY(lines.at(0).endsWith("] line 56"));
    }

    void short_panel_is_not_cut_by_a_record() {
        AppFixture f;
        f.show_log_panel();
        f.app->display_debug("kept");
        f.app->display_data("x", std::string("y"));
        // The stamp of the first line still opens the panel, so nothing was taken from the front.
        QVERIFY(f.log_text().startsWith("["));
    }

    void worker_thread_records_land_but_lines_do_not() {
        AppFixture f;
        f.show_log_panel();
        ConsoleCapture console;
        std::thread worker([&] {
            f.app->display_debug("from worker");
            f.app->display_data("AA BB", std::string("from worker record"));
        });
        worker.join();
        // The record was made after the line. Once it shows, a line sent the same way would have
        // arrived too, so the check below does not pass merely by looking early.
        QTRY_VERIFY(f.log_text().contains("解析结果: from worker record"));
        QVERIFY(!f.log_text().contains("] from worker"));
        QVERIFY(console.text().contains("] from worker\n"));
    }
};

QTEST_MAIN(TestAppLog)
#include "test_app_log.moc"
