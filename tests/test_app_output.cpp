#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "publish/file_renderers.h"
#include "support/app_fixture.h"
#include "support/file_tree.h"

namespace {

// The bytes a file of this format must hold for these values, stamped with the timestamp the
// file itself carries (the time of the write is not known to the test).
QByteArray expected_file(const QString& format, const QByteArray& actual, OutputRecord values) {
    const auto stamp = QRegularExpression(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)").match(actual);
    if (!stamp.hasMatch())
        return "no timestamp in: " + actual;
    values.timestamp = stamp.captured().toStdString();
    return QByteArray::fromStdString(find_output_format(format.toStdString())->render(values));
}

const OutputRecord kSampleValues{"", "59:09", "24", "33", "0"};

}  // namespace

class TestAppOutput : public QObject {
    Q_OBJECT

private slots:
    void settings_follow_their_controls() {
        AppFixture f;
        f.window().format_combobox->setCurrentText("JSON");
        f.window().path_entry->setText("elsewhere/out");
        QCOMPARE(f.app->state().settings().format, std::string("JSON"));
        QCOMPARE(f.app->state().settings().folder, std::string("elsewhere/out"));
    }

    void manual_write_before_first_frame() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.show_log_panel();
        f.window().output_button->click();
        const QByteArray xml = read_all("output/korvane.xml");
        QCOMPARE(xml, expected_file("XML", xml, {"", "00:00", "24", "", ""}));
        QVERIFY(xml.contains("<status_code /><interval_code />"));
        QVERIFY2(f.log_text().contains("数据已输出到 ./output 目录，格式: XML"),
                 qPrintable(f.log_text()));
    }

    void automatic_write_after_decode_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("file_name");
        QTest::newRow("XML") << "XML"
                             << "korvane.xml";
        QTest::newRow("CSV") << "CSV"
                             << "korvane.csv";
        QTest::newRow("TXT") << "TXT"
                             << "korvane.txt";
        QTest::newRow("JSON") << "JSON"
                              << "korvane.json";
    }
    void automatic_write_after_decode() {
        QFETCH(QString, format);
        QFETCH(QString, file_name);
        TempWorkingDirectory cwd;
        AppFixture f;
        f.show_log_panel();
        f.window().format_combobox->setCurrentText(format);
        f.app->test_data();
        const QByteArray bytes = read_all("output/" + file_name);
        QCOMPARE(bytes, expected_file(format, bytes, kSampleValues));
        QCOMPARE(QDir("output").entryList(QDir::Files | QDir::Hidden), QStringList{file_name});
        QVERIFY(!f.log_text().contains("数据已输出到"));
        QVERIFY(!f.log_text().contains("输出数据时出错"));
    }

    // The suppressed shot clock from a live-style frame reaches the file as an empty value.
    void decode_with_suppressed_shot_clock() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.window().device_combobox->setCurrentText("不带网口设备");
        f.window().format_combobox->setCurrentText("CSV");
        f.app->handle_data("10 00 2D 00 35 04");
        const QByteArray csv = read_all("output/korvane.csv");
        QVERIFY2(
            QRegularExpression("\r\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,45\\.3,,16,0\r\n$")
                .match(QString::fromUtf8(csv))
                .hasMatch(),
            csv.constData());
    }

    void switching_format_leaves_other_files_untouched() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.window().output_button->click();
        const QByteArray xml = read_all("output/korvane.xml");
        QVERIFY(!xml.isEmpty());
        f.window().format_combobox->setCurrentText("TXT");
        f.app->test_data();
        QCOMPARE(read_all("output/korvane.xml"), xml);
        const QByteArray txt = read_all("output/korvane.txt");
        QCOMPARE(txt, expected_file("TXT", txt, kSampleValues));
        QCOMPARE(QDir("output").entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"korvane.txt", "korvane.xml"}));
    }

    void creates_several_missing_levels() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.show_log_panel();
        f.window().path_entry->setText("d1/d2/d3");
        f.window().format_combobox->setCurrentText("JSON");
        f.window().output_button->click();
        const QByteArray json = read_all("d1/d2/d3/korvane.json");
        QCOMPARE(json, expected_file("JSON", json, {"", "00:00", "24", "", ""}));
        QVERIFY(f.log_text().contains("数据已输出到 d1/d2/d3 目录，格式: JSON"));
    }

    void failing_write_is_logged_and_changes_nothing_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("empty path, manual") << "" << false;
        QTest::newRow("empty path, automatic") << "" << true;
        QTest::newRow("existing file, manual") << "existing" << false;
        QTest::newRow("existing file, automatic") << "existing" << true;
        QTest::newRow("target cannot be replaced, automatic") << "blocked" << true;
    }
    void failing_write_is_logged_and_changes_nothing() {
        QFETCH(QString, folder);
        QFETCH(bool, automatic);
        TempWorkingDirectory cwd;
        {
            QFile existing("existing");
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("keep me");
        }
        QVERIFY(QDir().mkpath("blocked/korvane.xml"));
        const QMap<QString, QByteArray> before = tree_of(cwd.path());

        AppFixture f;
        f.show_log_panel();
        f.window().path_entry->setText(folder);
        if (automatic) {
            f.app->test_data();
        } else {
            f.window().output_button->click();
        }
        const QString log = f.log_text();
        QVERIFY2(QRegularExpression("\\] 输出数据时出错: \\S").match(log).hasMatch(),
                 qPrintable(log));
        QVERIFY(!log.contains("数据已输出到"));
        QCOMPARE(tree_of(cwd.path()), before);
        if (automatic) {
            // The decode went on: displays updated and the data record logged after the failure.
            const MainWindow& w = f.window();
            QCOMPARE(w.quarter_time_value->text(), QString("59:09.0"));
            QCOMPARE(w.output_quarter_time_value->text(), QString("59:09"));
            QVERIFY(log.indexOf("原始数据: 21 00 3B 09 00 17 04 AB CD") >
                    log.indexOf("输出数据时出错"));
            QCOMPARE(f.app->state().reading().status_code, std::string("33"));
        }
    }

    // Only the settings file can bring such a format; the combobox gets it here the same way.
    void unknown_format_logs_and_writes_nothing() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.show_log_panel();
        f.window().format_combobox->addItem("PDF");
        f.window().format_combobox->setCurrentText("PDF");
        f.window().output_button->click();
        f.app->test_data();
        QVERIFY2(f.log_text().contains("数据已输出到 ./output 目录，格式: PDF"),
                 qPrintable(f.log_text()));
        QVERIFY(!f.log_text().contains("输出数据时出错"));
        const QMap<QString, QByteArray> expected{{"output", "<dir>"}};
        QCOMPARE(tree_of(cwd.path()), expected);
    }

    // The next frame after a failure writes again once the folder is usable.
    // The button pressed over and over while the serial reader decodes frames: a press that read
    // the reading just before a new frame must never write it over that frame's file.
    void manual_write_never_puts_an_older_reading_back() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.window().format_combobox->setCurrentText("JSON");
        constexpr int kTrials = 200;
        constexpr int kFramesPerTrial = 8;
        int stale = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            std::atomic<bool> done{false};
            QByteArray last_clock;
            std::thread reader([&] {
                for (int k = 0; k < kFramesPerTrial; ++k) {
                    const int seconds = (trial * kFramesPerTrial + k) % 3600;
                    const QByteArray frame = QStringLiteral("21 00 %1 %2 00 10")
                                                 .arg(seconds / 60, 2, 16, QLatin1Char('0'))
                                                 .arg(seconds % 60, 2, 16, QLatin1Char('0'))
                                                 .toUtf8();
                    f.app->handle_data(frame.toStdString());
                    last_clock = QByteArray::fromStdString(f.app->state().reading().quarter_time);
                }
                done = true;
            });
            while (!done)
                f.window().output_button->click();
            reader.join();
            if (!read_all("output/korvane.json")
                     .contains("\"quarter_time\": \"" + last_clock + "\""))
                ++stale;
            QCoreApplication::processEvents();
        }
        QCOMPARE(stale, 0);
    }

    void next_frame_tries_again() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.window().path_entry->setText("");
        f.app->test_data();
        QVERIFY(!QFile::exists("output/korvane.xml"));
        f.window().path_entry->setText("output");
        f.app->test_data();
        const QByteArray xml = read_all("output/korvane.xml");
        QCOMPARE(xml, expected_file("XML", xml, kSampleValues));
    }
};

QTEST_MAIN(TestAppOutput)
#include "test_app_output.moc"
