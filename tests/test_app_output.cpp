#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <atomic>
#include <thread>

#include "app/failure_marks.h"
#include "publish/file/file_renderers.h"
#include "shared/local_time.h"
#include "support/app_fixture.h"
#include "support/console_capture.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/pseudo_terminal.h"

using namespace std::chrono_literals;

namespace {

// The bytes a file of this format must hold for these values, stamped with the timestamp the
// file itself carries (the time of the write is not known to the test).
QByteArray expected_file(const QString& format, const QByteArray& actual, OutputRecord values) {
    const auto stamp = QRegularExpression(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)").match(actual);
    // This text matches no output format, so the caller's comparison fails and shows the bytes
    // found.
    if (!stamp.hasMatch())
        return "no timestamp in: " + actual;
    values.timestamp = stamp.captured().toStdString();
    // The application's own renderer builds the expected bytes, so this checks the values and the
    // writing, not the layout of the format. The format must be one that the application knows.
    return QByteArray::fromStdString(find_output_format(format.toStdString())->render(values));
}

// What the sample frame 21 00 3B 09 00 17 gives on the default device: 0x3B and 0x09 are 59:09,
// 0x21 is status 33 and the second byte is interval 0. The empty first value is the timestamp,
// filled in by expected_file().
const OutputRecord kSampleValues{"", "59:09", "24", "33", "0"};

// The n-th frame of a console sending 50 frames a second while its game clock runs from 10:00.0
// in real time (a tenth every fifth frame); the shot clock stands at 24.0.
QByteArray frame_at_50_hz(int n) {
    const int game = 6000 - n / 5;
    QByteArray frame = QByteArray::fromHex("2100");
    frame.append(static_cast<char>(game / 600));
    frame.append(static_cast<char>(game / 10 % 60));
    frame.append(static_cast<char>(game % 10));
    frame.append(static_cast<char>(24));
    return frame;
}

// The game clock that frame shows on air (above a minute: whole seconds).
int shown_seconds_at_50_hz(int n) {
    return (6000 - n / 5) / 10;
}

std::int64_t wall_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(WallClock::now().time_since_epoch())
        .count();
}

// How much of the widget, as drawn, is in the colour that marks a failing output file.
double share_marked(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    const QColor mark(QString::fromLatin1(kOutputFailingColour));
    qsizetype marked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            marked += image.pixelColor(x, y) == mark;
    }
    return image.isNull() ? 0.0 : double(marked) / (double(image.width()) * image.height());
}

// The panel's line holding `text`, last of them, is on screen: inside the panel's view and
// inside the window's scrolled area.
bool line_on_screen(const MainWindow& w, const QString& text) {
    QPlainTextEdit* panel = w.data_log_text;
    for (QTextBlock block = panel->document()->lastBlock(); block.isValid();
         block = block.previous()) {
        if (!block.text().contains(text))
            continue;
        const QRect in_panel = panel->cursorRect(QTextCursor(block));
        if (!panel->viewport()->rect().contains(in_panel))
            return false;
        const QRect in_window(
            panel->viewport()->mapTo(w.scroll_area->viewport(), in_panel.topLeft()),
            in_panel.size());
        return w.scroll_area->viewport()->rect().contains(in_window);
    }
    return false;
}

}  // namespace

class TestAppOutput : public QObject {
    Q_OBJECT

private slots:
    void settings_follow_their_controls() {
        AppFixture f;
        f.window().format_combobox->setCurrentText("JSON");
        // setText() takes effect at once, unlike typed keys, which wait for the end of the
        // editing. Other tests rely on this when they set a folder and write straight away.
        f.window().path_entry->setText("elsewhere/out");
        QCOMPARE(f.app->state().settings().format, std::string("JSON"));
        QCOMPARE(f.app->state().settings().folder, std::string("elsewhere/out"));
    }

