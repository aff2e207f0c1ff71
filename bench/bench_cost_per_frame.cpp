// Processor time per frame: `korvane --headless` beside the minimal relay (bench/minimal_relay)
// in the same run. One player thread writes each frame of a running clock (in real time, from
// 10:00, or in the game's last minute with `--last-minute yes`) to three pseudo-terminals at once:
// the console of a Korvane without push targets, of a Korvane with eight (TCP line receivers on
// loopback), and of the relay. For each rate, two windows:
//
//   quiet    no clients on any of them;
//   clients  200 pollers of /api/time at 10 Hz (bench_http_load) and three /api/events streams,
//            on the plain Korvane and on the relay alike.
//
// A process's processor time over a window is the scheduler's account of all its threads
// (/proc/PID/task/TID/schedstat, in ns); utime+stime (/proc/PID/stat, in clock ticks) is
// printed beside it as a check. Divided by the frames played in the window. Every rate runs
// `--runs` times; the table at the end gives the medians.
//
//   bench_cost_per_frame [--hz 10,25,50] [--seconds S] [--runs N] [--log-detail operator|full]
//                        [--last-minute yes|no] [--program PATH]
//
// Everything stays on 127.0.0.1 and the run ends by itself.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end_common.h"
#include "settings/push_settings.h"
#include "settings/settings_document.h"
#include "support/event_stream_listener.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/pseudo_terminal.h"
#include "support/title_engine_server.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both the number of receivers started and the divisor in the per-target figures, so the table's
// "each of" row follows a change here.
constexpr int kTargets = 8;
constexpr int kEventStreams = 3;
constexpr int kPollers = 200;
constexpr int kPollIntervalMs = 100;
// Six payload bytes and the check byte that frame_at appends. The relay gets this length on its
// command line, so a longer or shorter frame has to be changed in both places.
constexpr int kFrameLength = 7;
// First byte of the frames built in frame_at. relay_on_air looks for its hex digits "21" at the
// start of the relay's answer, so the two must agree.
constexpr int kStatus = 0x21;
// 10 min × 60 s × 10 tenths.
constexpr int kFromTenMinutes = 6000;  // tenths
constexpr auto kOnAirLimit = std::chrono::seconds(15);
// After the clock is on air, and after the clients came: the first turns settle.
constexpr auto kSettle = std::chrono::seconds(3);

// With these defaults each run takes at least 36 s (3 s settling and a 15 s window, twice), so
// three rates three times over need upwards of five minutes.
struct Options {
    std::vector<int> rates = {10, 25, 50};
    int seconds = 15;
    int runs = 3;
    QString program = QStringLiteral(KORVANE_PROGRAM);
    // The operator's detail logs nothing while all goes well; "full" traces every frame.
    std::string log_detail = "operator";
    bool last_minute = false;
};

// Every option takes a value, so a last argument without one fails, and so does an unknown name.
// Numbers go through atoi, which turns plain text into 0; the range checks at the end then refuse
// it.
bool parse(int argc, char* argv[], Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (arg == "--hz") {
            // The given list replaces the default rates instead of adding to them. An empty item,
            // as in "10,,25", becomes rate 0 and is refused below.
            o.rates.clear();
            std::stringstream list(value);
            for (std::string rate; std::getline(list, rate, ',');)
                o.rates.push_back(std::atoi(rate.c_str()));
        } else if (arg == "--seconds") {
            o.seconds = std::atoi(value);
        } else if (arg == "--runs") {
            o.runs = std::atoi(value);
        } else if (arg == "--last-minute") {
            o.last_minute = std::string(value) == "yes";
        } else if (arg == "--log-detail") {
            o.log_detail = value;
        } else if (arg == "--program") {
            o.program = QString::fromLocal8Bit(value);
        } else {
            return false;
        }
    }
    // all_of is true for an empty list, hence the separate check that there is a rate at all. The
    // rate must be above 0 because Player divides by it.
    const bool rates_ok = !o.rates.empty() && std::all_of(o.rates.begin(), o.rates.end(),
                                                          [](int r) { return r > 0 && r <= 100; });
    return rates_ok && o.seconds > 0 && o.seconds <= 600 && o.runs > 0 && o.runs <= 20;
}

