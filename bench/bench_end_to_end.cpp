// End-to-end latency on air: from the console's last byte on the serial line to the new clocks
// in the HTTP answer and in the output file. This process plays the console on a
// pseudo-terminal and the polling software; the whole application runs in a separate process
// (korvane_bench_host: the real window offscreen, port connected, JSON output, HTTP service on).
// Every frame carries a different game clock. After each write the answer of /api/time (a fresh
// connection to 127.0.0.1 per poll, back to back) and the output file (opened and read back to
// back) are polled in turn until both show the new clocks. Each poll must show the new clocks or
// those of the frame before: anything else is a frame shown out of order.
//
//   bench_end_to_end [--frames N] [--warmup N] [--gap-ms MS] [--poll-pause-us US]
//                    [--host PATH] [--output-folder DIR] [--console FILE] [--keep]
//                    [--mqtt-url URL]
//
// Defaults: 1000 measured frames after 10 warm-up frames, 30 ms (+0..9 ms) between the moment
// both outputs show a frame and the next write; before them, frames at that pace until Korvane
// has learned the console and puts them on air (their misses are not counted); the output folder
// and the application's console log (its standard output) in a new folder below the working
// directory; polls back to back (--poll-pause-us puts a pause between two rounds of polls);
// --mqtt-url also publishes to that broker (one that is down measures what a missing broker
// costs). One steady clock, one machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "end_to_end_common.h"
#include "support/pseudo_terminal.h"

namespace {

using namespace e2e;

constexpr auto kFrameTimeout = std::chrono::milliseconds(1000);

struct Options {
    int frames = 1000;
    int warmup = 10;
    int gap_ms = 30;
    int poll_pause_us = 0;
    std::string host;
    std::string output_folder;
    std::string console;
    bool keep = false;
    // Publishes to this MQTT broker as well (the settings file's "mqtt" member).
    std::string mqtt_url;
};

struct Channel {
    explicit Channel(const char* channel_name) : name(channel_name) {}
    const char* name;
    std::vector<double> latency_ms;
    // The start of the last poll that still showed the frame before: the new clocks came later.
    // Far below the latency, it says that this client, not the application, was held up.
    std::vector<double> shown_after_ms;
    // Per frame: latency, lower bound, frame number; the worst are printed.
    std::vector<std::tuple<double, double, int>> frames;
    Clock::time_point last_old_poll{};
    int missed = 0;
    int out_of_order = 0;
    int failed_polls = 0;
    long polls = 0;
};

double ms_since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void print_row(const char* name, const char* what, const Percentiles& p) {
    std::printf("%-5s %-12s min %6.2f  p50 %6.2f  p90 %6.2f  p99 %6.2f  max %7.2f ms\n", name, what,
                p.min, p.p50, p.p90, p.p99, p.max);
}

void print_channel(Channel& c) {
    print_row(c.name, "latency", percentiles(c.latency_ms));
    print_row(c.name, "shown after", percentiles(c.shown_after_ms));
    std::printf("%-5s frames %zu, missed %d, out of order %d, failed polls %d, polls %ld\n", c.name,
                c.latency_ms.size(), c.missed, c.out_of_order, c.failed_polls, c.polls);
    std::sort(c.frames.rbegin(), c.frames.rend());
    std::printf("%-5s worst:", c.name);
    for (std::size_t i = 0; i < std::min<std::size_t>(5, c.frames.size()); ++i) {
        const auto& [latency, after, k] = c.frames[i];
        std::printf("  #%d %.1f (after %.1f)", k, latency, after);
    }
    std::printf("\n");
}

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
        else if (arg == "--poll-pause-us")
            o.poll_pause_us = std::atoi(value());
        else if (arg == "--host")
            o.host = value();
        else if (arg == "--output-folder")
            o.output_folder = value();
        else if (arg == "--console")
            o.console = value();
        else if (arg == "--keep")
            o.keep = true;
        else if (arg == "--mqtt-url")
            o.mqtt_url = value();
        else
            return false;
    }
    return o.frames > 0 && o.warmup >= 1 && o.gap_ms >= 0 && o.gap_ms <= 1000;
}

}  // namespace

