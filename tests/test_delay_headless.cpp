// The clock held back to match a late picture, through the real program: `korvane --headless`
// with a pseudo-terminal as the console, the event stream and /api/time on loopback, and a
// server that answers as vMix does as a push target. The delay is measured per frame from the
// moment its last byte was written; the program takes a frame no sooner than that, so a
// delayed way out can show it no sooner than that plus the delay.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <optional>

#include "settings/delay_setting.h"
#include "settings/push_settings.h"
#include "settings/settings_document.h"
#include "support/console_player.h"
#include "support/event_stream_listener.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"
#include "support/pseudo_terminal.h"
#include "support/title_engine_server.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWaitMs = 15000;
const QByteArray kToken = "b5e3c1f0-court-1";

std::string vmix_answer(const std::string& line) {
    return line.rfind("FUNCTION SetText ", 0) == 0 ? "FUNCTION OK Completed\r\n"
                                                   : "FUNCTION ER Unknown\r\n";
}

// The game clock a vMix request sets, or empty.
QString vmix_game_clock(const std::string& line) {
    const std::string key = "&SelectedName=GameClock.Text&Value=";
    const std::size_t at = line.find(key);
    return at == std::string::npos ? QString()
                                   : QString::fromStdString(line.substr(at + key.size()));
}

QString time_event_clock(const EventStreamListener::Event& event) {
    return QJsonDocument::fromJson(event.data)
        .object()
        .value("data")
        .toArray()[0]
        .toObject()
        .value("quarter_time")
        .toString();
}

PushTargetSettings vmix_target(const TitleEngineServer& vmix) {
    PushTargetSettings target;
    target.type = PushType::vmix;
    target.name = "vMix";
    target.host = "127.0.0.1";
    target.port = vmix.port();
    target.input = "Scorebug";
    target.fields = {{"quarter_time", "GameClock.Text"}};
    return target;
}

// A running game clock under a minute: every frame shows another broadcast clock ("59.9").
QByteArray late_frame(int n) {
    return console_player::running_frame(5400 + n);
}

QByteArray post(quint16 port, const QByteArray& body, const QByteArray& authorization,
                const QByteArray& content_type = "application/json",
                const QByteArray& method = "POST") {
    QByteArray request = method + " /api/delay HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    request += "Content-Type: " + content_type +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return exchange(port, request);
}

QJsonObject body_of(const QByteArray& answer) {
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
}

struct Run {
    QTemporaryDir dir;
    PseudoTerminal console;
    quint16 web_port = free_port();
    std::unique_ptr<LoggedRun> korvane;

