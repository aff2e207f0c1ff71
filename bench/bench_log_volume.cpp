// How much headless logs on a busy night: `korvane --headless` as a child process, a
// pseudo-terminal as a console sending 10 frames a second (the clock running), and 10 pollers
// each asking /api/time every 100 ms, as vMix is set up to. Once per log detail ("full", then
// "operator"): the lines its standard output got during the measured seconds, per minute, and
// how many of them were traces; the lines that are not traces go to standard error.
//
//   bench_log_volume [--seconds S] [--pollers N] [--rate-hz R]
//
// Everything stays on 127.0.0.1 and the run ends by itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "log/log_detail.h"
#include "settings/settings_document.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/pseudo_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
constexpr auto kLearningLimit = std::chrono::seconds(10);
constexpr int kFirstGameTenths = 12 * 60 * 10;

struct Options {
    int seconds = 60;
    int pollers = 10;
    int rate_hz = 10;
};

bool parse(int argc, char* argv[], Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const int value = i + 1 < argc ? std::atoi(argv[++i]) : -1;
        if (arg == "--seconds")
            o.seconds = value;
        else if (arg == "--pollers")
            o.pollers = value;
        else if (arg == "--rate-hz")
            o.rate_hz = value;
        else
            return false;
    }
    return o.seconds > 0 && o.pollers >= 0 && o.pollers <= 100 && o.rate_hz > 0 && o.rate_hz <= 50;
}

// A running game clock, one tenth a frame, the shot clock at 16.
QByteArray frame_for(int k) {
    const int tenths = kFirstGameTenths - k % kFirstGameTenths;
    const int seconds = tenths / 10;
    QByteArray frame = QByteArray::fromHex("2100");
    frame.append(static_cast<char>(seconds / 60));
    frame.append(static_cast<char>(seconds % 60));
    frame.append(static_cast<char>(tenths % 10));
    frame.append(static_cast<char>(16));
    return frame;
}

// One GET of /api/time on a connection of its own, read to the close; false if none came.
bool poll_once(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        static const char kRequest[] = "GET /api/time HTTP/1.1\r\nHost: bench\r\n\r\n";
        if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) > 0) {
            char buffer[1024];
            ssize_t n = 0;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answered = true;
            answered = answered && n == 0;
        }
    }
    ::close(fd);
    return answered;
}

// The pollers, each on a thread of its own, every 100 ms until stopped.
class Pollers {
public:
    Pollers(int count, quint16 port) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, port, i] {
                // Spread over the period, as independent machines would be.
                auto next = Clock::now() + kPollPeriod * i / 10;
                while (!stop_) {
                    std::this_thread::sleep_until(next);
                    next += kPollPeriod;
                    (poll_once(port) ? answered_ : failed_).fetch_add(1);
                }
            });
        }
    }
    ~Pollers() { stop(); }
    void stop() {
        stop_ = true;
        for (std::thread& t : threads_) {
            if (t.joinable())
                t.join();
        }
    }
    long answered() const { return answered_; }
    long failed() const { return failed_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> answered_{0};
    std::atomic<long> failed_{0};
    std::vector<std::thread> threads_;
};

struct Count {
    long lines = 0;
    long traces = 0;
};

// The log lines of the text, and how many of them are traces ("[time] message").
Count count_lines(const QString& text) {
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] "));
    Count count;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        ++count.lines;
        const auto match = stamp.match(line);
        const QString message = match.hasMatch() ? line.mid(match.capturedLength()) : line;
        if (is_trace_line(message.toStdString()))
            ++count.traces;
        else
            std::fprintf(stderr, "  %s\n", qPrintable(line));
    }
    return count;
}

int measure(const Options& o, const char* detail) {
    QTemporaryDir dir;
    PseudoTerminal console;
    const quint16 port = free_port();
    SettingsExtras extras = SettingsExtras::object();
    extras["log_detail"] = detail;
    const SettingsValues values{console.slave_path().toStdString(), "带网口设备", "JSON",
                                dir.filePath("out").toStdString(),  port,         extras};
    const QString config = dir.filePath("config.json");
    write_file(config, QByteArray::fromStdString(render_settings(values)));
    LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                      {"--headless", "--config", config});
    const auto period = std::chrono::milliseconds(1000 / o.rate_hz);
    // One running clock through every phase.
    int sent = 0;
    const console_player::FrameAt next_frame = [&](int) { return frame_for(sent++); };
    const bool on_air = console_player::play_until(
        console, next_frame,
        [&] { return http_get(port, "/api/time").contains("\"quarter_time\":\"1"); }, period,
        kLearningLimit);
    // The measured seconds start after the start-up lines: the service's (it answers during its
    // settling second) and the learning's held-back lines, logged once their second is over.
    const bool started_up = on_air && console_player::play_until(
                                          console, next_frame,
                                          [&] { return korvane.out().contains("] Web服务已启动"); },
                                          period, kLearningLimit);
    if (!started_up) {
        std::fprintf(stderr, "%s: the clock never went on air\n%s\n", detail,
                     qPrintable(korvane.out()));
        return 1;
    }
    console_player::play(console, next_frame, o.rate_hz, period);
    const qsizetype before = korvane.out().size();
    const auto started = Clock::now();
    Pollers pollers(o.pollers, port);
    const int frames = o.seconds * o.rate_hz;
    console_player::play(console, next_frame, frames, period);
    pollers.stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // The writer thread's last lines.
    QTest::qWait(200);
    const Count count = count_lines(korvane.out().mid(before));
    const double per_minute = 60.0 / seconds;
    std::printf("| %-8s | %5.1f | %6d | %6ld | %4ld | %7ld | %8.0f | %8.0f |\n", detail, seconds,
                frames, pollers.answered(), pollers.failed(), count.lines,
                static_cast<double>(count.lines) * per_minute,
                static_cast<double>(count.traces) * per_minute);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_log_volume [--seconds S] [--pollers N] [--rate-hz R]\n");
        return 2;
    }
    std::printf("%d frames a second, %d pollers every 100 ms, %d s measured per row\n\n", o.rate_hz,
                o.pollers, o.seconds);
    std::printf(
        "| log_detail | seconds | frames | polls answered | failed | lines | lines/min "
        "| of them traces/min |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
    int failures = 0;
    for (const char* detail : {"full", "operator"})
        failures += measure(o, detail);
    return failures == 0 ? 0 : 1;
}
