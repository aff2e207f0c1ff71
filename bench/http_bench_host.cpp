// Runs the HTTP time service alone for the load benchmark: the reading is read under the shared
// lock and logged as the application does (two console lines per time request on standard
// output) and every request and connection counted as the application counts them; it stays
// the reading before the first frame.
//
//   http_bench_host --port P [--backlog N] [--seconds S]   serve until SIGTERM/SIGINT or S s
//   http_bench_host --print-body                          print a time body and exit
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "log/console.h"
#include "log/log_format.h"
#include "publish/http/http_answer.h"
#include "publish/http/http_service.h"
#include "shared/shared_state.h"
#include "shared/trim.h"

namespace {

std::atomic<bool> stop_requested{false};

void request_stop(int) {
    stop_requested = true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    SharedState state;
    HttpServiceConfig config;
    // Counted as the application counts every request and connection.
    config.counters = std::make_shared<HttpCounters>();
    int seconds = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--print-body") {
            const std::string body =
                time_body(make_output_record(state.reading(), timestamp_text(WallClock::now())));
            std::fwrite(body.data(), 1, body.size(), stdout);
            return 0;
        } else if (arg == "--port" && has_value) {
            config.port = static_cast<std::uint16_t>(std::stoi(argv[++i]));
        } else if (arg == "--backlog" && has_value) {
            config.backlog = std::stoi(argv[++i]);
        } else if (arg == "--seconds" && has_value) {
            seconds = std::stoi(argv[++i]);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }

    HttpService service(
        config,
        [&] { return make_output_record(state.reading(), timestamp_text(WallClock::now())); },
        [](std::string_view line) {
            write_console_line(trim_whitespace(format_log_line(line, WallClock::now())));
        });
    try {
        service.listen();
        service.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "start failed: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "ready on port %u, backlog %d\n", service.port(), config.backlog);

    std::signal(SIGTERM, request_stop);
    std::signal(SIGINT, request_stop);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (stop_requested || std::chrono::steady_clock::now() > deadline)
            application.quit();
    });
    poll.start(20);
    application.exec();

    const auto before = std::chrono::steady_clock::now();
    service.stop();
    const auto stop_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - before)
                             .count();
    std::fprintf(stderr, "stop took %.3f ms\n", stop_us / 1000.0);
    return 0;
}
