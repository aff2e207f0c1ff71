// The engine without a window: the publish point's order, a slow publisher, and the web
// service's start off the control thread.
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "publish/latest_wins_publisher.h"
#include "support/console_capture.h"
#include "support/console_player.h"
#include "support/local_http.h"
#include "support/pseudo_terminal.h"

namespace {

constexpr int kWaitMs = 10000;

// Remembers the numbers of the readings it was handed, in order.
class RecordingPublisher : public Publisher {
public:
    void publish(const PublishedReading& reading) override {
        std::lock_guard lock(mutex_);
        sequences_.push_back(reading.sequence);
        clocks_.push_back(reading.reading.quarter_time);
    }
    std::vector<std::uint64_t> sequences() const {
        std::lock_guard lock(mutex_);
        return sequences_;
    }
    std::vector<std::string> clocks() const {
        std::lock_guard lock(mutex_);
        return clocks_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> sequences_;
    std::vector<std::string> clocks_;
};

// A way out that hangs until the test lets it go, as a broker that stopped answering.
class StuckPublisher : public LatestWinsPublisher {
public:
    StuckPublisher() { start(); }
    ~StuckPublisher() override {
        release();
        stop();
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        gate_.notify_all();
    }
    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

protected:
    void send(const PublishedReading& reading) override {
        std::unique_lock lock(mutex_);
        gate_.wait(lock, [this] { return released_; });
        sent_.push_back(reading.reading.quarter_time);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable gate_;
    bool released_ = false;
    std::vector<std::string> sent_;
};

QByteArray frame_with_clock(int minutes) {
    const char bytes[] = {0x21, 0x00, static_cast<char>(minutes), 0x00, 0x00, 0x10};
    return QByteArray(bytes, sizeof bytes);
}

std::string clock_text(int minutes) {
    return (minutes < 10 ? "0" : "") + std::to_string(minutes) + ":00";
}

}  // namespace

class TestEngine : public QObject {
    Q_OBJECT

private slots:
    // Frames from the serial reader and test frames from the control thread at once: every
    // publisher gets every reading once, numbered without gaps, all in the same order. The
    // console is learned first, so that its frames are on air while both run.
    void publishers_see_every_reading_once_in_one_order() {
        ConsoleCapture console;
        Engine engine;
        auto first = std::make_shared<RecordingPublisher>();
        auto second = std::make_shared<RecordingPublisher>();
        engine.publish_point().add(first);
        engine.publish_point().add(second);
        PseudoTerminal line;
        QVERIFY(line.is_open());
        QVERIFY(!engine.connect_serial(line.slave_path().toStdString()));
        // A running game: every frame continues the one before, so each goes on air.
        int warm_up_frames = 0;
        QVERIFY(console_player::play_until(
            line,
            [&](int n) {
                warm_up_frames = n + 1;
                return console_player::running_frame(n);
            },
            [&] { return !first->sequences().empty(); }));
        const std::size_t on_air_before = first->sequences().size();

        constexpr int kEach = 100;
        std::thread console_thread([&] {
            // A console keeps its own pace, whatever the test thread does.
            auto due = std::chrono::steady_clock::now();
            for (int k = 0; k < kEach; ++k) {
                line.write(console_player::running_frame(warm_up_frames + k));
                due += std::chrono::milliseconds(7);
                std::this_thread::sleep_until(due);
            }
        });
        for (int k = 0; k < kEach; ++k) {
            engine.handle_data("21 00 3B 00 00 10");
            QTest::qWait(3);
        }
        console_thread.join();
        QTRY_VERIFY_WITH_TIMEOUT(first->sequences().size() >= on_air_before + kEach + kEach / 2,
                                 kWaitMs);
        engine.disconnect_serial();

        const std::vector<std::uint64_t> seen = first->sequences();
        for (std::size_t i = 0; i < seen.size(); ++i)
            QCOMPARE(seen[i], std::uint64_t(i + 1));
        QCOMPARE(second->sequences(), seen);
        QCOMPARE(second->clocks(), first->clocks());
        QCOMPARE(engine.publish_point().latest().sequence, seen.back());
    }

