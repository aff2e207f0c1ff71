// The clock in real OBS Studio's text inputs through obs-websocket 5: OBS under its own X server,
// inputs made and read back through the WebSocket by the test, a password from a file, OBS
// killed and started again mid-game, the passwords OBS refuses, and "测试连接".
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "publish/push/obs_push_target.h"
#include "publish/push/push_fanout.h"
#include "publish/push/push_probe.h"
#include "publish/push/push_target.h"
#include "publish/wake_bell.h"
#include "publish/wake_count.h"
#include "support/file_tree.h"
#include "support/log_lines.h"
#include "support/obs_studio.h"
#include "support/title_engine_server.h"
#include "support/vmix_clock_target.h"

namespace {

constexpr int kWaitMs = 15000;
const QString kPassword = QStringLiteral("court-1 \"secret\"");

PublishedReading reading(int n) {
    static std::uint64_t sequence = 0;
    PublishedReading published;
    published.sequence = ++sequence;
    const int game = 10 * 60 - n;
    published.reading.quarter_time = QStringLiteral("%1:%2")
                                         .arg(game / 60, 2, 10, QChar('0'))
                                         .arg(game % 60, 2, 10, QChar('0'))
                                         .toStdString();
    published.reading.attack_time = std::to_string(24 - n % 24);
    return published;
}

PushTargetSettings obs_target(const ObsStudio& obs, const QString& password_file) {
    PushTargetSettings settings;
    settings.type = PushType::obs;
    settings.name = "OBS";
    settings.url = obs.url().toStdString();
    settings.password_file = password_file.toStdString();
    settings.fields = {{"quarter_time", "Game clock"}, {"attack_time", "Shot clock"}};
    return settings;
}

QString write_password(const QString& folder, const QString& name, const QString& password) {
    const QString path = folder + "/" + name;
    write_file(path, (password + "\n").toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

bool make_text_inputs(ObsClient& client) {
    for (const char* name : {"Game clock", "Shot clock"}) {
        if (!client.request("CreateInput", {{"sceneName", "Scene"},
                                            {"inputName", name},
                                            {"inputKind", "text_ft2_source_v2"},
                                            {"inputSettings", QJsonObject{{"text", "--"}}}}))
            return false;
    }
    return true;
}

QString text_of(ObsClient& client, const QString& input) {
    const std::optional<QJsonObject> settings =
        client.request("GetInputSettings", {{"inputName", input}});
    return settings ? settings->value("inputSettings").toObject().value("text").toString()
                    : QString();
}

}  // namespace

class TestPushObs : public QObject {
    Q_OBJECT

private slots:
    // OBS in a fan-out beside a vMix target, handed each reading as the serial reader hands it:
    // one wake-up for both, and OBS shows the newest clock.
    void obs_and_socket_targets_woken_together() {
        QTemporaryDir dir;
        ObsStudio obs(dir.path(), kPassword);
        QVERIFY2(obs.start(), qPrintable(obs.log()));
        ObsClient client(obs.url(), kPassword);
        QVERIFY(client.identified());
        QVERIFY(make_text_inputs(client));
        TitleEngineServer vmix(
            [](const std::string&) { return std::string("FUNCTION OK Completed\r\n"); });
        const PushTargetSettings to_vmix = vmix_clock_target(vmix.port());
        LogLines log;
        PushFanout fanout;
        fanout.add(std::make_shared<PushTarget>(to_vmix, log.sink(), fanout.bell()));
        fanout.add(std::make_shared<ObsPushTarget>(
            obs_target(obs, write_password(dir.path(), "obs-password", kPassword)), log.sink(),
            fanout.bell()));
        const std::uint64_t kOneWake = WakeBell::kOneCallForAll ? 1 : 2;
        int n = 0;
        int other_than_one = 0;  // readings whose hand-over cost another count of wake-ups
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const PublishedReading next = reading(n++);
                         const std::uint64_t before = wake_count::made_on_this_thread();
                         fanout.publish(next);
                         if (wake_count::made_on_this_thread() - before != kOneWake)
                             ++other_than_one;
                         QTest::qWait(100);
                         return text_of(client, "Game clock") ==
                                QString::fromStdString(next.reading.quarter_time);
                     },
                     kWaitMs),
                 qPrintable(log.lines().join('\n')));
        QCOMPARE(other_than_one, 0);
    }

    void running_clock_in_obs_through_a_restart() {
        QTemporaryDir dir;
        ObsStudio obs(dir.path(), kPassword);
        QVERIFY2(obs.start(), qPrintable(obs.log()));
        std::optional<ObsClient> client(std::in_place, obs.url(), kPassword);
        QVERIFY(client->identified());
        QVERIFY(make_text_inputs(*client));

        LogLines log;
        ObsPushTarget push(obs_target(obs, write_password(dir.path(), "obs-password", kPassword)),
                           log.sink());
        int n = 0;
        auto play_until_shown = [&] {
            return QTest::qWaitFor(
                [&] {
                    const PublishedReading next = reading(n++);
                    push.publish(next);
                    QTest::qWait(100);
                    return text_of(*client, "Game clock") ==
                               QString::fromStdString(next.reading.quarter_time) &&
                           text_of(*client, "Shot clock") ==
                               QString::fromStdString(next.reading.attack_time);
                },
                kWaitMs);
        };
        QVERIFY2(play_until_shown(), qPrintable(log.lines().join('\n')));
        QCOMPARE(push.health().state, std::string("connected"));
        QVERIFY(push.health().acknowledged >= 2);

        // OBS dies mid-game and comes back; the newest clock is in its inputs again.
        client.reset();
        obs.kill();
        for (int i = 0; i < 10; ++i) {
            push.publish(reading(n++));
            QTest::qWait(50);
        }
        QVERIFY(QTest::qWaitFor([&] { return push.health().state == "failed"; }, kWaitMs));
        QVERIFY2(obs.start(), qPrintable(obs.log()));
        client.emplace(obs.url(), kPassword);
        QVERIFY(client->identified());
        if (text_of(*client, "Game clock").isEmpty())
            QVERIFY(make_text_inputs(*client));  // not saved before the kill
        QVERIFY2(play_until_shown(), qPrintable(log.lines().join('\n')));
        const QStringList lines = log.lines();
        QVERIFY2(lines.filter(QRegularExpression("^图形推送连接断开: OBS: ")).size() == 1,
                 qPrintable(lines.join('\n')));
        QVERIFY2(lines.filter("图形推送已连接: OBS").size() == 2, qPrintable(lines.join('\n')));
        for (const QString& line : lines)
            QVERIFY2(!line.contains("secret"), qPrintable(line));
    }

    void refused_passwords_are_failed_connections() {
        QTemporaryDir dir;
        ObsStudio obs(dir.path(), kPassword);
        QVERIFY2(obs.start(), qPrintable(obs.log()));
        struct Case {
            QString password_file;
            QString line;
        };
        qunsetenv("KORVANE_OBS_PASSWORD");
        const Case cases[] = {
            {write_password(dir.path(), "wrong", "guess"),
             "图形推送连接失败: OBS: 对方关闭了连接 (4009 Authentication failed.)"},
            {QString(),
             "图形推送连接失败: OBS: OBS要求密码，但没有配置 password_file 或 "
             "KORVANE_OBS_PASSWORD"},
        };
        for (const Case& c : cases) {
            LogLines log;
            ObsPushTarget push(obs_target(obs, c.password_file), log.sink());
            push.publish(reading(0));
            QVERIFY2(QTest::qWaitFor([&] { return !log.lines().isEmpty(); }, kWaitMs),
                     qPrintable(c.line));
            QCOMPARE(log.lines().first(), c.line);
            QCOMPARE(push.health().state, std::string("failed"));
            QCOMPARE(push.health().sent, 0u);
        }
    }

    // "测试连接" says what OBS said, each time it is pressed: the test's own close after the
    // answer is no failure.
    void connection_test_tells_what_obs_said() {
        QTemporaryDir dir;
        ObsStudio obs(dir.path(), kPassword);
        QVERIFY2(obs.start(), qPrintable(obs.log()));
        qunsetenv("KORVANE_OBS_PASSWORD");
        const QString right = write_password(dir.path(), "right", kPassword);
        const QString wrong = write_password(dir.path(), "wrong", "guess");
        struct Case {
            QString password_file;
            bool ok;
            QString text;
        };
        const Case cases[] = {
            {right, true, "连接成功: " + obs.url()},
            {right, true, "连接成功: " + obs.url()},
            {wrong, false, "连接失败: 对方关闭了连接 (4009 Authentication failed.)"},
            {right, true, "连接成功: " + obs.url()},
        };
        for (const Case& c : cases) {
            const PushProbeResult result =
                probe_push_target(obs_target(obs, c.password_file), std::chrono::seconds(5));
            QCOMPARE(QString::fromStdString(result.text), c.text);
            QCOMPARE(result.ok, c.ok);
        }
    }
};

QTEST_GUILESS_MAIN(TestPushObs)
#include "test_push_obs.moc"