// A process's processor time so far.
struct Use {
    // Both figures are running totals since the process or thread began; they mean something only
    // as the difference of two readings.
    std::int64_t run_ns = 0;  // schedstat, summed over its threads
    std::int64_t ticks = 0;   // utime + stime
};

// Reads the totals from /proc without touching the measured process. Window calls this once at its
// start and once at its end, and cost() turns the difference into microseconds a frame.
Use use_of(int pid) {
    Use use;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + "/" + tid + "/schedstat");
        // A thread can end between the listing and this open; it is then skipped. The first number
        // in schedstat is the time spent on a processor, in ns.
        if (stat.open(QIODevice::ReadOnly))
            use.run_ns += stat.readAll().split(' ').value(0).toLongLong();
    }
    std::ifstream stat(QStringLiteral("/proc/%1/stat").arg(pid).toStdString());
    std::string line;
    // The command name may itself hold spaces or parentheses, so the search is for the last ")"
    // and the split starts two characters after it, at the state.
    std::getline(stat, line);
    // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field;)
        f.push_back(field);
    // f[0] is field 3, so field 14 (utime) is f[11] and field 15 (stime) is f[12].
    if (f.size() > 12)
        use.ticks = std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());
    return use;
}

// Each thread's processor time so far, by "name tid".
std::map<std::string, std::int64_t> threads_of(int pid) {
    std::map<std::string, std::int64_t> run_ns;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + "/" + tid + "/schedstat");
        QFile comm(tasks + "/" + tid + "/comm");
        // The tid in the key keeps threads of the same name apart and lets thread_costs pair the
        // readings before and after. The name in comm ends with a newline, which trimmed() takes
        // off.
        if (stat.open(QIODevice::ReadOnly) && comm.open(QIODevice::ReadOnly))
            run_ns[(QString::fromUtf8(comm.readAll().trimmed()) + " " + tid).toStdString()] =
                stat.readAll().split(' ').value(0).toLongLong();
    }
    return run_ns;
}

// "name tid 12.3" for each thread that used time, µs a frame, the most first.
std::string thread_costs(const std::map<std::string, std::int64_t>& before,
                         const std::map<std::string, std::int64_t>& after, long frames) {
    // The cost comes first in the pair, so sorting on reversed iterators puts the most expensive
    // thread at the front without a comparison of its own.
    std::vector<std::pair<double, std::string>> used;
    for (const auto& [thread, ns] : after) {
        const auto was = before.find(thread);
        // A thread that started within the window has no earlier reading and counts from 0. For
        // example, 1,125,000 ns more over 375 frames is 3.0 µs a frame.
        const double us = static_cast<double>(ns - (was == before.end() ? 0 : was->second)) / 1e3 /
                          static_cast<double>(std::max(1L, frames));
        // Below 0.05 the one-decimal print would round to 0.0, so such threads are left out of the
        // list.
        if (us >= 0.05)
            used.emplace_back(us, thread);
    }
    std::sort(used.rbegin(), used.rend());
    std::string text;
    char figure[32];
    for (const auto& [us, thread] : used) {
        std::snprintf(figure, sizeof figure, " %.1f", us);
        text += (text.empty() ? "" : ", ") + thread + figure;
    }
    return text;
}

// Microseconds of processor time per frame over a window.
struct Cost {
    double sched_us = 0;
    double ticks_us = 0;
};

// Ticks are coarse: at 100 ticks a second one tick is 10,000 µs, and over 375 frames (25 Hz for 15
// s) that is already 26.7 µs a frame. This is why the final table uses the schedstat figure. A
// window without frames is divided by 1, not by 0.
Cost cost(const Use& before, const Use& after, long frames) {
    const double tick_us = 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double n = static_cast<double>(std::max(1L, frames));
    return {static_cast<double>(after.run_ns - before.run_ns) / 1e3 / n,
            static_cast<double>(after.ticks - before.ticks) * tick_us / n};
}

