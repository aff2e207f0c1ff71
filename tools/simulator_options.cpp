/*
 * Turns the command-line words into a SimulatorOptions or one error text.
 * parse_simulator_options() looks each name up in two tables: flags, which set a bool, and value
 * options, whose setter checks the text before storing it. The first error ends the parse. Rules
 * between options are checked after the loop, once every value is known, so the order of the
 * options does not matter to them.
 */
#include "simulator_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace {

// Several error messages and the usage text repeat these limits as plain text, so a changed limit
// has to be changed there too.
constexpr double kMaxRateHz = 1000.0;
constexpr double kMaxReplaySpeed = 1000.0;
// Matches the six clock bytes that SimulatedGame::frame() writes at fixed places; it would pad a
// smaller size back up to six.
constexpr std::int64_t kMinFrameBytes = 6;
constexpr std::int64_t kMaxFrameBytes = 64;
constexpr std::int64_t kMaxGapMs = 60 * 1000;
constexpr std::int64_t kMaxWaitTimeoutS = 24 * 60 * 60;
constexpr double kMaxShotResetEveryS = 24 * 60 * 60;

// The whole text must be the number: from_chars stops at the first character that does not fit, so
// "12x" leaves ptr short of the end and is refused. A leading space or plus sign is refused as
// well, and a value too large for 64 bits comes back as an error in ec.
std::optional<std::int64_t> parse_integer(const std::string& text, int base = 10) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// from_chars also reads "inf" and "nan". The finite check matters most for nan, which compares
// false with everything and would slip through the range checks in the setters.
std::optional<double> parse_number(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Reads hex with or without a prefix: "21" and "0x21" both give 33. A bare "0x" is too short to be
// stripped and then fails at the x. The sign is still possible after parsing, so the range check
// covers negative values too.
std::optional<std::uint8_t> parse_byte(std::string text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    const auto value = parse_integer(text, 16);
    if (!value || *value < 0 || *value > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<bool> parse_minutes_first(const std::string& text) {
    if (text == "net" || text == "带网口设备")
        return true;
    if (text == "serial" || text == "不带网口设备")
        return false;
    return std::nullopt;
}

// The length limit also protects the caller: text that passes with a limit of 1 or 2 can go to
// std::stoll, which would throw on an empty or oversized number.
bool is_digits(const std::string& text, std::size_t max_length) {
    return !text.empty() && text.size() <= max_length &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Applies one option's value; returns the error text, empty when the value is good.
using ValueSetter = std::function<std::string(SimulatorOptions&, const std::string&)>;

std::string bad_value(const std::string& option, const std::string& value,
                      const std::string& expected) {
    return option + " needs " + expected + ", not " + quoted(value);
}

// Built once, on the first call, and shared by later ones. Each setter returns before it writes
// when the value is bad, so an option given twice simply takes the later value. A new option needs
// its entry here and its line in the usage text.
const std::map<std::string, ValueSetter>& value_options() {
    static const std::map<std::string, ValueSetter> setters = {
        {"--device",
         [](SimulatorOptions& o, const std::string& v) {
             // An empty path stands for the pseudo-terminal in SimulatorOptions, so "--device=" is
             // refused instead of quietly choosing that.
             if (v.empty())
                 return bad_value("--device", v, "a device path");
             o.device_path = v;
             return std::string();
         }},
        {"--device-type",
         [](SimulatorOptions& o, const std::string& v) {
             const auto minutes_first = parse_minutes_first(v);
             if (!minutes_first)
                 return bad_value("--device-type", v, "net or serial");
             o.game.minutes_first = *minutes_first;
             return std::string();
         }},
        {"--start",
         [](SimulatorOptions& o, const std::string& v) {
             const auto ms = parse_clock_text(v);
             if (!ms)
                 return bad_value("--start", v, "a game clock MM:SS.t such as 10:00.0");
             o.game.start_game_clock_ms = *ms;
             return std::string();
         }},
        {"--shot-reset-every",
         [](SimulatorOptions& o, const std::string& v) {
             const auto s = parse_number(v);
             if (!s || *s < 0 || *s > kMaxShotResetEveryS) {
                 return bad_value("--shot-reset-every", v, "a number of seconds, 0 or more");
             }
             // Fractions of a second are kept to the nearest millisecond: 14.5 becomes 14500. The
             // one-day limit keeps the product far inside the 64-bit range.
             o.game.shot_reset_every_ms = std::llround(*s * 1000);
             return std::string();
         }},
        {"--status",
         [](SimulatorOptions& o, const std::string& v) {
             const auto byte = parse_byte(v);
             if (!byte)
                 return bad_value("--status", v, "a hex byte 00..FF");
             o.game.status = *byte;
             return std::string();
         }},
        {"--interval",
         [](SimulatorOptions& o, const std::string& v) {
             const auto byte = parse_byte(v);
             if (!byte)
                 return bad_value("--interval", v, "a hex byte 00..FF");
             o.game.interval = *byte;
             return std::string();
         }},
        {"--rate",
         [](SimulatorOptions& o, const std::string& v) {
             const auto hz = parse_number(v);
             // Zero has to be refused because the frame period is computed as 1 / rate.
             if (!hz || *hz <= 0 || *hz > kMaxRateHz) {
                 return bad_value("--rate", v, "frames per second above 0 and at most 1000");
             }
             o.rate_hz = *hz;
             return std::string();
         }},
        {"--count",
         [](SimulatorOptions& o, const std::string& v) {
             const auto n = parse_integer(v);
             if (!n || *n < 1)
                 return bad_value("--count", v, "a whole number of frames, 1 or more");
             o.count = *n;
             return std::string();
         }},
        {"--frame-bytes",
         [](SimulatorOptions& o, const std::string& v) {
             const auto n = parse_integer(v);
             if (!n || *n < kMinFrameBytes || *n > kMaxFrameBytes) {
                 return bad_value("--frame-bytes", v, "a whole number from 6 to 64");
             }
             o.game.frame_bytes = static_cast<std::size_t>(*n);
             return std::string();
         }},
        {"--split-gap-ms",
         [](SimulatorOptions& o, const std::string& v) {
             const auto ms = parse_integer(v);
             // 0 is a real setting, two pieces sent with no pause between them. The optional keeps
             // it apart from an option that was not given.
             if (!ms || *ms < 0 || *ms > kMaxGapMs) {
                 return bad_value("--split-gap-ms", v, "milliseconds from 0 to 60000");
             }
             o.split_gap_ms = *ms;
             return std::string();
         }},
        {"--split-random",
         [](SimulatorOptions& o, const std::string& v) {
             const auto ms = parse_integer(v);
             if (!ms || *ms < 0 || *ms > kMaxGapMs) {
                 return bad_value("--split-random", v, "milliseconds from 0 to 60000");
             }
             o.split_random_max_ms = *ms;
             return std::string();
         }},
        {"--split-from",
         [](SimulatorOptions& o, const std::string& v) {
             const auto n = parse_integer(v);
             if (!n || *n < 1)
                 return bad_value("--split-from", v, "a frame number, 1 or more");
             o.split_from = *n;
             return std::string();
         }},
        {"--seed",
         [](SimulatorOptions& o, const std::string& v) {
             const auto n = parse_integer(v);
             // Parsed as a signed number, so seeds go up to 2^63 - 1 and the cast below keeps the
             // value.
             if (!n || *n < 0)
                 return bad_value("--seed", v, "a whole number, 0 or more");
             o.seed = static_cast<std::uint64_t>(*n);
             return std::string();
         }},
        {"--replay",
         [](SimulatorOptions& o, const std::string& v) {
             // An empty replay_path means that a game is played, so an empty value cannot be
             // stored as a recording.
             if (v.empty())
                 return bad_value("--replay", v, "the path of a recording");
             o.replay_path = v;
             return std::string();
         }},
        {"--speed",
         [](SimulatorOptions& o, const std::string& v) {
             const auto factor = parse_number(v);
             // Recorded times are divided by this factor, so it must be above zero: at 2, a chunk
             // recorded at 3 s goes out at 1.5 s.
             if (!factor || *factor <= 0 || *factor > kMaxReplaySpeed)
                 return bad_value("--speed", v, "a factor above 0 and at most 1000");
             o.replay_speed = *factor;
             return std::string();
         }},
        {"--wait-timeout-s",
         [](SimulatorOptions& o, const std::string& v) {
             const auto s = parse_integer(v);
             if (!s || *s < 1 || *s > kMaxWaitTimeoutS) {
                 return bad_value("--wait-timeout-s", v, "a whole number of seconds, 1 or more");
             }
             o.wait_timeout_s = *s;
             return std::string();
         }},
    };
    return setters;
}

// Maps a name to the bool member it sets, so one line in the parser serves all flags and two names
// can share a member, as --help and -h do.
const std::map<std::string, bool SimulatorOptions::*>& flag_options() {
    static const std::map<std::string, bool SimulatorOptions::*> flags = {
        {"--verbose", &SimulatorOptions::verbose},
        {"--wait-open", &SimulatorOptions::wait_open},
        {"--loop", &SimulatorOptions::replay_loop},
        {"--help", &SimulatorOptions::help},
        {"-h", &SimulatorOptions::help},
    };
    return flags;
}

}  // namespace

// "9:05.3" gives (9 * 60 + 5) * 1000 + 3 * 100 = 545300. The largest clock accepted is 99:59.9.
std::optional<std::int64_t> parse_clock_text(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // The search starts at the colon, so a dot before it stays in the minutes text and fails the
    // digit check.
    const auto dot = text.find('.', colon);
    const std::string minutes_text = text.substr(0, colon);
    const std::string seconds_text =
        text.substr(colon + 1, dot == std::string::npos ? std::string::npos : dot - colon - 1);
    // A missing dot means tenth 0, while a dot with nothing after it leaves an empty text that is
    // refused.
    const std::string tenth_text = dot == std::string::npos ? "0" : text.substr(dot + 1);
    // Written as a display shows it: one or two digits each side of the colon, one tenth digit.
    if (!is_digits(minutes_text, 2) || !is_digits(seconds_text, 2) || !is_digits(tenth_text, 1)) {
        return std::nullopt;
    }
    const std::int64_t minutes = std::stoll(minutes_text);
    const std::int64_t seconds = std::stoll(seconds_text);
    if (seconds > 59)
        return std::nullopt;
    return (minutes * 60 + seconds) * 1000 + std::stoll(tenth_text) * 100;
}

ParsedSimulatorOptions parse_simulator_options(const std::vector<std::string>& args) {
    SimulatorOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Splits at the first equals sign, so "--device=/a=b" keeps "/a=b" as its value. A
        // single-dash word is not split: "-h=1" is looked up whole and reported as unknown.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
        }
        if (const auto flag = flag_options().find(name); flag != flag_options().end()) {
            // An empty value counts as a value here, so "--verbose=" is an error too.
            if (value)
                return name + " takes no value";
            options.*(flag->second) = true;
            continue;
        }
        const auto setter = value_options().find(name);
        // Quotes the argument as it was typed, because name may have lost its value part by now.
        if (setter == value_options().end())
            return "unknown option " + quoted(args[i]);
        if (!value) {
            if (i + 1 >= args.size())
                return name + " needs a value";
            // Takes the next argument whatever it looks like and steps over it. With "--count -1"
            // the setter therefore sees "-1" and reports it as a bad value, not as an unknown
            // option.
            value = args[++i];
        }
        if (std::string error = setter->second(options, *value); !error.empty())
            return error;
    }
    // Help skips the rules between options below, but a bad value or an unknown name anywhere in
    // the list has already returned its error.
    if (options.help)
        return options;
    // Compares with the default, so an explicit "--speed 1" passes without a recording.
    if (options.replay_path.empty() && (options.replay_loop || options.replay_speed != 1.0))
        return "--speed and --loop only go with --replay";
    // FrameSender::send() tests the fixed gap first, so with both set the random split would be
    // ignored without a word.
    if (options.split_gap_ms && options.split_random_max_ms)
        return "--split-gap-ms and --split-random do not go together";
    if ((options.seed || options.split_from != 1) && !options.split_random_max_ms)
        return "--seed and --split-from only go with --split-random";
    if (options.wait_open && !options.device_path.empty()) {
        return "--wait-open only works with the pseudo-terminal, not with --device";
    }
    return options;
}

// Defaults and ranges are written out by hand here and have to follow the member initializers and
// the setters. The text begins right after the opening parenthesis, so no blank line is printed
// first.
std::string simulator_usage_text() {
    return R"(Usage: korvane-console-sim [options]

Plays a timing console in a running game: sends game-clock and shot-clock frames over a serial
line, 19200 baud 8N1, so Korvane can be tried, tested and measured without a console.
Without --device it creates a pseudo-terminal and prints its device path as the first line,
"device: /dev/pts/N"; open that path in Korvane.

Options:
  --device PATH           send on this serial device (19200 8N1, raw, no flow control)
                          instead of creating a pseudo-terminal
  --device-type TYPE      net: the console with a network port (带网口设备), minutes first
                          (default); serial: the one without (不带网口设备), seconds first
  --start MM:SS.t         game clock at the start (default 10:00.0); it counts down to 0
  --shot-reset-every S    reset the shot clock to 24 every S seconds of game time (default 14;
                          0: only when it runs out, which it always does at 0)
  --status HEX            status byte, byte 0 (default 21)
  --interval HEX          interval byte, byte 1 (default 00)
  --rate HZ               frames per second (default 10); the clocks follow real time
  --count N               stop after N frames (default: run until SIGINT or SIGTERM)
  --frame-bytes N         frame length, 6..64 (default 7); the last byte of a frame of 7 or
                          more is a check byte (sum of the bytes before it), the others are 00
  --split-gap-ms MS       send each frame in two pieces, bytes 0-3 and the rest, MS apart
  --split-random MAX_MS   send each frame in two pieces, cut at a random byte, a random pause
                          of 0 to MAX_MS apart (a USB adapter's burst timer)
  --split-from N          with --split-random: send frames 1 to N-1 whole (default 1)
  --seed N                with --split-random: the same seed gives the same splits
  --verbose               print every frame as hex, with the clocks it shows, on stderr
  --replay PATH           play a recording (.kcap, made by korvane --capture or the window's
                          menu) instead of a game: each chunk whole, with the recorded gaps
  --speed F               replay F times as fast (default 1)
  --loop                  replay from the start again at the end, until stopped
  --wait-open             pseudo-terminal only: start the game when the other side opens the
                          device, so no frame is lost before it connects
  --wait-timeout-s S      give up waiting after S seconds (default 30; exit code 1)
  --help, -h              print this text

Frame: status, interval, minutes and seconds (order by device type), running time (decimal
value = shot-clock tenth * 10 + game-clock tenth), shot-clock seconds, trailing bytes.
Exit codes: 0 done or stopped by a signal, 1 the line failed, 2 bad options.
)";
}