    // Starts the program with these extra members and waits for its service.
    bool start(const SettingsExtras& extras) {
        const SettingsValues values{console.slave_path().toStdString(),  "带网口设备", "JSON",
                                    (dir.path() + "/out").toStdString(), web_port,     extras};
        const QString config = dir.path() + "/config.json";
        write_file(config, QByteArray::fromStdString(render_settings(values)));
        korvane =
            std::make_unique<LoggedRun>(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                                        QStringList{"--headless", "--config", config});
        return QTest::qWaitFor(
            [&] { return http_get(web_port, "/api/time").startsWith("HTTP/1.0 200"); }, kWaitMs);
    }
    QString token_file() {
        const QString path = dir.filePath("control-token");
        write_file(path, kToken + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
};

}  // namespace

class TestDelayHeadless : public QObject {
    Q_OBJECT

private slots:
    // "delay_ms" 500 for all, 0 for the vMix target: the same frames reach vMix at once and the
    // event stream (the /api/time body of each reading) half a second later, every one of
    // them, in order.
    void picture_delayed_target_not() {
        TitleEngineServer vmix(vmix_answer);
        Run run;
        PushTargetSettings target = vmix_target(vmix);
        target.delay = std::get<DelaySetting>(delay_from_ms(0));
        SettingsExtras extras = SettingsExtras::object();
        extras["delay_ms"] = 500;
        set_push_settings(extras, {target});
        QVERIFY2(run.start(extras), qPrintable(run.korvane->out()));
        EventStreamListener stream(run.web_port);
        QVERIFY(stream.connected());

        // Until vMix shows the clock: the program has found the console's frames.
        int n = 0;
        QVERIFY2(console_player::play_until(
                     run.console, [&](int) { return late_frame(n++); },
                     [&] { return !vmix.lines().empty(); }),
                 qPrintable(run.korvane->out()));
        // Then 40 frames, each noted with when its last byte went.
        std::map<QString, Clock::time_point> written;
        const std::size_t vmix_from = vmix.lines().size();
        for (int i = 0; i < 40; ++i) {
            const QByteArray frame = late_frame(n);
            // Taken before the write: the program cannot have read the frame any sooner.
            const Clock::time_point before_write = Clock::now();
            QVERIFY(run.console.write(frame));
            written[QString::fromLatin1(console_player::running_frame_quarter_time(5400 + n))] =
                before_write;
            ++n;
            QTest::qWait(40);
        }
        const QString last =
            QString::fromLatin1(console_player::running_frame_quarter_time(5400 + n - 1));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto events = stream.events();
                         return !events.empty() && time_event_clock(events.back()) == last;
                     },
                     kWaitMs),
                 qPrintable(run.korvane->out()));

        std::map<QString, Clock::time_point> at_vmix;
        for (const auto& [line, when] : vmix.lines_since(vmix_from)) {
            const QString clock = vmix_game_clock(line);
            if (!clock.isEmpty() && !at_vmix.count(clock))
                at_vmix[clock] = when;
        }
        std::map<QString, Clock::time_point> at_stream;
        QString previous;
        for (const EventStreamListener::Event& event : stream.events()) {
            // The stream opens with the reading before any frame (number 0).
            if (event.id == 0)
                continue;
            const QString clock = time_event_clock(event);
            // Counting down, never back: no reading older than one already sent.
            if (!previous.isEmpty())
                QVERIFY2(clock.toDouble() <= previous.toDouble(), qPrintable(clock));
            previous = clock;
            at_stream.emplace(clock, event.arrived);
        }
        for (const auto& [clock, sent] : written) {
            QVERIFY2(at_stream.count(clock), qPrintable("not on the stream: " + clock));
            // Causal, not a timing guess: the frame was read after it was written.
            const auto stream_after = at_stream[clock] - sent;
            QVERIFY2(
                stream_after >= 500ms,
                qPrintable(clock + QString(" after %1 us")
                                       .arg(std::chrono::duration_cast<std::chrono::microseconds>(
                                                stream_after)
                                                .count())));
            QVERIFY2(stream_after < 3s, qPrintable(clock));
            // The push target, undelayed, had it first. A target that merges readings may skip
            // one; the stream may not.
            if (at_vmix.count(clock))
                QVERIFY2(at_vmix[clock] < at_stream[clock], qPrintable(clock));
        }
        QVERIFY(at_vmix.size() >= written.size() / 2);
        // /api/time now, as the stream: behind the console by the delay.
        QCOMPARE(quarter_time_of(http_get(run.web_port, "/api/time")), last);

        // The status stays live, and says each way out's delay.
        const QJsonArray delays =
            body_of(http_get(run.web_port, "/api/status"))["delays"].toArray();
        QCOMPARE(delays.size(), 2);
        QCOMPARE(delays[0].toObject()["way_out"].toString(), QStringLiteral("output"));
        QCOMPARE(delays[0].toObject()["delay_ms"].toInt(), 500);
        QCOMPARE(delays[1].toObject()["way_out"].toString(), QStringLiteral("vMix"));
        QCOMPARE(delays[1].toObject()["delay_ms"].toInt(), 0);
        QCOMPARE(delays[1].toObject()["own"].toBool(), true);
        const QByteArray metrics = http_get(run.web_port, "/metrics");
        QVERIFY2(metrics.contains("korvane_delay_seconds{way_out=\"output\"} 0.500\n"), metrics);
    }

    // The delay nudged, shrunk to none and grown while frames flow: the stream and the delayed
    // vMix target never get a reading older than one they already had, and miss none the
    // stream should carry.
    void nudged_while_frames_flow() {
        TitleEngineServer vmix(vmix_answer);
        Run run;
        PushTargetSettings target = vmix_target(vmix);
        target.delay = std::get<DelaySetting>(parse_delay_text("5f@25"));
        SettingsExtras extras = SettingsExtras::object();
        extras["delay"] = "8f@25";
        extras["control_token_file"] = run.token_file().toStdString();
        set_push_settings(extras, {target});
        QVERIFY2(run.start(extras), qPrintable(run.korvane->out()));
        EventStreamListener stream(run.web_port);
        int n = 0;
        QVERIFY2(console_player::play_until(
                     run.console, [&](int) { return late_frame(n++); },
                     [&] { return !vmix.lines().empty(); }),
                 qPrintable(run.korvane->out()));
        const QByteArray bearer = "Bearer " + kToken;
        const QByteArray changes[] = {
            R"({"nudge_frames": 1})",  R"({"nudge_frames": -3})",
            R"({"delay_ms": 0})",      R"({"target": "vMix", "nudge_frames": -5})",
            R"({"delay": "0.4s"})",    R"({"target": "vMix", "delay_ms": 300})",
            R"({"nudge_frames": -1})", R"({"target": "vMix", "nudge_frames": 2})"};
        for (const QByteArray& change : changes) {
            QVERIFY(console_player::play(
                run.console, [&](int) { return late_frame(n++); }, 8));
            const QByteArray answer = post(run.web_port, change, bearer);
            QVERIFY2(answer.startsWith("HTTP/1.0 200"), answer);
        }
        QVERIFY(console_player::play(
            run.console, [&](int) { return late_frame(n++); }, 8));
        const QString last =
            QString::fromLatin1(console_player::running_frame_quarter_time(5400 + n - 1));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto events = stream.events();
                return !events.empty() && time_event_clock(events.back()) == last;
            },
            kWaitMs));
        QVERIFY(vmix.wait_for(
            [&](const auto& lines) { return vmix_game_clock(lines.back()) == last; }, kWaitMs));

        std::uint64_t previous_id = 0;
        double previous_clock = 1e9;
        for (const EventStreamListener::Event& event : stream.events()) {
            if (event.id == 0)
                continue;
            // Newer and newer: a stream that lags may merge a burst, never go back.
            QVERIFY(event.id > previous_id);
            previous_id = event.id;
            QVERIFY(time_event_clock(event).toDouble() <= previous_clock);
            previous_clock = time_event_clock(event).toDouble();
        }
        double previous = 1e9;
        for (const std::string& line : vmix.lines()) {
            const QString clock = vmix_game_clock(line);
            if (clock.isEmpty())
                continue;
            QVERIFY2(clock.toDouble() <= previous, qPrintable(clock));
            previous = clock.toDouble();
        }
        const QJsonObject in_force = body_of(post(run.web_port, R"({"nudge_frames": 1})", bearer));
        QCOMPARE(in_force["delay"].toString(), QStringLiteral("0.4s"));
        QCOMPARE(in_force["ways_out"].toArray()[1].toObject()["delay"].toString(),
                 QStringLiteral("380 ms"));
    }

    // MQTT with a delay of its own and none for all: the event stream has each frame at once,
    // the broker's subscriber the delay later.
    void broker_delayed_alone() {
        QTemporaryDir broker_dir;
        MosquittoBroker broker(broker_dir.path());
        MqttSubscriber graphics(broker.port(), "korvane/court1/time");
        QVERIFY(graphics.wait_subscribed());
        Run run;
        SettingsExtras extras = SettingsExtras::object();
        extras["mqtt"] = {
            {"url", broker.url().toStdString()}, {"prefix", "korvane/court1"}, {"delay_ms", 700}};
        QVERIFY2(run.start(extras), qPrintable(run.korvane->out()));
        EventStreamListener stream(run.web_port);
        int n = 0;
        QVERIFY2(console_player::play_until(
                     run.console, [&](int) { return late_frame(n++); },
                     [&] { return graphics.count() > 1; }, 40ms, 15s),
                 qPrintable(run.korvane->out()));
        std::map<QString, Clock::time_point> written;
        for (int i = 0; i < 20; ++i) {
            const Clock::time_point before_write = Clock::now();
            QVERIFY(run.console.write(late_frame(n)));
            written[QString::fromLatin1(console_player::running_frame_quarter_time(5400 + n))] =
                before_write;
            ++n;
            QTest::qWait(40);
        }
        const QString last =
            QString::fromLatin1(console_player::running_frame_quarter_time(5400 + n - 1));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto messages = graphics.messages();
                return !messages.isEmpty() && quarter_time_of(messages.last().payload) == last;
            },
            kWaitMs));
        std::map<QString, Clock::time_point> at_stream;
        for (const EventStreamListener::Event& event : stream.events())
            at_stream.emplace(time_event_clock(event), event.arrived);
        int checked = 0;
        for (const MqttSubscriber::Message& message : graphics.messages()) {
            const QString clock = quarter_time_of(message.payload);
            if (!written.count(clock))
                continue;
            ++checked;
            QVERIFY2(message.received - written[clock] >= 700ms, qPrintable(clock));
            QVERIFY2(at_stream.count(clock) && at_stream[clock] < message.received,
                     qPrintable(clock));
        }
        QVERIFY(checked >= 10);
        const QJsonArray delays =
            body_of(http_get(run.web_port, "/api/status"))["delays"].toArray();
        QCOMPARE(delays.size(), 2);
        QCOMPARE(delays[1].toObject()["way_out"].toString(), QStringLiteral("mqtt"));
        QCOMPARE(delays[1].toObject()["delay_ms"].toInt(), 700);
        QCOMPARE(delays[0].toObject()["delay_ms"].toInt(), 0);
    }

    // The console falls silent: the delayed ways out go stale, and blank, by the delayed clock,
    // the delay after the silence alarm, so the graphic goes stale with the picture.
    void stale_by_the_delayed_clock() {
        Run run;
        SettingsExtras extras = SettingsExtras::object();
        extras["silence_alarm_s"] = 1;
        extras["stale_output"] = "blank";
        extras["delay_ms"] = 1500;
        QVERIFY2(run.start(extras), qPrintable(run.korvane->out()));
        EventStreamListener stream(run.web_port);
        QVERIFY(stream.connected());
        int n = 0;
        Clock::time_point last_write;
        QVERIFY2(
            console_player::play_until(
                run.console,
                [&](int) {
                    last_write = Clock::now();
                    return late_frame(n++);
                },
                [&] { return !quarter_time_of(http_get(run.web_port, "/api/time")).isEmpty(); }),
            qPrintable(run.korvane->out()));
        const auto stale_event = [&]() -> std::optional<Clock::time_point> {
            for (const auto& event : stream.events("game")) {
                if (event.data.startsWith(R"({"type":"stale",)"))
                    return event.arrived;
            }
            return std::nullopt;
        };
        QVERIFY2(QTest::qWaitFor([&] { return stale_event().has_value(); }, kWaitMs),
                 qPrintable(run.korvane->out()));
        // The alarm's second after the last frame, then the delay.
        const auto after = *stale_event() - last_write;
        QVERIFY2(after >= 2500ms,
                 qPrintable(QString::number(
                     std::chrono::duration_cast<std::chrono::milliseconds>(after).count())));
        QVERIFY(after < 8s);
        QCOMPARE(quarter_time_of(http_get(run.web_port, "/api/time")), QString());
        QTRY_COMPARE_WITH_TIMEOUT(quarter_time_of(read_all(run.dir.filePath("out/korvane.json"))),
                                  QString(), kWaitMs);
    }

    // A body that comes after its head, in pieces, as a slow panel sends it; and one longer
    // than the control path reads.
    void body_in_pieces() {
        Run run;
        SettingsExtras extras = SettingsExtras::object();
        extras["control_token_file"] = run.token_file().toStdString();
        QVERIFY2(run.start(extras), qPrintable(run.korvane->out()));
        const QByteArray body = R"({"delay": "1.5s"})";
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, run.web_port);
        QVERIFY(socket.waitForConnected(kWaitMs));
        socket.write("POST /api/delay HTTP/1.1\r\nAuthorization: Bearer " + kToken +
                     "\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n");
        QVERIFY(socket.waitForBytesWritten(kWaitMs));
        QTest::qWait(100);
        socket.write(body.left(5));
        QVERIFY(socket.waitForBytesWritten(kWaitMs));
        QTest::qWait(100);
        socket.write(body.mid(5));
        const QByteArray answer = read_to_close(socket);
        QVERIFY2(answer.startsWith("HTTP/1.0 200 "), answer);
        QCOMPARE(body_of(answer)["delay"].toString(), QStringLiteral("1.5s"));

        // A page of another site is refused, the right token or not.
        const QByteArray foreign = exchange(
            run.web_port,
            "POST /api/delay HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(run.web_port) +
                "\r\nOrigin: http://example.test\r\nAuthorization: Bearer " + kToken +
                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QVERIFY2(foreign.startsWith("HTTP/1.0 403 "), foreign);
        // Who asks is checked first, whatever the body.
        const QByteArray stranger = post(run.web_port, QByteArray(5000, ' '), "Bearer wrong");
        QVERIFY2(stranger.startsWith("HTTP/1.0 401 "), stranger);
        const QByteArray too_long =
            post(run.web_port, QByteArray(70 * 1024, ' ') + body, "Bearer " + kToken);
        QVERIFY2(too_long.startsWith("HTTP/1.0 413 "), too_long);
    }

    void control_path_data() {
        QTest::addColumn<bool>("token_member");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("content_type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("delay");  // the delay for all afterwards, from /api/status
        const QByteArray set = R"({"delay_ms": 2440})";
        QTest::newRow("no control path without the member")
            << false << "Bearer " + kToken << QByteArray("application/json") << set << 501 << "";
        QTest::newRow("no token") << true << QByteArray() << QByteArray("application/json") << set
                                  << 401 << "";
        QTest::newRow("wrong token") << true << QByteArray("Bearer b5e3c1f0-court-2")
                                     << QByteArray("application/json") << set << 401 << "";
        QTest::newRow("another scheme")
            << true << "Basic " + kToken << QByteArray("application/json") << set << 401 << "";
        QTest::newRow("right token") << true << "Bearer " + kToken << QByteArray("application/json")
                                     << set << 200 << "2440 ms";
        QTest::newRow("right token, charset")
            << true << "Bearer " + kToken << QByteArray("application/json; charset=utf-8")
            << QByteArray(R"({"delay": "72f@25"})") << 200 << "72f@25";
        QTest::newRow("not JSON") << true << "Bearer " + kToken << QByteArray("text/plain")
                                  << QByteArray("delay_ms=2440") << 400 << "";
        QTest::newRow("GET") << true << "Bearer " + kToken << QByteArray("application/json")
                             << QByteArray() << 405 << "";
        QTest::newRow("beyond the limit")
            << true << "Bearer " + kToken << QByteArray("application/json")
            << QByteArray(R"({"delay_ms": 60001})") << 400 << "";
        QTest::newRow("unknown target")
            << true << "Bearer " + kToken << QByteArray("application/json")
            << QByteArray(R"({"target": "Nobody", "delay_ms": 100})") << 404 << "";
    }
    void control_path() {
        QFETCH(bool, token_member);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, content_type);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, delay);
        Run run;
        SettingsExtras extras = SettingsExtras::object();
        if (token_member)
            extras["control_token_file"] = run.token_file().toStdString();
        QVERIFY2(run.start(extras), qPrintable(run.korvane->out()));
        // A row without a body asks with GET.
        const QByteArray answer =
            post(run.web_port, body, authorization, content_type, body.isEmpty() ? "GET" : "POST");
        QVERIFY2(answer.startsWith("HTTP/1.0 " + QByteArray::number(status) + " "), answer);
        if (status == 401)
            QVERIFY2(answer.contains("\r\nWWW-Authenticate: Bearer\r\n"), answer);
        const QJsonArray delays =
            body_of(http_get(run.web_port, "/api/status"))["delays"].toArray();
        if (delay.isEmpty()) {
            QVERIFY(delays.isEmpty());
            return;
        }
        QCOMPARE(body_of(answer)["delay"].toString(), delay);
        QCOMPARE(delays[0].toObject()["delay"].toString(), delay);
        // A token never reaches the log.
        QVERIFY(!run.korvane->out().contains(QString::fromLatin1(kToken)));
    }
};

QTEST_GUILESS_MAIN(TestDelayHeadless)
#include "test_delay_headless.moc"