// Handed to each receiver as its callback and returns an empty string whatever it is given; the
// benchmark just counts the lines that arrived.
std::string no_answer(const std::string&) {
    return {};
}

// The index counts from 0, the name from 1. The port is that of a receiver already running in this
// process, so receivers must be created before the settings are written.
PushTargetSettings line_target(int i, std::uint16_t port) {
    PushTargetSettings target;
    target.type = PushType::tcp;
    target.name = "target " + std::to_string(i + 1);
    target.host = "127.0.0.1";
    target.port = port;
    target.line = "{quarter_time}\n";
    return target;
}

QString write_settings(const QString& dir, const QString& name, const PseudoTerminal& console,
                       quint16 web_port, const std::string& log_detail,
                       const std::vector<PushTargetSettings>& targets) {
    // Both Korvanes' settings lie in one directory, so the name separates them: "plain" gives
    // plain.json and plain-out. Without targets the extras carry the log detail alone, which makes
    // the push targets the intended difference between the two processes.
    SettingsExtras extras = SettingsExtras::object();
    extras["log_detail"] = log_detail;
    if (!targets.empty())
        set_push_settings(extras, targets);
    const SettingsValues values{console.slave_path().toStdString(),        "带网口设备", "JSON",
                                (dir + "/" + name + "-out").toStdString(), web_port,     extras};
    const QString path = dir + "/" + name + ".json";
    write_file(path, QByteArray::fromStdString(render_settings(values)));
    return path;
}

// Plays the same frames to every console at `hz`, each a frame of the running clock.
class Player {
public:
    // The thread starts inside the initializer list and plays at once, so constructing a Player
    // starts the load. The consoles are plain pointers and must outlive it; run_once declares them
    // earlier and so destroys them later.
    Player(std::vector<PseudoTerminal*> consoles, int hz, bool last_minute)
        : consoles_(std::move(consoles)),
          hz_(hz),
          last_minute_(last_minute),
          thread_([this] { play(); }) {}
    // The thread may be asleep until its next frame, so the join can take up to about one period
    // and one more frame may still go out.
    ~Player() {
        stop_ = true;
        thread_.join();
    }
    // Counts frames already handed to all the consoles; Window divides by the difference of two
    // such readings.
    long frames() const { return frames_.load(); }
    // Stays true once a write has failed. run_once looks at it before the first window and again
    // at the end.
    bool failed() const { return failed_.load(); }

private:
    void play() {
        const auto period = std::chrono::microseconds(1'000'000 / hz_);
        // Deadlines are added up from the start time, not from when the last write finished, so
        // write time does not slow the pace. After a late frame the next ones follow sooner until
        // the schedule is met again. At 25 Hz the step is 40,000 µs.
        auto next = Clock::now();
        for (long n = 0; !stop_; ++n) {
            next += period;
            std::this_thread::sleep_until(next);
            const QByteArray frame = frame_at(n);
            // The same bytes go to each console in turn, so the processes are measured on equal
            // input. The || stops at a failure: from then on nothing more is written to any
            // console, though the frame count runs on, which is why failed() must be checked.
            for (PseudoTerminal* console : consoles_)
                failed_ = failed_ || !console->write(frame);
            frames_ = n + 1;
        }
    }
    // The game clock runs in real time, a tenth every hz/10 frames: from 10:00.0 (the file's
    // bytes change once a second) or, in the last minute, from 59.9 (ten times a second).
    QByteArray frame_at(long n) const {
        // Whole division holds a tenth over several frames: at 25 Hz frames 0 to 2 give 0, frames
        // 3 and 4 give 1, frame 5 gives 2. At 10 Hz each frame is a new tenth.
        const int tenths = static_cast<int>(n * 10 / hz_);
        if (last_minute_)
            return e2e::frame_bytes(tenths);
        // The remainder starts the clock over after ten minutes: 5999 tenths played leave 1, and
        // 6000 give 6000 again, so the value stays between 1 and 6000. One tenth in, 5999 is split
        // into 9, 59 and 9, that is 9:59.9.
        const int game = kFromTenMinutes - tenths % kFromTenMinutes;
        QByteArray frame;
        for (const int byte : {kStatus, 0, game / 600, game / 10 % 60, game % 10, 24})
            frame.append(static_cast<char>(byte));
        // Sum of the six bytes before it, low eight bits kept. For 9:59.9 that is 33 + 0 + 9 + 59
        // + 9 + 24 = 134, sent as 0x86.
        unsigned sum = 0;
        for (const char c : frame)
            sum += static_cast<unsigned char>(c);
        frame.append(static_cast<char>(sum & 0xFF));  // the console's check byte
        return frame;
    }

