#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "settings/settings_document.h"

// How long a way out holds the clock back so that it matches a picture that arrives late
// (an encoder, a remote switcher). Crews measure it in milliseconds, seconds or video frames,
// and see it back in the form they gave: "delay_ms": 2400, "delay": "1.5s", "delay": "72f@25".
struct DelaySetting {
    enum class Form { milliseconds, seconds, frames };

    Form form = Form::milliseconds;
    std::int64_t ms = 0;
    // Form::frames: the count and the frame rate as written ("25", "29.97").
    std::int64_t frames = 0;
    std::string frame_rate;

    bool operator==(const DelaySetting&) const = default;

    // The text it is shown and written as: "2400 ms", "1.5s", "72f@25".
    std::string text() const;
    // One frame later (+1) or earlier (-1), in the same form: a frame of its own rate, or of
    // kNudgeFrameRate for a delay given in time. Never below 0 nor beyond the limit.
    DelaySetting nudged(int frames) const;
};

// The longest delay: at 50 readings a second, 3,000 held per way out.
constexpr std::int64_t kMaxDelayMs = 60'000;
// The frame a delay given in time is nudged by (the 25-Hz television of this market).
constexpr const char* kNudgeFrameRate = "25";

// A delay of `ms` milliseconds, or the error "延时超出范围: …".
std::variant<DelaySetting, std::string> delay_from_ms(std::int64_t ms);
// "1.5s" or "72f@25", or the error to report.
std::variant<DelaySetting, std::string> parse_delay_text(const std::string& text);

// What the window's delay entry holds: as parse_delay_text, or milliseconds ("2400",
// "2400 ms") as DelaySetting::text() shows them; empty: none.
std::variant<std::optional<DelaySetting>, std::string> parse_delay_entry(const std::string& text);

// The delay of a settings object (the top level, an "mqtt" member, a "push" target): its
// "delay_ms" (an integer) or "delay" (a text); nothing when it has neither; the error when the
// member cannot be used. Both at once is an error: which one the crew meant is not known.
std::variant<std::optional<DelaySetting>, std::string> delay_member(
    const nlohmann::ordered_json& object);

// Writes the delay into the object as it was given ("delay_ms" for milliseconds, else
// "delay"), or removes both while it is none.
void set_delay_member(nlohmann::ordered_json& object, const std::optional<DelaySetting>& delay);
