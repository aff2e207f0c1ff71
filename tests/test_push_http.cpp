// The clock sent by PUT to an HTTPS URL: a local HTTPS server with a certificate made for the
// test (its CA given to the target), one the target cannot verify, one that refuses, and one so
// slow that only the newest reading ever goes, beside a vMix target that never notices.
#include <signal.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "publish/push/http_push_target.h"
#include "publish/push/push_fanout.h"
#include "publish/push/push_target.h"
#include "publish/wake_bell.h"
#include "publish/wake_count.h"
#include "support/file_tree.h"
#include "support/log_lines.h"
#include "support/logged_run.h"
#include "support/title_engine_server.h"
#include "support/vmix_clock_target.h"

namespace {

constexpr int kWaitMs = 10000;
// Part of the URL path, so finding it in a log line or in the health data means the URL was told
// in full.
constexpr const char* kToken = "tok-3f9a1c";

// A self-signed certificate for 127.0.0.1; false if openssl could not make it.
bool make_certificate(const QString& folder) {
    QProcess openssl;
    // The URL names an IP address, so the certificate needs that address as a subject alternative
    // name for the host check. Being self-signed, cert.pem also serves as the CA file given to the
    // target.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"});
    // waitForFinished is also false when openssl could not be started, so a missing program and a
    // time-out both end as false.
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

// A Python HTTPS server in a child process, reached through files: it writes its port to one and
// its requests to another, one JSON object per line. The certificate and key must already be in
// the folder.
struct HttpsSink {
    HttpsSink(const QString& folder, const QString& name, int status = 200, int delay_ms = 0)
        : log_path(folder + "/" + name + ".jsonl") {
        const QString port_file = folder + "/" + name + ".port";
        run = std::make_unique<LoggedRun>(
            folder, name, QStandardPaths::findExecutable(QStringLiteral("python3")),
            QStringList{QStringLiteral(KORVANE_TESTS_SOURCE "/support/https_sink.py"), "--cert",
                        folder + "/cert.pem", "--key", folder + "/key.pem", "--port-file",
                        port_file, "--log", log_path, "--status", QString::number(status),
                        "--delay-ms", QString::number(delay_ms)});
        // The wait's result is dropped because port tells the same: it stays 0 if the server has
        // not written its port in time.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                port = read_all(port_file).toInt();
                return port != 0;
            },
            kWaitMs));
    }
    // Reads the whole log again on every call, so a caller can poll it. The newline at the end of
    // the log leaves an empty last part, which is skipped.
    QList<QJsonObject> requests() const {
        QList<QJsonObject> all;
        for (const QByteArray& line : read_all(log_path).split('\n')) {
            if (!line.isEmpty())
                all << QJsonDocument::fromJson(line).object();
        }
        return all;
    }
    QString url() const {
        return QStringLiteral("https://127.0.0.1:%1/streams/%2").arg(port).arg(kToken);
    }

    QString log_path;
    int port = 0;
    std::unique_ptr<LoggedRun> run;
};

// An empty ca_file leaves the target without the test's CA, which makes the certificate check
// fail. The 200 ms interval is what the request counts and spacing below are measured against.
PushTargetSettings cloud(const QString& url, const QString& ca_file) {
    PushTargetSettings settings;
    settings.type = PushType::http;
    settings.name = "Cloud";
    settings.url = url.toStdString();
    settings.ca_file = ca_file.toStdString();
    settings.min_interval_ms = 200;
    return settings;
}

// Builds matching text and millisecond values for the n-th reading, one second lower each time: n
// = 0 is "09:59" and 599000 ms, n = 59 is "09:00" and 540000 ms. At n = 60 the clock starts over
// at "09:59" while the sequence goes on to 61.
PublishedReading reading(int n) {
    PublishedReading published;
    published.sequence = static_cast<std::uint64_t>(n + 1);
    published.reading.quarter_time =
        QStringLiteral("09:%1").arg(59 - n % 60, 2, 10, QChar('0')).toStdString();
    published.reading.attack_time = "14";
    auto update = std::make_shared<ClockUpdate>();
    update->clock.seq = published.sequence;
    ClockValues values;
    values.game_ms = (9 * 60 + 59 - n % 60) * 1000;
    values.shot_ms = 14000;
    values.game_text = published.reading.quarter_time;
    values.shot_text = "14";
    update->clock.values = values;
    update->clock.live = true;
    published.clock = update;
    return published;
}

}  // namespace