    std::vector<PseudoTerminal*> consoles_;
    int hz_;
    bool last_minute_;
    // These three are shared between the playing thread and the measuring one, hence atomic; the
    // members above them are not changed once the thread runs.
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::atomic<long> frames_{0};
    // Must stay the last member: members are initialized in the order declared, and play() uses
    // all the others as soon as the thread starts.
    std::thread thread_;
};

// No answer, or one that shown_in cannot read, counts as not yet on air. The "." or ":" tells a
// clock reading from text that has none.
bool korvane_on_air(quint16 port) {
    const auto body = e2e::http_get(port);
    const auto shown = body ? e2e::shown_in(*body) : std::nullopt;
    return shown && shown->quarter.find_first_of(".:") != std::string::npos;
}

// Compares the raw start of the JSON body, so it depends on the relay's exact spelling, spacing
// included, and on the frame beginning with kStatus.
bool relay_on_air(quint16 port) {
    const auto body = e2e::http_get(port);
    return body && body->find("{\"data\":[{\"frame\":\"21") != std::string::npos;
}

// One rate, one run: the three processes' cost per frame in both windows.
struct RunResult {
    // There is no figure for the Korvane with targets under clients, since pollers and streams go
    // to the other two.
    Cost relay_quiet, plain_quiet, targets_quiet;
    Cost relay_clients, plain_clients;
    double relay_events_per_frame = 0, plain_events_per_frame = 0;
    double target_lines_per_frame = 0;
    std::string relay_polls, plain_polls;
    std::string plain_quiet_threads, plain_clients_threads;
};

// Frames and each process's use at a window's start, and what the window came to.
class Window {
public:
    // The frame count is read first and the processor times after it; close() keeps the same
    // order, so the small gap between the two readings is about alike at both ends. The player is
    // held by reference and must outlive the window.
    explicit Window(const Player& player, std::vector<int> pids)
        : player_(player), pids_(std::move(pids)), frames_(player.frames()) {
        for (int pid : pids_)
            before_.push_back(use_of(pid));
    }
    long frames_so_far() const { return player_.frames() - frames_; }
    // Reads without stopping anything: the player goes on, and frames_so_far() called later may be
    // slightly higher. The costs come back in the order of the pids given.
    std::vector<Cost> close() const {
        const long frames = frames_so_far();
        std::vector<Cost> costs;
        for (std::size_t i = 0; i < pids_.size(); ++i)
            costs.push_back(cost(before_[i], use_of(pids_[i]), frames));
        return costs;
    }

private:
    const Player& player_;
    std::vector<int> pids_;
    long frames_;
    std::vector<Use> before_;
};

// Total over the streams since they connected; callers take a reading before and after the window
// and subtract.
std::size_t events_seen(const std::vector<std::unique_ptr<EventStreamListener>>& streams) {
    std::size_t n = 0;
    for (const auto& stream : streams)
        n += stream->events().size();
    return n;
}

