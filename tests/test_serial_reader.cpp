#include <QThread>
#include <QtTest>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/pseudo_terminal.h"
#include "timer/serial_reader.h"

namespace {

const QString kStarted = QStringLiteral("串口读取线程已启动");

// A pause the test means to be short counts only if the writer really kept it well below the
// reader's quiet gap; a busy machine gets a few more tries.
constexpr int kQuietGapMs = 5;
constexpr std::chrono::microseconds kLongestShortGap{3000};
constexpr int kAttempts = 5;
// A piece held for its rest waits this long; a pause meant to be shorter must really be.
constexpr std::chrono::microseconds kLongestHeldPause{40000};
const QString kFrame = QStringLiteral("21 00 3B 09 00 17 04 AB CD");
const QString kNextFrame = QStringLiteral("21 00 3B 08 63 16 04 AB CC");

QString ended_after(int count) {
    return QStringLiteral("串口读取线程已结束，共读取 %1 次数据").arg(count);
}

// Collects what a reader hands out on its thread, for the test thread to look at. Plain strings
// behind the lock, so no implicitly shared data ever crosses between the threads.
class Recorder {
public:
    SerialReaderCallbacks callbacks() {
        SerialReaderCallbacks c;
        c.log = [this](std::string_view line) { append(logs_, line); };
        c.frame = [this](std::string_view hex) { append(chunks_, hex); };
        c.read_failed = [this](const std::string& error) { append(failures_, error); };
        return c;
    }
    QStringList logs() const { return copy(logs_); }
    QStringList chunks() const { return copy(chunks_); }
    QStringList failures() const { return copy(failures_); }

private:
    using Lines = std::vector<std::string>;
    void append(Lines& lines, std::string_view text) {
        std::lock_guard lock(mutex_);
        lines.emplace_back(text);
    }
    QStringList copy(const Lines& lines) const {
        std::lock_guard lock(mutex_);
        QStringList out;
        for (const std::string& line : lines)
            out << QString::fromStdString(line);
        return out;
    }
    mutable std::mutex mutex_;
    Lines logs_, chunks_, failures_;
};

QString joined_hex(const QStringList& chunks) {
    return chunks.join(QLatin1Char(' '));
}

}  // namespace

class TestSerialReader : public QObject {
    Q_OBJECT

    std::unique_ptr<PseudoTerminal> console_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<SerialReader> reader_;

    // Opens a reader on a fresh pseudo-terminal and lets it read.
    bool start_reader() {
        console_ = std::make_unique<PseudoTerminal>();
        if (!console_->is_open())
            return false;
        recorder_ = std::make_unique<Recorder>();
        reader_ = std::make_unique<SerialReader>(console_->slave_path(), recorder_->callbacks());
        if (reader_->open())
            return false;
        reader_->start_reading();
        return true;
    }

    // Eight whole frames, each read alone: from then on the reader knows the frame length.
    bool teach_frame_length() {
        for (int i = 1; i <= 8; ++i) {
            if (!console_->write(QByteArray::fromHex(kFrame.toLatin1())))
                return false;
            if (!QTest::qWaitFor([&] { return recorder_->chunks().size() == i; }))
                return false;
        }
        return true;
    }

    // Starts a reader and teaches it the frame length, then writes the pieces `gap` apart;
    // returns the widest pause made, nothing on a failure.
    std::optional<std::chrono::microseconds> learn_then_write(const QList<QByteArray>& pieces,
                                                              std::chrono::milliseconds gap) {
        if (!start_reader() || !teach_frame_length())
            return std::nullopt;
        return console_->write_pieces(pieces, gap);
    }

private slots:
    void cleanup() {
        reader_.reset();
        recorder_.reset();
        console_.reset();
    }

    void open_failure_gives_the_port_error() {
        Recorder recorder;
        SerialReader reader(QStringLiteral("/dev/korvane-no-such-port"), recorder.callbacks());
        const std::optional<std::string> error = reader.open();
        QVERIFY(error.has_value());
        QVERIFY(!error->empty());
        reader.start_reading();
        reader.stop();
        QVERIFY(recorder.logs().isEmpty());
    }

