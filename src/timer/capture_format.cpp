#include "timer/capture_format.h"
#include "text/operator_text.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "timer/hex_text.h"

namespace {

constexpr std::string_view kMagic = "KORVANE-CAPTURE";
constexpr int kVersion = 1;

std::string line_label(std::size_t number) {
    return fill_text(korvane_text("CaptureFormat", "第 {1} 行"), {std::to_string(number)});
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

enum class TimeText { readable, unreadable, too_late };

// "12.345" as microseconds: digits, a point, exactly three digits, no later than
// kLatestCaptureTime.
TimeText parse_time(std::string_view text, std::chrono::microseconds& at) {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || point == 0 || text.size() - point - 1 != 3)
        return TimeText::unreadable;
    const std::string_view whole_text = text.substr(0, point);
    const std::string_view fraction_text = text.substr(point + 1);
    if (whole_text.find_first_not_of("0123456789") != std::string_view::npos ||
        fraction_text.find_first_not_of("0123456789") != std::string_view::npos)
        return TimeText::unreadable;
    std::int64_t whole = 0;
    const auto result =
        std::from_chars(whole_text.data(), whole_text.data() + whole_text.size(), whole);
    // Digits alone: the only way to fail is a number too large for any clock.
    if (result.ec != std::errc() || whole > kLatestCaptureTime.count())
        return TimeText::too_late;
    const std::int64_t thousandths =
        (fraction_text[0] - '0') * 100 + (fraction_text[1] - '0') * 10 + (fraction_text[2] - '0');
    at = std::chrono::microseconds(whole * 1000 + thousandths);
    return TimeText::readable;
}

// "21 00 3B" back to its bytes: pairs of hex digits separated by single blanks.
bool parse_bytes(std::string_view text, std::string& bytes) {
    if (text.empty() || (text.size() + 1) % 3 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0 || (i + 2 < text.size() && text[i + 2] != ' '))
            return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

CaptureHeader parse_header(std::string_view line) {
    if (line.substr(0, kMagic.size()) != kMagic || line.size() == kMagic.size() ||
        line[kMagic.size()] != ' ')
        throw CaptureFormatError(
            korvane_text("CaptureFormat", "不是串口录制文件（第一行应以 KORVANE-CAPTURE 开头）"));
    line.remove_prefix(kMagic.size() + 1);
    const std::size_t blank = line.find(' ');
    const std::string_view version = line.substr(0, blank);
    if (version != std::to_string(kVersion))
        throw CaptureFormatError(korvane_text("CaptureFormat", "不支持的录制文件版本: ") +
                                 std::string(version));
    if (blank == std::string_view::npos)
        throw CaptureFormatError(korvane_text("CaptureFormat", "录制文件头不完整"));
    try {
        const auto fields = nlohmann::json::parse(line.substr(blank + 1));
        return {fields.value("port", ""), fields.value("device", ""), fields.value("start", "")};
    } catch (const nlohmann::json::exception& e) {
        throw CaptureFormatError(korvane_text("CaptureFormat", "录制文件头无法读取: ") + e.what());
    }
}

}  // namespace

std::string render_capture_header(const CaptureHeader& header) {
    nlohmann::ordered_json fields;
    fields["port"] = header.port;
    fields["device"] = header.device;
    fields["start"] = header.start;
    return std::string(kMagic) + " " + std::to_string(kVersion) + " " +
           fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string capture_time_text(std::chrono::microseconds at) {
    const std::int64_t us = std::max<std::int64_t>(0, at.count());
    std::string fraction = std::to_string(us % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(us / 1000) + "." + fraction;
}

std::string render_capture_chunk(std::chrono::microseconds at, std::string_view bytes,
                                 bool backup) {
    return capture_time_text(at) + (backup ? " " + std::string(kCaptureBackupInput) : "") + " " +
           hex_text(bytes) + "\n";
}

Capture parse_capture(std::string_view text) {
    const std::size_t first_end = text.find('\n');
    Capture capture;
    capture.header = parse_header(text.substr(0, first_end));
    if (first_end == std::string_view::npos)
        return capture;
    std::size_t number = 1;
    std::string_view rest = text.substr(first_end + 1);
    while (!rest.empty()) {
        ++number;
        const std::size_t end = rest.find('\n');
        const bool complete = end != std::string_view::npos;
        std::string_view line = rest.substr(0, end);
        rest = complete ? rest.substr(end + 1) : std::string_view();
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);  // a file that went through a Windows editor
        if (line.empty())
            continue;
        if (!complete) {
            capture.warnings.push_back(
                line_label(number) + korvane_text("CaptureFormat", "不完整（文件在写入时中断）: ") +
                std::string(line.substr(0, 40)));
            continue;
        }
        const std::size_t blank = line.find(' ');
        CaptureChunk chunk;
        const TimeText time = blank == std::string_view::npos
                                  ? TimeText::unreadable
                                  : parse_time(line.substr(0, blank), chunk.at);
        if (time == TimeText::too_late) {
            capture.warnings.push_back(line_label(number) +
                                       korvane_text("CaptureFormat", "时间超出范围: ") +
                                       std::string(line.substr(0, 40)));
            continue;
        }
        std::string_view bytes = blank == std::string_view::npos ? line : line.substr(blank + 1);
        const bool backup = bytes.substr(0, kCaptureBackupInput.size()) == kCaptureBackupInput &&
                            (bytes.size() == kCaptureBackupInput.size() ||
                             bytes[kCaptureBackupInput.size()] == ' ');
        if (backup)
            bytes.remove_prefix(std::min(bytes.size(), kCaptureBackupInput.size() + 1));
        if (time == TimeText::unreadable || !parse_bytes(bytes, chunk.bytes)) {
            capture.warnings.push_back(line_label(number) +
                                       korvane_text("CaptureFormat", "无法读取: ") +
                                       std::string(line.substr(0, 40)));
            continue;
        }
        (backup ? capture.backup_chunks : capture.chunks).push_back(std::move(chunk));
    }
    return capture;
}