std::optional<RunResult> run_once(const Options& o, int hz) {
    // Declared first and so destroyed last: the settings and the files of the logged runs below
    // live in it.
    QTemporaryDir dir;
    // The relay and the poller program are expected next to this executable, whereas Korvane's
    // path comes from the options.
    const QString beside = QCoreApplication::applicationDirPath();
    PseudoTerminal plain_console, targets_console, relay_console;
    std::vector<std::unique_ptr<TitleEngineServer>> receivers;
    std::vector<PushTargetSettings> targets;
    for (int i = 0; i < kTargets; ++i) {
        receivers.push_back(std::make_unique<TitleEngineServer>(no_answer));
        targets.push_back(line_target(i, receivers.back()->port()));
    }
    const quint16 plain_port = free_port();
    const quint16 targets_port = free_port();
    const quint16 relay_port = free_port();
    const QString plain_settings =
        write_settings(dir.path(), "plain", plain_console, plain_port, o.log_detail, {});
    const QString targets_settings =
        write_settings(dir.path(), "targets", targets_console, targets_port, o.log_detail, targets);
    LoggedRun plain(dir.path(), "plain", o.program, {"--headless", "--config", plain_settings});
    LoggedRun with_targets(dir.path(), "targets", o.program,
                           {"--headless", "--config", targets_settings});
    LoggedRun relay(dir.path(), "relay", beside + "/minimal_relay",
                    {"--serial", relay_console.slave_path(), "--port", QString::number(relay_port),
                     "--frame-length", QString::number(kFrameLength)});
    // All three ports must be open before the Player is made, so that each process is up when the
    // first frame is written.
    const bool listening = QTest::qWaitFor(
        [&] {
            return accepts_connections(plain_port) && accepts_connections(targets_port) &&
                   accepts_connections(relay_port);
        },
        10000);
    if (!listening) {
        std::fprintf(stderr, "a port did not open:\n%s\n%s\n", qPrintable(plain.out()),
                     qPrintable(relay.err()));
        return std::nullopt;
    }

    // Frames flow from here until the function returns, through both windows and the pauses
    // between them.
    Player player({&plain_console, &targets_console, &relay_console}, hz, o.last_minute);
    auto every_target_has_lines = [&] {
        return std::all_of(receivers.begin(), receivers.end(),
                           [](const auto& r) { return !r->lines().empty(); });
    };
    // A process that is not yet decoding would look cheap. So the windows wait until each one
    // serves the clock and each of the receivers has had at least one line.
    const bool on_air = QTest::qWaitFor(
        [&] {
            return korvane_on_air(plain_port) && korvane_on_air(targets_port) &&
                   relay_on_air(relay_port) && every_target_has_lines();
        },
        static_cast<int>(std::chrono::milliseconds(kOnAirLimit).count()));
    if (!on_air || player.failed()) {
        std::fprintf(stderr,
                     "the clock did not go on air everywhere: korvane %d, with targets %d, relay "
                     "%d, every target %d, console writes failed %d\n",
                     korvane_on_air(plain_port), korvane_on_air(targets_port),
                     relay_on_air(relay_port), every_target_has_lines(), player.failed());
        return std::nullopt;
    }
    std::this_thread::sleep_for(kSettle);
    // This order is relied on below: cost 0 is the relay, 1 the plain Korvane, 2 the one with
    // targets, and pids[1] is used for the thread breakdown.
    const std::vector<int> pids{relay.process().pid(), plain.process().pid(),
                                with_targets.process().pid()};
    RunResult result;

    // The receivers have been collecting since the clock came on air, so the lines up to now are
    // subtracted later.
    std::size_t lines_before = 0;
    for (const auto& r : receivers)
        lines_before += r->lines().size();
    // Taken just before the window opens and again just after it closes, so the thread figures
    // span slightly more than the process figures and need not add up to them exactly.
    auto threads_before = threads_of(pids[1]);
    const Window quiet(player, pids);
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    const std::vector<Cost> quiet_costs = quiet.close();
    result.plain_quiet_threads =
        thread_costs(threads_before, threads_of(pids[1]), quiet.frames_so_far());
    std::size_t lines_after = 0;
    for (const auto& r : receivers)
        lines_after += r->lines().size();
    result.relay_quiet = quiet_costs[0];
    result.plain_quiet = quiet_costs[1];
    result.targets_quiet = quiet_costs[2];
    // One line per target and frame gives 1.00: 3000 lines over 8 targets and 375 frames. A lower
    // figure means that some frames brought no line.
    result.target_lines_per_frame = static_cast<double>(lines_after - lines_before) / kTargets /
                                    static_cast<double>(std::max(1L, quiet.frames_so_far()));

    // The clients: pollers in processes of their own, for the settling and the window.
    std::vector<std::unique_ptr<EventStreamListener>> relay_streams, plain_streams;
    for (int i = 0; i < kEventStreams; ++i) {
        relay_streams.push_back(std::make_unique<EventStreamListener>(relay_port));
        plain_streams.push_back(std::make_unique<EventStreamListener>(plain_port));
    }
    // The pollers have to outlast the settling and the window: 15 + 3 + 1 = 19 s with the
    // defaults, the last second being a margin for their start.
    const auto poll_seconds = QString::number(
        o.seconds + std::chrono::duration_cast<std::chrono::seconds>(kSettle).count() + 1);
    // Both servers get the same load from a process each: 200 pollers every 100 ms ask for 2000
    // requests a second, which at 25 Hz is 80 for each frame. The clients' work therefore weighs
    // on the per-frame cost, and more so at low rates.
    auto pollers = [&](const char* label, quint16 port) {
        return std::make_unique<LoggedRun>(
            dir.path(), label, beside + "/bench_http_load",
            QStringList{"--port", QString::number(port), "--label", label, "--pollers",
                        QString::number(kPollers), "--interval-ms",
                        QString::number(kPollIntervalMs), "--seconds", poll_seconds});
    };
    auto relay_pollers = pollers("relay", relay_port);
    auto plain_pollers = pollers("korvane", plain_port);
    std::this_thread::sleep_for(kSettle);
    // Events that arrived during the settling are counted here so that they can be left out.
    const std::size_t relay_events_before = events_seen(relay_streams);
    const std::size_t plain_events_before = events_seen(plain_streams);
    threads_before = threads_of(pids[1]);
    const Window clients(player, pids);
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    const std::vector<Cost> client_costs = clients.close();
    result.plain_clients_threads =
        thread_costs(threads_before, threads_of(pids[1]), clients.frames_so_far());
    // Read once for both servers, so their events are divided by the same number of frames.
    const double frames = static_cast<double>(std::max(1L, clients.frames_so_far()));
    // The third cost in the list is not kept, as that process had no clients.
    result.relay_clients = client_costs[0];
    result.plain_clients = client_costs[1];
    result.relay_events_per_frame =
        static_cast<double>(events_seen(relay_streams) - relay_events_before) / kEventStreams /
        frames;
    result.plain_events_per_frame =
        static_cast<double>(events_seen(plain_streams) - plain_events_before) / kEventStreams /
        frames;
    // The pollers' output is read below, so they are given time to finish; they run about a second
    // past the window.
    relay_pollers->process().wait_for_exit(std::chrono::seconds(10));
    plain_pollers->process().wait_for_exit(std::chrono::seconds(10));
    result.relay_polls = relay_pollers->out().trimmed().toStdString();
    result.plain_polls = plain_pollers->out().trimmed().toStdString();
    // A process that died midway would stop using time and show a falsely low cost, so the whole
    // run is thrown away.
    if (player.failed() || !plain.process().running() || !relay.process().running() ||
        !with_targets.process().running()) {
        std::fprintf(stderr, "the run broke off\n");
        return std::nullopt;
    }
    return result;
}

