// Load client for the HTTP time service: a new connection per request, as polling software
// does. Closed loop (each worker sends its next request when the answer is in) or pollers
// (each polls on a fixed period). Prints one result line:
//   label mode requests rps p50_ms p99_ms max_ms errors slow_connects
//
//   bench_http_load --port P --label NAME --closed N --seconds S
//   bench_http_load --port P --label NAME --pollers N --interval-ms I --seconds S [--aligned]
//
// Traffic goes to 127.0.0.1 only; every run ends by itself after S seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswerTimeoutMs = 3000;
// A connect that took this long waited for a retransmitted SYN: the accept queue was full.
constexpr double kSlowConnectMs = 500.0;
constexpr const char kRequest[] = "GET /api/time HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

struct Options {
    int port = 0;
    std::string label = "target";
    int closed = 0;
    int pollers = 0;
    int interval_ms = 100;
    int seconds = 5;
    bool aligned = false;
};

struct Sample {
    double latency_ms;
    bool ok;
    bool slow_connect;
};

// One request on a new connection: connect, send, read until the server closes.
Sample one_request(int port) {
    const auto start = Clock::now();
    auto elapsed_ms = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {elapsed_ms(), false, false};
    timeval timeout{kAnswerTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const bool slow_connect = elapsed_ms() > kSlowConnectMs;
    std::string answer;
    if (ok)
        ok = ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == sizeof kRequest - 1;
    while (ok) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            break;
        if (n < 0) {
            ok = false;
            break;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // Either server: a 200 status line and the time body at the end.
    ok = ok && (answer.rfind("HTTP/1.0 200 ", 0) == 0 || answer.rfind("HTTP/1.1 200 ", 0) == 0) &&
         answer.find("\r\n\r\n{\"data\":[{") != std::string::npos && answer.back() == '}';
    return {elapsed_ms(), ok, slow_connect};
}

double percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()));
    return sorted[index];
}

bool parse(int argc, char* argv[], Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
        if (arg == "--port")
            o.port = std::atoi(value());
        else if (arg == "--label")
            o.label = value();
        else if (arg == "--closed")
            o.closed = std::atoi(value());
        else if (arg == "--pollers")
            o.pollers = std::atoi(value());
        else if (arg == "--interval-ms")
            o.interval_ms = std::atoi(value());
        else if (arg == "--seconds")
            o.seconds = std::atoi(value());
        else if (arg == "--aligned")
            o.aligned = true;
        else
            return false;
    }
    return o.port > 0 && (o.closed > 0) != (o.pollers > 0) && o.seconds > 0 && o.seconds <= 120;
}

}  // namespace

int main(int argc, char* argv[]) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: see the head of bench_http_load.cpp\n");
        return 2;
    }
    std::mutex mutex;
    std::vector<Sample> samples;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(o.seconds);
    std::vector<std::thread> workers;

    const int count = o.closed > 0 ? o.closed : o.pollers;
    for (int w = 0; w < count; ++w) {
        workers.emplace_back([&, w] {
            std::vector<Sample> mine;
            const auto period = std::chrono::milliseconds(o.interval_ms);
            // Independent pollers are spread over the period; aligned ones all fire at once.
            auto next = start + (o.aligned ? Clock::duration{} : period * w / count);
            while (Clock::now() < end) {
                if (o.pollers > 0) {
                    std::this_thread::sleep_until(next);
                    if (Clock::now() >= end)
                        break;
                    next += period;
                    while (next < Clock::now())
                        next += period;  // a late answer skips polls
                }
                mine.push_back(one_request(o.port));
            }
            std::lock_guard lock(mutex);
            samples.insert(samples.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : workers)
        t.join();
    const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> latencies;
    int errors = 0;
    int slow_connects = 0;
    for (const Sample& s : samples) {
        latencies.push_back(s.latency_ms);
        errors += s.ok ? 0 : 1;
        slow_connects += s.slow_connect ? 1 : 0;
    }
    std::sort(latencies.begin(), latencies.end());
    const std::string mode = o.closed > 0
                                 ? "closed-c" + std::to_string(o.closed)
                                 : std::to_string(o.pollers) + "x" + std::to_string(o.interval_ms) +
                                       "ms" + (o.aligned ? "-aligned" : "");
    std::printf("%-8s %-20s %8zu %9.0f %8.3f %8.3f %9.3f %6d %6d\n", o.label.c_str(), mode.c_str(),
                samples.size(), samples.size() / wall_s, percentile(latencies, 0.50),
                percentile(latencies, 0.99), latencies.empty() ? 0.0 : latencies.back(), errors,
                slow_connects);
    return 0;
}
