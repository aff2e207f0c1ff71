// The clock on a real Mosquitto broker: `korvane --headless` as a child process with its own
// settings file, a pseudo-terminal as the console, the broker on a free loopback port with its
// own configuration, and consumers subscribed through libmosquitto.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "settings/mqtt_settings.h"
#include "settings/settings_document.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"
#include "support/pseudo_terminal.h"

namespace {

constexpr int kWaitMs = 15000;
constexpr const char* kPrefix = "korvane/court1";

QByteArray without_timestamp(QByteArray body) {
    static const QRegularExpression stamp(QStringLiteral("\"timestamp\":\"[^\"]*\""));
    return QString::fromUtf8(body).replace(stamp, QStringLiteral("\"timestamp\":\"\"")).toUtf8();
}

QByteArray http_body(const QByteArray& answer) {
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

int count_of(const QString& text, const QString& needle) {
    return static_cast<int>(text.count(needle));
}

// One court: the console's pseudo-terminal, the settings file with the given "mqtt" member,
// the HTTP service on a free port and the JSON file, and Korvane headless running from them.
struct Court {
    Court(const QString& folder, const MqttSettings& mqtt, const QStringList& environment = {})
        : web_port(free_port()), output(folder + "/out") {
        SettingsExtras extras = SettingsExtras::object();
        set_mqtt_settings(extras, mqtt);
        const SettingsValues values{console.slave_path().toStdString(),
                                    "带网口设备",
                                    "JSON",
                                    output.toStdString(),
                                    web_port,
                                    extras};
        const QString config = folder + "/config.json";
        write_file(config, QByteArray::fromStdString(render_settings(values)));
        korvane =
            std::make_unique<LoggedRun>(folder, "korvane", QStringLiteral(KORVANE_PROGRAM),
                                        QStringList{"--headless", "--config", config}, environment);
    }

    // The port is open and the HTTP service answers.
    bool on_air() {
        return QTest::qWaitFor(
            [&] {
                return !console.slave_released() &&
                       http_get(web_port, "/api/time").startsWith("HTTP/1.0 200");
            },
            kWaitMs);
    }

    // Plays the frame as the console does until /api/time shows it: the console is learned
    // from its first frames before any goes on air.
    bool show(int minutes) {
        const QString expected = QStringLiteral("%1:00").arg(minutes, 2, 10, QChar('0'));
        return console_player::play_until(console, console_player::frame_at_minutes(minutes), [&] {
            return quarter_time_of(http_body(http_get(web_port, "/api/time"))) == expected;
        });
    }

    QString log() const { return korvane->out(); }

    PseudoTerminal console;
    quint16 web_port;
    QString output;
    std::unique_ptr<LoggedRun> korvane;
};

MqttSettings court_mqtt(const QString& url) {
    MqttSettings settings;
    settings.url = url.toStdString();
    settings.prefix = kPrefix;
    return settings;
}

QByteArray topic(const char* name) {
    return QByteArray(kPrefix) + "/" + name;
}

}  // namespace

class TestMqttHeadless : public QObject {
    Q_OBJECT

private slots:
    // A consumer subscribed with a wildcard receives every frame of a game from the first on air
    // (the first few teach Korvane the console), in order, each as the exact /api/time body;
    // connecting is logged once and publishing not at all.
    void subscriber_receives_every_frame_in_order() {
        QTemporaryDir dir;
        MosquittoBroker broker(dir.path());
        MqttSubscriber graphics(broker.port(), "korvane/+/time");
        QVERIFY(graphics.wait_subscribed());
        Court court(dir.path(), court_mqtt(broker.url()));
        QVERIFY2(court.on_air(), qPrintable(court.log()));
        QVERIFY2(QTest::qWaitFor([&] { return court.log().contains("] MQTT已连接: "); }, kWaitMs),
                 qPrintable(court.log()));

        constexpr int kFrames = 40;
        // Korvane learns a console from its first handful of frames.
        constexpr int kMostHeldWhileLearning = 10;
        // From 48.0 in the game's last minute, where the game clock shows tenths: every frame
        // shows another clock, so a frame lost, doubled or out of order shows. The shot clock
        // runs down from 24.0 and is not reset within these frames.
        constexpr int kAt48s = 5520;
        QStringList sent;
        QVERIFY(console_player::play(
            court.console,
            [&](int n) {
                sent << QString::fromLatin1(console_player::running_frame_quarter_time(kAt48s + n));
                return console_player::running_frame(kAt48s + n);
            },
            kFrames, std::chrono::milliseconds(60)));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QList<MqttSubscriber::Message> all = graphics.messages();
                         return !all.isEmpty() &&
                                quarter_time_of(all.last().payload) == sent.last();
                     },
                     kWaitMs),
                 qPrintable(court.log()));
        QTest::qWait(200);
        const QList<MqttSubscriber::Message> received = graphics.messages();
        QStringList shown;
        static const QRegularExpression body_shape(QStringLiteral(
            "^\\{\"data\":\\[\\{\"timestamp\":\"[^\"]+\",\"quarter_time\":\"\\d\\d\\.\\d\","
            "\"attack_time\":\"[^\"]*\",\"status_code\":\"[^\"]*\",\"interval_code\":\"[^\"]*\"\\}"
            "\\]\\}$"));
        for (const MqttSubscriber::Message& m : received) {
            QCOMPARE(m.topic, topic("time"));
            QVERIFY2(body_shape.match(QString::fromUtf8(m.payload)).hasMatch(), m.payload);
            shown << quarter_time_of(m.payload);
        }
        const qsizetype first_on_air = sent.indexOf(shown.value(0));
        QVERIFY2(first_on_air >= 0 && first_on_air <= kMostHeldWhileLearning,
                 qPrintable(shown.join(' ')));
        QCOMPARE(shown, sent.mid(first_on_air));
        // The same bytes as the HTTP answer, but for the moment each was stamped.
        QCOMPARE(without_timestamp(received.last().payload),
                 without_timestamp(http_body(http_get(court.web_port, "/api/time"))));
        QCOMPARE(count_of(court.log(), "MQTT"), 1);
    }

    // A consumer that starts in the middle of the game gets the clock at once from the broker,
    // not at the next frame; the court's status is there too.
    // The clock as data goes to {prefix}/clock (retained) and the game events to
    // {prefix}/events (not retained): the console's first frame makes it live, the operator
    // setting the standing clock from 7:00 to 5:00 is no start and stop, its silence is stale.
    void clock_and_game_events_reach_the_broker() {
        QTemporaryDir dir;
        MosquittoBroker broker(dir.path());
        MqttSubscriber graphics(broker.port(), QByteArray(kPrefix) + "/#");
        QVERIFY(graphics.wait_subscribed());
        Court court(dir.path(), court_mqtt(broker.url()));
        QVERIFY(court.on_air());
        QVERIFY(QTest::qWaitFor([&] { return court.log().contains("] MQTT已连接: "); }, kWaitMs));
        QVERIFY(court.show(7));
        QVERIFY(court.show(5));

        auto types = [&] {
            QStringList seen;
            for (const QByteArray& payload : graphics.payloads(topic("events")))
                seen << QJsonDocument::fromJson(payload).object()["type"].toString();
            return seen;
        };
        QVERIFY2(QTest::qWaitFor([&] { return types().contains("stale"); }, kWaitMs),
                 qPrintable(types().join(' ')));
        QCOMPARE(types(), QStringList({"live", "stale"}));
        for (const MqttSubscriber::Message& m : graphics.messages()) {
            if (m.topic == topic("events"))
                QVERIFY(!m.retained);
        }
        const QList<QByteArray> clocks = graphics.payloads(topic("clock"));
        QVERIFY(!clocks.isEmpty());
        const QJsonObject last = QJsonDocument::fromJson(clocks.last()).object();
        QCOMPARE(last["live"], QJsonValue(false));
        QCOMPARE(last["game"].toObject()["text"], QJsonValue("05:00"));
        QCOMPARE(last["game"].toObject()["ms"].toInteger(), qint64(300000));

        // A consumer that comes later gets the last clock from the broker, and no event.
        MqttSubscriber late(broker.port(), QByteArray(kPrefix) + "/#");
        QVERIFY(late.wait_subscribed());
        QVERIFY(QTest::qWaitFor([&] { return !late.payloads(topic("clock")).isEmpty(); }, kWaitMs));
        QCOMPARE(late.payloads(topic("clock")).last(), clocks.last());
        QVERIFY(late.payloads(topic("events")).isEmpty());
    }

    void late_subscriber_gets_the_retained_clock() {
        QTemporaryDir dir;
        MosquittoBroker broker(dir.path());
        Court court(dir.path(), court_mqtt(broker.url()));
        QVERIFY(court.on_air());
        QVERIFY(QTest::qWaitFor([&] { return court.log().contains("] MQTT已连接: "); }, kWaitMs));
        QVERIFY(court.show(7));
        {
            // Until the broker holds the reading (it went out right after the frame).
            MqttSubscriber first(broker.port(), topic("time"));
            QVERIFY(QTest::qWaitFor([&] { return first.count() > 0; }, kWaitMs));
        }

        MqttSubscriber late(broker.port(), QByteArray(kPrefix) + "/#");
        QVERIFY(late.wait_subscribed());
        QVERIFY(QTest::qWaitFor([&] { return late.count() >= 2; }, kWaitMs));
        const QList<MqttSubscriber::Message> at_start = late.messages();
        bool saw_time = false;
        bool saw_status = false;
        for (const MqttSubscriber::Message& m : at_start) {
            QVERIFY2(m.retained, m.topic);
            if (m.topic == topic("time")) {
                saw_time = true;
                QCOMPARE(quarter_time_of(m.payload), QStringLiteral("07:00"));
            } else if (m.topic == topic("status")) {
                saw_status = true;
                QCOMPARE(m.payload, QByteArray("online"));
            }
        }
        QVERIFY(saw_time && saw_status);
    }

    // Korvane killed (the broker publishes its will) or stopped (it says so itself): either way
    // consumers, and any that come later, see the court offline.
    void stopped_or_killed_korvane_is_offline_data() {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGKILL: the will") << int(SIGKILL);
        QTest::newRow("SIGTERM: a clean stop") << int(SIGTERM);
    }
    void stopped_or_killed_korvane_is_offline() {
        QFETCH(int, signal_number);
        QTemporaryDir dir;
        MosquittoBroker broker(dir.path());
        MqttSubscriber monitor(broker.port(), topic("status"));
        QVERIFY(monitor.wait_subscribed());
        Court court(dir.path(), court_mqtt(broker.url()));
        QVERIFY2(QTest::qWaitFor(
                     [&] { return monitor.payloads(topic("status")).contains("online"); }, kWaitMs),
                 qPrintable(court.log()));

        QVERIFY(court.korvane->process().signal(signal_number));
        QVERIFY(court.korvane->process().wait_for_exit(std::chrono::milliseconds(kWaitMs)));
        QVERIFY2(
            QTest::qWaitFor([&] { return monitor.payloads(topic("status")).endsWith("offline"); },
                            kWaitMs),
            qPrintable(court.log()));
        MqttSubscriber later(broker.port(), topic("status"));
        QVERIFY(QTest::qWaitFor([&] { return later.count() > 0; }, kWaitMs));
        QCOMPARE(later.messages().first().payload, QByteArray("offline"));
    }

    // The broker restarted under a running Korvane: it connects again by itself, the newest
    // reading (made while the broker was away) goes out at once, and live frames follow.
    void broker_restart_resumes_publishing() {
        QTemporaryDir dir;
        MosquittoBroker broker(dir.path());
        MqttSubscriber graphics(broker.port(), topic("time"));
        QVERIFY(graphics.wait_subscribed());
        Court court(dir.path(), court_mqtt(broker.url()));
        QVERIFY(court.on_air());
        QVERIFY(QTest::qWaitFor([&] { return court.log().contains("] MQTT已连接: "); }, kWaitMs));
        QVERIFY(court.show(3));
        QVERIFY(QTest::qWaitFor([&] { return graphics.count() > 0; }, kWaitMs));

        broker.stop();
        QVERIFY2(QTest::qWaitFor([&] { return court.log().contains("] MQTT连接断开: "); }, kWaitMs),
                 qPrintable(court.log()));
        QVERIFY(court.show(4));
        QVERIFY2(broker.start(), qPrintable(broker.log()));

        auto shown = [&] {
            QStringList times;
            for (const QByteArray& payload : graphics.payloads(topic("time")))
                times << quarter_time_of(payload);
            return times;
        };
        QVERIFY2(QTest::qWaitFor([&] { return shown().contains("04:00"); }, kWaitMs),
                 qPrintable(court.log()));
        QVERIFY(court.show(5));
        QVERIFY(QTest::qWaitFor([&] { return shown().contains("05:00"); }, kWaitMs));
        QCOMPARE(count_of(court.log(), "] MQTT已连接: "), 2);
        QVERIFY(court.korvane->process().running());
    }

    // A broker that never comes: the console, the file and /api/time go on as without one; one
    // line says so.
    void broker_down_leaves_the_clock_on_air() {
        QTemporaryDir dir;
        const quint16 nobody = free_port();
        Court court(dir.path(), court_mqtt(QStringLiteral("mqtt://127.0.0.1:%1").arg(nobody)));
        QVERIFY(court.on_air());
        for (int minutes = 1; minutes <= 10; ++minutes) {
            QVERIFY2(court.show(minutes), qPrintable(court.log()));
            const QString expected = QStringLiteral("%1:00").arg(minutes, 2, 10, QChar('0'));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return quarter_time_of(read_all(court.output + "/korvane.json")) == expected;
                },
                kWaitMs));
        }
        QTest::qWait(2500);
        QCOMPARE(count_of(court.log(), "] MQTT连接失败: "), 1);
        QCOMPARE(count_of(court.log(), "MQTT"), 1);
        QVERIFY(court.korvane->process().signal(SIGTERM));
        const std::optional<int> status =
            court.korvane->process().wait_for_exit(std::chrono::milliseconds(2000));
        QVERIFY2(status && exited_with(*status, 0), "no clean stop within 2 s");
    }

    // The broker refuses Korvane: one clear line, attempts again with growing pauses (the
    // broker sees several, not dozens), and the clock stays on air.
    void refused_connection_is_one_line_and_retried_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password") << false << "未获授权";
        QTest::newRow("mqtts at a plain listener") << true << "TLS握手失败";
    }
    void refused_connection_is_one_line_and_retried() {
        QFETCH(bool, tls);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString passwords = dir.filePath("passwords");
        QVERIFY(write_mosquitto_password_file(passwords, "court1", "right"));
        MosquittoBroker broker(dir.path(), {"allow_anonymous false", "password_file " + passwords,
                                            "log_type notice", "connection_messages true"});
        const QString password_file = dir.filePath("court1-password");
        QVERIFY(write_file(password_file, "wrong\n"));
        QFile::setPermissions(password_file, QFile::ReadOwner | QFile::WriteOwner);
        MqttSettings mqtt =
            court_mqtt(tls ? "mqtts://127.0.0.1:" + QString::number(broker.port()) : broker.url());
        mqtt.user = "court1";
        mqtt.password_file = password_file.toStdString();
        Court court(dir.path(), mqtt);
        QVERIFY(court.on_air());
        QVERIFY2(QTest::qWaitFor([&] { return court.log().contains("] MQTT连接失败: "); }, kWaitMs),
                 qPrintable(court.log()));
        QVERIFY(court.show(9));
        // 0.5 + 1 + 2 s of pauses: four attempts within 4 s; without back-off there would be
        // dozens.
        QTest::qWait(4000);
        const QString log = court.log();
        QCOMPARE(count_of(log, "MQTT"), 1);
        QVERIFY2(log.contains(reason), qPrintable(log));
        const int attempts = count_of(broker.log(), "New connection from 127.0.0.1");
        QVERIFY2(attempts >= 3 && attempts <= 8, qPrintable(broker.log()));
        QVERIFY(court.show(10));
    }
};

QTEST_GUILESS_MAIN(TestMqttHeadless)
#include "test_mqtt_headless.moc"
