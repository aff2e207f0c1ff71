// Latency of the push path on air: from the console's last byte on the serial line until
// (a) an /api/events client has the event, (b) the overlay page's DOM in headless Chromium shows
// the new clocks, and, for comparison, (c) the age of the clock a poller of /api/time every
// 100 ms shows. This process plays the console on a pseudo-terminal, the stream client, the
// poller and the browser's driver; the whole application runs in korvane_bench_host (the real
// window offscreen, port connected, HTTP service on), as in bench_end_to_end.
//
//   bench_push_latency [--frames N] [--warmup N] [--gap-ms MS | --back-to-back] [--no-browser]
//                      [--test-row] [--host PATH] [--keep] [--stall-folder-ms MS]
//                      [--cut-share S] [--pair-share S] [--page overlay|console]
//
// --page console watches the web console's clocks instead of the overlay's, and first prints the
// two pages' weight and, over 20 loads, the time from the console's request to its first clock
// (a performance mark the page sets when its first time event is shown).
//
// Defaults: 1000 measured frames after 10 warm-up frames, one every 100 ms; before them, frames
// at that pace (40 ms back to back) until Korvane has learned the console and they reach the
// stream client. --back-to-back writes the next frame as soon as the stream client has the one
// before, but no sooner than 10 ms after it. --test-row types each frame into the window's test
// row (a "frame" command to the host) instead of writing it to the console line: the push path
// alone, without the serial reader's quiet gap. The poller polls every 101 ms, so that its phase
// against the frames sweeps the whole period as two free-running clocks do (at exactly 100 ms it
// would see every frame at the same age). The stream client and the poller time with this process's
// steady clock; the page stamps its DOM changes with performance.timeOrigin + performance.now(),
// compared with this process's wall clock (one machine, one clock; the browser's timer is coarsened
// to 0.1 ms).
//
// --cut-share S hands a share S of the measured frames over in two pieces 2 to 8 ms apart (an
// adapter's latency timer); --pair-share S holds a share back and hands each over with the frame
// after it (two frames in one read), both measured from that read.
//
// --stall-folder-ms MS stalls the output folder for MS ms from the first measured frame on (the
// host runs with the test library that hangs a rename into that folder while a flag file exists,
// tests/shims), as a network share that stops answering: the stream's latency is then given
// apart for the frames written during the stall, and the run checks that the file ends with the
// last frame's clock once the folder answers.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_common.h"
#include "support/headless_browser.h"
#include "support/pseudo_terminal.h"

namespace {

using namespace e2e;
using WallClock = std::chrono::system_clock;

constexpr auto kFrameTimeout = std::chrono::milliseconds(1000);
// Back to back, frames still stand apart on the line by more than the reader's quiet gap, as a
// console's do: two frames closer than that are one burst, which Korvane takes for one frame of
// twice the length.
constexpr auto kLeastFrameSpacing = std::chrono::milliseconds(10);
// The pace back-to-back frames are learned at.
constexpr auto kLearningPace = std::chrono::milliseconds(40);
constexpr auto kPollPeriod = std::chrono::milliseconds(101);

struct Options {
    int frames = 1000;
    int warmup = 10;
    int gap_ms = 100;
    bool back_to_back = false;
    bool browser = true;
    bool test_row = false;
    std::string host;
    bool keep = false;
    int stall_folder_ms = 0;
    // What the line and the adapter do to the measured frames: the share handed over in two
    // pieces 2 to 8 ms apart, and the share held back and handed over with the frame after it.
    double cut_share = 0;
    double pair_share = 0;
    std::string page = "overlay";
};

bool parse(int argc, char* argv[], Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--frames")
            o.frames = std::atoi(value());
        else if (arg == "--warmup")
            o.warmup = std::atoi(value());
        else if (arg == "--gap-ms")
            o.gap_ms = std::atoi(value());
        else if (arg == "--back-to-back")
            o.back_to_back = true;
        else if (arg == "--no-browser")
            o.browser = false;
        else if (arg == "--test-row")
            o.test_row = true;
        else if (arg == "--host")
            o.host = value();
        else if (arg == "--stall-folder-ms")
            o.stall_folder_ms = std::atoi(value());
        else if (arg == "--cut-share")
            o.cut_share = std::atof(value());
        else if (arg == "--pair-share")
            o.pair_share = std::atof(value());
        else if (arg == "--page")
            o.page = value();
        else if (arg == "--keep")
            o.keep = true;
        else
            return false;
    }
    return o.frames > 0 && o.warmup >= 1 && o.gap_ms >= 10 && o.gap_ms <= 1000;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double wall_ms(WallClock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// Reads /api/events on its own thread and notes when each reading arrived.
class StreamClient {
public:
    struct Arrival {
        Shown shown;
        Clock::time_point at;
    };

    explicit StreamClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval timeout{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        static const char request[] = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::send(fd_, request, sizeof request - 1, MSG_NOSIGNAL) == sizeof request - 1;
        if (connected_)
            thread_ = std::thread([this] { run(); });
    }
    ~StreamClient() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }

    bool connected() const { return connected_; }

    // Waits until the clocks arrived (or the wait ended); true if they did.
    bool wait_for(const Shown& shown, Clock::time_point until) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_until(
            lock, until, [&] { return !arrivals_.empty() && arrivals_.back().shown == shown; });
    }

