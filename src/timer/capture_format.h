#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A recording of what the console sent, chunk by chunk, as a text file (see
// docs/capture-format.md): a header line naming the format, its version, the port, the device
// type and the start time, then one line per chunk with its arrival time and its bytes. Lines end
// with LF on every platform.

struct CaptureHeader {
    std::string port;
    std::string device;
    // Local time of the start with milliseconds and the UTC offset,
    // "2026-12-15T20:15:03.125+08:00".
    std::string start;
};

struct CaptureChunk {
    // Since the start of the recording.
    std::chrono::microseconds at{0};
    std::string bytes;
};

struct Capture {
    CaptureHeader header;
    std::vector<CaptureChunk> chunks;
    // Chunks of a backup line from the same console, read beside the main port; their lines
    // name the input ("12.345 backup 21 00 3B").
    std::vector<CaptureChunk> backup_chunks;
    // Lines that could not be read and were left out, each described ("第 12 行不完整: ...").
    std::vector<std::string> warnings;
};

// The file is not a recording (no header of this format, an unknown version, a broken header).
class CaptureFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kCaptureFileExtension = "kcap";

// The latest chunk time a recording may hold: about a hundred years, so that every time read
// stays a moment the reader's clock (nanoseconds) can hold, with room for the waits after it.
inline constexpr std::chrono::milliseconds kLatestCaptureTime{100LL * 365 * 24 * 3600 * 1000};

// "KORVANE-CAPTURE 1 {...}\n".
std::string render_capture_header(const CaptureHeader& header);

// "12.345 21 00 3B\n": the arrival time in milliseconds with three decimals, then the bytes;
// a backup line's chunk names its input after the time ("12.345 backup 21 00 3B\n").
std::string render_capture_chunk(std::chrono::microseconds at, std::string_view bytes,
                                 bool backup = false);

inline constexpr std::string_view kCaptureBackupInput = "backup";

// "12.345": the time column of a chunk line.
std::string capture_time_text(std::chrono::microseconds at);

// Reads a whole recording. A chunk line that cannot be read (a truncated last line, a stray
// character, a time past kLatestCaptureTime) is left out with a warning; throws CaptureFormatError
// when the header is not that of a recording of a known version.
Capture parse_capture(std::string_view text);