    // A way out that stops answering delays nothing: decodes go on, and once it answers again
    // it sends the newest reading, not the ones it missed.
    void a_stuck_publisher_holds_nothing_up() {
        ConsoleCapture console;
        Engine engine;
        auto stuck = std::make_shared<StuckPublisher>();
        auto recorder = std::make_shared<RecordingPublisher>();
        engine.publish_point().add(stuck);
        engine.publish_point().add(recorder);
        constexpr int kFrames = 50;
        for (int k = 1; k <= kFrames; ++k)
            engine.handle_data(frame_with_clock(k).toHex(' ').toStdString());
        QCOMPARE(recorder->sequences().size(), std::size_t(kFrames));
        QCOMPARE(engine.state().reading().quarter_time, clock_text(kFrames));

        stuck->release();
        QTRY_VERIFY_WITH_TIMEOUT(
            !stuck->sent().empty() && stuck->sent().back() == clock_text(kFrames), kWaitMs);
        QVERIFY(stuck->sent().size() <= 2);  // the first one taken, then the newest
        QVERIFY(stuck->replaced() >= kFrames - 2);
    }

    // The start (probe, address lookup, settling second) runs off the control thread: its event
    // loop keeps turning, and the outcome arrives as a signal.
    void web_start_leaves_the_control_thread_free() {
        ConsoleCapture console;
        Engine engine;
        QSignalSpy started(&engine, &Engine::web_started);
        const quint16 port = free_port();
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        engine.start_web_service(std::to_string(port));
        QVERIFY(started.wait(kWaitMs));
        ticker.stop();
        // The settling second alone is a hundred ticks; a blocked loop would have none.
        QVERIFY2(ticks > 20, qPrintable(QString::number(ticks)));
        QCOMPARE(started.first().at(0).value<quint16>(), port);
        QVERIFY(
            started.first().at(1).toString().endsWith(":" + QString::number(port) + "/api/time"));
        QVERIFY(engine.web_service_running());
        QVERIFY(http_get(port, "/api/time").startsWith("HTTP/1.0 200 OK"));
        QCOMPARE(engine.stop_web_service(), WebServiceControl::StopResult::stopped);
        QVERIFY(refuses_connections(port));
    }

    // A stop during the start cancels it: no outcome, nothing left listening.
    void stop_during_start_cancels_it() {
        ConsoleCapture console;
        Engine engine;
        QSignalSpy started(&engine, &Engine::web_started);
        QSignalSpy refused(&engine, &Engine::web_start_refused);
        QSignalSpy abandoned(&engine, &Engine::web_start_abandoned);
        const quint16 port = free_port();
        engine.start_web_service(std::to_string(port));
        QTRY_VERIFY_WITH_TIMEOUT(accepts_connections(port), kWaitMs);  // within its settling second
        engine.stop_web_service();
        QVERIFY(!engine.web_service_running());
        QVERIFY(refuses_connections(port));
        QTest::qWait(1500);
        QCOMPARE(started.count() + refused.count() + abandoned.count(), 0);
    }

    // A port that hangs up reports once, for the connection it belongs to.
    void read_failure_is_reported_for_the_held_port() {
        ConsoleCapture console;
        Engine engine;
        QSignalSpy failed(&engine, &Engine::serial_read_failed);
        PseudoTerminal line;
        QVERIFY(!engine.connect_serial(line.slave_path().toStdString()));
        line.close_master();
        QVERIFY(failed.wait(kWaitMs));
        QCOMPARE(failed.first().at(0).toString(),
                 QStringLiteral("device disconnected: the line hung up"));
        QVERIFY(engine.serial_held());
        QVERIFY(engine.disconnect_serial());
        QVERIFY(!engine.disconnect_serial());
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
