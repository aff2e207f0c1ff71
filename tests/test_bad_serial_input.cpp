// Bad input on the serial line and in the test entry, thrown on purpose at one running program,
// as it would meet it during a game: line noise, garbled frames, a line that never falls quiet,
// empty and oversized input, NUL and full-width characters typed into the test entry. Every time
// the program says what went wrong, keeps running, and publishes the last good reading until a
// good frame comes again. What the line brings that is not one of the console's frames never
// reaches the decoder; a frame whose clock this device type cannot show is refused there.
// Failures on the line are logged at most once a second; the data record of each decoded frame
// says how it was decoded.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "support/app_fixture.h"
#include "support/console_capture.h"
#include "support/console_player.h"
#include "support/local_http.h"
#include "support/pseudo_terminal.h"
#include "timer/frame_assembler.h"
#include "timer/hex_text.h"

namespace {

constexpr int kWaitMs = 5000;
// The flood is read and logged read by read; a loaded machine gets room.
constexpr int kFloodWaitMs = 60000;

const QString kReadLine = QStringLiteral("] 读取 #");
const QString kDecoded = QStringLiteral("] 解析结果 - 单节时间: ");
const QString kFailed = QStringLiteral("] 数据解析失败: ");
const QString kGroups = QStringLiteral("] 解析数据数组: ");
const QString kLostStep = QStringLiteral("] 与控制台帧失去同步，暂停发布，保持上一个时钟\n");

// Three frames with three different readings (device "带网口设备").
const QByteArray kBaseFrame = QByteArray::fromHex("210000004700");
const QStringList kBaseReading{"00:00.1", "00.7", "00.1", "00.7", "33", "0"};
const QByteArray kFrame45 = QByteArray::fromHex("21002D003504");
const QStringList kReading45{"45:00.3", "04.5", "45:00", "04.5", "33", "0"};
const QStringList kSampleReading{"59:09.0", "23.0", "59:09", "24", "33", "0"};

std::string hex(const QByteArray& bytes) {
    return hex_text(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString too_few(qsizetype n) {
    return QStringLiteral("数据格式不正确，至少需要6组数据，当前只有%1组").arg(n);
}

// What the outside world sees of the current reading: the reading itself, the answer to a poll
// (its timestamp masked) and the output file, byte for byte.
struct Published {
    QStringList reading;
    QByteArray time_answer;
    QByteArray file;
};

QStringList reading_of(const KorvaneApp& app) {
    const CurrentReading r = app.state().reading();
    return {QString::fromStdString(r.game_clock),   QString::fromStdString(r.shot_clock),
            QString::fromStdString(r.quarter_time), QString::fromStdString(r.attack_time),
            QString::fromStdString(r.status_code),  QString::fromStdString(r.interval_code)};
}

// The read lengths logged since `from`, in order.
QList<int> read_lengths(const QString& console, qsizetype from) {
    static const QRegularExpression read(
        QStringLiteral("\\] 读取 #\\d+: 原始数据\\((\\d+)字节\\)"));
    QList<int> lengths;
    for (auto it = read.globalMatch(console.mid(from)); it.hasNext();)
        lengths << it.next().captured(1).toInt();
    return lengths;
}

// The read line of these bytes, from its byte count on.
QString read_logged(const QByteArray& bytes) {
    return QStringLiteral(": 原始数据(%1字节): %2\n")
        .arg(bytes.size())
        .arg(QString::fromStdString(hex(bytes)));
}

// Random bytes for line noise. Never the console's status byte: noise that starts like one of
// its frames, at a frame's place, cannot be told from one.
QByteArray noise(std::mt19937& random, int shortest, int longest) {
    QByteArray bytes(std::uniform_int_distribution<int>(shortest, longest)(random), '\0');
    for (char& c : bytes) {
        do {
            c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        } while (c == kBaseFrame[0]);
    }
    return bytes;
}

// The clock's bytes of a frame (device "带网口设备": minutes, seconds, tenths byte, shot clock),
// each with the largest value a console can send.
constexpr std::array<std::pair<int, int>, 4> kClockBytes{{{2, 99}, {3, 59}, {4, 99}, {5, 99}}};

bool plausible_clock(const QByteArray& frame) {
    return std::all_of(kClockBytes.begin(), kClockBytes.end(), [&](const auto& field) {
        return static_cast<unsigned char>(frame[field.first]) <= field.second;
    });
}

// A clock read either way round, minutes then seconds or seconds then minutes: a console set to
// the other device type sends it, so it may be one of the console's frames.
bool clock_either_way_round(const QByteArray& frame) {
    const auto at = [&](int i) { return static_cast<unsigned char>(frame[i]); };
    return ((at(2) <= 99 && at(3) <= 59) || (at(3) <= 99 && at(2) <= 59)) && at(4) <= 99 &&
           at(5) <= 99;
}

int sum(const QList<int>& values) {
    int total = 0;
    for (int v : values)
        total += v;
    return total;
}

// Whatever the line brought that did not go on air, for every reason.
std::uint64_t held_back(KorvaneApp& app) {
    std::uint64_t total = 0;
    for (const auto& [reason, count] : app.engine().health_snapshot().serial.frames_held_back)
        total += count;
    return total;
}

}  // namespace

// The same Published, field by field, so a failure names what changed.
#define COMPARE_PUBLISHED(actual, expected)                                                     \
    do {                                                                                        \
        const Published a_ = (actual);                                                          \
        const Published e_ = (expected);                                                        \
        QCOMPARE(a_.reading, e_.reading);                                                       \
        QVERIFY2(a_.time_answer.startsWith("HTTP/1.0 200 OK\r\n"), a_.time_answer.constData()); \
        QCOMPARE(a_.time_answer, e_.time_answer);                                               \
        QCOMPARE(a_.file, e_.file);                                                             \
    } while (0)

class TestBadSerialInput : public QObject {
    Q_OBJECT

    // One program for the whole suite, reading one line: every bad input goes to the same app.
    std::unique_ptr<ConsoleCapture> console_;
    QTemporaryDir output_folder_;
    std::unique_ptr<PseudoTerminal> pty_;
    std::unique_ptr<AppFixture> f_;
    quint16 web_port_ = 0;
    // Every byte the test wrote to the line.
    std::uint64_t bytes_sent_ = 0;

    bool write(const QByteArray& bytes) {
        bytes_sent_ += static_cast<std::uint64_t>(bytes.size());
        return pty_->write(bytes);
    }

    // True once the reader has read every byte written: bad input that follows is read apart.
    bool line_read_up() {
        return QTest::qWaitFor(
            [&] { return f_->app->engine().health_snapshot().serial.bytes == bytes_sent_; },
            kWaitMs);
    }

    Published published() {
        static const QRegularExpression timestamp(
            QStringLiteral("(\\r\\nDate: [^\\r]*\\r\\n)|(\"timestamp\":\"[^\"]*\")"));
        QString answer = QString::fromUtf8(http_get(web_port_, "/api/time"));
        answer.replace(timestamp, QStringLiteral("<masked>"));
        QFile file(output_folder_.filePath(QStringLiteral("korvane.json")));
        file.open(QIODevice::ReadOnly);
        return {reading_of(*f_->app), answer.toUtf8(), file.readAll()};
    }

    // Plays the console's frame at its pace until `done` holds, draining the captured console.
    bool play_until(const QByteArray& frame, const std::function<bool()>& done) {
        const bool held = console_player::play_until(
            *pty_,
            [&](int) {
                bytes_sent_ += static_cast<std::uint64_t>(frame.size());
                return frame;
            },
            [&] {
                console_->text();
                return done();
            });
        return held && line_read_up();
    }

    // The console's frame over the line until it is decoded and written out, before the next
    // input. Its reading must differ from the current one, so that its arrival can be seen; a
    // frame whose reading is already current is not sent.
    void send_good_frame(const QByteArray& frame, const QStringList& reading) {
        if (reading_of(*f_->app) == reading)
            return;
        // After bad input the console is learned afresh: a few frames at its pace.
        QVERIFY(play_until(frame, [&] { return reading_of(*f_->app) == reading; }));
        // The output file is rewritten right after the reading changes.
        const QByteArray quarter = "\"quarter_time\": \"" + reading[2].toUtf8() + "\"";
        QTRY_VERIFY_WITH_TIMEOUT(published().file.contains(quarter), kWaitMs);
    }

    // After a decode on the UI thread: a failure is logged and changes nothing published; a
    // success publishes the expected reading everywhere.
    void check_outcome(qsizetype console_from, const Published& before, const QString& failure,
                       const QStringList& reading) {
        const QString text = console_->text().mid(console_from);
        if (!failure.isEmpty()) {
            QVERIFY2(text.contains(kFailed + failure + QLatin1Char('\n')), qPrintable(text));
            QVERIFY(!text.contains(kDecoded));
            QVERIFY(f_->log_text().contains(QStringLiteral("解析结果: 解析错误: ") + failure));
            COMPARE_PUBLISHED(published(), before);
            return;
        }
        QVERIFY2(!text.contains(kFailed), qPrintable(text));
        const Published now = published();
        QCOMPARE(now.reading, reading);
        const QString quarter = reading[2];
        QVERIFY(now.time_answer.contains("\"quarter_time\":\"" + quarter.toUtf8() + "\""));
        // The file is written on a thread of its own: it follows the reading shortly after.
        QTRY_VERIFY_WITH_TIMEOUT(
            published().file.contains("\"quarter_time\": \"" + quarter.toUtf8() + "\""), kWaitMs);
    }

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(output_folder_.isValid());
        console_ = std::make_unique<ConsoleCapture>();
        pty_ = std::make_unique<PseudoTerminal>();
        QVERIFY(pty_->is_open());
        f_ = std::make_unique<AppFixture>();
        f_->show_log_panel();
        const MainWindow& w = f_->window();
        w.format_combobox->setCurrentText(QStringLiteral("JSON"));
        w.path_entry->setText(output_folder_.path());

        web_port_ = free_port();
        w.web_port_entry->setText(QString::number(web_port_));
        QVERIFY(f_->click_web_service());
        QCOMPARE(w.web_status_label->text(),
                 QStringLiteral("Web服务: 运行中 (端口 %1)").arg(web_port_));

        w.port_combobox->setEditText(pty_->slave_path());
        w.connect_button->click();
        QCOMPARE(w.status_label->text(), QStringLiteral("已连接到 ") + pty_->slave_path());
        QTRY_VERIFY(console_->text().contains(QStringLiteral("串口读取线程已启动")));
    }

    void cleanupTestCase() {
        if (f_)
            f_->app->on_closing();
        f_.reset();
        console_.reset();
    }

    // Each test starts from the same good reading, come over the line.
    void init() { send_good_frame(kBaseFrame, kBaseReading); }

    // Line noise between the console's frames, shorter than a frame: each chunk is logged as it
    // was read, none reaches the decoder, and the last good reading stays published; the next
    // good frame goes on air as usual.
    void random_short_chunks_keep_the_last_good_reading() {
        const Published before = published();
        QCOMPARE(before.reading, kBaseReading);
        const qsizetype from = console_->text().size();
        const std::uint64_t held_before = held_back(*f_->app);
        std::mt19937 random(20261215);
        for (int i = 0; i < 40; ++i) {
            const QByteArray chunk = noise(random, 1, 5);
            const qsizetype chunk_from = console_->text().size();
            QVERIFY(write(chunk));
            QTRY_VERIFY_WITH_TIMEOUT(console_->text().mid(chunk_from).contains(read_logged(chunk)),
                                     kWaitMs);
            QTest::qWait(10);  // a quiet gap between chunks
        }
        const QString text = console_->text().mid(from);
        QVERIFY2(!text.contains(kGroups), qPrintable(text));
        COMPARE_PUBLISHED(published(), before);
        // The noise waits on the line until the console's frames show it was none of theirs:
        // then it is held back, and counted for the status and metrics answers.
        send_good_frame(kFrame45, kReading45);
        QVERIFY(held_back(*f_->app) > held_before);
    }

    // Longer noise, up to many frames' worth in one read: it is logged as read and never goes
    // on air, whatever its length; the last good reading stays published.
    void random_long_chunks_never_go_on_air() {
        const Published before = published();
        const qsizetype from = console_->text().size();
        const std::uint64_t held_before = held_back(*f_->app);
        std::mt19937 random(4096);
        for (int i = 0; i < 20; ++i) {
            const QByteArray chunk = noise(random, 6, 200);
            const qsizetype chunk_from = console_->text().size();
            QVERIFY(write(chunk));
            QTRY_VERIFY_WITH_TIMEOUT(
                sum(read_lengths(console_->text(), chunk_from)) == chunk.size(), kWaitMs);
            QTest::qWait(10);
        }
        QTRY_VERIFY_WITH_TIMEOUT(held_back(*f_->app) > held_before, kWaitMs);
        const QString text = console_->text().mid(from);
        QVERIFY2(!text.contains(kGroups), qPrintable(text));
        COMPARE_PUBLISHED(published(), before);
        send_good_frame(kFrame45, kReading45);
    }

    // The console's frames in step, with bytes garbled on the way: a clock that can be is
    // published, once the next frame confirms its jump; one this device type cannot show but the
    // other can (seconds past 59 that read as minutes) is refused with its data record; one that
    // cannot be either way round (a byte past 99) is no frame of the console: publishing stops,
    // it never reaches the decoder. The last good reading stays for both. Every other frame
    // holds such a clock. However many come, the refusal is logged at most once a second, with
    // the count of the others.
    void garbled_frames_are_refused_and_the_last_good_reading_stays() {
        std::mt19937 random(4096);
        const qsizetype from = console_->text().size();
        QElapsedTimer streak;
        streak.start();
        int refused = 0;
        int not_decoded = 0;
        for (int i = 0; i < 20; ++i) {
            QByteArray frame = kBaseFrame;
            for (const auto& [index, most] : kClockBytes)
                frame[index] =
                    static_cast<char>(std::uniform_int_distribution<int>(0, most)(random));
            if (i % 4 == 1) {
                // Seconds past 59; the minutes as seconds, the other way round.
                frame[2] = static_cast<char>(std::uniform_int_distribution<int>(0, 59)(random));
                frame[3] = static_cast<char>(std::uniform_int_distribution<int>(60, 99)(random));
            } else if (i % 4 == 3) {
                const int index = std::uniform_int_distribution<int>(2, 5)(random);
                frame[index] =
                    static_cast<char>(std::uniform_int_distribution<int>(100, 255)(random));
            }
            QCOMPARE(plausible_clock(frame), i % 2 == 0);
            QCOMPARE(clock_either_way_round(frame), i % 4 != 3);
            const Published before = published();
            f_->window().data_log_text->clear();
            const QString record =
                QStringLiteral("原始数据: ") + QString::fromStdString(hex(frame)) + u'\n';
            if (!clock_either_way_round(frame)) {
                ++not_decoded;
                const qsizetype frame_from = console_->text().size();
                QVERIFY(play_until(
                    frame, [&] { return console_->text().mid(frame_from).contains(kLostStep); }));
                int more = 3;  // more of them change nothing
                QVERIFY(play_until(frame, [&] { return --more == 0; }));
                const QString text = console_->text().mid(frame_from);
                QVERIFY2(!text.contains(kGroups), qPrintable(text));
                QVERIFY(!f_->log_text().contains(record));
                COMPARE_PUBLISHED(published(), before);
                continue;
            }
            QVERIFY(play_until(frame, [&] { return f_->log_text().contains(record); }));
            if (!plausible_clock(frame)) {
                ++refused;
                QVERIFY(f_->log_text().contains(
                    record + QStringLiteral("解析结果: 解析错误: 数据不合理: ")));
                COMPARE_PUBLISHED(published(), before);
                continue;
            }
            QVERIFY(f_->log_text().contains(record + QStringLiteral("状态码: 33\n")));
            // The reading, then the file, follow the decode; the poll answers the reading.
            const QStringList reading = reading_of(*f_->app);
            QTRY_VERIFY_WITH_TIMEOUT(
                published().file.contains("\"quarter_time\": \"" + reading[2].toUtf8() + "\""),
                kWaitMs);
            QVERIFY(published().time_answer.contains("\"quarter_time\":\"" + reading[2].toUtf8() +
                                                     "\""));
        }
        QCOMPARE(refused, 5);
        QCOMPARE(not_decoded, 5);
        const QString text = console_->text().mid(from);
        QVERIFY(text.contains(kFailed + QStringLiteral("数据不合理: ")));
        QVERIFY2(text.count(kFailed) <= streak.elapsed() / 1000 + 1, qPrintable(text));
        send_good_frame(kFrame45, kReading45);
    }

    // A line that never falls quiet shows no frame boundary: every byte is read and logged,
    // none reaches the decoder, what was read is held back in pieces of at most the cap (plus one
    // read), and the console's frames go on air again after it.
    void flood_without_a_quiet_gap_is_read_and_held_back() {
        const QByteArray frame = QByteArray::fromHex("21003B09001704AB");
        // Sixteen caps' worth: each flood byte gives about three bytes of log lines, and the
        // captured console must never fill up while the reader writes to it.
        const QByteArray flood = frame.repeated(16 * FrameAssembler::kMaxGroupBytes / frame.size());
        const qsizetype from = console_->text().size();
        const std::uint64_t held_before = held_back(*f_->app);
        std::atomic<bool> written{false};
        bytes_sent_ += static_cast<std::uint64_t>(flood.size());
        std::thread writer([&] {
            pty_->write(flood);
            written = true;
        });
        const auto join = qScopeGuard([&] {
            if (!written)
                pty_->close_master();  // a failed test must not wait for the writer forever
            writer.join();
        });
        QTRY_COMPARE_WITH_TIMEOUT(sum(read_lengths(console_->text(), from)), flood.size(),
                                  kFloodWaitMs);
        QVERIFY(written);
        const QList<int> lengths = read_lengths(console_->text(), from);
        const int longest_read = *std::max_element(lengths.begin(), lengths.end());
        // Without the cap the flood would be held back in one piece at its end.
        const auto pieces = static_cast<std::uint64_t>(
            flood.size() / (static_cast<int>(FrameAssembler::kMaxGroupBytes) + longest_read));
        QTRY_VERIFY_WITH_TIMEOUT(held_back(*f_->app) >= held_before + pieces, kWaitMs);
        send_good_frame(kFrame45, kReading45);
        // Nothing was decoded but the good frames after the flood.
        const QString text = console_->text().mid(from);
        QVERIFY(text.count(kGroups) >= 1);
        QCOMPARE(text.count(kGroups),
                 text.count(kGroups + QStringLiteral("['21', '00', '2D', '00', '35', '04']")));
    }

    // Input at both ends of the size range, given straight to handle_data.
    void empty_and_cap_sized_chunks_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("reading");
        QTest::newRow("empty") << QByteArray() << too_few(0) << QStringList();
        QTest::newRow("only white space")
            << QByteArray(" \t\r\n\x0b\x0c ", 7) + QByteArray(4089, ' ') << too_few(0)
            << QStringList();
        QTest::newRow("4096 characters without a byte pair")
            << QByteArray(4096, 'G') << too_few(1) << QStringList();
        QTest::newRow("2048 pieces that are not numbers")
            << QByteArray("G ").repeated(2048) << QStringLiteral("不是十六进制数: 'G'")
            << QStringList();
        QByteArray chunk =
            kFrame45 + QByteArray(int(FrameAssembler::kMaxGroupBytes) - kFrame45.size(), '\0');
        std::mt19937 random(7);
        for (qsizetype i = kFrame45.size(); i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        QTest::newRow("hex text of 4096 bytes")
            << QByteArray::fromStdString(hex(chunk)) << QString() << kReading45;
    }
    void empty_and_cap_sized_chunks() {
        QFETCH(QByteArray, input);
        QFETCH(QString, failure);
        QFETCH(QStringList, reading);
        const Published before = published();
        const qsizetype from = console_->text().size();
        f_->app->handle_data(std::string_view(input.constData(), input.size()));
        if (input.trimmed().isEmpty())
            QVERIFY(console_->text().mid(from).contains(QStringLiteral("] 解析数据数组: []\n")));
        check_outcome(from, before, failure, reading);
    }

    // What an operator may type, or paste, into the test entry.
    void test_entry_input_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("reading");
        const QChar nul(0);
        QTest::newRow("NUL between byte pairs")
            << QStringLiteral("21") + nul + QStringLiteral(" 00 2D 00 35 04") << QString()
            << kReading45;
        QTest::newRow("NUL splitting a byte pair")
            << QStringLiteral("2") + nul + QStringLiteral("1 00 2D 00 35 04") << too_few(5)
            << QStringList();
        QTest::newRow("full-width digits")
            << QStringLiteral("２１ ００ ２Ｄ ００ ３５ ０４")
            << QStringLiteral("不是十六进制数: '２１'") << QStringList();
        QTest::newRow("one full-width digit")
            << QStringLiteral("２1 00 2D 00 35 04") << too_few(5) << QStringList();
        QTest::newRow("ideographic spaces between pairs")
            << QStringLiteral("21\u300000\u30002D\u300000\u300035\u300004") << QString()
            << kReading45;
        QTest::newRow("ideographic and no-break spaces around")
            << QStringLiteral("\u3000\u00a021 00 2D 00 35 04\u3000") << QString() << kReading45;
        // Trimmed to nothing, like an empty entry: the built-in sample frame is decoded.
        QTest::newRow("only ideographic spaces")
            << QStringLiteral("\u3000\u3000") << QString() << kSampleReading;
        QTest::newRow("Chinese text") << QStringLiteral("测试数据") << too_few(1) << QStringList();
        QTest::newRow("emoji and a lone surrogate after the frame")
            << QStringLiteral("21 00 2D 00 35 04 \U0001F600") + QChar(0xD800) << QString()
            << kReading45;
    }
    void test_entry_input() {
        QFETCH(QString, entry);
        QFETCH(QString, failure);
        QFETCH(QStringList, reading);
        const Published before = published();
        const qsizetype from = console_->text().size();
        f_->window().test_entry->setText(entry);
        f_->app->test_data();
        QVERIFY(console_->text().mid(from).contains(QStringLiteral("] 测试数据: ")));
        check_outcome(from, before, failure, reading);
    }

    // After all of it the line still delivers frames, of another length too.
    void the_line_still_works() {
        send_good_frame(QByteArray::fromHex("21003B09001704ABCD"), kSampleReading);
        QCOMPARE(f_->window().status_label->text(),
                 QStringLiteral("已连接到 ") + pty_->slave_path());
    }
};

QTEST_MAIN(TestBadSerialInput)
#include "test_bad_serial_input.moc"
