// The pure rules of delaying a way out: the delay as the settings and the crews give it, and
// when each held reading and game event goes out as the delay holds, shrinks and grows.
#include <QtTest>
#include <string>
#include <variant>

#include <mutex>
#include <thread>

#include "publish/delay_line.h"
#include "publish/release_schedule.h"
#include "settings/delay_setting.h"
#include "settings/mqtt_settings.h"
#include "settings/push_settings.h"
#include "settings/settings_errors.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A way out that notes what it got, and on which thread.
class Recorder : public Publisher {
public:
    void publish(const PublishedReading& reading) override {
        std::lock_guard lock(mutex_);
        sequences_.push_back(reading.sequence);
        threads_.push_back(std::this_thread::get_id());
    }
    void publish_clock(const std::shared_ptr<const ClockUpdate>& update) override {
        std::lock_guard lock(mutex_);
        // A clock change is noted under the number of the reading before it.
        sequences_.push_back(update->clock.seq);
        threads_.push_back(std::this_thread::get_id());
    }
    std::vector<std::uint64_t> sequences() const {
        std::lock_guard lock(mutex_);
        return sequences_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> sequences_;
    std::vector<std::thread::id> threads_;
};

PublishedReading reading(std::uint64_t sequence) {
    PublishedReading published;
    published.sequence = sequence;
    auto update = std::make_shared<ClockUpdate>();
    update->clock.seq = sequence;
    update->clock.received = FrameArrival::now();
    published.clock = std::move(update);
    return published;
}

}  // namespace

Q_DECLARE_METATYPE(std::string)

