#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/console_player.h"
#include "support/pseudo_terminal.h"
#include "timer/serial_reader.h"

namespace {

using namespace std::chrono_literals;

const QString kStarted = QStringLiteral("串口读取线程已启动");
const QString kLengthLearned = QStringLiteral("已识别控制台帧长: 9 字节");
const QString kInStep = QStringLiteral("已与控制台帧同步");
// Log lines and the frames handed out go into one trace, in order; frames are marked.
constexpr std::string_view kFrameMark = "→ ";

// A pause the test means to be well below the time a piece waits for its rest counts only if the
// writer really kept it there; a busy machine gets a few more tries.
constexpr int kAttempts = 5;
// The test's console sends 25 frames a second unless a test says otherwise.
constexpr int kPeriodMs = 40;
// A console that stopped mid-frame pauses this long before it starts again: well past the
// quiet after which the bytes that follow usually start a frame.
constexpr int kPauseMs = 500;

QString ended_after(int count) {
    return QStringLiteral("串口读取线程已结束，共读取 %1 次数据").arg(count);
}

QString hex_of(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The n-th frame of the test's console: 9 bytes, a running game's clocks (a tenth down a frame,
// so each frame continues the one before) and a tail byte that differs from frame to frame.
QByteArray console_frame(int n, char status = 0x21) {
    QByteArray frame = console_player::running_frame(n) + QByteArray::fromHex("04AB00");
    frame[0] = status;
    frame[8] = static_cast<char>(n % 251);
    return frame;
}

QString read_line(int number, const QByteArray& bytes) {
    return QStringLiteral("读取 #%1: 原始数据(%2字节): %3")
        .arg(number)
        .arg(bytes.size())
        .arg(hex_of(bytes));
}

// Every frame handed out was sent, in the order sent.
bool sent_in_order(const QStringList& handed_out, const QStringList& sent) {
    qsizetype next = 0;
    for (const QString& frame : handed_out) {
        next = sent.indexOf(frame, next);
        if (next < 0)
            return false;
        ++next;
    }
    return true;
}

std::uint64_t held_back(const SerialCounters& counters, HoldReason reason) {
    return counters.held_back[static_cast<std::size_t>(reason)].load();
}

// Collects what a reader hands out on its thread, for the test thread to look at. Plain strings
// behind the lock, so no implicitly shared data ever crosses between the threads. `on_log` (set
// before the reader starts) sees each log line on the reader's thread as it is made.
class Recorder {
public:
    std::function<void(std::string_view)> on_log;

    SerialReaderCallbacks callbacks() {
        SerialReaderCallbacks c;
        c.log = [this](std::string_view line) {
            if (on_log)
                on_log(line);
            append({&logs_, &trace_}, line, {});
        };
        c.frame = [this](std::string_view hex, const FrameArrival&) {
            append({&frames_}, hex, {});
            append({&trace_}, hex, std::string(kFrameMark));
            return true;
        };
        c.read_failed = [this](const std::string& error) { append({&failures_}, error, {}); };
        return c;
    }
    QStringList logs() const { return copy(logs_); }
    QStringList frames() const { return copy(frames_); }
    QStringList trace() const { return copy(trace_); }
    QStringList failures() const { return copy(failures_); }
    // The read lines ("读取 #n: ..."), in order.
    QStringList reads() const {
        return logs().filter(QRegularExpression(QStringLiteral("^读取 #")));
    }

private:
    using Lines = std::vector<std::string>;
    void append(std::initializer_list<Lines*> lists, std::string_view text,
                const std::string& prefix) {
        std::lock_guard lock(mutex_);
        for (Lines* lines : lists)
            lines->push_back(prefix + std::string(text));
    }
    QStringList copy(const Lines& lines) const {
        std::lock_guard lock(mutex_);
        QStringList out;
        for (const std::string& line : lines)
            out << QString::fromStdString(line);
        return out;
    }
    mutable std::mutex mutex_;
    Lines logs_, frames_, trace_, failures_;
};

// Faults the console's line shows once the reader is in step with it.
enum class Fault { backlog, piece_never_completed, changed_status_once };

}  // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(HoldReason)

class TestSerialReader : public QObject {
    Q_OBJECT

    std::unique_ptr<PseudoTerminal> console_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<SerialCounters> counters_;
    std::unique_ptr<SerialReader> reader_;
    // What the console sent: every frame, in order, as the reader's hex text, and its bytes.
    QStringList sent_;
    int next_frame_ = 0;
    std::uint64_t bytes_sent_ = 0;

    // Opens a reader on a fresh pseudo-terminal and lets it read. `recorder_` may be set up
    // before.
    bool start_reader() {
        console_ = std::make_unique<PseudoTerminal>();
        if (!console_->is_open())
            return false;
        if (!recorder_)
            recorder_ = std::make_unique<Recorder>();
        counters_ = std::make_unique<SerialCounters>();
        reader_ = std::make_unique<SerialReader>(console_->slave_path(), recorder_->callbacks(),
                                                 SerialReaderOptions{0, counters_.get()});
        if (reader_->open())
            return false;
        reader_->start_reading();
        return QTest::qWaitFor([&] { return recorder_->logs().contains(kStarted); });
    }

    // Writes bytes that are not one of the console's frames (or not whole).
    bool write_other(const QByteArray& bytes) {
        note_sent(bytes);
        return console_->write(bytes);
    }

    // The console's next frame, noted as sent.
    QByteArray next_frame() {
        const QByteArray frame = console_frame(next_frame_++);
        sent_ << hex_of(frame);
        note_sent(frame);
        return frame;
    }
    void note_sent(const QByteArray& bytes) {
        bytes_sent_ += static_cast<std::uint64_t>(bytes.size());
    }
    console_player::FrameAt frames() {
        return [this](int) { return next_frame(); };
    }

    // Plays the console at its pace until the reader has handed out a frame sent from now on,
    // then waits until it has read every byte sent, so that what the test writes next is read
    // apart.
    bool play_until_on_air(
        std::chrono::milliseconds period = std::chrono::milliseconds(kPeriodMs)) {
        const qsizetype from = sent_.size();
        const bool on_air = console_player::play_until(
            *console_, frames(),
            [&] {
                const QStringList handed_out = recorder_->frames();
                return !handed_out.isEmpty() && sent_.indexOf(handed_out.last(), from) >= 0;
            },
            period);
        return on_air && QTest::qWaitFor([&] { return counters_->bytes.load() == bytes_sent_; });
    }

    std::uint64_t held_back_in_all() const {
        std::uint64_t sum = 0;
        for (HoldReason reason : kHoldReasons)
            sum += held_back(*counters_, reason);
        return sum;
    }

    // Every read was logged and counted, and every byte sent was read.
    // The bytes the read lines say were read: a read is counted before its line is made.
    std::uint64_t logged_read_bytes() const {
        static const QRegularExpression size_pattern(
            QStringLiteral(R"(^读取 #\d+: 原始数据\((\d+)字节\))"));
        std::uint64_t total = 0;
        for (const QString& read : recorder_->reads())
            total += size_pattern.match(read).captured(1).toULongLong();
        return total;
    }

    void check_reads_counted() {
        QTRY_COMPARE(counters_->bytes.load(), bytes_sent_);
        QTRY_COMPARE(logged_read_bytes(), bytes_sent_);
        QCOMPARE(static_cast<int>(recorder_->reads().size()), reader_->reads());
        QCOMPARE(static_cast<int>(counters_->reads.load()), reader_->reads());
    }

private slots:
    void cleanup() {
        reader_.reset();
        counters_.reset();
        recorder_.reset();
        console_.reset();
        sent_.clear();
        next_frame_ = 0;
        bytes_sent_ = 0;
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

    // Each read is logged with the bytes as they came. No flow control and no line editing: XON,
    // XOFF, CR, ^C and ^Z arrive as data. Nothing goes on air before the console is learned: the
    // bytes wait for what follows them, and when reading ends they are held back, counted as
    // bytes that came while learning.
    void reads_are_logged_as_they_came() {
        QVERIFY(start_reader());
        const QByteArray bytes = QByteArray::fromHex("11130D0A031A7FFF00");
        QVERIFY(write_other(bytes));
        QTRY_COMPARE(recorder_->reads(), QStringList{read_line(1, bytes)});
        check_reads_counted();
        console_->close_master();
        QTRY_COMPARE(recorder_->failures().size(), 1);
        QCOMPARE(held_back(*counters_, HoldReason::learning), std::uint64_t{1});
        QCOMPARE(held_back_in_all(), std::uint64_t{1});
        QVERIFY(recorder_->frames().isEmpty());
        QCOMPARE(recorder_->reads(), QStringList{read_line(1, bytes)});
    }

    // The frame length and phase are learned from four frames that continue each other; the
    // fourth goes out with the read that proved them, and from then on a frame read whole at the
    // console's pace goes out with the read that brought its last byte, not after the quiet
    // behind it.
    void steady_console_is_learned_then_frames_go_out_at_their_last_byte() {
        // A frame that waited for the quiet behind it would be held back by bytes that come
        // before that quiet; one that goes out with its last byte is out before the reader looks
        // at the line again. So an extra frame is written the moment the reader logs the read of
        // an armed frame, on the reader's thread, before it goes back to the line.
        struct Follow {
            std::mutex mutex;
            std::string armed;                  // the armed frame's hex text
            std::string extra;                  // the bytes to write right behind it
            std::vector<std::string> followed;  // armed frames the extra frame followed
        } follow;
        recorder_ = std::make_unique<Recorder>();
        recorder_->on_log = [&follow, this](std::string_view line) {
            std::lock_guard lock(follow.mutex);
            if (follow.armed.empty() || !line.starts_with("读取 #") ||
                !line.ends_with("字节): " + follow.armed))
                return;
            console_->write(QByteArray::fromStdString(follow.extra));
            follow.followed.push_back(std::exchange(follow.armed, {}));
        };
        QVERIFY(start_reader());
        // `follow` goes before the reader that calls into it.
        const auto stop = qScopeGuard([&] { reader_.reset(); });

        QVERIFY(play_until_on_air());
        QVERIFY(console_player::play_until(*console_, frames(),
                                           [&] { return recorder_->frames().size() >= 3; }));
        const QStringList trace = recorder_->trace();
        const QRegularExpression read_line_pattern(QStringLiteral("读取 #.*"));
        const qsizetype learned = trace.indexOf(kLengthLearned);
        const qsizetype in_step = trace.indexOf(kInStep);
        const qsizetype first_frame = trace.indexOf(QRegularExpression(QStringLiteral("→ .*")));
        // The read that locked is the one before the lines that say so; nothing went out before
        // it, and nothing was read between it and them.
        const qsizetype locking_read = trace.lastIndexOf(read_line_pattern, learned);
        const qsizetype next_read = trace.indexOf(read_line_pattern, locking_read + 1);
        QVERIFY2(learned >= 0 && learned < in_step && locking_read >= 0 &&
                     locking_read < first_frame && (next_read < 0 || in_step < next_read),
                 qPrintable(trace.join(u'\n')));
        // No fewer than four frames prove the phase: the first three are held back.
        QVERIFY2(sent_.indexOf(recorder_->frames().first()) >= 3, qPrintable(trace.join(u'\n')));
        QVERIFY2(sent_in_order(recorder_->frames(), sent_), qPrintable(trace.join(u'\n')));

        // Every third frame is armed, so that the console keeps its pace in between. A loaded
        // machine may hold the reader up past a frame's pace (the armed frame read together with
        // the next one, so no read ends with it), so it gets a few tries.
        QStringList extras;
        auto armed_frames = [&](int n) {
            const QByteArray frame = next_frame();
            if (n % 3 == 0) {
                QByteArray extra = frame;
                extra[7] = static_cast<char>(0xEE);
                extras << hex_of(extra);
                std::lock_guard lock(follow.mutex);
                follow.armed = hex_of(frame).toStdString();
                follow.extra = extra.toStdString();
            }
            return frame;
        };
        auto followed_frame_out = [&] {
            const QStringList handed_out = recorder_->frames();
            std::lock_guard lock(follow.mutex);
            return std::any_of(follow.followed.begin(), follow.followed.end(),
                               [&](const std::string& f) {
                                   return handed_out.contains(QString::fromStdString(f));
                               });
        };
        QVERIFY(console_player::play_until(*console_, armed_frames, followed_frame_out));
        {
            std::lock_guard lock(follow.mutex);
            follow.armed.clear();
        }
        QStringList played = recorder_->frames();
        played.removeIf([&](const QString& f) { return extras.contains(f); });
        QVERIFY2(sent_in_order(played, sent_), qPrintable(recorder_->trace().join(u'\n')));
        QVERIFY(recorder_->failures().isEmpty());
    }

    // An adapter's latency timer cut the frame: neither piece goes out alone, the frame goes out
    // whole, once.
    void frame_cut_with_a_pause_goes_out_whole() {
        // At 10 frames a second a pause of 20 ms is well inside the frame's pace.
        constexpr auto kPeriod = 100ms;
        constexpr auto kPause = 20ms;
        constexpr std::chrono::microseconds kLongestPause{60000};
        for (int attempt = 1;; ++attempt) {
            QVERIFY(start_reader());
            QVERIFY(play_until_on_air(kPeriod));
            QTest::qWait(static_cast<int>(kPeriod.count()));
            const QByteArray frame = next_frame();
            const qsizetype reads_before = recorder_->reads().size();
            const auto widest = console_->write_pieces({frame.left(3), frame.mid(3)}, kPause);
            QVERIFY(widest.has_value());
            QTRY_COMPARE(counters_->bytes.load(), bytes_sent_);
            const QStringList reads = recorder_->reads().mid(reads_before);
            const bool cut = reads.size() == 2 &&
                             reads[0].endsWith(QStringLiteral("(3字节): ") + hex_of(frame.left(3)));
            if (*widest < kLongestPause && cut) {
                QTRY_VERIFY(recorder_->frames().contains(hex_of(frame)));
                QCOMPARE(recorder_->frames().last(), hex_of(frame));
                QCOMPARE(recorder_->frames().count(hex_of(frame)), 1);
                QVERIFY(sent_in_order(recorder_->frames(), sent_));
                return;
            }
            if (attempt == kAttempts)
                QSKIP("the machine is too busy to write pieces 20 ms apart and read them apart");
            cleanup();
        }
    }

    // A stray byte on the line, anywhere between two frames: no frame goes out that the console
    // did not send, and the console's frames go out again.
    void noise_byte_between_frames_data() {
        QTest::addColumn<int>("after_ms");
        QTest::newRow("right after a frame") << 1;
        QTest::newRow("in the middle of the quiet") << 20;
        QTest::newRow("right before the next frame") << 38;
    }
    void noise_byte_between_frames() {
        QFETCH(int, after_ms);
        QVERIFY(start_reader());
        QVERIFY(play_until_on_air());
        const std::uint64_t held_before = held_back_in_all();
        // The status byte of the console's frames: the worst a stray byte can look like.
        const QByteArray noise = QByteArray::fromHex("21");
        QTest::qWait(kPeriodMs);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(console_->write(next_frame()));
        QTest::qWait(after_ms);
        QVERIFY(write_other(noise));
        QTest::qWait(static_cast<int>(std::max<qint64>(1, kPeriodMs - clock.elapsed())));
        QVERIFY(console_->write(next_frame()));
        QVERIFY(play_until_on_air());
        const QStringList trace = recorder_->trace();
        QVERIFY2(sent_in_order(recorder_->frames(), sent_), qPrintable(trace.join(u'\n')));
        QVERIFY(held_back_in_all() > held_before);
        check_reads_counted();
    }

    // What does not go on air is counted by its reason (the status and metrics answers read the
    // counters) and logged; the console's frames go out again.
    void held_back_bytes_are_counted_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<HoldReason>("reason");
        QTest::addColumn<QString>("line");  // the log line's start, before the held bytes
        QTest::newRow("a backlog read at once")
            << Fault::backlog << HoldReason::superseded << QStringLiteral("跳过积压的旧帧: ");
        QTest::newRow("a piece whose rest never comes")
            << Fault::piece_never_completed << HoldReason::incomplete
            << QStringLiteral("丢弃不完整数据: ");
        QTest::newRow("a changed status byte, once")
            << Fault::changed_status_once << HoldReason::unconfirmed
            << QStringLiteral("未发布（时钟或帧头跳变，待确认）: ");
    }
    void held_back_bytes_are_counted() {
        QFETCH(Fault, fault);
        QFETCH(HoldReason, reason);
        QFETCH(QString, line);
        QVERIFY(start_reader());
        QVERIFY(play_until_on_air());
        // Before the length was known, whatever came was held back while learning.
        QVERIFY(held_back(*counters_, HoldReason::learning) >= 1);
        QTest::qWait(kPeriodMs);
        const std::uint64_t before = held_back(*counters_, reason);

        QByteArray held;  // bytes that must never go out
        switch (fault) {
            case Fault::backlog: {
                // A reader held up for ten frame times meets them all at once. Up to eight read
                // at once each go out; beyond that the reader fell behind and only the newest
                // goes out.
                held = next_frame();
                QByteArray backlog = held;
                for (int i = 1; i < 10; ++i)
                    backlog += next_frame();
                QVERIFY(console_->write(backlog));
                QTRY_VERIFY(recorder_->frames().contains(sent_.last()));
                QCOMPARE(recorder_->frames().last(), sent_.last());
                QCOMPARE(held_back(*counters_, reason), before + 9);
                break;
            }
            case Fault::piece_never_completed:
                // The console stopped mid-frame. Quiet alone says nothing of the piece: it is
                // held back once the frame after the pause shows it was the start of none.
                held = console_frame(next_frame_).left(4);
                QVERIFY(write_other(held));
                QTRY_COMPARE(counters_->bytes.load(), bytes_sent_);
                QTest::qWait(kPauseMs);
                QCOMPARE(held_back(*counters_, reason), before);
                QVERIFY(console_->write(next_frame()));
                break;
            case Fault::changed_status_once:
                held = console_frame(next_frame_++, 0x10);
                sent_ << hex_of(held);
                note_sent(held);
                QVERIFY(console_->write(held));
                break;
        }
        QTRY_VERIFY(held_back(*counters_, reason) > before);
        QVERIFY(play_until_on_air());
        QVERIFY(!recorder_->frames().contains(hex_of(held)));
        QVERIFY(sent_in_order(recorder_->frames(), sent_));
        check_reads_counted();
        // The first line of a reason is logged at once, later ones at most once a second: a
        // reader held up by a loaded machine may have held back more for the same reason.
        reader_->stop();
        const QString own_line = line + hex_of(held);
        const QStringList logs = recorder_->logs();
        const bool logged = std::any_of(logs.begin(), logs.end(),
                                        [&](const QString& l) { return l.startsWith(own_line); });
        QVERIFY2(logged || held_back(*counters_, reason) > before + 1,
                 qPrintable(logs.join(u'\n')));
    }

    // A line that never falls quiet shows no frame boundary: every byte is read and logged,
    // nothing goes out, and what was gathered is held back each time it passes the cap.
    void flood_is_read_and_held_back() {
        QVERIFY(start_reader());
        QByteArray flood;
        for (int i = 0; i < 10000; ++i)
            flood.append(static_cast<char>(i % 256));
        QVERIFY(write_other(flood));
        check_reads_counted();
        // Every byte read, in order, each read's line showing the start of its own bytes: a long
        // read is quoted by its first 256 bytes and its size, not in full.
        static const QRegularExpression read_pattern(
            QStringLiteral(R"(^读取 #\d+: 原始数据\((\d+)字节\): (.*)$)"));
        qsizetype offset = 0;
        for (const QString& read : recorder_->reads()) {
            const QRegularExpressionMatch match = read_pattern.match(read);
            QVERIFY2(match.hasMatch(), qPrintable(read.left(200)));
            const qsizetype size = match.captured(1).toLongLong();
            const QByteArray bytes = flood.mid(offset, size);
            QCOMPARE(bytes.size(), size);
            QString shown = hex_of(bytes.left(256));
            if (size > 256)
                shown += QStringLiteral(" …（共 %1 字节）").arg(size);
            QCOMPARE(match.captured(2), shown);
            offset += size;
        }
        QCOMPARE(offset, flood.size());
        // Cut each time it passed the cap; the rest waits for what follows.
        QTRY_VERIFY(held_back(*counters_, HoldReason::learning) >= 2);
        QVERIFY(recorder_->frames().isEmpty());
    }

    void stop_while_waiting_ends_the_reader_data() {
        QTest::addColumn<int>("reads");
        QTest::newRow("nothing read") << 0;
        QTest::newRow("two reads") << 2;
    }
    void stop_while_waiting_ends_the_reader() {
        QFETCH(int, reads);
        QVERIFY(start_reader());
        for (int i = 0; i < reads; ++i) {
            QVERIFY(write_other(QByteArray::fromHex("21003B090017")));
            QTRY_COMPARE(reader_->reads(), i + 1);
        }
        reader_->stop();
        QCOMPARE(recorder_->logs().last(), ended_after(reads));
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
        reader_->stop();
        Recorder again;
        SerialReader next(console_->slave_path(), again.callbacks());
        QVERIFY(!next.open());
        next.start_reading();
        QVERIFY(console_->write(QByteArray::fromHex("2100")));
        QTRY_COMPARE(again.reads(), QStringList{read_line(1, QByteArray::fromHex("2100"))});
        QVERIFY(recorder_->reads().isEmpty());
    }

    void hang_up_is_a_read_failure() {
        QVERIFY(start_reader());
        QVERIFY(write_other(QByteArray::fromHex("21003B090017")));
        QTRY_COMPARE(reader_->reads(), 1);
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