    std::vector<Arrival> arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    void run() {
        std::string pending;
        char buffer[4096];
        while (!stop_) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            const auto at = Clock::now();
            if (n == 0)
                return;
            if (n < 0)
                continue;  // the time-out: look at stop_
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
                const std::string block = pending.substr(0, end);
                pending.erase(0, end + 2);
                const std::size_t data = block.find("data: ");
                if (data == std::string::npos)
                    continue;
                if (const std::optional<Shown> shown = shown_in(block.substr(data))) {
                    std::lock_guard lock(mutex_);
                    arrivals_.push_back({*shown, at});
                    arrived_.notify_all();
                }
            }
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Arrival> arrivals_;
    std::thread thread_;
};

// Polls /api/time every 100 ms on its own thread, as caption software does.
class Poller {
public:
    struct Poll {
        Shown shown;
        Clock::time_point at;
    };

    explicit Poller(int port) : port_(port), thread_([this] { run(); }) {}
    ~Poller() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<Poll> polls() {
        std::lock_guard lock(mutex_);
        return polls_;
    }
    int failed() const { return failed_; }

private:
    void run() {
        auto next = Clock::now();
        while (!stop_) {
            const std::optional<std::string> answer = http_get(port_);
            const auto at = Clock::now();
            const std::optional<Shown> shown = answer ? shown_in(*answer) : std::nullopt;
            if (shown) {
                std::lock_guard lock(mutex_);
                polls_.push_back({*shown, at});
            } else {
                ++failed_;
            }
            next += kPollPeriod;
            std::this_thread::sleep_until(next);
        }
    }

    int port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> failed_{0};
    std::mutex mutex_;
    std::vector<Poll> polls_;
    std::thread thread_;
};

// Every DOM change of the clocks, stamped by the page; `around` holds both clocks.
QString watch_script(const char* around) {
    return QStringLiteral(
               "window.__seen = [];"
               "const g = document.getElementById('game'), s = document.getElementById('shot');"
               "new MutationObserver(() => window.__seen.push([g.textContent, s.textContent,"
               "  performance.timeOrigin + performance.now()]))"
               "  .observe(document.getElementById('%1'),"
               "           {subtree: true, childList: true, characterData: true});"
               "return true;")
        .arg(QLatin1String(around));
}

long long body_bytes(int port, const std::string& target) {
    const std::optional<std::string> answer = http_get(port, target);
    if (!answer)
        return -1;
    const auto end = answer->find("\r\n\r\n");
    return static_cast<long long>(end == std::string::npos ? answer->size()
                                                           : answer->size() - end - 4);
}

