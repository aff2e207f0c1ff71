// The pure rules of publishing to a broker: the broker's address, the topics, when to try
// again, and the settings member.
#include <QtTest>
#include <variant>

#include "publish/mqtt/mqtt_broker_url.h"
#include "publish/mqtt/mqtt_topics.h"
#include "publish/retry_schedule.h"
#include "settings/mqtt_settings.h"

using namespace std::chrono_literals;

class TestMqttRules : public QObject {
    Q_OBJECT

private slots:
    void broker_url_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("error");  // a part of the description; empty: parses
        QTest::newRow("plain, default port")
            << "mqtt://broker.local" << false << "broker.local" << 1883 << "";
        QTest::newRow("TLS, default port")
            << "mqtts://broker.local" << true << "broker.local" << 8883 << "";
        QTest::newRow("port given")
            << "mqtt://127.0.0.1:11883" << false << "127.0.0.1" << 11883 << "";
        QTest::newRow("scheme in capitals, trailing slash")
            << "MQTTS://Broker:8884/" << true << "Broker" << 8884 << "";
        QTest::newRow("IPv6 in brackets") << "mqtt://[::1]:1884" << false << "::1" << 1884 << "";
        QTest::newRow("IPv6 without port")
            << "mqtts://[fe80::1]" << true << "fe80::1" << 8883 << "";
        QTest::newRow("another scheme") << "tcp://broker:1883" << false << "" << 0 << "mqtt://";
        QTest::newRow("no scheme") << "broker:1883" << false << "" << 0 << "mqtt://";
        QTest::newRow("empty") << "" << false << "" << 0 << "mqtt://";
        QTest::newRow("no host") << "mqtt://:1883" << false << "" << 0 << "主机名";
        QTest::newRow("empty port") << "mqtt://broker:" << false << "" << 0 << "端口为空";
        QTest::newRow("port zero") << "mqtt://broker:0" << false << "" << 0 << "超出范围";
        QTest::newRow("port too big") << "mqtt://broker:65536" << false << "" << 0 << "超出范围";
        QTest::newRow("port not a number") << "mqtt://broker:18a3" << false << "" << 0 << "无效";
        QTest::newRow("a path") << "mqtt://broker/court1" << false << "" << 0 << "路径";
        QTest::newRow("credentials in the address")
            << "mqtt://court1:secret@broker" << false << "" << 0 << "password_file";
        QTest::newRow("unclosed bracket") << "mqtt://[::1:1883" << false << "" << 0 << "]";
        QTest::newRow("blank in the host") << "mqtt://bro ker" << false << "" << 0 << "空白";
    }
    void broker_url() {
        QFETCH(QString, text);
        QFETCH(bool, tls);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, error);
        const MqttBrokerUrlResult result = parse_mqtt_broker_url(text.toStdString());
        if (!error.isEmpty()) {
            QVERIFY(std::holds_alternative<std::string>(result));
            QVERIFY2(QString::fromStdString(std::get<std::string>(result)).contains(error),
                     std::get<std::string>(result).c_str());
            return;
        }
        const auto* failure = std::get_if<std::string>(&result);
        QVERIFY2(!failure, failure ? failure->c_str() : "");
        const auto& url = std::get<MqttBrokerUrl>(result);
        QCOMPARE(url.tls, tls);
        QCOMPARE(QString::fromStdString(url.host), host);
        QCOMPARE(int(url.port), port);
    }

    void topics_and_defaults() {
        const MqttTopics topics = mqtt_topics("korvane/court1");
        QCOMPARE(topics.time, std::string("korvane/court1/time"));
        QCOMPARE(topics.status, std::string("korvane/court1/status"));
        QCOMPARE(topics.health, std::string("korvane/court1/health"));
        QCOMPARE(default_mqtt_prefix("arena-pc"), std::string("korvane/arena-pc"));
        QCOMPARE(default_mqtt_client_id("arena-pc"), std::string("korvane-arena-pc"));
        // A host name must not turn the prefix into a wildcard or another level.
        QCOMPARE(default_mqtt_prefix("a+b/c#"), std::string("korvane/a_b_c_"));
        QCOMPARE(default_mqtt_client_id(""), std::string("korvane-localhost"));
    }

    void prefix_rules_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("usable");
        QTest::newRow("two levels") << "korvane/court1" << true;
        QTest::newRow("one level") << "court1" << true;
        QTest::newRow("deep, with blanks and Chinese") << "赛事/场地 1/korvane" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("single-level wildcard") << "korvane/+" << false;
        QTest::newRow("multi-level wildcard") << "korvane/#" << false;
        QTest::newRow("leading slash") << "/korvane" << false;
        QTest::newRow("trailing slash") << "korvane/" << false;
    }
    void prefix_rules() {
        QFETCH(QString, prefix);
        QFETCH(bool, usable);
        QCOMPARE(!mqtt_prefix_error(prefix.toStdString()), usable);
    }

    // 0.5 s doubling to 30 s; the first failure logged, then one line per 30 s; a success
    // starts both over.
    void retry_schedule() {
        RetrySchedule schedule;
        const auto t0 = RetrySchedule::Clock::time_point{} + 1h;
        auto at = t0;
        const std::vector<std::chrono::milliseconds> expected{500ms, 1s,  2s,  4s, 8s,
                                                              16s,   30s, 30s, 30s};
        std::vector<bool> logged;
        for (const auto delay : expected) {
            QCOMPARE(schedule.failed(at).count(), delay.count());
            logged.push_back(schedule.log_this_failure());
            at += delay;
        }
        // Failures at 0, 0.5, 1.5, 3.5, 7.5, 15.5, 31.5, 61.5 and 91.5 s: lines at 0 and 31.5 s,
        // then at every 30-s attempt.
        QCOMPARE(logged,
                 (std::vector<bool>{true, false, false, false, false, false, true, true, true}));
        schedule.succeeded();
        QCOMPARE(schedule.failed(at).count(), (500ms).count());
        QVERIFY(schedule.log_this_failure());
    }

    void settings_member_data() {
        QTest::addColumn<QByteArray>("extras");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("qos");
        QTest::addColumn<bool>("retain");
        QTest::newRow("absent: no broker") << QByteArray("{}") << false << ""
                                           << "" << 0 << true;
        QTest::newRow("the URL alone, defaults for the rest")
            << QByteArray("{\"mqtt\": {\"url\": \"mqtt://127.0.0.1:1883\"}}") << true << ""
            << "" << 0 << true;
        QTest::newRow("every member")
            << QByteArray(
                   "{\"mqtt\": {\"enabled\": true, \"url\": \"mqtts://b:8883\", \"prefix\": "
                   "\"korvane/court1\", \"client_id\": \"korvane-court1\", \"user\": \"court1\", "
                   "\"password_file\": \"/etc/korvane/mqtt-password\", \"qos\": 1, \"retain\": "
                   "false, \"ca_file\": \"/etc/ssl/ca.pem\"}}")
            << true << ""
            << "korvane/court1" << 1 << false;
        QTest::newRow("no URL") << QByteArray("{\"mqtt\": {\"prefix\": \"a\"}}") << false << "url"
                                << "" << 0 << true;
        QTest::newRow("not an object") << QByteArray("{\"mqtt\": \"mqtt://b\"}") << false << "对象"
                                       << "" << 0 << true;
        QTest::newRow("bad URL") << QByteArray("{\"mqtt\": {\"url\": \"http://b\"}}") << false
                                 << "mqtt://"
                                 << "" << 0 << true;
        QTest::newRow("QoS 2 is not offered")
            << QByteArray("{\"mqtt\": {\"url\": \"mqtt://b\", \"qos\": 2}}") << false << "QoS"
            << "" << 0 << true;
        QTest::newRow("QoS as text")
            << QByteArray("{\"mqtt\": {\"url\": \"mqtt://b\", \"qos\": \"1\"}}") << false << "qos"
            << "" << 0 << true;
        QTest::newRow("retain as a number")
            << QByteArray("{\"mqtt\": {\"url\": \"mqtt://b\", \"retain\": 0}}") << false << "retain"
            << "" << 0 << true;
        QTest::newRow("wildcard prefix")
            << QByteArray("{\"mqtt\": {\"url\": \"mqtt://b\", \"prefix\": \"korvane/#\"}}") << false
            << "+ 或 #"
            << "" << 0 << true;
    }
    void settings_member() {
        QFETCH(QByteArray, extras);
        QFETCH(bool, configured);
        QFETCH(QString, error);
        QFETCH(QString, prefix);
        QFETCH(int, qos);
        QFETCH(bool, retain);
        const MqttSettingsRead read = mqtt_settings(SettingsExtras::parse(extras.toStdString()));
        QCOMPARE(read.settings.has_value(), configured);
        if (!error.isEmpty()) {
            QVERIFY2(QString::fromStdString(read.error).contains(error), read.error.c_str());
            return;
        }
        QVERIFY2(read.error.empty(), read.error.c_str());
        if (!configured)
            return;
        QCOMPARE(QString::fromStdString(read.settings->prefix), prefix);
        QCOMPARE(read.settings->qos, qos);
        QCOMPARE(read.settings->retain, retain);
    }

    // A password in the member is never used; the rest of the member still is.
    void password_member_is_ignored() {
        const MqttSettingsRead read = mqtt_settings(
            SettingsExtras::parse("{\"mqtt\": {\"url\": \"mqtt://b\", \"password\": \"secret\"}}"));
        QVERIFY(read.password_ignored);
        QVERIFY(read.settings);
    }

    // A configuration without a broker saves exactly the five members it always did; a
    // configured one adds "mqtt" after them, its defaults left out, and reads back the same.
    void settings_file_bytes() {
        SettingsValues values{"/dev/ttyUSB0 - USB", "带网口设备", "JSON",
                              "./output",           8081,         SettingsExtras::object()};
        const std::string before = render_settings(values);
        set_mqtt_settings(values.extras, MqttSettings{});
        QCOMPARE(render_settings(values), before);

        MqttSettings court;
        court.url = "mqtt://127.0.0.1:1883";
        court.prefix = "korvane/court1";
        court.qos = 1;
        set_mqtt_settings(values.extras, court);
        const std::string with_broker = render_settings(values);
        QVERIFY(with_broker.starts_with(before.substr(0, before.size() - 2)));
        QVERIFY2(with_broker.find("\"mqtt\": {\n    \"enabled\": true,\n    \"url\": "
                                  "\"mqtt://127.0.0.1:1883\",\n    \"prefix\": "
                                  "\"korvane/court1\",\n    \"qos\": 1\n  }") != std::string::npos,
                 with_broker.c_str());
        const MqttSettingsRead back = mqtt_settings(parse_settings(with_broker).extras);
        QVERIFY(back.settings);
        QVERIFY(*back.settings == court);

        // Removing the broker again gives the old bytes back.
        set_mqtt_settings(values.extras, MqttSettings{});
        QCOMPARE(render_settings(values), before);
    }
};

QTEST_GUILESS_MAIN(TestMqttRules)
#include "test_mqtt_rules.moc"
