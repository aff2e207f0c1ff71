// korvane-console-sim: plays a timing console in a running game on a serial line, so Korvane can
// be tried, tested and measured without the hardware.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <time.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console_line.h"
#include "random_split.h"
#include "simulated_game.h"
#include "simulator_options.h"
#include "timer/capture_file.h"
#include "timer/hex_text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitLineFailed = 1;
constexpr int kExitBadOptions = 2;
constexpr std::size_t kSplitAfterBytes = 4;
constexpr auto kDrainLimit = std::chrono::seconds(2);

#ifdef _WIN32
// Ctrl+C, Ctrl+Break and closing the console window come on a thread of their own; the event
// cuts the frame-pacing wait short, so the program stops at once.
std::atomic<bool> stop_requested{false};
HANDLE stop_event = nullptr;

BOOL WINAPI request_stop(DWORD) {
    stop_requested = true;
    SetEvent(stop_event);
    return TRUE;
}

void install_stop_handlers() {
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(request_stop, TRUE);
}

// Sleeps until the time point; false when a stop was requested first.
bool sleep_until(Clock::time_point wake) {
    while (!stop_requested) {
        const auto left = wake - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        // Rounded up: a wait of 0 ms would spin until the time point.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        WaitForSingleObject(stop_event, static_cast<DWORD>(std::min<std::int64_t>(ms, 60000)));
    }
    return false;
}
#else
volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) {
    stop_requested = 1;
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal cuts the frame-pacing sleep short, so the program stops at once.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Sleeps until the time point; false when a stop was requested first.
bool sleep_until(Clock::time_point wake) {
    while (!stop_requested) {
        const auto left = wake - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec pause{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        nanosleep(&pause, nullptr);
    }
    return false;
}
#endif

const char* send_note(ConsoleLine::SendResult result) {
    switch (result) {
        case ConsoleLine::SendResult::kNoReader:
            return "  (nobody has the device open: dropped)";
        case ConsoleLine::SendResult::kOverrun:
            return "  (reader not keeping up: bytes dropped)";
        default:
            return "";
    }
}

// Sends one frame in two pieces, the first `first_bytes` long, `pause` apart, like a console
// whose bytes straddle a read or an adapter's burst timer.
ConsoleLine::SendResult send_in_two(ConsoleLine& line, std::string_view frame,
                                    std::size_t first_bytes, Clock::duration pause,
                                    std::string& error) {
    const auto first = line.send(frame.substr(0, first_bytes), error);
    if (first != ConsoleLine::SendResult::kSent)
        return first;
    if (!sleep_until(Clock::now() + pause))
        return first;
    return line.send(frame.substr(first_bytes), error);
}

// How a frame goes out: whole, at a fixed cut and gap, or at a random cut and pause.
class FrameSender {
public:
    explicit FrameSender(const SimulatorOptions& options) : options_(options) {
        if (options.split_random_max_ms) {
            random_.emplace(std::chrono::milliseconds(*options.split_random_max_ms),
                            options.seed.value_or(std::random_device{}()));
        }
    }

    // Sends frame number `number` (from 1); `note` tells how it was cut, for --verbose.
    ConsoleLine::SendResult send(ConsoleLine& line, const std::string& frame, std::int64_t number,
                                 std::string& note, std::string& error) {
        note.clear();
        if (options_.split_gap_ms) {
            return send_in_two(line, frame, kSplitAfterBytes,
                               std::chrono::milliseconds(*options_.split_gap_ms), error);
        }
        if (!random_ || number < options_.split_from)
            return line.send(frame, error);
        const FrameSplit split = random_->next(frame.size());
        char text[64];
        std::snprintf(text, sizeof text, "  (split after %zu bytes, %.1f ms)", split.first_bytes,
                      static_cast<double>(split.pause.count()) / 1000.0);
        note = text;
        return send_in_two(line, frame, split.first_bytes, split.pause, error);
    }

private:
    const SimulatorOptions& options_;
    std::optional<RandomSplit> random_;
};

int run_game(ConsoleLine& line, const SimulatorOptions& options) {
    SimulatedGame game(options.game);
    FrameSender sender(options);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / options.rate_hz));
    const auto start = Clock::now();
    auto next = start;
    std::int64_t consumed_ms = 0;
    std::int64_t frames = 0;
    while (sleep_until(next)) {
        // The clocks follow the real time since the start, not the nominal frame period, so the
        // shown time is right at any rate and after any hiccup.
        const auto now = Clock::now();
        const auto total_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
        const std::string frame = game.next_frame(total_ms - consumed_ms);
        consumed_ms = total_ms;
        ++frames;

        std::string error;
        std::string split_note;
        const auto result = sender.send(line, frame, frames, split_note, error);
        if (result == ConsoleLine::SendResult::kFailed) {
            std::fprintf(stderr, "korvane-console-sim: %s\n", error.c_str());
            return kExitLineFailed;
        }
        if (options.verbose) {
            std::fprintf(stderr, "#%lld %s  %s %s%s%s\n", static_cast<long long>(frames),
                         hex_text(frame).c_str(), game.game_clock_text().c_str(),
                         game.shot_clock_text().c_str(), split_note.c_str(), send_note(result));
        }
        if (options.count && frames >= *options.count) {
            line.drain(kDrainLimit);
            break;
        }
        // Never catch up in a burst: a late frame moves the schedule on.
        next = std::max(next + period, Clock::now());
    }
    if (options.verbose) {
        std::fprintf(stderr, "korvane-console-sim: stopped after %lld frames\n",
                     static_cast<long long>(frames));
    }
    return 0;
}