    void manual_write_before_first_frame() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.show_log_panel();
        f.window().output_button->click();
        QVERIFY(f.output_written());
        const QByteArray xml = read_all("output/korvane.xml");
        // Before any frame the reading holds 00:00 and 24 with empty codes, and the XML writes an
        // empty code as a self-closing element.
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
        QVERIFY(f.output_written());
        const QByteArray bytes = read_all("output/" + file_name);
        QCOMPARE(bytes, expected_file(format, bytes, kSampleValues));
        // Hidden files are listed too, so a temporary file left behind would fail the comparison.
        QCOMPARE(QDir("output").entryList(QDir::Files | QDir::Hidden), QStringList{file_name});
        QVERIFY(!f.log_text().contains("数据已输出到"));
        QVERIFY(!f.log_text().contains("输出数据时出错"));
    }

    // The suppressed shot clock from a live-style frame reaches the file as an empty value.
    void decode_with_suppressed_shot_clock() {
        TempWorkingDirectory cwd;
        AppFixture f;
        // On this device the third byte is the seconds: 0x2D is 45, and 0x35 adds the tenth 3.
        f.window().device_combobox->setCurrentText("不带网口设备");
        f.window().format_combobox->setCurrentText("CSV");
        f.app->handle_data("10 00 2D 00 35 04");
        QVERIFY(f.output_written());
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
        QVERIFY(f.output_written());
        const QByteArray xml = read_all("output/korvane.xml");
        QVERIFY(!xml.isEmpty());
        f.window().format_combobox->setCurrentText("TXT");
        f.app->test_data();
        QVERIFY(f.output_written());
        // The first file holds 00:00 from before any frame. Had the second write touched it, it
        // would hold 59:09, even if both fell in the same second.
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
        QVERIFY(f.output_written());
        const QByteArray json = read_all("d1/d2/d3/korvane.json");
        QCOMPARE(json, expected_file("JSON", json, {"", "00:00", "24", "", ""}));
        QVERIFY(f.log_text().contains("数据已输出到 d1/d2/d3 目录，格式: JSON"));
    }

    void failing_write_is_logged_and_changes_nothing_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("empty path, manual") << "" << false;
        QTest::newRow("empty path, automatic") << "" << true;
        // A plain file stands where the folder should be, so the folder cannot be made.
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
        // A directory under the output file's own name: the folder is there, but the file cannot
        // take its place.
        QVERIFY(QDir().mkpath("blocked/korvane.xml"));
        // Taken before the window exists, so whatever the window or the failed write adds shows up
        // as a difference. The contents are compared as well as the names, which covers the text
        // in `existing`.
        const QMap<QString, QByteArray> before = tree_of(cwd.path());

        AppFixture f;
        f.show_log_panel();
        f.window().path_entry->setText(folder);
        if (automatic) {
            f.app->test_data();
            QVERIFY(f.output_written());
        } else {
            f.window().output_button->click();
            QVERIFY(f.output_written());
        }
        const QString log = f.log_text();
        QVERIFY2(QRegularExpression("\\] 输出数据时出错: \\S").match(log).hasMatch(),
                 qPrintable(log));
        QVERIFY(!log.contains("数据已输出到"));
        QCOMPARE(tree_of(cwd.path()), before);
        if (automatic) {
            // The decode went on (the file is written on its own thread): displays updated and the
            // data record logged.
            const MainWindow& w = f.window();
            QCOMPARE(w.quarter_time_value->text(), QString("59:09.0"));
            QCOMPARE(w.output_quarter_time_value->text(), QString("59:09"));
            QVERIFY(log.contains("原始数据: 21 00 3B 09 00 17 04 AB CD"));
            QCOMPARE(f.app->state().reading().status_code, std::string("33"));
        }
    }

    // The settings file no longer brings such a format (it is a settings error there), but the
    // writer still refuses one. The button says so at every press; the automatic write after
    // each frame says it once, until the format changes; nothing is written, not even the folder.
    void unknown_format_is_an_error_said_once() {
        TempWorkingDirectory cwd;
        ConsoleCapture console;
        AppFixture f;
        f.show_log_panel();
        f.window().format_combobox->addItem("PDF");
        f.window().format_combobox->setCurrentText("PDF");
        auto said = [&](const QString& format) {
            return console.text().count("] 输出数据时出错: 不支持的格式: " + format + "\n");
        };
        f.window().output_button->click();
        QVERIFY(f.output_written());
        for (int frame = 0; frame < 5; ++frame) {
            f.app->test_data();
            QVERIFY(f.output_written());
        }
        f.window().output_button->click();
        QVERIFY(f.output_written());
        // One for each of the two presses and one for the five frames together.
        QCOMPARE(said("PDF"), 3);
        QCOMPARE(f.log_text().count("] 输出数据时出错: 不支持的格式: PDF\n"), 3);
        QVERIFY(!console.text().contains("数据已输出到"));

        f.window().format_combobox->addItem("DOC");
        f.window().format_combobox->setCurrentText("DOC");
        f.app->test_data();
        QVERIFY(f.output_written());
        f.app->test_data();
        QVERIFY(f.output_written());
        f.window().format_combobox->setCurrentText("PDF");
        f.app->test_data();
        QVERIFY(f.output_written());
        QCOMPARE(said("DOC"), 1);
        // Coming back to PDF counts as a change, so the frame says it once more: 3 + 1.
        QCOMPARE(said("PDF"), 4);
        QCOMPARE(tree_of(cwd.path()), (QMap<QString, QByteArray>{}));

        f.window().format_combobox->setCurrentText("XML");
        f.app->test_data();
        QVERIFY(f.output_written());
        QVERIFY(QFile::exists("output/korvane.xml"));
    }

    // A folder that cannot be made, with frames coming in: the data log opens on the first
    // failure and shows it, the status label carries it, a log the operator closed stays closed
    // while the failure goes on, and the first failure after a good write opens it again.
    void failing_folder_is_shown_to_the_operator() {
        TempWorkingDirectory cwd;
        AppFixture f;
        const MainWindow& w = f.window();
        // Directories cannot be made in /proc, not even by root, so the failure does not depend on
        // who runs the test.
        w.path_entry->setText("/proc/korvane-x");
        f.app->test_data();
        QVERIFY(f.output_written());
        QVERIFY(w.data_log_section->isVisible());
        const QString failure = "输出数据时出错: 无法创建输出目录 \"/proc/korvane-x\": ";
        QVERIFY2(w.status_label->toolTip().contains("] " + failure),
                 qPrintable(w.status_label->toolTip()));
        QVERIFY(f.log_text().contains("] " + failure));

        f.app->toggle_data_log();
        for (int frame = 0; frame < 5; ++frame) {
            f.app->test_data();
            QVERIFY(f.output_written());
        }
        QVERIFY(!w.data_log_section->isVisible());

        w.path_entry->setText("out");
        f.app->test_data();
        QVERIFY(f.output_written());
        QVERIFY(QFile::exists("out/korvane.xml"));
        w.path_entry->setText("/proc/korvane-x");
        f.app->test_data();
        QVERIFY(f.output_written());
        QVERIFY(w.data_log_section->isVisible());
    }

    // The folder stops taking the file while the console's frames come in (a share gone
    // read-only): the first failure after good writes is put where the operator looks, in the
    // opened log panel and the window scrolled to it, with no data record pushing it out, and the
    // path entry is marked until a write succeeds again. A folder replaced by a file cannot take
    // the output, whoever the test runs as.
    void failure_after_good_writes_is_seen_until_a_write_succeeds() {
        TempWorkingDirectory cwd;
        PseudoTerminal pty;
        QVERIFY(pty.is_open());
        AppFixture f;
        const MainWindow& w = f.window();
        w.path_entry->setText("out");
        w.port_combobox->setEditText(pty.slave_path());
        w.connect_button->click();
        const auto release = qScopeGuard([&] { f.app->disconnect_serial(); });
        int sent = 0;
        const console_player::FrameAt running = [&](int) {
            return console_player::running_frame(sent++);
        };
        QVERIFY(console_player::play_until(pty, running,
                                           [] { return QFile::exists("out/korvane.xml"); }));
        QVERIFY(!w.data_log_section->isVisible());
        QCOMPARE(share_marked(w.path_entry), 0.0);

        QVERIFY(QDir("out").removeRecursively());
        QVERIFY(write_file("out", "not a folder"));
        const QString failure = "] 输出数据时出错: ";
        QVERIFY(console_player::play_until(pty, running,
                                           [&] { return f.log_text().contains(failure); }));
        // A game goes on: two seconds of frames, each with its data record.
        QVERIFY(console_player::play(pty, running, 50));
        QVERIFY(w.data_log_section->isVisible());
        const QString log = f.log_text();
        const qsizetype first = log.indexOf(failure);
        QVERIFY2(!log.mid(first).contains("原始数据: "), qPrintable(log));
        QVERIFY(QTest::qWaitFor([&] { return line_on_screen(w, failure); }, 5000));
        QVERIFY2(share_marked(w.path_entry) > 0.5,
                 qPrintable(QString::number(share_marked(w.path_entry))));
        QVERIFY(w.path_entry->toolTip().contains(failure));

        QVERIFY(QFile::remove("out"));
        QVERIFY(console_player::play_until(pty, running,
                                           [] { return QFile::exists("out/korvane.xml"); }));
        QVERIFY(QTest::qWaitFor([&] { return share_marked(w.path_entry) == 0.0; }, 5000));
        QVERIFY(console_player::play_until(
            pty, running, [&] { return f.log_text().mid(first).contains("原始数据: "); }));
    }

    // The operator types a new folder key by key while frames arrive: the folder in use changes
    // when the editing finishes (Enter, or leaving the field), so no half-typed folder is made;
    // until then the file goes where it went. "~/" is the home folder.
    void typed_folder_takes_effect_when_editing_finishes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("by_enter");
        QTest::addColumn<QString>("folder");  // below the working directory, or "~/..." in home
        QTest::newRow("Enter") << "./typing-test" << true << "typing-test";
        QTest::newRow("leaving the field") << "./typing-test" << false << "typing-test";
        QTest::newRow("home folder") << "~/typed-out" << true << "~/typed-out";
    }
    void typed_folder_takes_effect_when_editing_finishes() {
        QFETCH(QString, typed);
        QFETCH(bool, by_enter);
        QFETCH(QString, folder);
        TempWorkingDirectory cwd;
        QTemporaryDir home;
        const QByteArray previous_home = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        // The order of these objects matters at the end: the window goes first, then HOME is put
        // back, and the temporary home is removed last.
        const auto restore = qScopeGuard([&] { qputenv("HOME", previous_home); });
        AppFixture f;
        QLineEdit* entry = f.window().path_entry;
        f.root->activateWindow();
        // The field gains and loses the keyboard focus properly while its window is active, and
        // leaving the field is one of the cases tested.
        QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
        entry->setFocus();
        // Select all and delete, as an operator would. The frame that follows finds an empty field
        // and must still go to output, the folder in use.
        QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(entry, Qt::Key_Backspace);
        f.app->test_data();
        QVERIFY(f.output_written());
        for (const QChar c : typed) {
            QTest::keyClicks(entry, QString(c));
            // A write after every key: a folder taken from the half-typed text would leave
            // directories such as t or ty behind.
            f.app->test_data();
            QVERIFY(f.output_written());
        }
        if (by_enter)
            QTest::keyClick(entry, Qt::Key_Return);
        else
            f.window().output_button->setFocus();
        f.app->test_data();
        QVERIFY(f.output_written());

        QStringList made = tree_of(cwd.path()).keys();
        for (const QString& path : tree_of(home.path()).keys()) {
            // The output folder has no leading dot, so hidden entries, which other software may
            // put in a home folder, are passed over.
            if (!path.startsWith('.'))
                made << "~/" + path;
        }
        // output is there because the frames during typing still went to it. Both lists are in
        // order for the comparison: keys() is sorted, and ~ comes after the letters, so the home
        // entries belong at the end.
        QStringList expected{folder, folder + "/korvane.xml", "output", "output/korvane.xml"};
        expected.sort();
        QCOMPARE(made, expected);
        // The field keeps what was typed; ~/ is not replaced by the full path.
        QCOMPARE(entry->text(), typed);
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
                    // Counts on through all the trials: 200 times 8 is 1600 frames, fewer than
                    // 3600, so no clock value comes twice and an old one cannot pass for the new.
                    // Trial 10, frame 5 gives 85 seconds, sent as 01 19, which is 1 minute 25.
                    const int seconds = (trial * kFramesPerTrial + k) % 3600;
                    const QByteArray frame = QStringLiteral("21 00 %1 %2 00 10")
                                                 .arg(seconds / 60, 2, 16, QLatin1Char('0'))
                                                 .arg(seconds % 60, 2, 16, QLatin1Char('0'))
                                                 .toUtf8();
                    f.app->handle_data(frame.toStdString());
                    // This thread is the one decoding, so the reading is that of the frame just
                    // handled. The window's thread reads last_clock after join(), so the two
                    // accesses do not overlap.
                    last_clock = QByteArray::fromStdString(f.app->state().reading().quarter_time);
                }
                done = true;
            });
            while (!done)
                f.window().output_button->click();
            reader.join();
            QVERIFY(f.output_written());
            // The last frame's clock must be in the file, whichever write came last. Stale files
            // are counted to the end, so a failure shows how many of the trials went wrong.
            if (!read_all("output/korvane.json")
                     .contains("\"quarter_time\": \"" + last_clock + "\""))
                ++stale;
            QCoreApplication::processEvents();
        }
        QCOMPARE(stale, 0);
    }

    // At 50 Hz with the game clock above a minute, the file's bytes change when the clock's
    // seconds or the timestamp's do, about twice a second; the frames in between leave it alone.
    // What changes the file at most: each second of the wall clock the run spans, and each
    // second the game clock shows. The frames in between do not even wake the writer's thread.
    void frames_that_change_no_byte_leave_the_file_alone() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.window().format_combobox->setCurrentText("JSON");
        Engine& engine = f.app->engine();
        PseudoTerminal line;
        QVERIFY(line.is_open());
        QVERIFY(!engine.connect_serial(line.slave_path().toStdString()));
        int next = 0;
        QVERIFY(console_player::play_until(
            line, [&](int n) { return frame_at_50_hz(next = n); },
            [&] { return engine.health_snapshot().serial.frames_decoded > 0; }, 20ms));
        QVERIFY(f.output_written());

        constexpr int kFrames = 200;
        const int first = next + 1;
        const HealthSnapshot before = engine.health_snapshot();
        const std::int64_t first_second = wall_seconds();
        QVERIFY(console_player::play(
            line, [&](int n) { return frame_at_50_hz(first + n); }, kFrames, 20ms));
        QTRY_COMPARE_WITH_TIMEOUT(engine.health_snapshot().serial.frames_decoded,
                                  before.serial.frames_decoded + kFrames, 10000);
        QVERIFY(f.output_written());
        const HealthSnapshot after = engine.health_snapshot();
        const std::int64_t seconds_spanned = wall_seconds() - first_second + 1;
        const int clocks_shown =
            shown_seconds_at_50_hz(first) - shown_seconds_at_50_hz(first + kFrames - 1) + 1;

        const std::uint64_t writes = after.output.writes - before.output.writes;
        const std::uint64_t skipped =
            after.output.skipped_unchanged - before.output.skipped_unchanged;
        QVERIFY2(writes >= 1 && writes <= std::uint64_t(seconds_spanned + clocks_shown - 1),
                 qPrintable(QStringLiteral("%1 writes for %2 frames, %3 s, %4 clocks")
                                .arg(writes)
                                .arg(kFrames)
                                .arg(seconds_spanned)
                                .arg(clocks_shown)));
        QVERIFY(skipped >= std::uint64_t(kFrames / 2));
        QVERIFY(writes + skipped <= std::uint64_t(kFrames));
        // Nor do they wake the writer's thread: it is handed only what can change the file.
        const std::uint64_t handed = after.output.handed_over - before.output.handed_over;
        QVERIFY2(handed >= writes && handed <= std::uint64_t(seconds_spanned + clocks_shown - 1),
                 qPrintable(QStringLiteral("%1 handed over for %2 frames, %3 s, %4 clocks")
                                .arg(handed)
                                .arg(kFrames)
                                .arg(seconds_spanned)
                                .arg(clocks_shown)));
        QCOMPARE(after.output.failures, before.output.failures);
        // The file holds the last frame's clock all the same.
        const QByteArray json = read_all("output/korvane.json");
        const int last_shown = shown_seconds_at_50_hz(first + kFrames - 1);
        const QString shown = QStringLiteral("\"quarter_time\": \"%1:%2\"")
                                  .arg(last_shown / 60, 2, 10, QLatin1Char('0'))
                                  .arg(last_shown % 60, 2, 10, QLatin1Char('0'));
        QVERIFY2(json.contains(shown.toUtf8()), json.constData());
    }

    // The button writes the file each time it is pressed, also when its bytes stay the same:
    // a file someone removed is back at once.
    void manual_write_always_writes() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.show_log_panel();
        Engine& engine = f.app->engine();
        f.app->test_data();
        QVERIFY(f.output_written());
        for (int press = 1; press <= 3; ++press) {
            const std::uint64_t writes = engine.health_snapshot().output.writes;
            QVERIFY(QFile::remove("output/korvane.xml"));
            f.window().output_button->click();
            QVERIFY(f.output_written());
            QCOMPARE(engine.health_snapshot().output.writes, writes + 1);
            const QByteArray xml = read_all("output/korvane.xml");
            QCOMPARE(xml, expected_file("XML", xml, kSampleValues));
            QCOMPARE(f.log_text().count("数据已输出到 ./output 目录，格式: XML"), press);
        }
    }

    void next_frame_tries_again() {
        TempWorkingDirectory cwd;
        AppFixture f;
        f.window().path_entry->setText("");
        f.app->test_data();
        QVERIFY(f.output_written());
        // An empty folder is an error and does not fall back to output.
        QVERIFY(!QFile::exists("output/korvane.xml"));
        f.window().path_entry->setText("output");
        f.app->test_data();
        QVERIFY(f.output_written());
        const QByteArray xml = read_all("output/korvane.xml");
        QCOMPARE(xml, expected_file("XML", xml, kSampleValues));
    }
};

QTEST_MAIN(TestAppOutput)
#include "test_app_output.moc"
