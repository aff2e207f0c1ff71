/*
 * Plays a game console to a separate host process and reads back what that process publishes.
 * Frame number k is the link between the two sides: one function turns it into wire bytes, another
 * into the texts that must come out, and both derive from the same tenth count, so they must
 * change together. Published text comes from a loopback HTTP request or a file and is searched
 * with plain string matching. A run makes a work folder, picks a port, starts the host, waits
 * until it serves, plays frames until one shows, and finally stops the host through its standard
 * input.
 */
#include "end_to_end_common.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace e2e {

namespace {

constexpr int kAnswerTimeoutMs = 2000;
constexpr auto kHostExitTimeout = std::chrono::seconds(10);
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr unsigned char kStatus = 0x21;
// 59.9 s, the largest value below a minute; it keeps the minutes byte at 0.
constexpr int kLastMinuteTenths = 599;
constexpr unsigned char kInterval = 0x00;

std::string two_digits(int value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

}  // namespace

// A game in its last minute, one frame a tenth of a second: the broadcast game clock shows the
// tenth, so that every frame puts a clock of its own on air. After 59.9 s the next period begins
// (a jump, confirmed by the frame after it). The shot clock is off at 24.
static int game_tenths(int k) {
    // Counts down from 599 and wraps after 600 frames: k = 0 gives 599, k = 599 gives 0, k = 600
    // gives 599 again. k must not be negative.
    return kLastMinuteTenths - k % (kLastMinuteTenths + 1);
}

QByteArray frame_bytes(int k) {
    const int game = game_tenths(k);
    QByteArray frame;
    frame.append(static_cast<char>(kStatus));
    frame.append(static_cast<char>(kInterval));
    frame.append(static_cast<char>(game / 600));  // minutes first: "带网口设备"
    frame.append(static_cast<char>(game / 10 % 60));
    frame.append(static_cast<char>(game % 10));  // running time: shot tenth 0, game tenth
    frame.append(static_cast<char>(24));
    unsigned sum = 0;
    for (char c : frame)
        sum += static_cast<unsigned char>(c);
    // For k = 0 the bytes are 33, 0, 0, 59, 9 and 24, so the check byte is 125 (0x7D).
    frame.append(static_cast<char>(sum & 0xFF));  // check byte, as the console sends it
    return frame;
}

Shown expected_for(int k) {
    const int game = game_tenths(k);
    // Seconds are padded to two digits: k = 0 expects "59.9", k = 545 leaves 54 tenths and expects
    // "05.4".
    return {two_digits(game / 10) + "." + std::to_string(game % 10), "24"};
}

std::optional<std::string> member_value(const std::string& text, const std::string& name) {
    std::size_t at = text.find("\"" + name + "\"");
    if (at == std::string::npos)
        return std::nullopt;
    // Steps over the name and its two quotes; the loop then skips the colon with or without
    // spaces, so compact and indented JSON both match.
    at += name.size() + 2;
    while (at < text.size() && (text[at] == ' ' || text[at] == ':'))
        ++at;
    // Only string values count: a number or null gives nothing.
    if (at >= text.size() || text[at] != '"')
        return std::nullopt;
    const std::size_t end = text.find('"', at + 1);
    if (end == std::string::npos)
        return std::nullopt;
    return text.substr(at + 1, end - at - 1);
}

std::optional<Shown> shown_in(const std::string& text) {
    auto quarter = member_value(text, "quarter_time");
    auto attack = member_value(text, "attack_time");
    if (!quarter || !attack)
        return std::nullopt;
    return Shown{*quarter, *attack};
}

std::optional<double> metric_value(const std::string& metrics, const std::string& sample) {
    // The leading newline and trailing space pin the whole sample name, so neither a longer name
    // nor a comment line matches. The first body line is found too, because http_get leaves the
    // headers in front of it.
    const std::string line_start = "\n" + sample + " ";
    const std::size_t at = metrics.find(line_start);
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtod(metrics.c_str() + at + line_start.size(), nullptr);
}

std::optional<std::string> http_get(int port, const std::string& target) {
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // Only whole seconds are carried over: a constant below 1000 would become 0, which turns the
    // timeout off. The limit applies to each recv separately.
    timeval timeout{kAnswerTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(request.size());
    while (ok) {
        char buffer[2048];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // HTTP/1.0 without keep-alive: the peer's close marks the end of the answer. A timeout or
        // error discards what came before it.
        if (n == 0)
            break;
        if (n < 0)
            ok = false;
        else
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok || answer.rfind("HTTP/1.0 200 ", 0) != 0)
        return std::nullopt;
    return answer;
}

std::optional<std::string> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // An empty file gives an empty string; nothing is returned only when the file cannot be
    // opened.
    return text;
}

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 in the address lets the kernel choose; getsockname then tells which port it was. The
    // result is 0 if either call fails.
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

pid_t start_host(const HostLaunch& o, const fs::path& work, const QString& device, int port,
                 int& command_fd) {
    int commands[2];
    // Close-on-exec drops the host's inherited copy of the write end, so closing command_fd really
    // ends its input. The dup2 copy on standard input survives the exec.
    if (::pipe2(commands, O_CLOEXEC) != 0)
        return -1;
    const std::string connect = device.toStdString();
    const std::string web_port = std::to_string(port);
    const std::string folder =
        o.output_folder.empty() ? (work / "output").string() : o.output_folder;
    const std::string log = o.console.empty() ? (work / "console.log").string() : o.console;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(commands[0], STDIN_FILENO);
        // Opened before chdir, so a relative log path refers to the caller's folder, while
        // relative host and output paths refer to the work folder.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        if (::chdir(work.c_str()) != 0)
            _exit(127);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // putenv keeps the pointer rather than a copy; the strings live in the child's memory
        // until execv replaces it.
        for (const std::string& setting : o.environment)
            ::putenv(const_cast<char*>(setting.c_str()));
        const char* argv[] = {
            o.host.c_str(), "--connect",     connect.c_str(), "--web-port", web_port.c_str(),
            "--folder",     folder.c_str(),  "--format",      "JSON",       "--device-type",
            "net",          "--max-seconds", "600",           nullptr};
        ::execv(o.host.c_str(), const_cast<char* const*>(argv));
        // _exit skips the exit handlers and buffered output copied from the parent; stop_host
        // reports the nonzero code as a failure.
        _exit(127);
    }
    ::close(commands[0]);
    command_fd = commands[1];
    return pid;
}