// Plays a recording: every chunk whole, at its recorded time divided by the speed.
int run_replay(ConsoleLine& line, const Capture& capture, const SimulatorOptions& options) {
    std::int64_t sent = 0;
    do {
        const auto start = Clock::now();
        for (const CaptureChunk& chunk : capture.chunks) {
            const auto at = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double, std::micro>(chunk.at.count() / options.replay_speed));
            if (!sleep_until(start + at))
                return 0;
            std::string error;
            const auto result = line.send(chunk.bytes, error);
            if (result == ConsoleLine::SendResult::kFailed) {
                std::fprintf(stderr, "korvane-console-sim: %s\n", error.c_str());
                return kExitLineFailed;
            }
            ++sent;
            if (options.verbose) {
                std::fprintf(stderr, "#%lld %s %s%s\n", static_cast<long long>(sent),
                             capture_time_text(chunk.at).c_str(), hex_text(chunk.bytes).c_str(),
                             send_note(result));
            }
        }
    } while (options.replay_loop && !stop_requested && !capture.chunks.empty());
    line.drain(kDrainLimit);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = parse_simulator_options(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "korvane-console-sim: %s (see --help)\n", error->c_str());
        return kExitBadOptions;
    }
    const auto& options = std::get<SimulatorOptions>(parsed);
    if (options.help) {
        std::fputs(simulator_usage_text().c_str(), stdout);
        return 0;
    }

    // A recording is read whole before the line opens: a file that is not one fails at once.
    std::optional<Capture> recording;
    if (!options.replay_path.empty()) {
        try {
            recording = read_capture_file(options.replay_path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korvane-console-sim: %s: %s\n", options.replay_path.c_str(),
                         e.what());
            return kExitLineFailed;
        }
        for (const std::string& warning : recording->warnings)
            std::fprintf(stderr, "korvane-console-sim: %s\n", warning.c_str());
    }

    install_stop_handlers();
    ConsoleLine line;
    std::string error;
    const bool opened = options.device_path.empty() ? line.open_pseudo_terminal(error)
                                                    : line.open_device(options.device_path, error);
    if (!opened) {
        std::fprintf(stderr, "korvane-console-sim: %s\n", error.c_str());
        return kExitLineFailed;
    }
    // Scripts and tests read this line to learn where to connect, so it goes out at once.
    std::printf("device: %s\n", line.device_path().c_str());
    std::fflush(stdout);

    if (options.wait_open) {
        const bool opened_by_reader = line.wait_for_reader(
            std::chrono::seconds(options.wait_timeout_s), [] { return stop_requested != 0; });
        if (stop_requested)
            return 0;
        if (!opened_by_reader) {
            std::fprintf(stderr, "korvane-console-sim: nobody opened %s within %lld s\n",
                         line.device_path().c_str(),
                         static_cast<long long>(options.wait_timeout_s));
            return kExitLineFailed;
        }
    }
    return recording ? run_replay(line, *recording, options) : run_game(line, options);
}
