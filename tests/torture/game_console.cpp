/*
 * Simulates a game's two countdown clocks and encodes their readings as console frames.
 * Console::frame advances whichever clock the console holds to the given time, packs the reading
 * behind status and interval, fills the tail and appends the check byte if there is one. The
 * clocks keep state between calls, so frames must be asked for in time order. Clocks and console
 * draw from one shared Random, so adding, dropping or reordering a draw changes the choices after
 * it.
 */
#include "game_console.h"

#include <algorithm>

namespace torture {
namespace {

constexpr Micros kSecondUs = 1'000'000;
constexpr Micros kTenthUs = 100'000;

}  // namespace

GameClock::GameClock(Random& random)
    : random_(random),
      period_tenths_(random_.chance(0.5) ? 6000 : 7200),
      // Anywhere in a period, so that some schedules see one end.
      game_tenths_(random_.between(50, period_tenths_)),
      shot_tenths_(std::min(240, game_tenths_)),
      change_at_us_(kStartUs + random_.micros(3 * kSecondUs, 30 * kSecondUs)),
      shot_reset_at_us_(kStartUs + random_.micros(3 * kSecondUs, 20 * kSecondUs)) {}

// Steps from event to event, so a late call still passes through every stop, start and reset due
// on the way. A time at or before the last one changes nothing.
GameClock::Reading GameClock::at(Micros now_us) {
    while (last_us_ < now_us) {
        const Micros until = std::min(now_us, next_event());
        if (running_)
            run(until - last_us_);
        last_us_ = until;
        // Asked again because run() may have just stopped the clock and moved the next event
        // later; a reset due at that same instant is then skipped.
        if (until == next_event())
            change(until);
    }
    return {game_tenths_, shot_tenths_};
}

Micros GameClock::next_event() const {
    // A standing clock ignores its reset time, which may already have passed.
    return running_ ? std::min(change_at_us_, shot_reset_at_us_) : change_at_us_;
}

void GameClock::run(Micros elapsed_us) {
    run_us_ += elapsed_us;
    const int tenths = static_cast<int>(run_us_ / kTenthUs);
    // The remainder carries over: 70,000 us held plus 50,000 us makes one tenth and leaves 20,000
    // us.
    run_us_ %= kTenthUs;
    game_tenths_ = std::max(game_tenths_ - tenths, 0);
    shot_tenths_ = std::max(shot_tenths_ - tenths, 0);
    // last_us_ still marks the start of this step, so adding the elapsed time gives its end.
    if (game_tenths_ == 0) {
        // The period's end: a break, then the next period.
        stop(last_us_ + elapsed_us, 3 * kSecondUs, 10 * kSecondUs);
    } else if (shot_tenths_ == 0) {
        // A shot-clock violation stops the game.
        stop(last_us_ + elapsed_us, kSecondUs, 5 * kSecondUs);
    }
}

void GameClock::stop(Micros now_us, Micros low_us, Micros high_us) {
    running_ = false;
    run_us_ = 0;
    change_at_us_ = now_us + random_.micros(low_us, high_us);
}

int GameClock::shot_reset() {
    return random_.chance(0.3) ? 140 : 240;
}

void GameClock::change(Micros now_us) {
    // If a stop is due at the same instant, the reset goes first and the stop follows on the next
    // pass, with no time elapsed.
    if (running_ && now_us == shot_reset_at_us_) {
        // A rebound or a change of possession.
        shot_tenths_ = shot_reset();
        shot_reset_at_us_ = now_us + random_.micros(3 * kSecondUs, 20 * kSecondUs);
        return;
    }
    if (running_) {
        // A timeout or a foul: the clock stands, and a foul resets the shot clock.
        stop(now_us, kSecondUs, 20 * kSecondUs);
        if (random_.chance(0.5))
            shot_tenths_ = shot_reset();
        return;
    }
    if (game_tenths_ == 0) {
        game_tenths_ = period_tenths_;
        shot_tenths_ = 240;
    } else if (shot_tenths_ == 0) {
        shot_tenths_ = 240;
    }
    // With 95 tenths left in the period, a shot clock of 240 starts at 95.
    shot_tenths_ = std::min(shot_tenths_, game_tenths_);
    running_ = true;
    change_at_us_ = now_us + random_.micros(3 * kSecondUs, 30 * kSecondUs);
    // Drawn afresh, since a reset time left from before the stop could lie behind last_us_ and
    // make time run backwards.
    shot_reset_at_us_ = now_us + random_.micros(3 * kSecondUs, 20 * kSecondUs);
}

GameClock::Reading LegacyClock::at(Micros now_us) {
    const Micros elapsed = now_us - last_us_;
    last_us_ = now_us;
    if (running_) {
        run_us_ += elapsed;
        const int tenths = static_cast<int>(run_us_ / kTenthUs);
        run_us_ %= kTenthUs;
        game_tenths_ -= tenths;
        // May fall below zero and stay there until a random reset; only the returned reading is
        // clamped.
        shot_tenths_ -= tenths;
        if (game_tenths_ <= 0)
            game_tenths_ = 6000;  // the next period
    }
    if (random_.chance(0.01))
        running_ = !running_;
    if (random_.chance(0.01) || (shot_tenths_ <= 0 && random_.chance(0.05)))
        shot_tenths_ = random_.chance(0.5) ? 240 : 140;
    return {std::max(game_tenths_, 0), std::max(shot_tenths_, 0)};
}

unsigned char check_byte(CheckRule rule, std::string_view bytes) {
    unsigned sum = 0;
    unsigned char all_xor = 0;
    for (unsigned char c : bytes) {
        sum += c;
        all_xor ^= c;
    }
    switch (rule) {
        case CheckRule::none:
            return 0;
        case CheckRule::sum:
            return static_cast<unsigned char>(sum & 0xFF);
        case CheckRule::xor_all:
            return all_xor;
        case CheckRule::negated_sum:
            // Sum and check byte add up to 0 modulo 256: a sum of 0x1F0 gives 256 - 240 = 16. The
            // outer mask turns 256 into 0.
            return static_cast<unsigned char>((256 - (sum & 0xFF)) & 0xFF);
    }
    return 0;
}

Console::Console(Random& random, const Conditions& conditions)
    : random_(random), clock_(std::in_place_type<LegacyClock>, random) {
    if (!conditions.legacy_clock)
        clock_.emplace<GameClock>(random_);
    // The tests before the draw keep a console without check bytes from using up a choice, and
    // keep pick() off an empty list.
    if (conditions.check_byte_share > 0 && !conditions.check_rules.empty() &&
        random_.chance(conditions.check_byte_share))
        check_rule_ = random_.pick(conditions.check_rules);
    repeating_tails_ = conditions.repeating_tails;
    if (repeating_tails_) {
        tail_minutes_ = static_cast<unsigned char>(random_.between(0, 11));
        tail_seconds_ = static_cast<unsigned char>(random_.between(0, 59));
    }
}

std::string Console::frame(Micros now_us, std::size_t length, unsigned char status,
                           unsigned char interval) {
    const GameClock::Reading clock = std::visit([now_us](auto& c) { return c.at(now_us); }, clock_);
    const int game = clock.game_tenths;
    const int shot = clock.shot_tenths;
    std::string bytes;
    bytes.push_back(static_cast<char>(status));
    bytes.push_back(static_cast<char>(interval));
    bytes.push_back(static_cast<char>(game / 600));
    bytes.push_back(static_cast<char>(game / 10 % 60));
    // Game 754 and shot 123 tenths give the bytes 1, 15, 34, 12: 1:15.4 on the game clock, 12.3 on
    // the shot clock.
    bytes.push_back(static_cast<char>(shot % 10 * 10 + game % 10));
    bytes.push_back(static_cast<char>(shot / 10));
    // Six head bytes come first, so a check byte needs a length of at least 7; a shorter length
    // still yields all six.
    const bool checked = check_rule_ != CheckRule::none && length >= 7;
    const std::size_t tail_end = checked ? length - 1 : length;
    // A repeating tail reads like a second head: the same status and interval, then a clock.
    const unsigned char repeat[] = {status, interval, tail_minutes_, tail_seconds_};
    while (bytes.size() < tail_end) {
        // Starts at 6, so i - 6 stays within the four repeated bytes. In a checked frame of length
        // 10, the check byte takes the place of the fourth.
        const std::size_t i = bytes.size();
        if (repeating_tails_ && length >= 10 && i < 10)
            bytes.push_back(static_cast<char>(repeat[i - 6]));
        else
            bytes.push_back(static_cast<char>(random_.between(0, 255)));
    }
    if (checked)
        bytes.push_back(static_cast<char>(check_byte(check_rule_, bytes)));
    return bytes;
}

}  // namespace torture