class TestPushHttp : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    // The certificate is shared by all tests through dir_. If this check fails, Qt Test runs none
    // of them.
    void initTestCase() { QVERIFY(make_certificate(dir_.path())); }

    // Readings every 20 ms for a second and a half: a PUT at most every 200 ms, each the
    // /api/clock object of the newest reading, the last one the last reading.
    void newest_clock_at_most_once_per_interval() {
        HttpsSink sink(dir_.path(), "sink");
        QVERIFY(sink.port != 0);
        LogLines log;
        // Declared after the log it writes to, so it is destroyed first and its sink stays valid
        // to the end.
        HttpPushTarget push(cloud(sink.url(), dir_.path() + "/cert.pem"), log.sink());
        int n = 0;
        QElapsedTimer played;
        played.start();
        while (played.elapsed() < 1500) {
            push.publish(reading(n++));
            QTest::qWait(20);
        }
        // n was already raised past the last reading, hence n - 1. With 75 readings the last is
        // 74, 74 % 60 is 14, and the clock is 9:45 or 585000 ms.
        const qint64 last_game_ms = (9 * 60 + 59 - (n - 1) % 60) * 1000;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // The request body is logged as a string that itself holds JSON, so it is
                         // parsed a second time to reach game.ms.
                         const QList<QJsonObject> all = sink.requests();
                         return !all.isEmpty() && QJsonDocument::fromJson(
                                                      all.last().value("body").toString().toUtf8())
                                                          .object()
                                                          .value("game")
                                                          .toObject()
                                                          .value("ms")
                                                          .toInteger() == last_game_ms;
                     },
                     kWaitMs),
                 qPrintable(log.lines().join('\n')));
        const QList<QJsonObject> requests = sink.requests();
        // 1.5 s at one request per 200 ms gives about eight; the range leaves room for a slow
        // machine, yet is far below the roughly 75 readings published.
        QVERIFY2(requests.size() >= 5 && requests.size() <= 10,
                 qPrintable(QString::number(requests.size())));
        // The logged times are in seconds, so the 0.18 allows 20 ms of jitter under the 200 ms
        // interval.
        for (qsizetype i = 0; i < requests.size(); ++i) {
            QCOMPARE(requests[i].value("method").toString(), QStringLiteral("PUT"));
            QCOMPARE(requests[i].value("path").toString(), QStringLiteral("/streams/") + kToken);
            QCOMPARE(requests[i].value("type").toString(), QStringLiteral("application/json"));
            // From the second on: the first one's arrival came after its TLS handshake.
            if (i > 1)
                QVERIFY2(requests[i].value("time").toDouble() -
                                 requests[i - 1].value("time").toDouble() >=
                             0.18,
                         qPrintable(QString::number(requests[i].value("time").toDouble() -
                                                    requests[i - 1].value("time").toDouble())));
        }
        // The server may have logged a request before the target has counted its answer, so the
        // count is waited for.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return push.health().acknowledged == static_cast<std::uint64_t>(requests.size());
            },
            kWaitMs));
        // The connection is announced once, not again for the later requests.
        QCOMPARE(log.lines(), QStringList{"图形推送已连接: Cloud"});
    }

    // A certificate the target cannot check, a refusal: said once, never with the token.
    void failures_are_told_without_the_token() {
        HttpsSink refusing(dir_.path(), "refusing", 403);
        {
            LogLines log;
            // No CA file, so the self-signed certificate cannot be verified and the connection
            // fails before any HTTP is spoken.
            HttpPushTarget push(cloud(refusing.url(), QString()), log.sink());
            push.publish(reading(0));
            QVERIFY(QTest::qWaitFor([&] { return push.health().errors >= 1; }, kWaitMs));
            QCOMPARE(push.health().state, std::string("failed"));
            const QStringList lines = log.lines();
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].startsWith(
                         QStringLiteral("图形推送连接失败: Cloud: https://127.0.0.1:%1: ")
                             .arg(refusing.port)),
                     qPrintable(lines[0]));
            QVERIFY2(lines[0].contains("certificate"), qPrintable(lines[0]));
            QVERIFY(!lines[0].contains(kToken));
            QVERIFY(
                !QString::fromStdString(push.health().last_error.value_or("")).contains(kToken));
            // The failed handshake kept the request, and with it the token in its path, from being
            // sent; the 403 plays no part yet.
            QVERIFY(refusing.requests().isEmpty());
        }
        LogLines log;
        HttpPushTarget push(cloud(refusing.url(), dir_.path() + "/cert.pem"), log.sink());
        // 250 ms is longer than the minimum interval, so the three readings can go out as separate
        // requests and bring the error count to 3.
        for (int n = 0; n < 3; ++n) {
            push.publish(reading(n));
            QTest::qWait(250);
        }
        QVERIFY(QTest::qWaitFor([&] { return push.health().errors >= 3; }, kWaitMs));
        // With the CA known the connection itself succeeds, so that line comes first. Three or
        // more refusals still give a single log line.
        QCOMPARE(log.lines(),
                 (QStringList{"图形推送已连接: Cloud", "图形推送被拒绝: Cloud: HTTP 403"}));
    }

    // Connected, the reading taken, the console quiet: the thread sleeps until something wakes
    // it, it does not turn on a timer while nothing is due (the resend is ten seconds away).
    void connected_and_quiet_it_sleeps() {
        constexpr int kLookMs = 4000;
        HttpsSink sink(dir_.path(), "quiet");
        QVERIFY(sink.port != 0);
        LogLines log;
        HttpPushTarget push(cloud(sink.url(), dir_.path() + "/cert.pem"), log.sink());
        push.publish(reading(0));
        QVERIFY2(QTest::qWaitFor([&] { return push.health().acknowledged == 1; }, kWaitMs),
                 qPrintable(log.lines().join('\n')));
        QTest::qWait(500);
        const std::uint64_t before = push.loop_turns();
        QTest::qWait(kLookMs);
        const std::uint64_t turns = push.loop_turns() - before;
        // One for a late event of the connection (the server closing it), one to spare.
        QVERIFY2(turns <= 2,
                 qPrintable(QStringLiteral("%1 turns in %2 ms").arg(turns).arg(kLookMs)));
        QCOMPARE(sink.requests().size(), 1);
    }

    // A server that takes 5 s per answer: the vMix target beside it takes every reading at
    // once, the HTTP target sends the newest when its request times out, and stopping it does
    // not wait for the server.
    void slow_server_holds_up_nothing_else() {
        HttpsSink slow(dir_.path(), "slow", 200, 5000);
        TitleEngineServer vmix(
            [](const std::string&) { return std::string("FUNCTION OK Completed\r\n"); });
        const PushTargetSettings to_vmix = vmix_clock_target(vmix.port());
        LogLines log;
        PushTarget fast(to_vmix, log.sink());
        auto push = std::make_unique<HttpPushTarget>(cloud(slow.url(), dir_.path() + "/cert.pem"),
                                                     log.sink());
        for (int n = 0; n < 40; ++n) {
            const PublishedReading next = reading(n);
            push->publish(next);
            fast.publish(next);
            const std::string expected = "&Value=09%3A" + next.reading.quarter_time.substr(3);
            QVERIFY(vmix.wait_for(
                [&](const std::vector<std::string>& lines) {
                    return !lines.empty() && lines.back().find(expected) != std::string::npos;
                },
                500));
            QTest::qWait(50);
        }
        // 2.2 s of readings, each answer 5 s late: the first request and the one after its
        // time-out at most.
        QVERIFY(slow.requests().size() <= 2);
        QVERIFY(push->health().errors >= 1);
        QElapsedTimer stopping;
        stopping.start();
        push.reset();
        QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
        QCOMPARE(vmix.overlapping(), 0);
    }

    // An HTTP target beside a vMix target, both handed each reading as the serial reader hands
    // it: one wake-up for both, and both end with the newest reading.
    void http_and_socket_targets_woken_together() {
        HttpsSink sink(dir_.path(), "together");
        QVERIFY(sink.port != 0);
        TitleEngineServer vmix(
            [](const std::string&) { return std::string("FUNCTION OK Completed\r\n"); });
        const PushTargetSettings to_vmix = vmix_clock_target(vmix.port());
        LogLines log;
        PushFanout fanout;
        fanout.add(std::make_shared<PushTarget>(to_vmix, log.sink(), fanout.bell()));
        fanout.add(std::make_shared<HttpPushTarget>(cloud(sink.url(), dir_.path() + "/cert.pem"),
                                                    log.sink(), fanout.bell()));
        const std::uint64_t kOneWake = WakeBell::kOneCallForAll ? 1 : 2;
        for (int n = 0; n < 30; ++n) {
            const std::uint64_t before = wake_count::made_on_this_thread();
            fanout.publish(reading(n));
            QCOMPARE(wake_count::made_on_this_thread() - before, kOneWake);
            QTest::qWait(20);
        }
        const std::string last = reading(29).reading.quarter_time;
        QVERIFY(vmix.wait_for([&](const std::vector<std::string>& lines) {
            return !lines.empty() &&
                   lines.back().find("09%3A" + last.substr(3)) != std::string::npos;
        }));
        const qint64 last_game_ms = (9 * 60 + 59 - 29) * 1000;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<QJsonObject> all = sink.requests();
                return !all.isEmpty() &&
                       QJsonDocument::fromJson(all.last().value("body").toString().toUtf8())
                               .object()
                               .value("game")
                               .toObject()
                               .value("ms")
                               .toInteger() == last_game_ms;
            },
            kWaitMs));
    }
};

QTEST_GUILESS_MAIN(TestPushHttp)
#include "test_push_http.moc"