class TestDelayRules : public QObject {
    Q_OBJECT

private slots:
    void member_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("ms");         // -1: no delay
        QTest::addColumn<QString>("shown");  // the text it is shown back as
        QTest::addColumn<QString>("error");  // a part of the error; empty: usable
        QTest::newRow("none") << "{}" << -1 << ""
                              << "";
        QTest::newRow("milliseconds") << R"({"delay_ms": 2400})" << 2400 << "2400 ms"
                                      << "";
        QTest::newRow("zero is a delay") << R"({"delay_ms": 0})" << 0 << "0 ms"
                                         << "";
        QTest::newRow("the cap") << R"({"delay_ms": 60000})" << 60000 << "60000 ms"
                                 << "";
        QTest::newRow("beyond the cap") << R"({"delay_ms": 60001})" << -1 << ""
                                        << "延时超出范围: 60001 ms";
        QTest::newRow("negative") << R"({"delay_ms": -40})" << -1 << ""
                                  << "延时超出范围: -40";
        QTest::newRow("not whole") << R"({"delay_ms": 2.5})" << -1 << ""
                                   << "delay_ms";
        QTest::newRow("a text") << R"({"delay_ms": "2400"})" << -1 << ""
                                << "delay_ms";
        QTest::newRow("seconds") << R"({"delay": "1.5s"})" << 1500 << "1.5s"
                                 << "";
        QTest::newRow("whole seconds") << R"({"delay": "10s"})" << 10000 << "10s"
                                       << "";
        QTest::newRow("milliseconds in seconds") << R"({"delay": "0.04s"})" << 40 << "0.04s"
                                                 << "";
        QTest::newRow("frames at 25") << R"({"delay": "72f@25"})" << 2880 << "72f@25"
                                      << "";
        QTest::newRow("frames at 50") << R"({"delay": "3f@50"})" << 60 << "3f@50"
                                      << "";
        QTest::newRow("frames at 29.97") << R"({"delay": "30f@29.97"})" << 1001 << "30f@29.97"
                                         << "";
        QTest::newRow("frames beyond the cap") << R"({"delay": "1501f@25"})" << -1 << ""
                                               << "延时超出范围: 1501f@25";
        QTest::newRow("seconds beyond the cap") << R"({"delay": "60.5s"})" << -1 << ""
                                                << "延时超出范围: 60.5s";
        QTest::newRow("no unit") << R"({"delay": "1500"})" << -1 << ""
                                 << "延时格式无效";
        QTest::newRow("no rate") << R"({"delay": "72f@"})" << -1 << ""
                                 << "延时格式无效";
        QTest::newRow("rate zero") << R"({"delay": "72f@0"})" << -1 << ""
                                   << "延时格式无效";
        QTest::newRow("negative seconds") << R"({"delay": "-1s"})" << -1 << ""
                                          << "延时格式无效";
        QTest::newRow("exponent") << R"({"delay": "1e3s"})" << -1 << ""
                                  << "延时格式无效";
        QTest::newRow("not a text") << R"({"delay": 1.5})" << -1 << ""
                                    << "delay";
        QTest::newRow("both") << R"({"delay_ms": 100, "delay": "1s"})" << -1 << ""
                              << "只能设置其一";
    }
    void member() {
        QFETCH(QString, json);
        QFETCH(int, ms);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        const auto read = delay_member(nlohmann::ordered_json::parse(json.toStdString()));
        if (!error.isEmpty()) {
            QVERIFY(std::holds_alternative<std::string>(read));
            QVERIFY2(QString::fromStdString(std::get<std::string>(read)).contains(error),
                     std::get<std::string>(read).c_str());
            return;
        }
        QVERIFY(!std::holds_alternative<std::string>(read));
        const std::optional<DelaySetting> delay = std::get<std::optional<DelaySetting>>(read);
        QCOMPARE(delay.has_value(), ms >= 0);
        if (!delay)
            return;
        QCOMPARE(delay->ms, std::int64_t(ms));
        QCOMPARE(QString::fromStdString(delay->text()), shown);
        // Written back in the form it was given.
        nlohmann::ordered_json written = nlohmann::ordered_json::object();
        set_delay_member(written, delay);
        QCOMPARE(written, nlohmann::ordered_json::parse(json.toStdString()));
    }

    // The delay for all is a member of the file: past the limit it is a settings error, and a
    // target's own delay of 0 is a delay, written back as it was.
    void settings_members() {
        LoadedSettings loaded;
        loaded.extras = SettingsExtras::parse(R"({"delay_ms": 61000})");
        const std::vector<SettingsError> errors = settings_errors(loaded);
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(errors[0].member, std::string("delay_ms"));
        QVERIFY(errors[0].message.starts_with("延时超出范围: "));
        loaded.extras = SettingsExtras::parse(R"({"delay": "72f@25"})");
        QVERIFY(settings_errors(loaded).empty());

        const std::string vmix =
            "\"type\": \"vmix\", \"host\": \"127.0.0.1\", \"input\": \"1\", "
            "\"fields\": {\"quarter_time\": \"Clock.Text\"}";
        const SettingsExtras push = SettingsExtras::parse(
            "{\"push\": [{\"name\": \"vMix\", " + vmix +
            ", \"delay_ms\": 0}, {\"name\": \"Far\", " + vmix + ", \"delay\": \"99f@0\"}]}");
        const PushSettingsRead read = push_settings(push);
        QCOMPARE(read.targets.size(), std::size_t(1));
        QVERIFY(read.targets[0].delay.has_value());
        QCOMPARE(read.targets[0].delay->ms, std::int64_t(0));
        QCOMPARE(read.problems.size(), std::size_t(1));
        QVERIFY(read.problems[0].reason.starts_with("延时格式无效"));
        SettingsExtras written = SettingsExtras::object();
        set_push_settings(written, read.targets);
        QCOMPARE(written["push"][0]["delay_ms"], nlohmann::ordered_json(0));

        const MqttSettingsRead mqtt = mqtt_settings(SettingsExtras::parse(
            "{\"mqtt\": {\"url\": \"mqtt://127.0.0.1\", \"delay\": \"1.5s\"}}"));
        QVERIFY(mqtt.settings && mqtt.settings->delay);
        QCOMPARE(mqtt.settings->delay->ms, std::int64_t(1500));
        const SettingsExtras too_long = SettingsExtras::parse(
            "{\"mqtt\": {\"url\": \"mqtt://127.0.0.1\", \"delay_ms\": 70000}}");
        QVERIFY(mqtt_settings(too_long).error.starts_with("延时超出范围"));
    }

    void nudge_data() {
        QTest::addColumn<QString>("delay");
        QTest::addColumn<int>("by");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("ms");
        QTest::newRow("a frame later") << "72f@25" << 1 << "73f@25" << 2920;
        QTest::newRow("a frame earlier") << "72f@25" << -1 << "71f@25" << 2840;
        QTest::newRow("at 50 Hz") << "3f@50" << 1 << "4f@50" << 80;
        QTest::newRow("not below none") << "0f@25" << -1 << "0f@25" << 0;
        QTest::newRow("not beyond the cap") << "1500f@25" << 1 << "1500f@25" << 60000;
        QTest::newRow("seconds, by a 25-Hz frame") << "1.5s" << 1 << "1.54s" << 1540;
        QTest::newRow("seconds, earlier") << "1.5s" << -1 << "1.46s" << 1460;
        QTest::newRow("seconds not below none") << "0.02s" << -1 << "0s" << 0;
    }
    void nudge() {
        QFETCH(QString, delay);
        QFETCH(int, by);
        QFETCH(QString, shown);
        QFETCH(int, ms);
        const auto read = parse_delay_text(delay.toStdString());
        QVERIFY(std::holds_alternative<DelaySetting>(read));
        const DelaySetting nudged = std::get<DelaySetting>(read).nudged(by);
        QCOMPARE(QString::fromStdString(nudged.text()), shown);
        QCOMPARE(nudged.ms, std::int64_t(ms));
    }

    void nudge_milliseconds() {
        DelaySetting delay = std::get<DelaySetting>(delay_from_ms(2400));
        QCOMPARE(delay.nudged(1).text(), std::string("2440 ms"));
        QCOMPARE(delay.nudged(-1).ms, std::int64_t(2360));
        QCOMPARE(std::get<DelaySetting>(delay_from_ms(60000)).nudged(1).ms, std::int64_t(60000));
    }

    // Readings a..e arrive 40 ms apart, from 0 ms on; the delay changes while they are held.
    // The table gives when each goes out, looked at every 20 ms.
    void schedule_data() {
        QTest::addColumn<int>("delay_ms");
        QTest::addColumn<int>("change_at_ms");  // when the delay changes; -1: never
        QTest::addColumn<int>("new_delay_ms");
        QTest::addColumn<QString>("released");
        QTest::newRow("held") << 200 << -1 << 0 << "a:200 b:240 c:280 d:320 e:360";
        // Shrunk to 40 ms at 100 ms: a and b are overdue and go at once, in order.
        QTest::newRow("shrinks") << 200 << 100 << 40 << "a:100 b:100 c:120 d:160 e:200";
        // Grown to 400 ms at 220 ms, after a went: the way out stands until b's new time.
        QTest::newRow("grows") << 200 << 220 << 400 << "a:200 b:440 c:480 d:520 e:560";
        // Shrunk to none: what is held goes at once, what comes goes as it comes.
        QTest::newRow("to none") << 200 << 60 << 0 << "a:60 b:60 c:80 d:120 e:160";
        QTest::newRow("none") << 0 << -1 << 0 << "a:0 b:40 c:80 d:120 e:160";
    }
    void schedule() {
        QFETCH(int, delay_ms);
        QFETCH(int, change_at_ms);
        QFETCH(int, new_delay_ms);
        QFETCH(QString, released);
        ReleaseSchedule<char> schedule(100);
        schedule.set_delay(std::chrono::milliseconds(delay_ms));
        const Clock::time_point start{};
        QStringList out;
        for (int at_ms = 0; at_ms <= 600; at_ms += 20) {
            const Clock::time_point now = start + std::chrono::milliseconds(at_ms);
            if (at_ms == change_at_ms)
                schedule.set_delay(std::chrono::milliseconds(new_delay_ms));
            if (at_ms % 40 == 0 && at_ms / 40 < 5)
                schedule.hold(char('a' + at_ms / 40), now);
            for (char c : schedule.take_due(now))
                out << QString("%1:%2").arg(QChar(c)).arg(at_ms);
            // What is left is due later, never now or before.
            if (const auto due = schedule.next_due())
                QVERIFY(*due > now);
        }
        QCOMPARE(out.join(' '), released);
        QVERIFY(schedule.empty());
    }

    // Readings and game events in one line come out as they went in.
    void events_in_order() {
        ReleaseSchedule<std::string> schedule(100);
        schedule.set_delay(500ms);
        const Clock::time_point start{};
        const char* items[] = {"reading 1",  "clock_started", "reading 2",
                               "shot_reset", "reading 3",     "stale"};
        for (int i = 0; i < 6; ++i)
            schedule.hold(items[i], start + std::chrono::milliseconds(i * 10));
        QVERIFY(schedule.take_due(start + 499ms).empty());
        QCOMPARE(*schedule.next_due(), start + 500ms);
        std::vector<std::string> out = schedule.take_due(start + 525ms);
        QCOMPARE(out, (std::vector<std::string>{"reading 1", "clock_started", "reading 2"}));
        for (const std::string& item : schedule.take_due(start + 10s))
            out.push_back(item);
        QCOMPARE(out.size(), std::size_t(6));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(out[i], std::string(items[i]));
    }

    // Past the limit the oldest goes early: memory stays bounded, nothing is lost.
    void bounded() {
        ReleaseSchedule<int> schedule(3);
        schedule.set_delay(60s);
        const Clock::time_point start{};
        for (int i = 0; i < 5; ++i)
            schedule.hold(i, start);
        QCOMPARE(schedule.take_due(start), (std::vector<int>{0, 1}));
        QCOMPARE(schedule.held(), std::size_t(3));
        QCOMPARE(*schedule.next_due(), start + 60s);
        QCOMPARE(schedule.take_due(start + 60s), (std::vector<int>{2, 3, 4}));
    }

    // No delay and nothing held: the way out gets each reading on the caller's thread, within
    // the call, as it did before there were delays.
    void no_delay_no_hop() {
        auto recorder = std::make_shared<Recorder>();
        DelayedPublisher delayed({recorder});
        for (std::uint64_t i = 1; i <= 3; ++i) {
            delayed.publish(reading(i));
            QCOMPARE(recorder->sequences().size(), std::size_t(i));
        }
        for (std::thread::id id : recorder->threads())
            QCOMPARE(id, std::this_thread::get_id());
        QCOMPARE(delayed.line().released(), std::uint64_t(0));
    }

    // Readings and stale events flow while the delay is nudged up and down and dropped to
    // none: the way out gets every one, in order, never one older than one it already had.
    void nudged_while_flowing() {
        auto recorder = std::make_shared<Recorder>();
        DelayedPublisher delayed({recorder});
        delayed.line().set_delay(30ms);
        const int delays_ms[] = {30, 70, 10, 0, 50, 5, 0, 40};
        std::uint64_t sequence = 0;
        std::vector<std::uint64_t> sent;
        for (int round = 0; round < 8; ++round) {
            for (int i = 0; i < 25; ++i) {
                delayed.publish(reading(++sequence));
                sent.push_back(sequence);
                if (i == 12) {
                    auto stale = std::make_shared<ClockUpdate>();
                    stale->clock.seq = sequence;
                    stale->events = {GameEvent::stale};
                    delayed.publish_clock(stale);
                    sent.push_back(sequence);
                }
                std::this_thread::sleep_for(1ms);
            }
            delayed.line().set_delay(std::chrono::milliseconds(delays_ms[round]));
        }
        delayed.line().set_delay(0ms);
        QTRY_COMPARE_WITH_TIMEOUT(recorder->sequences().size(), sent.size(), 10000);
        QCOMPARE(recorder->sequences(), sent);
        QCOMPARE(delayed.line().held(), std::size_t(0));
    }

    // A delay holds what comes and lets it out later, from the line's own thread.
    void held_then_released() {
        auto recorder = std::make_shared<Recorder>();
        DelayedPublisher delayed({recorder});
        delayed.line().set_delay(60s);
        delayed.publish(reading(1));
        delayed.publish(reading(2));
        QCOMPARE(delayed.line().held(), std::size_t(2));
        QVERIFY(recorder->sequences().empty());
        // Shrunk: both are overdue and go at once.
        delayed.line().set_delay(0ms);
        QTRY_COMPARE_WITH_TIMEOUT(recorder->sequences(), (std::vector<std::uint64_t>{1, 2}), 10000);
        for (std::thread::id id : recorder->threads())
            QVERIFY(id != std::this_thread::get_id());
    }
};

QTEST_GUILESS_MAIN(TestDelayRules)
#include "test_delay_rules.moc"
