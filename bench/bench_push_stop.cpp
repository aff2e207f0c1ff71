// How long another title engine waits for a new clock while an HTTP push target whose name
// server never answers is stopped, and how long `korvane --headless` then takes to end on
// SIGTERM. The test library (tests/shims) makes getaddrinfo() for the HTTP target's name take
// 20 s; this program preloads it into itself and into the headless program.
//
//   bench_push_stop [--runs N]
//
// 1. In this process: the engine's publish point and push targets, a reading every 100 ms, a
//    line receiver on loopback (TCP, "{quarter_time}\n") and the HTTP target. Once the HTTP
//    target's first request has timed out in the lookup (2 s), the targets are applied anew
//    (the push dialog's OK), then applied without the HTTP target, then stopped. For each: how
//    long the call took, and the oldest clock the receiver showed in the 3 s after it (the time
//    since the reading of the line it had, just before the next line came).
// 2. `korvane --headless` with the same two targets and a console on a pseudo-terminal: SIGTERM
//    2.5 s after the receiver had the first clock, and the time until the program ended.
#include <unistd.h>

#include <csignal>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/publish_point.h"
#include "engine/push_link.h"
#include "engine/way_out_delays.h"
#include "settings/push_settings.h"
#include "settings/settings_document.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/pseudo_terminal.h"
#include "support/title_engine_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kHangingHost = "push.slow-name-server.test";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::vector<PushTargetSettings> targets(std::uint16_t receiver_port, bool with_http) {
    PushTargetSettings line;
    line.type = PushType::tcp;
    line.name = "XPression";
    line.host = "127.0.0.1";
    line.port = receiver_port;
    line.line = "{quarter_time}\n";
    PushTargetSettings cloud;
    cloud.type = PushType::http;
    cloud.name = "Cloud";
    cloud.url = std::string("http://") + kHangingHost + ":8080/clock";
    if (with_http)
        return {line, cloud};
    return {line};
}

std::string quarter_for(int n) {
    const int game = 40 * 60 - n;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", game / 60, game % 60);
    return text;
}

// A reading every 100 ms onto the publish point, each with a game clock of its own; when each
// was published.
class Console {
public:
    explicit Console(PublishPoint& point) : point_(point) {
        thread_ = std::thread([this] {
            const Clock::time_point start = Clock::now();
            for (int n = 0; !stop_; ++n) {
                std::this_thread::sleep_until(start + n * 100ms);
                TimerReading reading;
                reading.output_quarter_time = quarter_for(n);
                reading.output_attack_time = "24";
                {
                    std::lock_guard lock(mutex_);
                    published_[reading.output_quarter_time] = Clock::now();
                }
                point_.publish(reading);
            }
        });
    }
    ~Console() {
        stop_ = true;
        thread_.join();
    }
    std::optional<Clock::time_point> published(const std::string& quarter) const {
        std::lock_guard lock(mutex_);
        const auto it = published_.find(quarter);
        return it == published_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    PublishPoint& point_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Clock::time_point> published_;
    std::thread thread_;
};

// The oldest clock the receiver showed between `from` and `until`: before each line that came,
// the age of the reading of the line before it.
double oldest_clock_ms(const TitleEngineServer& receiver, const Console& console,
                       Clock::time_point from, Clock::time_point until) {
    double oldest = 0;
    std::optional<Clock::time_point> shown;
    for (const auto& [line, arrival] : receiver.lines_since(0)) {
        if (arrival > until)
            break;
        if (shown && arrival >= from)
            oldest = std::max(oldest, ms(arrival - *shown));
        shown = console.published(line);
    }
    if (shown)
        oldest = std::max(oldest, ms(until - *shown));
    return oldest;
}

void in_process() {
    TitleEngineServer receiver(nullptr, TitleEngineServer::Manner::never_answer);
    SharedState state;
    PublishPoint point(state);
    WayOutDelays delays;
    PushLink link(point, delays, [](std::string_view) {});
    link.apply(targets(receiver.port(), true));
    Console console(point);
    std::this_thread::sleep_for(2500ms);  // the HTTP request has timed out in the lookup

    struct Step {
        const char* name;
        std::function<void()> call;
    };
    const Step steps[] = {
        {"applied anew (OK in the dialog)", [&] { link.apply(targets(receiver.port(), true)); }},
        {"HTTP target taken out", [&] { link.apply(targets(receiver.port(), false)); }},
    };
    for (const Step& step : steps) {
        const Clock::time_point called = Clock::now();
        step.call();
        const Clock::time_point returned = Clock::now();
        std::this_thread::sleep_until(called + 3s);
        std::printf("%-34s call %8.1f ms, receiver's oldest clock %8.1f ms\n", step.name,
                    ms(returned - called),
                    oldest_clock_ms(receiver, console, called, Clock::now()));
        std::this_thread::sleep_for(2500ms);  // the new HTTP target's request times out too
    }
    const Clock::time_point called = Clock::now();
    link.stop();
    std::printf("%-34s call %8.1f ms\n", "all stopped (the program's stop)",
                ms(Clock::now() - called));
}

void headless(int runs) {
    for (int run = 1; run <= runs; ++run) {
        QTemporaryDir dir;
        TitleEngineServer receiver(nullptr, TitleEngineServer::Manner::never_answer);
        PseudoTerminal console;
        SettingsExtras extras = SettingsExtras::object();
        set_push_settings(extras, targets(receiver.port(), true));
        const SettingsValues values{console.slave_path().toStdString(),  "带网口设备", "JSON",
                                    (dir.path() + "/out").toStdString(), free_port(),  extras};
        const QString config = dir.path() + "/config.json";
        write_file(config, QByteArray::fromStdString(render_settings(values)));
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config},
                          {QStringLiteral("LD_PRELOAD=" KORVANE_SLOW_CALLS_SHIM),
                           QStringLiteral("KORVANE_SLOW_RESOLVER_HOST=") + kHangingHost});
        std::atomic<bool> playing{true};
        std::thread player([&] {
            for (int n = 0; playing && n < 400; ++n) {
                std::this_thread::sleep_for(100ms);
                console.write(console_player::running_frame(n));
            }
        });
        const bool on_air =
            receiver.wait_for([](const auto& lines) { return !lines.empty(); }, 15000);
        std::this_thread::sleep_for(2500ms);
        const Clock::time_point signalled = Clock::now();
        korvane.process().signal(SIGTERM);
        const std::optional<int> status = korvane.process().wait_for_exit(30s);
        const Clock::time_point ended = Clock::now();
        playing = false;
        player.join();
        if (!on_air)
            std::printf("run %d: the receiver had no clock\n", run);
        else if (!status)
            std::printf("run %d: still running 30 s after SIGTERM\n", run);
        else
            std::printf("run %d: ended %.0f ms after SIGTERM\n", run, ms(ended - signalled));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    // The slow lookup in this process too: started again with the library preloaded.
    if (std::getenv("KORVANE_SLOW_RESOLVER_HOST") == nullptr) {
        setenv("KORVANE_SLOW_RESOLVER_HOST", kHangingHost, 1);
        setenv("LD_PRELOAD", KORVANE_SLOW_CALLS_SHIM, 1);
        execv("/proc/self/exe", argv);
        std::perror("bench_push_stop: execv");
        return 1;
    }
    QCoreApplication application(argc, argv);
    std::printf(
        "In process: a reading every 100 ms, a line receiver and an HTTP target whose "
        "name never resolves\n");
    in_process();
    std::printf("korvane --headless with both targets, SIGTERM 2.5 s after the first clock:\n");
    headless(runs);
    return 0;
}
