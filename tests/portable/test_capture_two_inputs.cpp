// A recording of a main and a backup line: the chunk lines that name their input, files of one
// line as they always were, and the offline decode of both through the input merge.
#include <doctest/doctest.h>

#include <algorithm>
#include <string>

#include "text/operator_text.h"
#include "timer/capture_decode.h"
#include "timer/capture_format.h"

namespace {

using namespace std::chrono_literals;

const std::string kHeader =
    R"(KORVANE-CAPTURE 1 {"port":"/dev/ttyUSB0","device":"带网口设备","start":"x"})"
    "\n";

// Frame n of a running game (a tenth a frame from 10:00.0, the shot clock from 24.0), as hex.
std::string frame_hex(int n) {
    const int game = 6000 - n;
    const int shot = 240 - n;
    const unsigned char bytes[6] = {0x21,
                                    0x00,
                                    static_cast<unsigned char>(game / 600),
                                    static_cast<unsigned char>(game / 10 % 60),
                                    static_cast<unsigned char>(shot % 10 * 10 + game % 10),
                                    static_cast<unsigned char>(shot / 10)};
    return std::string(reinterpret_cast<const char*>(bytes), 6);
}

}  // namespace

TEST_CASE("a backup line's chunks are read apart; a file of one line reads as before") {
    const std::string text = kHeader + render_capture_chunk(40ms, frame_hex(0)) +
                             render_capture_chunk(48ms, frame_hex(0), true) + "60.000 21 00\n";
    CHECK(render_capture_chunk(48ms, "\x21", true) == "48.000 backup 21\n");
    const Capture capture = parse_capture(text);
    CHECK(capture.chunks.size() == 2);
    CHECK(capture.backup_chunks.size() == 1);
    CHECK(capture.backup_chunks[0].bytes == frame_hex(0));
    CHECK(capture.warnings.empty());
    const Capture one_line = parse_capture(kHeader + "40.000 21 00 0A 00 00 18\n");
    CHECK(one_line.backup_chunks.empty());
    CHECK(decode_capture_csv(one_line, "带网口设备").find("输入") == std::string::npos);
}

TEST_CASE("the decode of both lines replays the switch: each frame once, in order") {
    std::string text = kHeader;
    for (int n = 0; n < 40; ++n) {
        const auto at = std::chrono::milliseconds(40 * n);
        if (n < 20)
            text += render_capture_chunk(at, frame_hex(n));
        text += render_capture_chunk(at + 8ms, frame_hex(n), true);
    }
    const std::string csv = decode_capture_csv(parse_capture(text), "带网口设备");
    CHECK(csv.substr(0, csv.find("\r\n")).ends_with(",输入"));
    CHECK(csv.find("switch_to_backup") != std::string::npos);
    // Every clock from the first on air to the last frame sent, once each.
    int last = 6000;
    int rows_on_air = 0;
    for (std::size_t at = csv.find("\r\n"); at != std::string::npos;) {
        const std::size_t end = csv.find("\r\n", at + 2);
        if (end == std::string::npos)
            break;
        const std::string row = csv.substr(at + 2, end - at - 2);
        at = end;
        const std::size_t first_comma = row.find(',');
        const std::size_t second = row.find(',', first_comma + 1);
        const std::string clock = row.substr(second + 1, 7);
        if (clock.size() < 7 || clock[2] != ':')
            continue;
        const int tenths = std::stoi(clock.substr(0, 2)) * 600 +
                           std::stoi(clock.substr(3, 2)) * 10 + (clock[6] - '0');
        if (rows_on_air > 0)
            CHECK(tenths == last - 1);
        last = tenths;
        ++rows_on_air;
    }
    CHECK(last == 6000 - 39);
    CHECK(rows_on_air >= 36);

    // In English the input's column, its values and the reasons are English; the rest the same.
    set_text_language("en");
    const std::string english = decode_capture_csv(parse_capture(text), "带网口设备");
    set_text_language(kDefaultLanguage);
    CHECK(english.substr(0, english.find("\r\n")).ends_with(",Input"));
    CHECK(english.find(",already on air from the other port,,backup\r\n") != std::string::npos);
    CHECK(english.find(",switch_to_backup,backup\r\n") != std::string::npos);
    CHECK(english.find(",main\r\n") != std::string::npos);
    CHECK(std::count(english.begin(), english.end(), '\n') ==
          std::count(csv.begin(), csv.end(), '\n'));
}
