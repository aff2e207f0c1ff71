// Any bytes, taken two ways: as a frame text typed into the test entry, and as one chunk read
// from the serial line (rendered as hex text first, as the reader does). Beyond crashes and
// sanitizer reports, it checks the promises the decoder makes about every input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "shared/trim.h"
#include "timer/device_type.h"
#include "timer/frame_decoder.h"
#include "timer/hex_text.h"

namespace {

// A decode needs this many groups; with fewer it must return the text of too_few_text().
constexpr std::size_t kFields = 6;
constexpr std::string_view kDevices[] = {kDeviceWithNetworkPort, kDeviceWithoutNetworkPort};

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Wider than std::isspace in the C locale: 0x1C to 0x1F count as blanks too, so a trimmed text may
// not begin or end with one.
bool is_ascii_space(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
}

bool same_reading(const TimerReading& a, const TimerReading& b) {
    return a.status_code == b.status_code && a.interval_code == b.interval_code &&
           a.minutes == b.minutes && a.seconds == b.seconds && a.running_time == b.running_time &&
           a.attack_time == b.attack_time && a.padded_running_time == b.padded_running_time &&
           a.formatted_time == b.formatted_time &&
           a.formatted_attack_time == b.formatted_attack_time &&
           a.output_quarter_time == b.output_quarter_time &&
           a.output_attack_time == b.output_attack_time;
}

// The decoder's message must equal this byte for byte, the count included.
std::string too_few_text(std::size_t n) {
    return "数据格式不正确，至少需要6组数据，当前只有" + std::to_string(n) + "组";
}

// The promises of one successful decode, whatever its groups held.
void check_reading(const TimerReading& r) {
    // Guards the two index reads below. A single digit is padded with a zero (7 gives "07"), while
    // -5 and 123 keep their plain text.
    FUZZ_CHECK(r.padded_running_time.size() >= 2);
    const char r0 = r.padded_running_time[0];
    const char r1 = r.padded_running_time[1];
    FUZZ_CHECK(r.padded_running_time == (r.running_time >= 0 && r.running_time < 10
                                             ? "0" + std::to_string(r.running_time)
                                             : std::to_string(r.running_time)));
    // The running time's first two characters are split over two texts: with 47, formatted_time
    // ends in ".7" and formatted_attack_time in "4".
    FUZZ_CHECK(r.formatted_time.size() >= 7 && r.formatted_time.back() == r1 &&
               r.formatted_time[r.formatted_time.size() - 2] == '.');
    FUZZ_CHECK(r.formatted_attack_time.size() >= 4 && r.formatted_attack_time.back() == r0);
    FUZZ_CHECK(!r.output_quarter_time.empty());
    // The codes are decimal text, so a first byte of 0x10 arrives here as "16". Any one of the
    // three conditions must blank the attack time, and nothing else may.
    const bool suppressed =
        r.status_code == "16" || r.status_code == "17" || r.interval_code == "1";
    FUZZ_CHECK(r.output_attack_time.empty() == suppressed);
    // Two-digit texts sort like their numbers, so string comparison serves as a range check. An
    // attack time of 6 must show at least "07", and one of 200 at most "24".
    if (!suppressed && r.attack_time > 5) {
        FUZZ_CHECK(r.output_attack_time.size() == 2 && r.output_attack_time >= "07" &&
                   r.output_attack_time <= "24");
    }
}

// The road of a text through handle_data: trim, split, list for the log, decode.
std::vector<std::string> check_text(std::string_view input) {
    const std::string_view frame = trim_whitespace(input);
    // The trimmed frame must be a view into the input itself, not into other storage.
    FUZZ_CHECK(frame.data() >= input.data() &&
               frame.data() + frame.size() <= input.data() + input.size());
    FUZZ_CHECK(trim_whitespace(frame) == frame);
    FUZZ_CHECK(frame.empty() || (!is_ascii_space(frame.front()) && !is_ascii_space(frame.back())));

    const std::vector<std::string> groups = split_frame_groups(frame);
    // The first group sets the rule for the whole frame: if it is two hex digits, every later
    // group must be a pair as well.
    const bool pairs = !groups.empty() && groups[0].size() == 2 && is_hex_digit(groups[0][0]) &&
                       is_hex_digit(groups[0][1]);
    std::size_t group_bytes = 0;
    for (const std::string& g : groups) {
        FUZZ_CHECK(!g.empty());
        FUZZ_CHECK(g.find(' ') == std::string::npos);
        if (pairs)
            FUZZ_CHECK(g.size() == 2 && is_hex_digit(g[0]) && is_hex_digit(g[1]));
        group_bytes += g.size();
    }
    // Splitting may drop characters, such as the blanks, but must not invent any: "21 00" has 5
    // bytes and its groups hold 4.
    FUZZ_CHECK(group_bytes <= frame.size());

    const std::string list = format_group_list(groups);
    FUZZ_CHECK(list.size() >= 2 && list.front() == '[' && list.back() == ']');
    FUZZ_CHECK(groups.empty() == (list == "[]"));

    // The minimum keeps the end iterator within the vector when there are fewer than six groups.
    const std::vector<std::string> first_six(
        groups.begin(),
        groups.begin() + static_cast<std::ptrdiff_t>(std::min(groups.size(), kFields)));
    DecodeResult results[2];
    for (int d = 0; d < 2; ++d) {
        results[d] = decode_groups(groups, kDevices[d]);
        if (groups.size() < kFields) {
            // If the result held a reading, std::get would throw, and the uncaught exception would
            // end the run as a failed check does.
            FUZZ_CHECK(std::get<std::string>(results[d]) == too_few_text(groups.size()));
            continue;
        }
        // Groups after the sixth never influence anything.
        const DecodeResult six = decode_groups(first_six, kDevices[d]);
        // Both results must hold the same alternative before the std::get calls on `six` below can
        // succeed.
        FUZZ_CHECK(six.index() == results[d].index());
        if (const auto* r = std::get_if<TimerReading>(&results[d])) {
            check_reading(*r);
            FUZZ_CHECK(same_reading(*r, std::get<TimerReading>(six)));
        } else {
            FUZZ_CHECK(!std::get<std::string>(results[d]).empty());
            FUZZ_CHECK(std::get<std::string>(results[d]) == std::get<std::string>(six));
        }
    }
    // The two console models differ only in the order of minutes and seconds.
    FUZZ_CHECK(results[0].index() == results[1].index());
    // When both models returned an error there is no reading to compare, and the equal index is
    // all that is checked.
    if (const auto* a = std::get_if<TimerReading>(&results[0])) {
        const auto& b = std::get<TimerReading>(results[1]);
        // From the groups 21 00 07 1E 2F 0A one model reads 7 minutes 30 seconds and the other 30
        // minutes 7 seconds; the codes and attack texts must not notice the swap.
        FUZZ_CHECK(a->minutes == b.seconds && a->seconds == b.minutes);
        FUZZ_CHECK(a->status_code == b.status_code && a->interval_code == b.interval_code &&
                   a->formatted_attack_time == b.formatted_attack_time &&
                   a->output_attack_time == b.output_attack_time);
    }
    return groups;
}

// The serial road: the chunk's bytes as hex text. Any six bytes or more make a frame.
void check_serial(std::string_view bytes) {
    const std::string hex = hex_text(bytes);
    // Three bytes give 8 characters: three pairs and two blanks. Empty input is a case of its own,
    // since 0 * 3 - 1 would wrap around in an unsigned size.
    FUZZ_CHECK(hex.size() == (bytes.empty() ? 0 : bytes.size() * 3 - 1));
    const std::vector<std::string> groups = check_text(hex);
    FUZZ_CHECK(groups.size() == bytes.size());
    // Pair i starts at i * 3, past i pairs with their blanks, so this proves that no byte was
    // lost, merged or moved.
    for (std::size_t i = 0; i < groups.size(); ++i)
        FUZZ_CHECK(groups[i] == hex.substr(i * 3, 2));
    if (bytes.size() < kFields)
        return;
    auto byte = [&](std::size_t i) {
        // Going through unsigned char keeps 0xFF at 255; where char is signed, a direct cast would
        // give -1.
        return static_cast<std::int64_t>(static_cast<unsigned char>(bytes[i]));
    };
    for (std::string_view device : kDevices) {
        const DecodeResult result = decode_groups(groups, device);
        const auto* r = std::get_if<TimerReading>(&result);
        FUZZ_CHECK(r != nullptr);
        FUZZ_CHECK(r->status_code == std::to_string(byte(0)));
        FUZZ_CHECK(r->interval_code == std::to_string(byte(1)));
        // The expected order is worked out from the device name here, so the check does not lean
        // on minutes_come_first().
        const bool minutes_first = device == kDeviceWithNetworkPort;
        FUZZ_CHECK(r->minutes == byte(minutes_first ? 2 : 3));
        FUZZ_CHECK(r->seconds == byte(minutes_first ? 3 : 2));
        FUZZ_CHECK(r->running_time == byte(4) && r->attack_time == byte(5));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The view carries its length, so zero bytes within the input stay part of it and an empty
    // input is checked too.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_text(input);
    check_serial(input);
    return 0;
}
