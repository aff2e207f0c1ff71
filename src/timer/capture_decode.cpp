#include "timer/capture_decode.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shared/clock_tracker.h"
#include "shared/clock_values.h"
#include "shared/csv_record.h"
#include "text/operator_text.h"
#include "timer/capture_assembly.h"
#include "timer/frame_decoder.h"
#include "timer/hex_text.h"
#include "timer/hold_reason.h"
#include "timer/input_merge.h"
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
// With a backup line: the input of each row, and why a whole frame of one did not go on air.
constexpr const char* kInputHeader = KORVANE_TEXT_NOOP("CaptureDecode", "输入");
constexpr const char* kAlreadyOnAir = KORVANE_TEXT_NOOP("CaptureDecode", "另一串口已发布");
constexpr const char* kInputOffAir = KORVANE_TEXT_NOOP("CaptureDecode", "该串口未在播出");
constexpr const char* kMainName = KORVANE_TEXT_NOOP("CaptureDecode", "主");
constexpr const char* kBackupName = KORVANE_TEXT_NOOP("CaptureDecode", "备");

// The column names in the chosen language, the input's last when the recording has two lines.
std::vector<std::string> header_names(bool with_input) {
    std::vector<std::string> names;
    for (const char* name : kHeader)
        names.emplace_back(korvane_text("CaptureDecode", name));
    if (with_input)
        names.emplace_back(korvane_text("CaptureDecode", kInputHeader));
    return names;
}

void append_header(std::string& out, bool with_input) {
    const std::vector<std::string> names = header_names(with_input);
    const std::vector<std::string_view> fields(names.begin(), names.end());
    append_csv_record(out, fields);
}

// A row, with the input column when the recording has two lines.
void append_row(std::string& out, const std::array<std::string_view, kColumns>& row,
                std::string_view input) {
    if (input.empty()) {
        append_csv_record(out, row);
        return;
    }
    std::array<std::string_view, kColumns + 1> with_input{};
    std::copy(row.begin(), row.end(), with_input.begin());
    with_input[kColumns] = input;
    append_csv_record(out, with_input);
}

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
                      std::string_view device, ClockTracker& tracker, std::chrono::microseconds at,
                      std::string_view input = {}, std::string_view switched = {}) {
    const DecodeResult result = decode_console_frame(hex, device);
    if (const auto* error = std::get_if<std::string>(&result)) {
        const std::array<std::string_view, kColumns> row = {
            time, hex, "", "", "", "", "", "", *error, kNotPlausible, switched};
        append_row(out, row, input);
        return;
    }
    const TimerReading& r = std::get<TimerReading>(result);
    const ClockValues values = clock_values(r);
    std::string events = event_names(
        tracker.on_frame(values.game_ms, values.shot_ms, ClockTracker::Clock::time_point{} + at));
    if (!switched.empty())
        events = events.empty() ? std::string(switched) : std::string(switched) + " " + events;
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
    append_row(out, row, input);
}

void append_held_back_row(std::string& out, const std::string& time, const std::string& hex,
                          std::string_view reason, std::string_view input = {}) {
    const std::array<std::string_view, kColumns> row = {time, hex, "", "",     "", "",
                                                        "",   "",  "", reason, ""};
    append_row(out, row, input);
}

// Both lines played through their own assembly at their recorded times and met in the input
// merge, as live: each row names its input; a switch is an event of the frame it came with.
std::string decode_two_inputs(const Capture& capture, std::string_view device) {
    std::string out;
    append_header(out, true);
    using Input = InputMerge::Input;
    struct Line {
        const std::vector<CaptureChunk>& chunks;
        std::size_t next = 0;
        FrameAssembler assembler;
        std::chrono::microseconds last_at{0};
        std::string name;
    };
    Line lines[2] = {
        {capture.chunks, 0, {}, {}, korvane_text("CaptureDecode", kMainName)},
        {capture.backup_chunks, 0, {}, {}, korvane_text("CaptureDecode", kBackupName)}};
    const std::string already_on_air = korvane_text("CaptureDecode", kAlreadyOnAir);
    const std::string input_off_air = korvane_text("CaptureDecode", kInputOffAir);
    InputMerge merge;
    ClockTracker tracker;
    auto take = [&](Input input, const FrameAssembler::Events& events,
                    std::chrono::microseconds at) {
        Line& line = lines[input == Input::main ? 0 : 1];
        const Line& other = lines[input == Input::main ? 1 : 0];
        const std::string time = capture_time_text(at);
        for (const AssemblyEvent& event : events) {
            const std::string hex = hex_text(event.bytes);
            if (event.kind == AssemblyEvent::Kind::held_back)
                append_held_back_row(out, time, hex, hold_reason_text(event.reason), line.name);
            if (event.kind != AssemblyEvent::Kind::frame)
                continue;
            const Input other_input = input == Input::main ? Input::backup : Input::main;
            std::string switched;
            if (merge.locked(other_input) != other.assembler.in_step()) {
                if (const auto s = merge.set_locked(other_input, other.assembler.in_step()))
                    switched = s->to == Input::main ? "switch_to_main" : "switch_to_backup";
            }
            const InputMerge::Verdict verdict = merge.offer(input, hex, true);
            if (verdict.switched)
                switched =
                    verdict.switched->to == Input::main ? "switch_to_main" : "switch_to_backup";
            if (verdict.on_air)
                append_frame_row(out, time, hex, device, tracker, at, line.name, switched);
            else
                append_held_back_row(out, time, hex,
                                     verdict.already_on_air ? already_on_air : input_off_air,
                                     line.name);
        }
    };
    for (;;) {
        Line& main = lines[0];
        Line& backup = lines[1];
        const bool main_left = main.next < main.chunks.size();
        const bool backup_left = backup.next < backup.chunks.size();
        if (!main_left && !backup_left)
            break;
        // In the order they came; the main first at the same moment.
        const bool from_main = main_left && (!backup_left || main.chunks[main.next].at <=
                                                                 backup.chunks[backup.next].at);
        Line& line = from_main ? main : backup;
        const CaptureChunk& chunk = line.chunks[line.next++];
        line.last_at = std::max(chunk.at, line.last_at);
        take(from_main ? Input::main : Input::backup,
             line.assembler.add(chunk.bytes, FrameAssembler::Clock::time_point{} + line.last_at),
             line.last_at);
    }
    take(Input::main, lines[0].assembler.flush(), lines[0].last_at);
    take(Input::backup, lines[1].assembler.flush(), lines[1].last_at);
    return out;
}

}  // namespace

std::string decode_capture_csv(const Capture& capture, std::string_view device) {
    if (!capture.backup_chunks.empty())
        return decode_two_inputs(capture, device);
    std::string out;
    append_header(out, false);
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
                append_held_back_row(out, time, hex_text(event.bytes),
                                     hold_reason_text(event.reason));
                break;
        }
    }
    return out;
}
