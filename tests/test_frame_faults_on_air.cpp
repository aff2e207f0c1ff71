// Line faults played into the real program: headless Korvane reads a console on a
// pseudo-terminal at 25 frames a second, one fault among the frames, and every clock it
// publishes is taken from /api/events. Only the clock of a frame really sent goes on air, in the
// order sent, never before the frame's last byte, and after the fault the clock comes back.
#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "settings/settings_document.h"
#include "support/child_process.h"
#include "support/event_stream_listener.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/pseudo_terminal.h"
#include "timer/frame_decoder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kDevice[] = "带网口设备";
constexpr auto kPeriod = 40ms;  // 25 frames a second
// Frames before the first fault: learning takes a handful, so the program is on air long before.
constexpr int kFaultAt = 40;
constexpr int kFramesAfter = 40;
constexpr int kShortFrameEvery = 20;
constexpr int kShortFrames = 4;
// A bound for correctness, far above what recovery needs; not a speed requirement.
constexpr std::chrono::milliseconds kRecoveryBound = 1s;
// Timing is judged only on a line played as planned: not when the machine stretched the fault's
// pause by more than kPauseSlack (another fault than the row's), nor when it held up the frames
// after the fault's first clean one by more than kDelaySlack in all (a fifth of the recovery's
// bound gone).
constexpr auto kPauseSlack = 20ms;
constexpr auto kDelaySlack = kRecoveryBound / 5;
constexpr int kStartWaitMs = 15000;
constexpr int kLastFrameWaitMs = 3000;
constexpr std::chrono::milliseconds kStopBound{5000};

enum class Fault {
    none,
    tail_glued_to_next_head,
    noise_before_frame,
    console_stops_mid_frame,
    byte_lost_now_and_then,
};

// Frame n of a running game: the game clock down from 59.9 and the shot clock down from 24.0, a
// tenth a frame, so that every frame continues the one before and the game clock, shown with its
// tenth under a minute, gives every frame a clock of its own. The minutes byte stays 0 and the
// seconds under 60: a frame shifted puts another byte at the status or the interval, and one cut
// short reads its seconds as minutes, so it decodes, if at all, as a clock no frame sent has.
// Every other byte stays under 100, so that many such frames still decode: wrong clocks the
// program could put on air.
QByteArray frame(int n) {
    const int game_tenths = 599 - n;
    const int shot_tenths = 240 - n;
    QByteArray bytes;
    bytes.append(char(0x21)).append(char(0x00));
    bytes.append(char(0)).append(char(game_tenths / 10));
    bytes.append(char(shot_tenths % 10 * 10 + game_tenths % 10)).append(char(shot_tenths / 10));
    int sum = 0;
    for (const char b : bytes)
        sum += static_cast<quint8>(b);
    return bytes.append(char(sum % 60));  // the check byte
}

// A clock as the program publishes it: the /api/time members that come from the frame.
QString clock_key(const QString& quarter, const QString& attack, const QString& status,
                  const QString& interval) {
    return quarter + " / " + attack + " (status " + status + ", interval " + interval + ")";
}

QString expected_clock(const QByteArray& frame_bytes) {
    const DecodeResult decoded =
        decode_groups(split_frame_groups(frame_bytes.toHex().toStdString()), kDevice);
    if (!std::holds_alternative<TimerReading>(decoded))
        return {};
    const TimerReading& r = std::get<TimerReading>(decoded);
    return clock_key(
        QString::fromStdString(r.output_quarter_time), QString::fromStdString(r.output_attack_time),
        QString::fromStdString(r.status_code), QString::fromStdString(r.interval_code));
}

QString published_clock(const QByteArray& time_body) {
    const QJsonObject c =
        QJsonDocument::fromJson(time_body).object()["data"].toArray().at(0).toObject();
    return clock_key(c["quarter_time"].toString(), c["attack_time"].toString(),
                     c["status_code"].toString(), c["interval_code"].toString());
}