int main(int argc, char* argv[]) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: see the head of bench_end_to_end.cpp\n");
        return 2;
    }
    if (o.host.empty())
        o.host = host_beside_this_program();
    const std::optional<fs::path> made = make_work_folder("e2e");
    if (!made)
        return 1;
    const fs::path work = *made;
    if (!o.mqtt_url.empty()) {
        // The window reads its settings from its working folder; only the broker is set there.
        std::FILE* config = std::fopen((work / "config.json").c_str(), "w");
        if (!config) {
            std::perror("config.json");
            return 1;
        }
        std::fprintf(config, "{\"mqtt\": {\"url\": \"%s\"}}", o.mqtt_url.c_str());
        std::fclose(config);
    }
    if (!o.output_folder.empty())
        o.output_folder = fs::absolute(o.output_folder).string();
    const fs::path folder = o.output_folder.empty() ? work / "output" : fs::path(o.output_folder);
    const std::string file = (folder / "korvane.json").string();

    PseudoTerminal console;
    const int port = free_port();
    if (!console.is_open() || port == 0) {
        std::fprintf(stderr, "no pseudo-terminal or no free port\n");
        return 1;
    }
    const std::string load_before = load_average();
    int command_fd = -1;
    const pid_t host = start_host({o.host, o.output_folder, o.console}, work, console.slave_path(),
                                  port, command_fd);
    if (host < 0) {
        std::perror("fork");
        return 1;
    }

    if (!wait_until_serving(port)) {
        std::fprintf(stderr, "the service never answered on port %d\n", port);
        stop_host(host, command_fd);
        return 1;
    }

    // The middle of the pace below, where polls take about a millisecond.
    const auto learning_period = std::chrono::milliseconds(o.gap_ms + 5);
    const std::optional<int> learned =
        play_until_on_air([&](int k) { return console.write(frame_bytes(k)); },
                          [&](int k) {
                              const std::optional<std::string> answer = http_get(port);
                              const std::optional<std::string> text = read_file(file);
                              return answer && text && shown_in(*answer) == expected_for(k) &&
                                     shown_in(*text) == expected_for(k);
                          },
                          learning_period);
    if (!learned) {
        std::fprintf(stderr, "none of the first %d frames went on air\n", kMostLearningFrames);
        stop_host(host, command_fd);
        return 1;
    }
    const int first = *learned;

    Channel http("http");
    Channel output("file");
    unsigned jitter = 12345;
    Shown previous = expected_for(first - 1);
    std::vector<double> write_us;
    const auto run_start = Clock::now();
    for (int k = first; k < first + o.warmup + o.frames; ++k) {
        const bool measured = k >= first + o.warmup;
        const Shown current = expected_for(k);
        // Timed from just before the write: the bytes can be read from inside the call on, so
        // the figure errs by the call's duration (a few microseconds) on the long side.
        const QByteArray bytes = frame_bytes(k);
        const auto written = Clock::now();
        if (!console.write(bytes)) {
            std::fprintf(stderr, "write to the pseudo-terminal failed\n");
            break;
        }
        write_us.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - written).count());
        http.last_old_poll = output.last_old_poll = written;
        const auto deadline = written + kFrameTimeout;
        bool http_seen = false;
        bool file_seen = false;
        // One poll of a channel: true once it shows the new clocks.
        auto poll = [&](Channel& c, Clock::time_point started,
                        const std::optional<std::string>& text) {
            const auto at = Clock::now();
            ++c.polls;
            const std::optional<Shown> shown = text ? shown_in(*text) : std::nullopt;
            if (!shown) {
                // Before the first frame there is no file yet; later, a failed poll is a fault.
                if (measured)
                    ++c.failed_polls;
                return false;
            }
            if (*shown == current) {
                if (measured) {
                    c.latency_ms.push_back(ms_since(written, at));
                    c.shown_after_ms.push_back(ms_since(written, c.last_old_poll));
                    c.frames.emplace_back(c.latency_ms.back(), c.shown_after_ms.back(), k);
                }
                return true;
            }
            c.last_old_poll = started;
            if (!(*shown == previous)) {
                ++c.out_of_order;
                std::fprintf(stderr, "frame %d: %s shows %s %s, expected %s %s or %s %s\n", k,
                             c.name, shown->quarter.c_str(), shown->attack.c_str(),
                             current.quarter.c_str(), current.attack.c_str(),
                             previous.quarter.c_str(), previous.attack.c_str());
            }
            return false;
        };
        while ((!http_seen || !file_seen) && Clock::now() < deadline) {
            if (!http_seen) {
                const auto started = Clock::now();
                http_seen = poll(http, started, http_get(port));
            }
            if (!file_seen) {
                const auto started = Clock::now();
                file_seen = poll(output, started, read_file(file));
            }
            if (o.poll_pause_us > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(o.poll_pause_us));
        }
        if (!http_seen) {
            ++http.missed;
            std::fprintf(stderr, "frame %d never reached the HTTP answer\n", k);
        }
        if (!file_seen) {
            ++output.missed;
            std::fprintf(stderr, "frame %d never reached the output file\n", k);
        }
        previous = current;
        jitter = jitter * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::milliseconds(o.gap_ms + (jitter >> 16) % 10));
    }
    const double run_s = std::chrono::duration<double>(Clock::now() - run_start).count();
    const std::string load_after = load_average();
    const bool host_ok = stop_host(host, command_fd);

    std::printf(
        "end to end, %d frames (+%d warm-up, after %d while the console was learned) in %.1f s; "
        "from the last byte written to\n",
        o.frames, o.warmup, first, run_s);
    print_channel(http);
    print_channel(output);
    const Percentiles w = percentiles(write_us);
    std::printf("write call: p50 %.1f us, p99 %.1f us, max %.1f us\n", w.p50, w.p99, w.max);
    std::printf("load average before: %s, after: %s; host closed %s\n", load_before.c_str(),
                load_after.c_str(), host_ok ? "cleanly" : "with a failure");
    if (!o.keep)
        fs::remove_all(work);
    else
        std::printf("work folder kept: %s\n", work.c_str());
    const bool clean = http.missed == 0 && output.missed == 0 && http.out_of_order == 0 &&
                       output.out_of_order == 0 && host_ok;
    return clean ? 0 : 1;
}
