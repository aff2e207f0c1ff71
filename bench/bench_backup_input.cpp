// Two lines from one console into the engine: a running game at 25 Hz on two pseudo-terminals
// (the backup's bytes 8 ms after the main's), the main pulled out mid-game, later a main that
// falls silent and comes back. Measures, from the frames the engine publishes: frames lost at
// each switch, the time from the main's last frame on air to the backup's first and back, and
// last byte → publish with two inputs beside one.
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/engine.h"
#include "support/console_player.h"
#include "support/pseudo_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPeriodMs = 40;
constexpr int kBackupLagMs = 8;

// Each reading on air and when: the game clock in tenths, read back from its text.
class Recorder : public Publisher {
public:
    struct OnAir {
        int tenths;
        Clock::time_point at;
    };
    void publish(const PublishedReading& published) override {
        const std::string& t = published.reading.game_clock;  // "09:59.9"
        const int tenths =
            std::stoi(t.substr(0, 2)) * 600 + std::stoi(t.substr(3, 2)) * 10 + (t[6] - '0');
        std::lock_guard lock(mutex_);
        seen_.push_back({tenths, Clock::now()});
    }
    std::vector<OnAir> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<OnAir> seen_;
};

struct Sent {
    int tenths;
    Clock::time_point main_at;  // its last byte to the main line (none: not sent there)
    Clock::time_point backup_at;
    bool to_main;
};

// When the input on air changed, as the engine's status tells it (looked at while pumping).
Engine* watched = nullptr;
std::vector<std::pair<Clock::time_point, bool>> on_air_changes;  // true: the backup

void pump(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        if (watched) {
            const auto on_air = watched->input_on_air();
            const bool backup = on_air && *on_air == InputSwitch::Input::backup;
            if (on_air_changes.empty() || on_air_changes.back().second != backup)
                on_air_changes.emplace_back(Clock::now(), backup);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(500);
    }
}

struct Game {
    Game(PseudoTerminal& main_line, PseudoTerminal* backup_line)
        : main(main_line), backup(backup_line) {}
    PseudoTerminal& main;
    PseudoTerminal* backup;
    std::vector<Sent> sent;
    int n = 0;
    bool main_plays = true;

