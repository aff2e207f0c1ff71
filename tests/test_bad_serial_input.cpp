// Bad input on the serial line and in the test entry, thrown on purpose at one running program,
// as it would meet it during a game: line noise, a line that never falls quiet, empty and
// oversized chunks, NUL and full-width characters typed into the test entry. Every time the
// program says what went wrong, keeps running, and publishes the last good reading until a good
// frame comes again. Failures on the line are logged at most once a second; the data record of
// each chunk says how it was decoded.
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
#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "support/app_fixture.h"
#include "support/console_capture.h"
#include "support/local_http.h"
#include "support/pseudo_terminal.h"
#include "timer/hex_text.h"

namespace {

constexpr int kWaitMs = 5000;
// The flood is decoded chunk by chunk, each a few milliseconds of work; a loaded machine gets
// room.
constexpr int kFloodWaitMs = 60000;
constexpr std::size_t kMaxChunkBytes = 4096;

const QString kReadLine = QStringLiteral("] 读取 #");
const QString kDecoded = QStringLiteral("] 解析结果 - 单节时间: ");
const QString kFailed = QStringLiteral("] 数据解析失败: ");
const QString kGroups = QStringLiteral("] 解析数据数组: ");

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

// The end of the data record of a chunk that failed to decode.
QString failed_record(const QByteArray& chunk, const QString& failure) {
    return QStringLiteral("原始数据: ") + QString::fromStdString(hex(chunk)) +
           QStringLiteral("\n解析结果: 解析错误: ") + failure + QLatin1Char('\n') +
           QString(50, QLatin1Char('-')) + QLatin1Char('\n');
}

// A clock a console can send (device "带网口设备": minutes, seconds, tenths byte, shot clock).
bool plausible_clock(const QByteArray& frame) {
    const auto byte = [&](int i) { return static_cast<unsigned char>(frame[i]); };
    return byte(2) <= 99 && byte(3) <= 59 && byte(4) <= 99 && byte(5) <= 99;
}

int sum(const QList<int>& values) {
    int total = 0;
    for (int v : values)
        total += v;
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

    Published published() {
        static const QRegularExpression timestamp(
            QStringLiteral("(\\r\\nDate: [^\\r]*\\r\\n)|(\"timestamp\":\"[^\"]*\")"));
        QString answer = QString::fromUtf8(http_get(web_port_, "/api/time"));
        answer.replace(timestamp, QStringLiteral("<masked>"));
        QFile file(output_folder_.filePath(QStringLiteral("korvane.json")));
        file.open(QIODevice::ReadOnly);
        return {reading_of(*f_->app), answer.toUtf8(), file.readAll()};
    }

    // A frame over the line, decoded and written out, before the next input. Its reading must
    // differ from the current one, so that its arrival can be seen; a frame whose reading is
    // already current is not sent.
    void send_good_frame(const QByteArray& frame, const QStringList& reading) {
        if (reading_of(*f_->app) == reading)
            return;
        QTest::qWait(20);  // a quiet gap, so the frame is a chunk of its own
        QVERIFY(pty_->write(frame));
        QTRY_COMPARE_WITH_TIMEOUT(reading_of(*f_->app), reading, kWaitMs);
        // The output file is rewritten right after the reading changes.
        const QByteArray quarter = "\"quarter_time\": \"" + reading[2].toUtf8() + "\"";
        QTRY_VERIFY_WITH_TIMEOUT(published().file.contains(quarter), kWaitMs);
    }

    // The reading, the poll's answer and the output file all carry these two codes.
    bool publishes_codes(const QByteArray& status, const QByteArray& interval) {
        const Published now = published();
        return now.reading.mid(4) == QStringList{status, interval} &&
               now.time_answer.contains("\"status_code\":\"" + status + "\",\"interval_code\":\"" +
                                        interval + "\"") &&
               now.file.contains("\"status_code\": \"" + status + "\",\n  \"interval_code\": \"" +
                                 interval + "\"");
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
        QVERIFY(now.file.contains("\"quarter_time\": \"" + quarter.toUtf8() + "\""));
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

    // Line noise shorter than a frame: each chunk is logged, fails with its count, and leaves
    // the last good reading published; the next good frame is decoded as usual.
    void random_short_chunks_keep_the_last_good_reading() {
        const Published before = published();
        QCOMPARE(before.reading, kBaseReading);
        std::mt19937 random(20261215);
        for (int i = 0; i < 40; ++i) {
            QByteArray chunk(std::uniform_int_distribution<int>(1, 5)(random), '\0');
            for (char& c : chunk)
                c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            f_->window().data_log_text->clear();
            QVERIFY(pty_->write(chunk));
            QTRY_VERIFY_WITH_TIMEOUT(
                f_->log_text().endsWith(failed_record(chunk, too_few(chunk.size()))), kWaitMs);
            const QString logged = QStringLiteral(": 原始数据(%1字节): %2\n")
                                       .arg(chunk.size())
                                       .arg(QString::fromStdString(hex(chunk)));
            QVERIFY2(console_->text().contains(logged), qPrintable(logged));
            QTest::qWait(10);  // a quiet gap between chunks
        }
        COMPARE_PUBLISHED(published(), before);
        send_good_frame(kFrame45, kReading45);
    }

    // Any six bytes or more make a frame: noise that long is decoded. What is published follows
    // it when its clock can be; a clock that cannot be (seconds past 59, a byte past 99) is
    // refused and the last good reading stays. Every other chunk is made to hold such a clock.
    void random_long_chunks_are_decoded_and_impossible_clocks_refused() {
        std::mt19937 random(4096);
        for (int i = 0; i < 20; ++i) {
            QByteArray chunk(std::uniform_int_distribution<int>(6, 200)(random), '\0');
            for (char& c : chunk)
                c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            if (i % 2 == 0) {
                for (const auto& [index, most] : {std::pair{2, 99}, {3, 59}, {4, 99}, {5, 99}})
                    chunk[index] =
                        static_cast<char>(static_cast<unsigned char>(chunk[index]) % (most + 1));
            }
            const qsizetype from = console_->text().size();
            if (!plausible_clock(chunk)) {
                const Published before = published();
                f_->window().data_log_text->clear();
                QVERIFY(pty_->write(chunk));
                const QString refused = QStringLiteral("原始数据: ") +
                                        QString::fromStdString(hex(chunk)) +
                                        QStringLiteral("\n解析结果: 解析错误: 数据不合理: ");
                QTRY_VERIFY_WITH_TIMEOUT(f_->log_text().contains(refused), kWaitMs);
                QVERIFY(!console_->text().mid(from).contains(kDecoded));
                COMPARE_PUBLISHED(published(), before);
                QTest::qWait(10);
                continue;
            }
            QVERIFY(pty_->write(chunk));
            QTRY_VERIFY_WITH_TIMEOUT(console_->text().mid(from).contains(kDecoded), kWaitMs);
            // The reading, then the file, follow the logged decode; the poll answers the reading.
            const QByteArray status = QByteArray::number(static_cast<unsigned char>(chunk[0]));
            const QByteArray interval = QByteArray::number(static_cast<unsigned char>(chunk[1]));
            QTRY_VERIFY_WITH_TIMEOUT(publishes_codes(status, interval), kWaitMs);
            QTest::qWait(10);
        }
        send_good_frame(kFrame45, kReading45);
    }

    // A line that never falls quiet: it is cut into chunks of at most 4096 bytes, none is lost,
    // every one is decoded, and a frame after the flood is decoded as usual.
    void flood_without_a_quiet_gap_is_cut_and_decoded() {
        const QByteArray frame = QByteArray::fromHex("21003B09001704AB");
        // Sixteen chunks' worth: each flood byte gives about nine bytes of log lines, and the
        // captured console must never fill up while the reader writes to it.
        const QByteArray flood = frame.repeated(16 * kMaxChunkBytes / frame.size());
        const qsizetype from = console_->text().size();
        std::atomic<bool> written{false};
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
        // Every chunk went to the decoder: the reader never fell behind into silence. (A chunk
        // that starts inside a frame may hold no possible clock; its failure is logged at most
        // once a second, so the decoder's own line counts the chunks.)
        QTRY_COMPARE_WITH_TIMEOUT(console_->text().mid(from).count(kGroups),
                                  read_lengths(console_->text(), from).size(), kFloodWaitMs);
        const QList<int> lengths = read_lengths(console_->text(), from);
        // No chunk over the cap, and the cap was reached: the line never fell quiet.
        QCOMPARE(*std::max_element(lengths.begin(), lengths.end()), int(kMaxChunkBytes));
        send_good_frame(kFrame45, kReading45);
    }

    // Chunks at both ends of the size range, given straight to handle_data.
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
        QByteArray chunk = kFrame45 + QByteArray(int(kMaxChunkBytes) - kFrame45.size(), '\0');
        std::mt19937 random(7);
        for (qsizetype i = kFrame45.size(); i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        QTest::newRow("hex text of a full 4096-byte chunk")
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

    // After all of it the line still delivers frames.
    void the_line_still_works() {
        send_good_frame(QByteArray::fromHex("21003B09001704ABCD"), kSampleReading);
        QCOMPARE(f_->window().status_label->text(),
                 QStringLiteral("已连接到 ") + pty_->slave_path());
    }
};

QTEST_MAIN(TestBadSerialInput)
#include "test_bad_serial_input.moc"