QByteArray body_of(const QByteArray& answer) {
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

QJsonObject serial_status(quint16 port) {
    return QJsonDocument::fromJson(body_of(http_get(port, "/api/status")))
        .object()["serial"]
        .toObject();
}

// One write to the console's line: its pieces `gap` apart (the gap being the fault, if any).
struct Write {
    Clock::duration due;  // from the start of play
    QList<QByteArray> pieces;
    std::chrono::milliseconds gap{0};
    QList<int> completes;  // frames sent whole whose last byte this write carries
};

// A console's line with its fault, as the test plays it.
struct Script {
    std::vector<Write> writes;
    int frames = 0;
    std::size_t first_fault_write = 0;
    QList<int> first_clean;  // per fault, the first frame written whole after it
    // Whether the fault leaves bytes that are no frame (held back), or only cuts the reads
    // across frames that are whole all the same (those it names go on air).
    bool holds_back = true;
    QList<int> whole_across_reads;
};

Script script_for(Fault fault) {
    Script s;
    s.frames = kFaultAt + kFramesAfter;
    auto whole = [&s](int n, Clock::duration due) {
        s.writes.push_back({due, {frame(n)}, 0ms, {n}});
    };
    for (int n = 0; n < kFaultAt; ++n)
        whole(n, n * kPeriod);
    s.first_fault_write = s.writes.size();
    const int k = kFaultAt;
    const QByteArray f = frame(k);
    const QByteArray next = frame(k + 1);
    int resume_at = k;
    Clock::duration shift{};
    switch (fault) {
        case Fault::none:
            break;
        case Fault::tail_glued_to_next_head:
            // An adapter holds the frame's last byte back and sends it with the next frame's first
            // six: a read of a frame's length, standing apart, that is no frame. That frame's
            // last byte comes on its own in the quiet after it. Counted in phase across the
            // reads, both frames are whole: both go on air and nothing is held back.
            s.writes.push_back({k * kPeriod, {f.first(6), f.mid(6) + next.first(6)}, 60ms, {k}});
            s.writes.push_back({k * kPeriod + 90ms, {next.mid(6)}, 0ms, {k + 1}});
            resume_at = k + 2;
            shift = kPeriod;
            s.first_clean = {k + 2};
            s.holds_back = false;
            s.whole_across_reads = {k, k + 1};
            break;
        case Fault::noise_before_frame:
            // Noise that looks like a frame's first byte.
            s.writes.push_back({k * kPeriod - 20ms, {QByteArray(1, char(0x21)), f}, 20ms, {k}});
            resume_at = k + 1;
            s.first_clean = {k};
            break;
        case Fault::console_stops_mid_frame:
            // Switched off three bytes into a frame, back with the next one.
            s.writes.push_back({k * kPeriod, {f.first(3), next}, 3000ms, {k + 1}});
            resume_at = k + 2;
            shift = 3000ms - kPeriod;
            s.first_clean = {k + 1};
            break;
        case Fault::byte_lost_now_and_then:
            s.frames = kFaultAt + (kShortFrames + 1) * kShortFrameEvery;
            // The minutes byte lost: the six left still decode, as another clock.
            for (int i = 0; i < kShortFrames; ++i) {
                const int shorted = k + i * kShortFrameEvery;
                for (int n = resume_at; n < shorted; ++n)
                    whole(n, n * kPeriod);
                s.writes.push_back({shorted * kPeriod, {frame(shorted).remove(2, 1)}, 0ms, {}});
                resume_at = shorted + 1;
                s.first_clean << shorted + 1;
            }
            break;
    }
    for (int n = resume_at; n < s.frames; ++n)
        whole(n, n * kPeriod + shift);
    return s;
}

// What playing a script did, measured on the test's steady clock.
struct Played {
    bool written = true;
    // Per frame sent whole: its last byte was written no sooner than `not_before` and by `by`.
    std::vector<std::optional<Clock::time_point>> not_before, by;
    std::chrono::microseconds widest_fault_pause{0};
    // Per write: when it began, and how much later than due.
    std::vector<Clock::time_point> began;
    std::vector<std::chrono::microseconds> late;
    QJsonObject serial_before_fault;
};

Played play(PseudoTerminal& console, const Script& script, quint16 web_port) {
    Played played;
    played.not_before.resize(script.frames);
    played.by.resize(script.frames);
    // Read a few frames before the fault, so that the request's moment cannot disturb it.
    const std::size_t snapshot_after = script.first_fault_write - 5;
    Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < script.writes.size(); ++i) {
        const Write& w = script.writes[i];
        std::this_thread::sleep_until(start + w.due);
        const Clock::time_point began = Clock::now();
        const auto late =
            std::chrono::duration_cast<std::chrono::microseconds>(began - start - w.due);
        played.began.push_back(began);
        played.late.push_back(late);
        // A console does not catch up on a frame it sent late: the rest follow at its pace.
        start += late;
        const auto widest = console.write_pieces(w.pieces, w.gap);
        if (!widest) {
            played.written = false;
            return played;
        }
        if (w.pieces.size() > 1)
            played.widest_fault_pause = std::max(played.widest_fault_pause, *widest);
        const Clock::time_point done = Clock::now();
        for (const int n : w.completes) {
            played.not_before[n] = began + (w.pieces.size() - 1) * w.gap;
            played.by[n] = done;
        }
        if (i == snapshot_after)
            played.serial_before_fault = serial_status(web_port);
    }
    return played;
}