// Loads the console `loads` times; the time from each request to its first clock, in ms.
std::vector<double> first_clock_times(HeadlessBrowser& browser, int port, int loads) {
    const QString url = QStringLiteral("http://127.0.0.1:%1/console").arg(port);
    const QString mark = QStringLiteral(
        "const m = performance.getEntriesByName('korvane-first-clock');"
        "return m.length ? m[0].startTime : -1;");
    std::vector<double> times;
    for (int i = 0; i < loads; ++i) {
        if (!browser.open(url))
            break;
        for (int tries = 0; tries < 500; ++tries) {
            const double at = browser.run(mark).toDouble(-1);
            if (at >= 0) {
                times.push_back(at);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return times;
}

void print_row(const char* what, const Percentiles& p, std::size_t count) {
    std::printf("%-22s n %4zu  min %6.2f  p50 %6.2f  p90 %6.2f  p99 %6.2f  max %7.2f ms\n", what,
                count, p.min, p.p50, p.p90, p.p99, p.max);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: see the head of bench_push_latency.cpp\n");
        return 2;
    }
    if (o.host.empty())
        o.host = host_beside_this_program();
    const std::optional<fs::path> made = make_work_folder("push");
    if (!made)
        return 1;
    const fs::path work = *made;

    PseudoTerminal console;
    const int port = free_port();
    if (!console.is_open() || port == 0) {
        std::fprintf(stderr, "no pseudo-terminal or no free port\n");
        return 1;
    }
    const std::string load_before = load_average();
    int command_fd = -1;
    const fs::path stall_flag = work / "stall";
    HostLaunch launch{o.host, {}, {}};
    if (o.stall_folder_ms > 0)
        launch.environment = {std::string("LD_PRELOAD=") + KORVANE_SLOW_CALLS_SHIM,
                              "KORVANE_STALL_FLAG=" + stall_flag.string(),
                              "KORVANE_STALL_FOLDER=" + (work / "output").string()};
    const pid_t host = start_host(launch, work, console.slave_path(), port, command_fd);
    if (host < 0) {
        std::perror("fork");
        return 1;
    }
    bool ready = wait_until_serving(port);
    std::unique_ptr<HeadlessBrowser> browser;
    if (ready && o.browser) {
        browser = std::make_unique<HeadlessBrowser>();
        const bool console_page = o.page == "console";
        if (console_page && browser->ready()) {
            const std::vector<double> loads = first_clock_times(*browser, port, 20);
            const Percentiles p = percentiles(loads);
            std::printf("pages: /console %lld bytes, /overlay %lld bytes\n",
                        body_bytes(port, "/console"), body_bytes(port, "/overlay"));
            print_row("console request → first clock", p, loads.size());
        }
        ready = browser->ready() &&
                browser->open(QStringLiteral("http://127.0.0.1:%1/%2")
                                  .arg(port)
                                  .arg(QString::fromStdString(o.page))) &&
                browser->run(watch_script(console_page ? "clock" : "board")).toBool();
        if (!ready)
            std::fprintf(stderr, "browser: %s\n", browser->error().toLocal8Bit().constData());
    }
    StreamClient stream(port);
    if (!ready || !stream.connected()) {
        std::fprintf(stderr, "the service or the browser never came up (port %d)\n", port);
        stop_host(host, command_fd);
        return 1;
    }
    auto send = [&](int k) {
        const QByteArray bytes = frame_bytes(k);
        const QByteArray command = "frame " + bytes.toHex(' ') + "\n";
        return o.test_row
                   ? ::write(command_fd, command.constData(), command.size()) == command.size()
                   : console.write(bytes);
    };
    const std::optional<int> learned = play_until_on_air(
        send,
        [&](int k) {
            const std::vector<StreamClient::Arrival> arrivals = stream.arrivals();
            return !arrivals.empty() && arrivals.back().shown == expected_for(k);
        },
        o.back_to_back ? kLearningPace : std::chrono::milliseconds(o.gap_ms));
    if (!learned) {
        std::fprintf(stderr, "none of the first %d frames reached the stream client\n",
                     kMostLearningFrames);
        stop_host(host, command_fd);
        return 1;
    }
    const int first = *learned;
    const int end = first + o.warmup + o.frames;
    const int measured_from = first + o.warmup;
    Poller poller(port);

    std::vector<Clock::time_point> written(end);
    std::vector<WallClock::time_point> written_wall(end);
    // Frames written while the output folder stalled, and whether a write was seen held in it.
    std::vector<bool> in_stall(end, false);
    bool stall_held = false;
    Clock::time_point stall_start{};
    bool stalling = false;
    int stream_missed = 0;
    const auto run_start = Clock::now();
    std::mt19937 line_faults(7);
    auto chance = [&](double share) {
        return std::uniform_real_distribution<double>(0, 1)(line_faults) < share;
    };
    // Frames the adapter held, to hand over with the next one.
    QByteArray held;
    for (int k = first; k < end; ++k) {
        if (o.stall_folder_ms > 0 && k == measured_from) {
            std::FILE* flag = std::fopen(stall_flag.c_str(), "w");
            if (flag)
                std::fclose(flag);
            stall_start = Clock::now();
            stalling = true;
        }
        if (stalling) {
            stall_held = stall_held || fs::exists(stall_flag.string() + ".held");
            if (Clock::now() - stall_start >= std::chrono::milliseconds(o.stall_folder_ms)) {
                fs::remove(stall_flag);
                stalling = false;
            }
        }
        in_stall[k] = stalling;
        const bool measured = !o.test_row && !o.back_to_back;
        bool sent = true;
        if (measured && held.isEmpty() && k + 1 < end && chance(o.pair_share)) {
            held = frame_bytes(k);
        } else if (measured && !held.isEmpty()) {
            written_wall[k - 1] = written_wall[k] = WallClock::now();
            written[k - 1] = written[k] = Clock::now();
            sent = console.write(held + frame_bytes(k));
            held.clear();
        } else if (measured && chance(o.cut_share)) {
            const QByteArray bytes = frame_bytes(k);
            const int cut = std::uniform_int_distribution<int>(1, bytes.size() - 1)(line_faults);
            sent = console.write(bytes.left(cut));
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(2, 8)(line_faults)));
            written_wall[k] = WallClock::now();
            written[k] = Clock::now();
            sent = sent && console.write(bytes.mid(cut));
        } else {
            written_wall[k] = WallClock::now();
            written[k] = Clock::now();
            sent = send(k);
        }
        if (!sent) {
            std::fprintf(stderr, "writing frame %d failed\n", k);
            break;
        }
        if (o.back_to_back) {
            if (!stream.wait_for(expected_for(k), Clock::now() + kFrameTimeout))
                ++stream_missed;
            std::this_thread::sleep_until(written[k] + kLeastFrameSpacing);
        } else {
            std::this_thread::sleep_until(run_start +
                                          (k - first + 1) * std::chrono::milliseconds(o.gap_ms));
        }
    }
    if (stalling)
        fs::remove(stall_flag);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::optional<Shown> in_file =
        shown_in(read_file((work / "output" / "korvane.json").string()).value_or(""));
    const double run_s = std::chrono::duration<double>(Clock::now() - run_start).count();
    poller.stop();
    QJsonArray seen;
    if (browser)
        seen = browser->run(QStringLiteral("return window.__seen;")).toArray();
    browser.reset();
    const std::string load_after = load_average();
    // How often a frame waited for the quiet behind it instead of going out with its last byte.
    const std::string metrics = http_get(port, "/metrics").value_or("");
    const double after_quiet =
        metric_value(metrics, "korvane_frames_after_quiet_total").value_or(-1);
    const bool host_ok = stop_host(host, command_fd);

    // (a) the stream: the first arrival of each measured frame's clocks.
    std::vector<double> stream_ms;
    std::vector<double> stalled_ms;
    const std::vector<StreamClient::Arrival> arrivals = stream.arrivals();
    std::size_t from = 0;
    for (int k = measured_from; k < end; ++k) {
        const Shown expected = expected_for(k);
        std::size_t i = from;
        while (i < arrivals.size() && !(arrivals[i].shown == expected))
            ++i;
        if (i == arrivals.size())
            continue;
        stream_ms.push_back(ms_between(written[k], arrivals[i].at));
        if (in_stall[k])
            stalled_ms.push_back(stream_ms.back());
        from = i + 1;
    }
    // (b) the page's DOM.
    std::vector<double> dom_ms;
    int seen_from = 0;
    for (int k = measured_from; k < end; ++k) {
        const Shown expected = expected_for(k);
        for (int i = seen_from; i < seen.size(); ++i) {
            const QJsonArray entry = seen[i].toArray();
            if (entry[0].toString().toStdString() == expected.quarter &&
                entry[1].toString().toStdString() == expected.attack) {
                dom_ms.push_back(entry[2].toDouble() - wall_ms(written_wall[k]));
                seen_from = i + 1;
                break;
            }
        }
    }
    // (c) the poller: how old the clock it showed was, from its frame's last byte.
    std::vector<double> age_ms;
    for (const Poller::Poll& poll : poller.polls()) {
        if (poll.at < written[measured_from])
            continue;
        for (int k = end - 1; k >= first; --k) {
            if (expected_for(k) == poll.shown && written[k] <= poll.at) {
                age_ms.push_back(ms_between(written[k], poll.at));
                break;
            }
        }
    }
    double age_sum = 0;
    for (double a : age_ms)
        age_sum += a;

    const std::string pace =
        o.back_to_back ? "back to back" : "every " + std::to_string(o.gap_ms) + " ms";
    std::printf(
        "push latency, %d frames (+%d warm-up, after %d before the first on air) %s in %.1f s; "
        "from %s\n",
        o.frames, o.warmup, first, pace.c_str(), run_s,
        o.test_row ? "the frame typed into the test row" : "the last byte written");
    print_row("(a) /api/events client", percentiles(stream_ms), stream_ms.size());
    if (o.stall_folder_ms > 0) {
        print_row("(a) while stalled", percentiles(stalled_ms), stalled_ms.size());
        std::printf(
            "output folder stalled %d ms from the first measured frame (%zu frames); a "
            "write held in it: %s; the file ends with the last frame: %s\n",
            o.stall_folder_ms, stalled_ms.size(), stall_held ? "yes" : "no",
            in_file == expected_for(end - 1) ? "yes" : "no");
    }
    if (o.browser)
        print_row(o.page == "console" ? "(b) console DOM" : "(b) overlay DOM", percentiles(dom_ms),
                  dom_ms.size());
    const Percentiles age = percentiles(age_ms);
    std::printf("%-22s n %4zu  mean %6.2f  p50 %6.2f  p99 %6.2f  max %7.2f ms (failed polls %d)\n",
                "(c) poller age", age_ms.size(), age_ms.empty() ? 0 : age_sum / age_ms.size(),
                age.p50, age.p99, age.max, poller.failed());
    std::printf(
        "stream missed %d, page missed %d of %d frames (%d waits ran out); load average "
        "before: %s, after: %s; host closed %s\n",
        o.frames - static_cast<int>(stream_ms.size()),
        o.browser ? o.frames - static_cast<int>(dom_ms.size()) : 0, o.frames, stream_missed,
        load_before.c_str(), load_after.c_str(), host_ok ? "cleanly" : "with a failure");
    std::printf("frames on air only after the quiet behind them: %.0f of %d (learning included)\n",
                after_quiet, first + o.warmup + o.frames);
    if (!o.keep)
        fs::remove_all(work);
    else
        std::printf("work folder kept: %s\n", work.c_str());
    const bool clean =
        stream_ms.size() == static_cast<std::size_t>(o.frames) && host_ok &&
        (o.stall_folder_ms == 0 || (stall_held && in_file == expected_for(end - 1))) &&
        (!o.browser || dom_ms.size() == static_cast<std::size_t>(o.frames));
    return clean ? 0 : 1;
}
