#include "timer/capture_decode.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "shared/clock_tracker.h"
#include "shared/clock_values.h"
#include "shared/csv_record.h"
#include "text/operator_text.h"
#include "timer/capture_assembly.h"
#include "timer/frame_decoder.h"
#include "timer/hex_text.h"
#include "timer/hold_reason.h"
#include "timer/plausible_reading.h"

namespace {

constexpr std::size_t kColumns = 11;
// The column names, in the chosen language.
constexpr std::array<const char*, kColumns> kHeader = {
    KORVANE_TEXT_NOOP("CaptureDecode", "时间(毫秒)"),
    KORVANE_TEXT_NOOP("CaptureDecode", "原始数据"),
    KORVANE_TEXT_NOOP("CaptureDecode", "单节时间"),
    KORVANE_TEXT_NOOP("CaptureDecode", "进攻时间"),
    KORVANE_TEXT_NOOP("CaptureDecode", "单节时间输出"),
    KORVANE_TEXT_NOOP("CaptureDecode", "进攻时间输出"),
    KORVANE_TEXT_NOOP("CaptureDecode", "状态码"),
    KORVANE_TEXT_NOOP("CaptureDecode", "间隔码"),
    KORVANE_TEXT_NOOP("CaptureDecode", "解析错误"),
    KORVANE_TEXT_NOOP("CaptureDecode", "未发布原因"),
    KORVANE_TEXT_NOOP("CaptureDecode", "事件")};

// Why a frame the assembly let through still did not go on air; the live path says the same.
// not a text: the decoded rows are data, the same in every language.
constexpr std::string_view kNotPlausible = "数据不合理";

// The frame's text as the serial reader hands it on, decoded and guarded as the engine does.
DecodeResult decode_console_frame(const std::string& hex, std::string_view device) {
    try {
        DecodeResult result = decode_groups(split_frame_groups(hex), device);
        if (const auto* reading = std::get_if<TimerReading>(&result)) {
            if (const std::optional<std::string> fields = implausible_fields(*reading))
                return std::string(kNotPlausible) + ": " + *fields;
        }
        return result;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

// The game events of a frame on air, their names separated by blanks.
std::string event_names(const std::vector<GameEvent>& events) {
    std::string names;
    for (GameEvent event : events) {
        if (!names.empty())
            names += ' ';
        names += game_event_name(event);
    }
    return names;
}

void append_frame_row(std::string& out, const std::string& time, const std::string& hex,
                      std::string_view device, ClockTracker& tracker,
                      std::chrono::microseconds at) {
    const DecodeResult result = decode_console_frame(hex, device);
    if (const auto* error = std::get_if<std::string>(&result)) {
        const std::array<std::string_view, kColumns> row = {
            time, hex, "", "", "", "", "", "", *error, kNotPlausible, ""};
        append_csv_record(out, row);
        return;
    }
    const TimerReading& r = std::get<TimerReading>(result);
    const ClockValues values = clock_values(r);
    const std::string events = event_names(
        tracker.on_frame(values.game_ms, values.shot_ms, ClockTracker::Clock::time_point{} + at));
    const std::array<std::string_view, kColumns> row = {time,
                                                        hex,
                                                        r.formatted_time,
                                                        r.formatted_attack_time,
                                                        r.output_quarter_time,
                                                        r.output_attack_time,
                                                        r.status_code,
                                                        r.interval_code,
                                                        "",
                                                        "",
                                                        events};
    append_csv_record(out, row);
}

void append_held_back_row(std::string& out, const std::string& time, const std::string& hex,
                          HoldReason reason) {
    const std::string why = hold_reason_text(reason);
    const std::array<std::string_view, kColumns> row = {time, hex, "", "",  "", "",
                                                        "",   "",  "", why, ""};
    append_csv_record(out, row);
}

}  // namespace

std::string decode_capture_csv(const Capture& capture, std::string_view device) {
    std::string out;
    std::array<std::string, kColumns> names;
    std::array<std::string_view, kColumns> header;
    for (std::size_t i = 0; i < kColumns; ++i) {
        names[i] = korvane_text("CaptureDecode", kHeader[i]);
        header[i] = names[i];
    }
    append_csv_record(out, header);
    // Fed with the frames on air only, as live; the silence alarm is the live program's own.
    ClockTracker tracker;
    for (const TimedAssemblyEvent& timed : assemble_capture(capture.chunks)) {
        const AssemblyEvent& event = timed.event;
        const std::string time = capture_time_text(timed.at);
        switch (event.kind) {
            case AssemblyEvent::Kind::chunk:
                break;  // a read is not an outcome: its bytes come again in what it became
            case AssemblyEvent::Kind::frame:
                append_frame_row(out, time, hex_text(event.bytes), device, tracker, timed.at);
                break;
            case AssemblyEvent::Kind::held_back:
                append_held_back_row(out, time, hex_text(event.bytes), event.reason);
                break;
        }
    }
    return out;
}