// pid must be a child not yet waited for. End of input makes the host close its window, and
// WNOHANG polling keeps the wait bounded. Death by a signal counts as failure, and a killed host
// is still reaped.
bool stop_host(pid_t pid, int command_fd) {
    ::close(command_fd);
    const auto end = Clock::now() + kHostExitTimeout;
    int status = 0;
    while (Clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "the host did not close within %lld s; killed\n",
                 static_cast<long long>(kHostExitTimeout.count()));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

std::string host_beside_this_program() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "korvane_bench_host").string();
}

std::optional<fs::path> make_work_folder(const std::string& prefix) {
    std::string name = prefix + "-XXXXXX";
    if (!::mkdtemp(name.data())) {
        std::perror("mkdtemp");
        return std::nullopt;
    }
    // mkdtemp has replaced the X's in name itself. The path is made absolute because the host
    // changes its working folder.
    return fs::absolute(name);
}

bool wait_until_serving(int port) {
    for (const auto end = Clock::now() + kStartTimeout; Clock::now() < end;) {
        if (http_get(port))
            return true;
        // A refused connection fails at once, so without this pause the loop would spin while the
        // host starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::optional<int> play_until_on_air(const std::function<bool(int)>& send,
                                     const std::function<bool(int)>& on_air,
                                     Clock::duration period) {
    const auto start = Clock::now();
    for (int k = 0; k < kMostLearningFrames; ++k) {
        if (!send(k))
            return std::nullopt;
        // Deadlines are counted from the start, so time spent in send or on_air does not add up as
        // drift.
        std::this_thread::sleep_until(start + (k + 1) * period);
        if (on_air(k))
            return k + 1;
    }
    return std::nullopt;
}

Percentiles percentiles(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        // Takes a sample without interpolating: of 10 sorted values p50 is v[5], and p99 is v[9],
        // the same as the maximum.
        return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
    };
    return {v.front(), at(0.50), at(0.90), at(0.99), v.back()};
}

}  // namespace e2e
