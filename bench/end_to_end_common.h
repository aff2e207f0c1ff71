#pragma once

// What the end-to-end benchmarks share: the frames they play as the console, the clocks those
// must show, the polls, and the application host process they start and stop.
#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The broadcast clocks a frame must produce.
struct Shown {
    std::string quarter;
    std::string attack;
    bool operator==(const Shown&) const = default;
};

// Frame k: game clock 20:00 less k seconds, shot clock cycling 23..7 whole seconds, tenths 0.
QByteArray frame_bytes(int k);
Shown expected_for(int k);

// The string value of a JSON member, in the compact HTTP body or the indented file.
std::optional<std::string> member_value(const std::string& text, const std::string& name);
std::optional<Shown> shown_in(const std::string& text);

// One poll of /api/time as the broadcast software makes it: connect, GET, read until the
// service closes. Nothing unless a 200 came within two seconds.
std::optional<std::string> http_get(int port, const std::string& target = "/api/time");
// The value of one sample of /metrics' text ("korvane_frames_after_quiet_total"), if present.
std::optional<double> metric_value(const std::string& metrics, const std::string& sample);
std::optional<std::string> read_file(const std::string& path);
int free_port();
std::string load_average();

// The application host (korvane_bench_host): its program, output folder and console log file
// (empty: in the work folder).
struct HostLaunch {
    std::string host;
    std::string output_folder;
    std::string console;
    // "NAME=value" settings added to the host's environment.
    std::vector<std::string> environment = {};
};

// Starts the application; its standard input is the returned pipe end (closing it closes the
// window), its console log goes to console.log in the work folder.
pid_t start_host(const HostLaunch& o, const fs::path& work, const QString& device, int port,
                 int& command_fd);
// Closes the window and waits for the host; false unless it exited cleanly.
bool stop_host(pid_t pid, int command_fd);
// korvane_bench_host beside this program.
std::string host_beside_this_program();
// A new folder "{prefix}-XXXXXX" in the current folder, as an absolute path; nothing (and the
// reason on stderr) if it cannot be made.
std::optional<fs::path> make_work_folder(const std::string& prefix);
// Waits (20 s at most) until /api/time answers on the port: the window has connected the port
// and started the service.
bool wait_until_serving(int port);

// Korvane holds a console's first frames back while it learns the frame length and pace; a
// measurement starts once its frames go on air.
constexpr int kMostLearningFrames = 50;

// Plays frames 0, 1, ... through `send`, one every `period`, until `on_air(k)`, asked a period
// after frame k was sent, says it went on air. The number of frames played, or nothing when a
// send failed or none of the first kMostLearningFrames went on air.
std::optional<int> play_until_on_air(const std::function<bool(int)>& send,
                                     const std::function<bool(int)>& on_air,
                                     Clock::duration period);

struct Percentiles {
    double min = 0, p50 = 0, p90 = 0, p99 = 0, max = 0;
};
Percentiles percentiles(std::vector<double> v);

}  // namespace e2e
