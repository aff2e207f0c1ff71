// An idle Korvane with every way out configured and connected: `korvane --headless` as a child
// process with a pseudo-terminal as the console, a real Mosquitto broker on a free loopback
// port, two TCP line receivers as push targets, three /api/events clients and the web port
// open. The console sends frames until the clock is on air everywhere, then stays quiet; from
// `--settle-seconds` after the start, the process's processor time (the scheduler's account of
// each thread, /proc/PID/task/TID/schedstat) and its context switches (voluntary and not,
// /proc/PID/task/TID/status) over `--seconds`, in all and per thread.
//
//   bench_idle [--seconds S] [--settle-seconds S] [--program PATH] [--delay-ms D]
//
// `--program` runs another build of korvane (the one before a change) in the same setting.
// Everything stays on 127.0.0.1 and the run ends by itself.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "settings/mqtt_settings.h"
#include "settings/push_settings.h"
#include "settings/settings_document.h"
#include "support/console_player.h"
#include "support/event_stream_listener.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/mosquitto_broker.h"
#include "support/pseudo_terminal.h"
#include "support/title_engine_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEventStreams = 3;
constexpr auto kLearningLimit = std::chrono::seconds(10);

struct Options {
    int seconds = 60;
    // Long past the connect attempts' time limits and the silence alarm's first turns.
    int settle_seconds = 15;
    QString program = QStringLiteral(KORVANE_PROGRAM);
    // "delay_ms" for every way out; 0 leaves the member out.
    int delay_ms = 0;
};

bool parse(int argc, char* argv[], Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (arg == "--seconds")
            o.seconds = std::atoi(value);
        else if (arg == "--settle-seconds")
            o.settle_seconds = std::atoi(value);
        else if (arg == "--program")
            o.program = QString::fromLocal8Bit(value);
        else if (arg == "--delay-ms")
            o.delay_ms = std::atoi(value);
        else
            return false;
    }
    return o.seconds > 0 && o.settle_seconds >= 0;
}

// What one thread has used so far.
struct ThreadUse {
    std::int64_t run_ns = 0;
    std::int64_t switches = 0;
};

// A "name:\tvalue" line of /proc/PID/task/TID/status.
std::int64_t status_field(const QString& path, const std::string& field) {
    std::ifstream status(path.toStdString());
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::atoll(line.c_str() + field.size() + 1);
    }
    return 0;
}

std::map<QString, ThreadUse> thread_use(int pid) {
    std::map<QString, ThreadUse> use;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + "/" + tid + "/schedstat");
        QFile comm(tasks + "/" + tid + "/comm");
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QString status = tasks + "/" + tid + "/status";
        ThreadUse& u = use[QString::fromUtf8(comm.readAll().trimmed()) + " " + tid];
        u.run_ns = stat.readAll().split(' ').value(0).toLongLong();
        u.switches = status_field(status, "voluntary_ctxt_switches") +
                     status_field(status, "nonvoluntary_ctxt_switches");
    }
    return use;
}

// Answers nothing, as a graphics machine's line receiver does.
std::string no_answer(const std::string&) {
    return {};
}

PushTargetSettings line_target(const char* name, std::uint16_t port) {
    PushTargetSettings target;
    target.type = PushType::tcp;
    target.name = name;
    target.host = "127.0.0.1";
    target.port = port;
    target.line = "{quarter_time}\n";
    return target;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: see the head of bench_idle.cpp\n");
        return 2;
    }
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    if (!broker.start()) {
        std::fprintf(stderr, "no broker: %s\n", qPrintable(broker.log()));
        return 1;
    }
    TitleEngineServer first(no_answer);
    TitleEngineServer second(no_answer);

    PseudoTerminal console;
    const quint16 web_port = free_port();
    SettingsExtras extras = SettingsExtras::object();
    MqttSettings mqtt;
    mqtt.url = broker.url().toStdString();
    mqtt.prefix = "korvane/bench";
    set_mqtt_settings(extras, mqtt);
    set_push_settings(extras,
                      {line_target("first", first.port()), line_target("second", second.port())});
    if (o.delay_ms > 0)
        extras["delay_ms"] = o.delay_ms;
    const SettingsValues values{console.slave_path().toStdString(),  "带网口设备", "JSON",
                                (dir.path() + "/out").toStdString(), web_port,     extras};
    write_file(dir.path() + "/config.json", QByteArray::fromStdString(render_settings(values)));
    const auto started = Clock::now();
    LoggedRun korvane(dir.path(), "korvane", o.program,
                      QStringList{"--headless", "--config", dir.path() + "/config.json"});

    if (!QTest::qWaitFor([&] { return accepts_connections(web_port); }, 10000)) {
        std::fprintf(stderr, "the web port did not open:\n%s\n", qPrintable(korvane.out()));
        return 1;
    }
    std::vector<std::unique_ptr<EventStreamListener>> streams;
    for (int i = 0; i < kEventStreams; ++i)
        streams.push_back(std::make_unique<EventStreamListener>(web_port));

    const QByteArray frame = console_player::running_frame(0);
    const QByteArray shown = console_player::running_frame_quarter_time(0);
    auto everywhere = [&] {
        auto has_line = [&](const std::vector<std::string>& lines) {
            return !lines.empty() && QByteArray::fromStdString(lines.back()) == shown;
        };
        bool streamed = true;
        for (const auto& stream : streams)
            streamed = streamed && stream->connected() && !stream->events().empty();
        return streamed && has_line(first.lines()) && has_line(second.lines()) &&
               korvane.out().contains("MQTT已连接");
    };
    if (!console_player::play_until(console, frame, everywhere, std::chrono::milliseconds(40),
                                    kLearningLimit)) {
        std::fprintf(stderr, "the clock did not reach every way out:\n%s\n",
                     qPrintable(korvane.out()));
        return 1;
    }
    std::this_thread::sleep_until(started + std::chrono::seconds(o.settle_seconds));

    const int pid = korvane.process().pid();
    const std::map<QString, ThreadUse> before = thread_use(pid);
    const qsizetype log_before = korvane.out().size();
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    const std::map<QString, ThreadUse> after = thread_use(pid);
    if (!korvane.process().running()) {
        std::fprintf(stderr, "korvane ended:\n%s\n", qPrintable(korvane.err()));
        return 1;
    }

    double run_s = 0;
    std::int64_t switches = 0;
    QStringList threads;
    for (const auto& [thread, now] : after) {
        const auto was = before.find(thread);
        const ThreadUse old = was == before.end() ? ThreadUse{} : was->second;
        const double used_ms = static_cast<double>(now.run_ns - old.run_ns) / 1e6;
        const std::int64_t switched = now.switches - old.switches;
        run_s += used_ms / 1000;
        switches += switched;
        if (used_ms > 0 || switched > 0)
            threads << QStringLiteral("%1: %2 ms, %3 switches")
                           .arg(thread)
                           .arg(used_ms, 0, 'f', 2)
                           .arg(switched);
    }
    std::printf("program %s\n", qPrintable(o.program));
    std::printf(
        "idle %d s (from %d s after the start): processor %.2f ms = %.4f %% of one core; "
        "context switches %lld = %.2f a second; log bytes meanwhile %lld\n",
        o.seconds, o.settle_seconds, run_s * 1000, 100.0 * run_s / o.seconds,
        static_cast<long long>(switches), static_cast<double>(switches) / o.seconds,
        static_cast<long long>(korvane.out().size() - log_before));
    for (const QString& line : threads)
        std::printf("  %s\n", qPrintable(line));
    return 0;
}
