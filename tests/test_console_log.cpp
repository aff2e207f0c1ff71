// The activity log as the web console reads it, from a real engine's running service: the last
// 200 operator lines at /api/log, and each new one as a "log" event on the console's stream,
// never on the overlay's, and never a frame's or a poll's trace.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "engine/engine.h"
#include "support/console_player.h"
#include "support/event_stream_listener.h"
#include "support/local_http.h"
#include "support/pseudo_terminal.h"

namespace {

constexpr int kWaitMs = 15000;
const QByteArray kFrame = QByteArray::fromHex("21003B09001704ABCD");

QStringList log_lines(quint16 port) {
    const QByteArray answer = http_get(port, "/api/log");
    const QJsonArray lines = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4))
                                 .object()["lines"]
                                 .toArray();
    QStringList texts;
    for (const QJsonValue& line : lines)
        texts << line.toString();
    return texts;
}

QStringList log_events(const EventStreamListener& listener) {
    QStringList texts;
    for (const auto& event : listener.events("log"))
        texts << QJsonDocument::fromJson("[" + event.data + "]").array()[0].toString();
    return texts;
}

}  // namespace

class TestConsoleLog : public QObject {
    Q_OBJECT

    QTemporaryDir output_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<PseudoTerminal> line_;
    quint16 port_ = 0;

private slots:
    void initTestCase() {
        engine_ = std::make_unique<Engine>();
        engine_->set_output_folder(output_.filePath("out").toStdString());
        line_ = std::make_unique<PseudoTerminal>();
        QVERIFY(line_->is_open());
        QVERIFY(!engine_->connect_serial(line_->slave_path().toStdString()));
        port_ = free_port();
        QSignalSpy started(engine_.get(), &Engine::web_started);
        engine_->start_web_service(std::to_string(port_));
        QVERIFY(started.wait(kWaitMs));
    }

    void cleanupTestCase() {
        if (engine_)
            engine_->shutdown();
    }

    void operator_lines_reach_the_console_stream_only() {
        EventStreamListener console(port_, "/api/console/events");
        EventStreamListener overlay(port_);
        QVERIFY(console.connected() && overlay.connected());
        QVERIFY(QTest::qWaitFor(
            [&] { return !console.events().empty() && !overlay.events().empty(); }, kWaitMs));
        // A frame brings its traces (logged in full detail) and a time event to both streams.
        // Looked for through the service: the reading's signal comes on the reader's thread.
        QVERIFY(console_player::play_until(*line_, kFrame, [&] {
            return quarter_time_of(http_get(port_, "/api/time")) == "59:09";
        }));
        QCOMPARE(http_get(port_, "/api/time").left(15), QByteArray("HTTP/1.0 200 OK"));
        engine_->log("操作员可见的一行");
        QVERIFY(QTest::qWaitFor(
            [&] { return log_events(console).join('\n').contains("] 操作员可见的一行"); },
            kWaitMs));
        // After the line, one more time event on the overlay's stream: anything logged before
        // it would have come first.
        const std::size_t overlay_times = overlay.events().size();
        line_->write(kFrame);
        QVERIFY(QTest::qWaitFor([&] { return overlay.events().size() > overlay_times; }, kWaitMs));
        QVERIFY(overlay.events("log").empty());

        for (const QStringList& lines : {log_events(console), log_lines(port_)}) {
            QVERIFY(lines.join('\n').contains("] 操作员可见的一行"));
            for (const QString& line : lines) {
                for (const char* trace : {"] 解析数据数组: ", "] 解析结果 - ", "] 输出时间 - ",
                                          "] 获取到的时间数据: ", "] 生成的JSON响应: "})
                    QVERIFY2(!line.contains(QString::fromUtf8(trace)), qPrintable(line));
            }
        }
        // The console's paths are not the monitoring's: /api/status lists the paths it did.
        const QByteArray status = http_get(port_, "/api/status");
        QVERIFY(!status.contains("/console") && !status.contains("/api/log"));
    }

    // The last 200 lines, oldest first.
    void keeps_the_last_two_hundred_lines() {
        for (int i = 0; i < 250; ++i)
            engine_->log("第 " + std::to_string(i) + " 行");
        const QStringList lines = log_lines(port_);
        QCOMPARE(lines.size(), 200);
        QVERIFY2(lines.first().endsWith("] 第 50 行"), qPrintable(lines.first()));
        QVERIFY2(lines.last().endsWith("] 第 249 行"), qPrintable(lines.last()));
    }
};

QTEST_GUILESS_MAIN(TestConsoleLog)
#include "test_console_log.moc"