    void play(int frames) {
        for (int i = 0; i < frames; ++i, ++n) {
            Sent s{6000 - n, {}, {}, main_plays};
            const QByteArray bytes = console_player::running_frame(n);
            if (main_plays) {
                main.write(bytes);
                s.main_at = Clock::now();
            }
            pump(kBackupLagMs);
            if (backup) {
                backup->write(bytes);
                s.backup_at = Clock::now();
            }
            sent.push_back(s);
            pump(kPeriodMs - kBackupLagMs);
        }
    }
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Last byte (of the line that brought it first) → on air, over the frames of the steady part.
double latency_p50(const std::vector<Sent>& sent, const std::vector<Recorder::OnAir>& seen,
                   int first, int last) {
    std::vector<double> values;
    for (const Recorder::OnAir& a : seen) {
        const int index = 6000 - a.tenths;
        if (index < first || index >= last)
            continue;
        const Sent& s = sent[static_cast<std::size_t>(index)];
        values.push_back(ms(a.at - (s.to_main ? s.main_at : s.backup_at)));
    }
    return median(values);
}

int missing(const std::vector<Sent>& sent, const std::vector<Recorder::OnAir>& seen, int first,
            int last) {
    int count = 0;
    for (int i = first; i < last; ++i) {
        const int tenths = sent[static_cast<std::size_t>(i)].tenths;
        count += std::none_of(seen.begin(), seen.end(),
                              [&](const Recorder::OnAir& a) { return a.tenths == tenths; });
    }
    return count;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // One input: the reference.
    double one_input_p50 = 0;
    {
        PseudoTerminal main;
        Engine engine;
        engine.set_log_detail(LogDetail::operator_view);
        auto recorder = std::make_shared<Recorder>();
        engine.publish_point().add(recorder);
        engine.connect_serial(main.slave_path().toStdString());
        Game game(main, nullptr);
        game.play(300);
        one_input_p50 = latency_p50(game.sent, recorder->seen(), 50, 300);
        engine.disconnect_serial();
    }

    PseudoTerminal main;
    PseudoTerminal backup;
    PseudoTerminal main_again;
    Engine engine;
    engine.set_log_detail(LogDetail::operator_view);
    auto recorder = std::make_shared<Recorder>();
    engine.publish_point().add(recorder);
    engine.set_backup_port(backup.slave_path().toStdString());
    engine.connect_serial(main.slave_path().toStdString());
    Game game(main, &backup);
    game.play(300);
    const double two_inputs_p50 = latency_p50(game.sent, recorder->seen(), 50, 300);

    // The main pulled out between two frames.
    const int pulled_at = game.n;
    main.close_master();
    game.main_plays = false;
    game.play(100);
    const auto seen = recorder->seen();
    const auto last_main = std::find_if(seen.rbegin(), seen.rend(), [&](const Recorder::OnAir& a) {
        return 6000 - a.tenths < pulled_at;
    });
    const auto first_backup = std::find_if(seen.begin(), seen.end(), [&](const Recorder::OnAir& a) {
        return 6000 - a.tenths >= pulled_at;
    });
    const int lost_pulled = missing(game.sent, seen, pulled_at - 5, pulled_at + 50);
    const double to_backup_ms = ms(first_backup->at - last_main->at);
    const double first_backup_latency_ms =
        ms(first_backup->at -
           game.sent[static_cast<std::size_t>(6000 - first_backup->tenths)].backup_at);

    // Silent for a second, then back: the main takes over after five matching frames.
    engine.disconnect_serial();
    engine.connect_serial(main_again.slave_path().toStdString());
    Game again(main_again, &backup);
    again.n = game.n;
    again.sent = game.sent;
    again.play(100);
    const int silent_from = again.n;
    again.main_plays = false;
    again.play(25);
    const int back_at = again.n;
    again.main_plays = true;
    watched = &engine;
    on_air_changes.clear();
    again.play(100);
    watched = nullptr;
    const Clock::time_point main_back_at = again.sent[static_cast<std::size_t>(back_at)].main_at;
    double back_ms = -1;
    for (const auto& [at, backup_on_air] : on_air_changes) {
        if (!backup_on_air && at > main_back_at) {
            back_ms = ms(at - main_back_at);
            break;
        }
    }
    const std::uint64_t switches = engine.health_snapshot().inputs->switches;
    const std::uint64_t counted_lost = engine.health_snapshot().inputs->frames_lost_at_switches;
    const auto all = recorder->seen();
    const int lost_silent = missing(again.sent, all, silent_from - 5, again.n);
    engine.disconnect_serial();

    std::printf("last byte -> on air p50: one input %.2f ms, two inputs %.2f ms\n", one_input_p50,
                two_inputs_p50);
    std::printf(
        "main pulled: frames lost %d, main's last on air -> backup's first on air %.1f ms "
        "(one frame period %d ms)\n",
        lost_pulled, to_backup_ms, kPeriodMs);
    std::printf("  the backup's first frame on air %.2f ms after its last byte\n",
                first_backup_latency_ms);
    std::printf(
        "main silent 1 s and back (frame %d): frames lost over both switches %d, main's "
        "first frame back -> main on air again %.1f ms\n",
        back_at, lost_silent, back_ms);
    // Every reading on air was sent, each once, in the order sent.
    int out_of_order = 0;
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].tenths >= all[i - 1].tenths) {
            ++out_of_order;
            std::printf("  out of order: %d after %d\n", all[i].tenths, all[i - 1].tenths);
        }
    }
    std::printf("readings on air %zu, out of order or repeated %d\n", all.size(), out_of_order);
    std::printf("switches %llu, frames counted lost at switches %llu\n",
                static_cast<unsigned long long>(switches),
                static_cast<unsigned long long>(counted_lost));
    return 0;
}
