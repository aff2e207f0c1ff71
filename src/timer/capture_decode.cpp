#include "timer/capture_decode.h"

#include <array>
#include <variant>

#include "shared/csv_record.h"
#include "shared/trim.h"
#include "timer/frame_decoder.h"
#include "timer/hex_text.h"

namespace {

constexpr std::array<std::string_view, 9> kHeader = {"时间(毫秒)", "原始数据",     "单节时间",
                                                     "进攻时间",   "单节时间输出", "进攻时间输出",
                                                     "状态码",     "间隔码",       "解析错误"};

}  // namespace

std::string decode_capture_csv(const Capture& capture, std::string_view device) {
    std::string out;
    append_csv_record(out, kHeader);
    for (const CaptureChunk& chunk : capture.chunks) {
        const std::string time = capture_time_text(chunk.at);
        const std::string hex = hex_text(chunk.bytes);
        const DecodeResult result = decode_groups(split_frame_groups(trim_whitespace(hex)), device);
        if (const auto* error = std::get_if<std::string>(&result)) {
            const std::array<std::string_view, 9> row = {time, hex, "", "", "", "", "", "", *error};
            append_csv_record(out, row);
            continue;
        }
        const TimerReading& r = std::get<TimerReading>(result);
        const std::array<std::string_view, 9> row = {time,
                                                     hex,
                                                     r.formatted_time,
                                                     r.formatted_attack_time,
                                                     r.output_quarter_time,
                                                     r.output_attack_time,
                                                     r.status_code,
                                                     r.interval_code,
                                                     ""};
        append_csv_record(out, row);
    }
    return out;
}