QByteArray settings_bytes(const QString& port, quint16 web_port, const QString& folder) {
    SettingsValues values;
    values.port = port.toStdString();
    values.device = kDevice;
    values.format = "JSON";
    values.path = folder.toStdString();
    values.web_port = web_port;
    return QByteArray::fromStdString(render_settings(values));
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Why the line was not played as planned around the fault; empty if it was.
QString timing_not_kept(const Script& script, const Played& played) {
    const auto asked = std::chrono::duration_cast<std::chrono::microseconds>(
        script.writes[script.first_fault_write].gap);
    if (asked > 0us && played.widest_fault_pause > asked + kPauseSlack)
        return QStringLiteral("the fault's pause was to be %1 ms, the machine made it %2 ms")
            .arg(asked.count() / 1000.0)
            .arg(played.widest_fault_pause.count() / 1000.0);
    for (const int clean : script.first_clean) {
        std::chrono::microseconds delay{0};
        for (std::size_t i = 0; i < played.began.size(); ++i) {
            if (played.began[i] > *played.by[clean] &&
                played.began[i] <= *played.by[clean] + kRecoveryBound)
                delay += played.late[i];
        }
        if (delay > kDelaySlack)
            return QStringLiteral("the frames within 1 s of frame #%1 came %2 ms late in all")
                .arg(clean)
                .arg(delay.count() / 1000.0);
    }
    return {};
}

// A clock the program published, and the frame sent whole that carries it (-1: none).
struct OnAir {
    std::uint64_t id = 0;
    QString clock;
    int frame = -1;
    Clock::time_point at;
};

std::vector<OnAir> on_air_of(const std::vector<EventStreamListener::Event>& events,
                             const Script& script) {
    std::map<QString, int> frame_of_clock;
    for (int n = 0; n < script.frames; ++n)
        frame_of_clock[expected_clock(frame(n))] = n;
    std::vector<OnAir> on_air;
    // The first event is the reading the stream opened with, before any frame.
    for (std::size_t i = 1; i < events.size(); ++i) {
        const QString clock = published_clock(events[i].data);
        const auto found = frame_of_clock.find(clock);
        on_air.push_back({events[i].id, clock, found == frame_of_clock.end() ? -1 : found->second,
                          events[i].arrived});
    }
    return on_air;
}

// The first clock on air that is not a frame sent whole, comes out of order or before the
// frame's last byte; empty if none.
QString wrong_on_air(const std::vector<OnAir>& on_air, const Played& played) {
    for (std::size_t i = 0; i < on_air.size(); ++i) {
        const OnAir& a = on_air[i];
        if (a.frame < 0 || !played.not_before[a.frame])
            return QStringLiteral("event id %1 put %2 on air, the clock of no frame sent whole")
                .arg(a.id)
                .arg(a.clock);
        if (i > 0 && a.frame <= on_air[i - 1].frame)
            return QStringLiteral("frame #%1 went on air after frame #%2")
                .arg(a.frame)
                .arg(on_air[i - 1].frame);
        if (a.at < *played.not_before[a.frame])
            return QStringLiteral("frame #%1 went on air %2 ms before its last byte was sent")
                .arg(a.frame)
                .arg(ms_between(a.at, *played.not_before[a.frame]));
    }
    return {};
}

// "4-39 44-59 ?(59:59 / 24 ...) 62-79": the frames on air, runs of consecutive ones joined.
QString frames_in_runs(const std::vector<OnAir>& on_air) {
    QStringList runs;
    for (std::size_t i = 0; i < on_air.size(); ++i) {
        if (on_air[i].frame < 0) {
            runs << "?(" + on_air[i].clock + ")";
            continue;
        }
        std::size_t last = i;
        while (last + 1 < on_air.size() && on_air[last + 1].frame == on_air[last].frame + 1)
            ++last;
        runs << (last == i ? QString::number(on_air[i].frame)
                           : QStringLiteral("%1-%2").arg(on_air[i].frame).arg(on_air[last].frame));
        i = last;
    }
    return runs.join(' ');
}

// For a failure: the fault's writes, what went on air, and what the program held back and why.
QString account(const Script& script, const std::vector<OnAir>& on_air, const QString& log) {
    QString text = "writes around the fault (ms from the start: [pieces], gap between them):";
    const std::size_t from = script.first_fault_write - 2;
    for (std::size_t i = from; i < std::min(script.writes.size(), from + 8); ++i) {
        const Write& w = script.writes[i];
        QStringList pieces;
        for (const QByteArray& p : w.pieces)
            pieces << QString::fromLatin1(p.toHex(' ').toUpper());
        text += QStringLiteral("\n  %1: [%2], %3 ms")
                    .arg(std::chrono::duration_cast<std::chrono::milliseconds>(w.due).count())
                    .arg(pieces.join("] ["))
                    .arg(w.gap.count());
    }
    text += "\nframes on air, in order: " + frames_in_runs(on_air) + "\nthe program's log:";
    static const QRegularExpression held(QStringLiteral("^.*(未发布|丢弃|跳过|同步|帧长|失败).*$"),
                                         QRegularExpression::MultilineOption);
    for (const auto& match : held.globalMatch(log))
        text += "\n  " + match.captured(0);
    return text;
}

}  // namespace

