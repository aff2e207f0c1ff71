// The clock through a real Mosquitto broker: `korvane --headless` as a child process, a
// pseudo-terminal as the console, the broker on a free loopback port, and a subscriber
// (libmosquitto) as the graphics would be.
//
//   bench_mqtt [--frames N] [--warmup N] [--gap-ms MS]     latency
//   bench_mqtt --soak-minutes M [--rate-hz R]              memory with the broker restarted
//
// Latency: from the moment the write of a frame's last byte to the console returns to the
// moment the subscriber's network thread receives the matching {prefix}/time message; 1000
// frames after 10 warm-up frames, 30 ms (+0..9 ms) apart, each with a different game clock. Before
// them, frames at that pace until Korvane has learned the console and they reach the subscriber.
// Soak: frames at R per second (default 10) for M minutes, the broker stopped and started again
// every minute; Korvane's resident memory (VmRSS) and the messages received, minute by minute.
// Everything stays on 127.0.0.1 and the run ends by itself.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

using Clock = std::chrono::steady_clock;
constexpr int kLastMinuteTenths = 599;
constexpr auto kMessageWait = std::chrono::seconds(5);
// Korvane learns a console from a handful of frames; far more means it never does.
constexpr auto kLearningLimit = std::chrono::seconds(10);

struct Options {
    int frames = 1000;
    int warmup = 10;
    int gap_ms = 30;
    int soak_minutes = 0;
    int rate_hz = 10;
};

// A game in its last minute, a tenth of a second a frame, so that each frame's broadcast game
// clock ("59.9") is its own; after 0.0 the next period begins at 59.9 (a jump, which goes on air
// with the frame after it).
int game_tenths(int k) {
    return kLastMinuteTenths - k % (kLastMinuteTenths + 1);
}

QByteArray frame_for(int k) {
    const int game = game_tenths(k);
    QByteArray frame = QByteArray::fromHex("2100");
    frame.append(static_cast<char>(game / 600));
    frame.append(static_cast<char>(game / 10 % 60));
    frame.append(static_cast<char>(game % 10));
    frame.append(static_cast<char>(0x10));
    return frame;
}

QByteArray quarter_for(int k) {
    const int game = game_tenths(k);
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%d", game / 10, game % 10);
    return QByteArray("\"quarter_time\":\"") + text + "\"";
}

long rss_kib(int pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const auto match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

bool parse(int argc, char* argv[], Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const int value = i + 1 < argc ? std::atoi(argv[++i]) : -1;
        if (arg == "--frames")
            o.frames = value;
        else if (arg == "--warmup")
            o.warmup = value;
        else if (arg == "--gap-ms")
            o.gap_ms = value;
        else if (arg == "--soak-minutes")
            o.soak_minutes = value;
        else if (arg == "--rate-hz")
            o.rate_hz = value;
        else
            return false;
    }
    return o.frames > 0 && o.warmup >= 0 && o.gap_ms >= 0 && o.soak_minutes >= 0 && o.rate_hz > 0 &&
           o.rate_hz <= 50;
}

struct Court {
    explicit Court(const QString& folder, const QString& url) : web_port(free_port()) {
        MqttSettings mqtt;
        mqtt.url = url.toStdString();
        mqtt.prefix = "korvane/bench";
        SettingsExtras extras = SettingsExtras::object();
        set_mqtt_settings(extras, mqtt);
        const SettingsValues values{console.slave_path().toStdString(), "带网口设备", "JSON",
                                    (folder + "/out").toStdString(),    web_port,     extras};
        write_file(folder + "/config.json", QByteArray::fromStdString(render_settings(values)));
        korvane = std::make_unique<LoggedRun>(
            folder, "korvane", QStringLiteral(KORVANE_PROGRAM),
            QStringList{"--headless", "--config", folder + "/config.json"});
    }
    PseudoTerminal console;
    quint16 web_port;
    std::unique_ptr<LoggedRun> korvane;
};

