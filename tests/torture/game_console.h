#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "console_torture.h"
#include "random_choices.h"

// The console: its clocks as a game moves them, and the bytes of its frames.
namespace torture {

// The game and shot clocks, in tenths of a second, at the time the console is at. The game
// clock runs in stretches and stands for seconds between them (timeouts, fouls, a shot-clock
// violation); the shot clock goes back to 24 or 14 while the game runs and at stops; a period
// ends at 0 and, after a break, the next starts full.
class GameClock {
public:
    explicit GameClock(Random& random);

    struct Reading {
        int game_tenths;
        int shot_tenths;
    };
    Reading at(Micros now_us);

private:
    void run(Micros elapsed_us);
    void change(Micros now_us);
    void stop(Micros now_us, Micros low_us, Micros high_us);
    int shot_reset();
    Micros next_event() const;

    Random& random_;
    int period_tenths_;
    int game_tenths_;
    int shot_tenths_;
    bool running_ = true;
    Micros run_us_ = 0;  // running time not yet a whole tenth
    Micros last_us_ = kStartUs;
    Micros change_at_us_;      // the clock starts or stops
    Micros shot_reset_at_us_;  // while running: the shot clock is reset
};

// The clock of the first rows, kept so that their schedules stay as they were: it runs and
// stops at random, frame by frame, and the shot clock goes back to 24 or 14 at random.
class LegacyClock {
public:
    explicit LegacyClock(Random& random) : random_(random) {}

    GameClock::Reading at(Micros now_us);

private:
    Random& random_;
    int game_tenths_ = 6000;
    int shot_tenths_ = 240;
    bool running_ = true;
    Micros run_us_ = 0;
    Micros last_us_ = kStartUs;
};

// The check byte over `bytes` by `rule` (none: 0).
unsigned char check_byte(CheckRule rule, std::string_view bytes);

// The frames of one console: status, interval, the clocks (minutes, seconds, shot and game
// tenths as two decimal digits, shot seconds), then its tail, and the check byte last when the
// console has one.
class Console {
public:
    Console(Random& random, const Conditions& conditions);

    CheckRule check_rule() const { return check_rule_; }
    std::string frame(Micros now_us, std::size_t length, unsigned char status,
                      unsigned char interval);

private:
    Random& random_;
    std::variant<LegacyClock, GameClock> clock_;
    CheckRule check_rule_ = CheckRule::none;
    bool repeating_tails_ = false;
    // A repeating tail's clock bytes: a valid clock, fixed for the console.
    unsigned char tail_minutes_ = 0;
    unsigned char tail_seconds_ = 0;
};

}  // namespace torture