Q_DECLARE_METATYPE(Fault)

class TestFrameFaultsOnAir : public QObject {
    Q_OBJECT

    QString account_;  // what happened in the row, shown when it fails

private slots:
    void cleanup() {
        if (QTest::currentTestFailed() && !account_.isEmpty())
            qWarning().noquote() << account_;
        account_.clear();
    }

    void only_frames_sent_go_on_air_data() {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("control: no fault") << Fault::none;
        QTest::newRow("last byte held back 60 ms, sent with the next frame's head")
            << Fault::tail_glued_to_next_head;
        QTest::newRow("a noise byte 20 ms before a frame") << Fault::noise_before_frame;
        QTest::newRow("console stops 3 bytes into a frame, back 3 s later")
            << Fault::console_stops_mid_frame;
        QTest::newRow("one frame in twenty a byte short, four times")
            << Fault::byte_lost_now_and_then;
    }
    void only_frames_sent_go_on_air() {
        QFETCH(Fault, fault);
        const Script script = script_for(fault);
        QTemporaryDir dir;
        PseudoTerminal console;
        QVERIFY(console.is_open());
        const quint16 web_port = free_port();
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config,
                           settings_bytes(console.slave_path(), web_port, dir.filePath("out"))));
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config});
        QVERIFY(korvane.process().started());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !console.slave_released() &&
                                serial_status(web_port)["state"].toString() == "connected";
                     },
                     kStartWaitMs),
                 qPrintable(korvane.out()));
        const EventStreamListener stream(web_port);
        QVERIFY(stream.connected());
        QVERIFY(QTest::qWaitFor([&] { return !stream.events().empty(); }, kStartWaitMs));
        QCOMPARE(stream.events().front().id, std::uint64_t(0));

        const Played played = play(console, script, web_port);
        QVERIFY(played.written);
        const QString last_clock = expected_clock(frame(script.frames - 1));
        [[maybe_unused]] const bool last_seen = QTest::qWaitFor(
            [&] { return published_clock(stream.events().back().data) == last_clock; },
            kLastFrameWaitMs);
        const QJsonObject serial_after = serial_status(web_port);
        const QByteArray time_now = body_of(http_get(web_port, "/api/time"));
        const std::vector<OnAir> on_air = on_air_of(stream.events(), script);
        account_ = account(script, on_air, korvane.out());

        // What holds however the line was timed: only frames sent whole, in order, at their
        // last byte; nothing but frames reached the decoder; the fault's bytes were held back.
        const QString wrong = wrong_on_air(on_air, played);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(serial_after["decode_failures"].toInt(-1), 0);

        const int held_before = played.serial_before_fault["frames_held_back"].toInt(-1);
        const int held_after = serial_after["frames_held_back"].toInt(-1);
        QVERIFY(held_before >= 0);
        const QString held_counts = QStringLiteral("frames_held_back %1 before the fault, %2 after")
                                        .arg(held_before)
                                        .arg(held_after);
        if (fault != Fault::none && script.holds_back)
            QVERIFY2(held_after > held_before, qPrintable(held_counts));
        else
            QVERIFY2(held_after == held_before, qPrintable(held_counts));

        const QString not_kept = timing_not_kept(script, played);
        if (!not_kept.isEmpty())
            QSKIP(qPrintable("too busy to play the line as planned (" + not_kept +
                             "): the clocks on air were checked, the recovery is not judged"));
        QVERIFY2(!on_air.empty() && on_air.front().frame < kFaultAt,
                 "no frame went on air before the fault");
        QVERIFY2(!on_air.empty() && on_air.back().frame == script.frames - 1,
                 "the last frame sent is not on air");
        QCOMPARE(published_clock(time_now), last_clock);
        for (const int whole : script.whole_across_reads)
            QVERIFY2(
                std::any_of(on_air.begin(), on_air.end(),
                            [whole](const OnAir& a) { return a.frame == whole; }),
                qPrintable(
                    QStringLiteral("frame #%1, whole across the reads, is not on air").arg(whole)));
        for (const int clean : script.first_clean) {
            const auto back = std::find_if(on_air.begin(), on_air.end(),
                                           [clean](const OnAir& a) { return a.frame >= clean; });
            QVERIFY2(back != on_air.end(), "nothing on air after the fault");
            const double after_ms = ms_between(*played.by[clean], back->at);
            QVERIFY2(back->at - *played.by[clean] <= kRecoveryBound,
                     qPrintable(QStringLiteral("no clock on air within 1 s of frame #%1, the "
                                               "first clean frame after the fault: the next was "
                                               "frame #%2, %3 ms after it")
                                    .arg(clean)
                                    .arg(back->frame)
                                    .arg(after_ms)));
            qInfo("back on air %.1f ms after the first clean frame #%d (frame #%d)", after_ms,
                  clean, back->frame);
        }

        const auto latest = *std::max_element(played.late.begin(), played.late.end());
        qInfo(
            "%zu of %d frames on air; held back %d before the fault, %d at the end; widest "
            "fault pause %.1f ms; latest write %.1f ms late",
            on_air.size(), script.frames, held_before, held_after,
            played.widest_fault_pause.count() / 1000.0, latest.count() / 1000.0);

        QVERIFY(korvane.process().signal(SIGTERM));
        const std::optional<int> status = korvane.process().wait_for_exit(kStopBound);
        QVERIFY2(status && exited_with(*status, 0), qPrintable(korvane.err()));
    }
};

QTEST_GUILESS_MAIN(TestFrameFaultsOnAir)
#include "test_frame_faults_on_air.moc"