// The arrival of the first message at or after `from` that carries `quarter`.
std::optional<Clock::time_point> wait_for(const MqttSubscriber& graphics, qsizetype from,
                                          const QByteArray& quarter, qsizetype& next) {
    const auto give_up = Clock::now() + kMessageWait;
    while (Clock::now() < give_up) {
        const QList<MqttSubscriber::Message> all = graphics.messages();
        for (qsizetype i = from; i < all.size(); ++i) {
            if (all[i].payload.contains(quarter)) {
                next = i + 1;
                return all[i].received;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
}

// Plays frames at the pace of the measurement until one reaches the subscriber; the number of
// frames played, or nothing.
std::optional<int> play_until_on_air(const Options& o, Court& court, MqttSubscriber& graphics) {
    int played = 0;
    const bool on_air = console_player::play_until(
        court.console,
        [&](int k) {
            played = k + 1;
            return frame_for(k);
        },
        [&] { return graphics.count() > 0; }, std::chrono::milliseconds(o.gap_ms + 5),
        kLearningLimit);
    if (!on_air)
        return std::nullopt;
    return played;
}

int run_latency(const Options& o, Court& court, MqttSubscriber& graphics) {
    const std::optional<int> learned = play_until_on_air(o, court, graphics);
    if (!learned) {
        std::fprintf(stderr, "no frame reached the subscriber\n%s\n",
                     qPrintable(court.korvane->out()));
        return 1;
    }
    // The frames that follow come at the same pace; none of them may be missed.
    QTest::qWait(o.gap_ms);
    std::vector<double> latency_ms;
    int missed = 0;
    qsizetype next = graphics.count();
    unsigned jitter = 12345;
    const int first = *learned;
    for (int k = first; k < first + o.warmup + o.frames; ++k) {
        court.console.write(frame_for(k));
        const Clock::time_point written = Clock::now();
        const qsizetype before = next;
        const auto received = wait_for(graphics, next, quarter_for(k), next);
        if (!received) {
            ++missed;
            next = before;
        } else if (k >= first + o.warmup) {
            latency_ms.push_back(
                std::chrono::duration<double, std::milli>(*received - written).count());
        }
        jitter = jitter * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::milliseconds(o.gap_ms + (jitter >> 16) % 10));
    }
    if (latency_ms.empty()) {
        std::fprintf(stderr, "no frame reached the subscriber\n%s\n",
                     qPrintable(court.korvane->out()));
        return 1;
    }
    std::printf("frames %zu (after %d while the console was learned), missed %d, messages %lld\n",
                latency_ms.size(), first, missed, static_cast<long long>(graphics.count()));
    std::printf("last byte to subscriber ms: min %.2f  p50 %.2f  p99 %.2f  max %.2f\n",
                percentile(latency_ms, 0), percentile(latency_ms, 0.5),
                percentile(latency_ms, 0.99), percentile(latency_ms, 1));
    return missed == 0 ? 0 : 1;
}

int run_soak(const Options& o, Court& court, MosquittoBroker& broker, MqttSubscriber& graphics) {
    const int pid = court.korvane->process().pid();
    const auto period = std::chrono::microseconds(1000000 / o.rate_hz);
    std::printf("minute  rss_kib  messages_in_minute\n");
    std::printf("%6d  %7ld  %18s\n", 0, rss_kib(pid), "-");
    int k = 0;
    qsizetype seen = graphics.count();
    for (int minute = 1; minute <= o.soak_minutes; ++minute) {
        const auto end = Clock::now() + std::chrono::minutes(1);
        auto next_frame = Clock::now();
        while (Clock::now() < end) {
            court.console.write(frame_for(k++));
            next_frame += period;
            std::this_thread::sleep_until(next_frame);
        }
        const qsizetype now_seen = graphics.count();
        std::printf("%6d  %7ld  %18lld\n", minute, rss_kib(pid),
                    static_cast<long long>(now_seen - seen));
        std::fflush(stdout);
        seen = now_seen;
        if (minute < o.soak_minutes && !broker.start()) {
            std::fprintf(stderr, "the broker did not start again\n");
            return 1;
        }
    }
    const QString log = court.korvane->out();
    std::printf(
        "frames written %d; log lines: MQTT已连接 %lld, MQTT连接断开 %lld, MQTT连接失败 %lld\n", k,
        static_cast<long long>(log.count("MQTT已连接")),
        static_cast<long long>(log.count("MQTT连接断开")),
        static_cast<long long>(log.count("MQTT连接失败")));
    return court.korvane->process().running() ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: see the head of bench_mqtt.cpp\n");
        return 2;
    }
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    MqttSubscriber graphics(broker.port(), "korvane/bench/time");
    if (!graphics.wait_subscribed()) {
        std::fprintf(stderr, "no broker: %s\n", qPrintable(broker.log()));
        return 1;
    }
    Court court(dir.path(), broker.url());
    const bool connected = QTest::qWaitFor(
        [&] {
            return court.korvane->out().contains("MQTT已连接") && !court.console.slave_released();
        },
        15000);
    if (!connected) {
        std::fprintf(stderr, "Korvane did not connect:\n%s\n", qPrintable(court.korvane->out()));
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return o.soak_minutes > 0 ? run_soak(o, court, broker, graphics)
                              : run_latency(o, court, graphics);
}