// Needs at least one value, which parse ensures by asking for one run or more. With an even number
// the middle two are averaged: 1, 2, 4, 10 give 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    Options o;
    // Exit code 2 stands for wrong arguments, 1 for a run that failed.
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: see the head of bench_cost_per_frame.cpp\n");
        return 2;
    }
    std::printf(
        "program %s, log detail %s, clock %s, %d s windows, %d runs a rate, "
        "load average %s\n",
        qPrintable(o.program), o.log_detail.c_str(),
        o.last_minute ? "in the last minute" : "from 10:00", o.seconds, o.runs,
        e2e::load_average().c_str());
    std::printf("(µs of processor time per frame: schedstat / utime+stime)\n");
    // Keyed by rate, so the table comes out in rising order whatever the order on the command
    // line; a rate listed twice puts its runs into one row.
    std::map<int, std::vector<RunResult>> results;
    // Each round goes through all the rates before the next begins, so a slow change in the
    // machine's load spreads over the rates instead of falling on one.
    for (int run = 0; run < o.runs; ++run) {
        for (int hz : o.rates) {
            const std::optional<RunResult> r = run_once(o, hz);
            // One failed run ends the benchmark without a table; the lines of the runs before it
            // have already been printed.
            if (!r)
                return 1;
            results[hz].push_back(*r);
            std::printf(
                "run %d, %d Hz: quiet relay %.1f/%.0f, korvane %.1f/%.0f, with %d targets "
                "%.1f/%.0f (%.2f lines a target a frame); clients relay %.1f/%.0f, korvane "
                "%.1f/%.0f (events a stream a frame: relay %.2f, korvane %.2f)\n",
                run + 1, hz, r->relay_quiet.sched_us, r->relay_quiet.ticks_us,
                r->plain_quiet.sched_us, r->plain_quiet.ticks_us, kTargets,
                r->targets_quiet.sched_us, r->targets_quiet.ticks_us, r->target_lines_per_frame,
                r->relay_clients.sched_us, r->relay_clients.ticks_us, r->plain_clients.sched_us,
                r->plain_clients.ticks_us, r->relay_events_per_frame, r->plain_events_per_frame);
            std::printf("  pollers: %s\n           %s\n", r->relay_polls.c_str(),
                        r->plain_polls.c_str());
            std::printf("  korvane by thread, µs a frame: quiet %s\n    clients %s\n",
                        r->plain_quiet_threads.c_str(), r->plain_clients_threads.c_str());
            // Shows each result as soon as it exists, also when the output goes to a file or a
            // pipe.
            std::fflush(stdout);
        }
    }
    std::printf("\nmedians of %d runs, µs of processor time per frame (schedstat)\n\n", o.runs);
    std::printf(
        "| Hz | case | relay | Korvane | ratio of the medians |\n|---:|---|---:|---:|---:|\n");
    for (const auto& [hz, runs] : results) {
        // Picks one figure from each run of this rate and takes the median of those.
        auto med = [&](auto pick) {
            std::vector<double> v;
            for (const RunResult& r : runs)
                v.push_back(pick(r));
            return median(v);
        };
        const double rq = med([](const RunResult& r) { return r.relay_quiet.sched_us; });
        const double kq = med([](const RunResult& r) { return r.plain_quiet.sched_us; });
        const double rc = med([](const RunResult& r) { return r.relay_clients.sched_us; });
        const double kc = med([](const RunResult& r) { return r.plain_clients.sched_us; });
        // The subtraction is done within each run and the median taken afterwards, so both
        // processes saw the same frames and the same machine load. With 180 µs against 100 µs,
        // each of eight targets costs 10 µs.
        const double per_target = med([](const RunResult& r) {
            return (r.targets_quiet.sched_us - r.plain_quiet.sched_us) / kTargets;
        });
        std::printf("| %d | no clients | %.1f | %.1f | %.2f× |\n", hz, rq, kq, kq / rq);
        std::printf("| %d | %d pollers at 10 Hz + %d streams | %.1f | %.1f | %.2f× |\n", hz,
                    kPollers, kEventStreams, rc, kc, kc / rc);
        std::printf("| %d | each of %d push targets | – | %.1f | – |\n", hz, kTargets, per_target);
    }
    return 0;
}