    void chunks_follow_bursts_data() {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<int>("gap_ms");
        QTest::addColumn<QStringList>("chunks");
        const QString frame = QStringLiteral("21 00 3B 09 00 17 04 AB CD");
        QTest::newRow("one frame") << QStringList{frame} << 0 << QStringList{frame};
        QTest::newRow("one frame in two pieces 1 ms apart")
            << QStringList{"21 00 3B 09", "00 17 04 AB CD"} << 1 << QStringList{frame};
        QTest::newRow("two frames 50 ms apart") << QStringList{frame, "21 00 2D 00 35 04"} << 50
                                                << QStringList{frame, "21 00 2D 00 35 04"};
        // No flow control and no line editing: XON, XOFF, CR, ^C and ^Z arrive as data.
        QTest::newRow("control bytes pass unchanged")
            << QStringList{"11 13 0D 0A 03 1A 7F FF 00"} << 0
            << QStringList{"11 13 0D 0A 03 1A 7F FF 00"};
    }
    void chunks_follow_bursts() {
        QFETCH(QStringList, pieces);
        QFETCH(int, gap_ms);
        QFETCH(QStringList, chunks);
        QList<QByteArray> bytes;
        for (const QString& piece : pieces)
            bytes << QByteArray::fromHex(piece.toLatin1());
        for (int attempt = 1;; ++attempt) {
            QVERIFY(start_reader());
            QTRY_VERIFY(recorder_->logs().contains(kStarted));
            const auto widest = console_->write_pieces(bytes, std::chrono::milliseconds(gap_ms));
            QVERIFY(widest.has_value());
            if (gap_ms >= kQuietGapMs || *widest < kLongestShortGap)
                break;
            if (attempt == kAttempts)
                QSKIP("the machine is too busy to write pieces a short gap apart");
            cleanup();
        }
        QTRY_COMPARE(recorder_->chunks(), chunks);
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            const QString line = QStringLiteral("读取 #%1: 原始数据(%2字节): %3")
                                     .arg(i + 1)
                                     .arg(chunks[i].count(QLatin1Char(' ')) + 1)
                                     .arg(chunks[i]);
            QVERIFY2(recorder_->logs().contains(line), qPrintable(line));
        }
        QVERIFY(recorder_->failures().isEmpty());
    }

    // A USB adapter's burst timer cut the frame: its tail alone would read as another clock.
    void frame_split_by_a_pause_decodes_once() {
        const QByteArray frame = QByteArray::fromHex(kFrame.toLatin1());
        for (int attempt = 1;; ++attempt) {
            const auto widest =
                learn_then_write({frame.left(3), frame.mid(3)}, std::chrono::milliseconds(20));
            QVERIFY(widest.has_value());
            if (*widest < kLongestHeldPause)
                break;
            if (attempt == kAttempts)
                QSKIP("the machine is too busy to write pieces 20 ms apart");
            cleanup();
        }
        QTRY_COMPARE(recorder_->chunks().size(), 9);
        QTest::qWait(100);
        QCOMPARE(recorder_->chunks().size(), 9);
        QCOMPARE(recorder_->chunks().last(), kFrame);
        // Each piece is still a read of its own in the log.
        const QStringList logs = recorder_->logs();
        QVERIFY(logs.contains(QStringLiteral("读取 #9: 原始数据(3字节): 21 00 3B")));
        QVERIFY(logs.contains(QStringLiteral("读取 #10: 原始数据(6字节): 09 00 17 04 AB CD")));
    }

    void frames_close_together_decode_as_two() {
        const QList<QByteArray> frames{QByteArray::fromHex(kFrame.toLatin1()),
                                       QByteArray::fromHex(kNextFrame.toLatin1())};
        for (int attempt = 1;; ++attempt) {
            const auto widest = learn_then_write(frames, std::chrono::milliseconds(1));
            QVERIFY(widest.has_value());
            QTRY_VERIFY(recorder_->chunks().size() >= 9);
            QTest::qWait(100);
            // Read together they are a backlog, which decodes as the newer frame alone.
            const bool read_together = recorder_->logs().contains(
                QStringLiteral("读取 #9: 原始数据(18字节): ") + kFrame + " " + kNextFrame);
            if (*widest < kLongestShortGap && !read_together)
                break;
            if (attempt == kAttempts)
                QSKIP("the machine is too busy to let the reader take two writes 1 ms apart");
            cleanup();
        }
        QCOMPARE(recorder_->chunks().mid(8), (QStringList{kFrame, kNextFrame}));
    }

    // Noise, or a frame whose rest was lost: logged as read, never decoded, and the reader goes
    // on with the next frame.
    void piece_nobody_completes_is_discarded() {
        QVERIFY(start_reader());
        QVERIFY(teach_frame_length());
        const QByteArray frame = QByteArray::fromHex(kFrame.toLatin1());
        QVERIFY(console_->write(frame.left(4)));
        QTRY_VERIFY(recorder_->logs().contains(QStringLiteral("丢弃不完整数据: 21 00 3B 09")));
        QVERIFY(console_->write(frame));
        QTRY_COMPARE(recorder_->chunks().size(), 9);
        reader_->stop();
        QCOMPARE(recorder_->logs().last(), ended_after(10));
        QCOMPARE(recorder_->chunks().last(), kFrame);
    }

    void flood_is_cut_at_the_cap() {
        QVERIFY(start_reader());
        QByteArray flood;
        for (int i = 0; i < 10000; ++i)
            flood.append(static_cast<char>(i % 256));
        QVERIFY(console_->write(flood));
        QTRY_COMPARE(joined_hex(recorder_->chunks()).size(), flood.toHex(' ').size());
        const QStringList chunks = recorder_->chunks();
        QCOMPARE(joined_hex(chunks), QString::fromLatin1(flood.toHex(' ').toUpper()));
        QVERIFY(chunks.size() >= 3);
        for (const QString& chunk : chunks)
            QVERIFY(chunk.count(QLatin1Char(' ')) + 1 <= 4096);
    }

    void stop_while_waiting_ends_the_reader_data() {
        QTest::addColumn<int>("frames");
        QTest::newRow("nothing read") << 0;
        QTest::newRow("two frames read") << 2;
    }
    void stop_while_waiting_ends_the_reader() {
        QFETCH(int, frames);
        QVERIFY(start_reader());
        QTRY_VERIFY(recorder_->logs().contains(kStarted));
        for (int i = 0; i < frames; ++i) {
            QVERIFY(console_->write(QByteArray::fromHex("21003B090017")));
            QTRY_COMPARE(recorder_->chunks().size(), i + 1);
        }
        reader_->stop();
        QCOMPARE(recorder_->logs().last(), ended_after(frames));
        QVERIFY(recorder_->failures().isEmpty());
    }

    void stop_before_reading_never_starts_it() {
        PseudoTerminal console;
        Recorder recorder;
        SerialReader reader(console.slave_path(), recorder.callbacks());
        QVERIFY(!reader.open());
        reader.stop();
        QVERIFY(recorder.logs().isEmpty());
    }

    // The stopped reader closed its port, so the same port opens again and reads.
    void port_opens_again_after_stop() {
        QVERIFY(start_reader());
        QTRY_VERIFY(recorder_->logs().contains(kStarted));
        reader_->stop();
        Recorder again;
        SerialReader next(console_->slave_path(), again.callbacks());
        QVERIFY(!next.open());
        next.start_reading();
        QVERIFY(console_->write(QByteArray::fromHex("2100")));
        QTRY_COMPARE(again.chunks(), QStringList{"21 00"});
        QVERIFY(recorder_->chunks().isEmpty());
    }

    void hang_up_is_a_read_failure() {
        QVERIFY(start_reader());
        QVERIFY(console_->write(QByteArray::fromHex("21003B090017")));
        QTRY_COMPARE(recorder_->chunks().size(), 1);
        console_->close_master();
        QTRY_COMPARE(recorder_->failures().size(), 1);
        const QString error = recorder_->failures().first();
        QCOMPARE(error, QStringLiteral("device disconnected: the line hung up"));
        QTRY_COMPARE(recorder_->logs().last(), ended_after(1));
        const QStringList logs = recorder_->logs();
        QCOMPARE(logs.at(logs.size() - 2), QStringLiteral("读取串口数据时出错: ") + error);
        // The reader has stopped reading but still holds the port until it is released.
        reader_->stop();
        QCOMPARE(recorder_->logs(), logs);
    }
};

QTEST_GUILESS_MAIN(TestSerialReader)
#include "test_serial_reader.moc"
