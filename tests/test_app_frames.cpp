/*
 * Feeds hexadecimal frames to the application through its buttons, through handle_data() and from
 * a worker thread, then checks the window's labels, the shared reading and the log panel. The
 * device setting decides whether the third byte holds minutes or seconds, so a test picks it
 * before it sends a frame or relies on the default, minutes first. A test that reads the log opens
 * the panel beforehand, since a hidden panel takes no lines.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <thread>

#include "support/app_fixture.h"
#include "support/console_capture.h"
#include "timer/frame_decoder.h"

namespace {

// Both clocks in full, then both as they go to the output; the `shown` lists are written in this
// order.
QStringList displays(const AppFixture& f) {
    const MainWindow& w = f.window();
    return {w.quarter_time_value->text(), w.attack_time_value->text(),
            w.output_quarter_time_value->text(), w.output_attack_time_value->text()};
}

}  // namespace

class TestAppFrames : public QObject {
    Q_OBJECT

private slots:
    void test_button_decodes_entry_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("shown");
        // 0x3B is 59 and 0x09 is 9, so the same frame reads 59:09 or 09:59 depending on the
        // device. 0x17 is 23: the window shows 23.0 and the output 24.
        QTest::newRow("default entry, minutes first")
            << "21 00 3B 09 00 17 04 AB CD"
            << "带网口设备" << QStringList{"59:09.0", "23.0", "59:09", "24"};
        QTest::newRow("default entry, seconds first")
            << "21 00 3B 09 00 17 04 AB CD"
            << "不带网口设备" << QStringList{"09:59.0", "23.0", "09:59", "24"};
        QTest::newRow("empty entry uses the sample")
            << "   "
            << "不带网口设备" << QStringList{"09:59.0", "23.0", "09:59", "24"};
        // 0x2D is 45 seconds, and the fifth byte, 0x35, gives a tenth to both clocks: 3 to 00:45.3
        // and 5 to 04.5. The output drops the zero minutes and leaves the shot clock empty.
        QTest::newRow("suppressed shot clock")
            << "10 00 2D 00 35 04"
            << "不带网口设备" << QStringList{"00:45.3", "04.5", "45.3", ""};
    }
    void test_button_decodes_entry() {
        QFETCH(QString, entry);
        QFETCH(QString, device);
        AppFixture f;
        f.show_log_panel();
        f.window().device_combobox->setCurrentText(device);
        f.window().test_entry->setText(entry);
        f.window().test_button->click();
        QTEST(displays(f), "shown");

        const QString log = f.log_text();
        const QStringList order{"] 测试数据: ",
                                "] 解析数据数组: ['",
                                "] 解析结果 - 单节时间: ",
                                "] 输出时间 - 单节时间: ",
                                "原始数据: ",
                                "状态码: ",
                                "间隔码: ",
                                "单节时间: ",
                                "进攻时间: ",
                                "跑秒时间: "};
        // Every search starts where the last piece was found. indexOf() gives -1 for a piece that
        // is missing or stands only earlier, so one check covers both. The game clock's label also
        // occurs inside the result line, and the moving start is what demands another one after
        // the codes.
        int at = 0;
        for (const QString& piece : order) {
            const int found = log.indexOf(piece, at);
            QVERIFY2(found >= at, qPrintable(piece + " missing or out of order in:\n" + log));
            at = found;
        }
    }

    void reading_follows_decode() {
        AppFixture f;
        f.window().device_combobox->setCurrentText("不带网口设备");
        f.app->handle_data("10 00 2D 00 35 04");
        const CurrentReading r = f.app->state().reading();
        QCOMPARE(QString::fromStdString(r.game_clock), QString("00:45.3"));
        QCOMPARE(QString::fromStdString(r.shot_clock), QString("04.5"));
        QCOMPARE(QString::fromStdString(r.quarter_time), QString("45.3"));
        QCOMPARE(QString::fromStdString(r.attack_time), QString());
        QCOMPARE(QString::fromStdString(r.status_code), QString("16"));
        QCOMPARE(QString::fromStdString(r.interval_code), QString("0"));
    }

    void failure_keeps_reading_and_records_untrimmed_input() {
        AppFixture f;
        f.show_log_panel();
        f.app->handle_data("21 00 3B 09 00 17");
        const QStringList before = displays(f);
        // The lone 2 is dropped and 100 is cut to 10, which leaves five groups, one short of the
        // six needed.
        f.app->handle_data("  2 100 3B 09 00 17 ");
        QCOMPARE(displays(f), before);
        QCOMPARE(QString::fromStdString(f.app->state().reading().status_code), QString("33"));
        const QString log = f.log_text();
        QVERIFY(log.contains("] 解析数据数组: ['10', '3B', '09', '00', '17']\n"));
        QVERIFY(log.contains("] 数据解析失败: 数据格式不正确，至少需要6组数据，当前只有5组\n"));
        // After the label's own space come the two leading spaces of the input, and its trailing
        // space stands before the line break.
        QVERIFY(
            log.contains("原始数据:   2 100 3B 09 00 17 \n"
                         "解析结果: 解析错误: 数据格式不正确，至少需要6组数据，当前只有5组\n"));
    }

    void simulate_button_follows_device_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("minutes_index");
        QTest::newRow("minutes first") << "带网口设备" << 2;
        QTest::newRow("seconds first") << "不带网口设备" << 3;
    }
    void simulate_button_follows_device() {
        QFETCH(QString, device);
        QFETCH(int, minutes_index);
        AppFixture f;
        f.show_log_panel();
        f.window().device_combobox->setCurrentText(device);
        const QRegularExpression frame_line(R"(\] 模拟数据: (21 00( [0-9A-F]{2}){5})\n)");
        bool saw_seconds_above_eleven = false;
        for (int i = 0; i < 30; ++i) {
            f.window().data_log_text->clear();
            f.window().simulate_button->click();
            const auto match = frame_line.match(f.log_text());
            QVERIFY2(match.hasMatch(), qPrintable(f.log_text()));
            const QStringList bytes = match.captured(1).split(' ');
            const int minutes = bytes[minutes_index].toInt(nullptr, 16);
            // The clock bytes are at 2 and 3, so the seconds are at the other of the two: 5 - 2 =
            // 3 or 5 - 3 = 2.
            const int seconds = bytes[5 - minutes_index].toInt(nullptr, 16);
            QVERIFY(minutes <= 11);
            QVERIFY(seconds <= 59);
            saw_seconds_above_eleven |= seconds > 11;
            const auto decoded = std::get<TimerReading>(decode_groups(
                split_frame_groups(match.captured(1).toStdString()), device.toStdString()));
            QCOMPARE(f.window().quarter_time_value->text(),
                     QString::fromStdString(decoded.formatted_time));
        }
        // Minutes stay at 11 or less, so swapped bytes could go unnoticed while the seconds were
        // also small. One value above 11 in 30 presses shows that the seconds really are at this
        // index.
        QVERIFY(saw_seconds_above_eleven);
    }

    void worker_thread_decode_reaches_the_window() {
        AppFixture f;
        f.show_log_panel();
        std::thread worker([&] { f.app->handle_data("21 00 00 4B 00 10"); });
        worker.join();
        // 0x4B is 75 and is shown as it came, not carried into a minute. The comparison is retried
        // because the labels may change after join(), once the event loop runs.
        QTRY_COMPARE(displays(f), (QStringList{"00:75.0", "16.0", "00:75", "17"}));
        QTRY_VERIFY(f.log_text().contains("跑秒时间: 00\n"));
        // Log lines from a worker thread stay on the console.
        QVERIFY(!f.log_text().contains("解析数据数组"));
    }

    // The writer alternates two frames that differ in status, interval and both clocks, and the
    // reader uses the status to tell which clocks belong with it: 0x21 is 33 and 0x10 is 16.
    // Another pairing would be a reading put together from two frames. Before the first frame the
    // status matches neither branch.
    void readers_always_see_one_frame() {
        AppFixture f;
        ConsoleCapture quiet;
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; i < 2000; ++i) {
                f.app->handle_data(i % 2 ? "21 00 3B 09 00 17" : "10 01 00 00 47 06");
            }
            done = true;
        });
        int checked = 0;
        while (!done && checked < 200000) {
            const CurrentReading r = f.app->state().reading();
            if (r.status_code == "33") {
                QCOMPARE(r.quarter_time, std::string("59:09"));
                QCOMPARE(r.attack_time, std::string("24"));
            } else if (r.status_code == "16") {
                QCOMPARE(r.quarter_time, std::string("00.1"));
                QCOMPARE(r.attack_time, std::string());
                QCOMPARE(r.interval_code, std::string("1"));
            }
            ++checked;
        }
        writer.join();
    }

    void device_follows_its_list() {
        AppFixture f;
        QCOMPARE(QString::fromStdString(f.app->state().settings().device), QString("带网口设备"));
        f.window().device_combobox->setCurrentText("不带网口设备");
        QCOMPARE(QString::fromStdString(f.app->state().settings().device), QString("不带网口设备"));
    }
};

QTEST_MAIN(TestAppFrames)
#include "test_app_frames.moc"
