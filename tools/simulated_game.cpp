/*
 * Keeps the milliseconds left on each clock and turns them into console frames and text. The
 * clocks change in advance() alone; frame() and the text methods read them through the same
 * rounded-up tenths, so bytes and text agree for one state. next_frame() advances first, so its
 * frame shows the time after the elapsed span.
 */
#include "simulated_game.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kClockBytes = 6;
constexpr std::size_t kFirstCheckedFrameBytes = 7;

// 1 to 100 ms give 1 tenth and 101 ms gives 2, so zero shows only once nothing is left.
std::int64_t ceil_tenths(std::int64_t ms) {
    return (ms + 99) / 100;
}

}  // namespace

SimulatedGame::SimulatedGame(const SimulatedGameSettings& settings)
    : settings_(settings),
      game_clock_ms_(std::max<std::int64_t>(settings.start_game_clock_ms, 0)) {}

void SimulatedGame::advance(std::int64_t elapsed_ms) {
    // A negative span counts as none, and a span past the end is cut to what the game clock has
    // left.
    const std::int64_t run_ms = std::clamp<std::int64_t>(elapsed_ms, 0, game_clock_ms_);
    if (run_ms == 0)
        return;
    game_clock_ms_ -= run_ms;

    // A shot clock that has run out has been shown at zero; the operator now resets it, and the
    // reset frame shows the full 24.
    if (shot_clock_ms_ == 0) {
        shot_clock_ms_ = kShotClockMs;
        since_shot_reset_ms_ = 0;
        return;
    }
    shot_clock_ms_ = std::max<std::int64_t>(shot_clock_ms_ - run_ms, 0);
    since_shot_reset_ms_ += run_ms;
    if (settings_.shot_reset_every_ms > 0 &&
        since_shot_reset_ms_ >= settings_.shot_reset_every_ms) {
        // Time past the reset point is dropped: with 14000 set, a step that reaches 14050 restarts
        // the count at 0, not 50.
        shot_clock_ms_ = kShotClockMs;
        since_shot_reset_ms_ = 0;
    }
}

std::string SimulatedGame::frame() const {
    const std::int64_t game = game_clock_tenths();
    const std::int64_t shot = shot_clock_tenths();
    const auto minutes = static_cast<unsigned char>(game / 600);
    const auto seconds = static_cast<unsigned char>(game / 10 % 60);
    // The console writes both tenths into one byte as a two-digit decimal number: shot clock
    // first, game clock second.
    const auto running_time = static_cast<unsigned char>(shot % 10 * 10 + game % 10);

    // At least six bytes, so the fixed indexes below are valid.
    std::string bytes(std::max(settings_.frame_bytes, kClockBytes), '\0');
    bytes[0] = static_cast<char>(settings_.status);
    bytes[1] = static_cast<char>(settings_.interval);
    bytes[2] = static_cast<char>(settings_.minutes_first ? minutes : seconds);
    bytes[3] = static_cast<char>(settings_.minutes_first ? seconds : minutes);
    bytes[4] = static_cast<char>(running_time);
    bytes[5] = static_cast<char>(shot / 10);
    // In a six-byte frame the last byte holds the shot-clock seconds, which a sum would overwrite.
    if (bytes.size() >= kFirstCheckedFrameBytes) {
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
            sum += static_cast<unsigned char>(bytes[i]);
        bytes.back() = static_cast<char>(sum & 0xFF);
    }
    return bytes;
}

std::string SimulatedGame::next_frame(std::int64_t elapsed_ms) {
    advance(elapsed_ms);
    return frame();
}

std::int64_t SimulatedGame::game_clock_tenths() const {
    return ceil_tenths(game_clock_ms_);
}

std::int64_t SimulatedGame::shot_clock_tenths() const {
    return ceil_tenths(shot_clock_ms_);
}

std::string SimulatedGame::game_clock_text() const {
    const std::int64_t t = game_clock_tenths();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld.%lld", static_cast<long long>(t / 600),
                  static_cast<long long>(t / 10 % 60), static_cast<long long>(t % 10));
    return text;
}

std::string SimulatedGame::shot_clock_text() const {
    const std::int64_t t = shot_clock_tenths();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld.%lld", static_cast<long long>(t / 10),
                  static_cast<long long>(t % 10));
    return text;
}
