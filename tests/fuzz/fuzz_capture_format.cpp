// A recording file from anywhere (a bug report, another venue): its bytes go through the capture
// parser and, what it reads, through the frame assembly as `korvane --decode` plays it. The
// promises: every chunk read has bytes and a time within the recording's range; a chunk written
// back reads back the same; every line left out is named; and every byte of the chunks ends up
// once, on air or held back, at moments that never go back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "timer/capture_assembly.h"
#include "timer/capture_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Capture capture;
    try {
        capture = parse_capture(text);
    } catch (const CaptureFormatError&) {
        return 0;
    }
    std::size_t lines = 1;
    for (const char c : text)
        lines += c == '\n' ? 1 : 0;
    FUZZ_CHECK(capture.chunks.size() + capture.warnings.size() < lines);
    for (const std::string& warning : capture.warnings)
        FUZZ_CHECK(warning.starts_with("第 "));

    std::string again = render_capture_header(capture.header);
    std::size_t bytes_read = 0;
    for (const CaptureChunk& chunk : capture.chunks) {
        FUZZ_CHECK(!chunk.bytes.empty());
        FUZZ_CHECK(chunk.at.count() >= 0 &&
                   chunk.at <= kLatestCaptureTime + std::chrono::milliseconds(1));
        again += render_capture_chunk(chunk.at, chunk.bytes);
        bytes_read += chunk.bytes.size();
    }
    const Capture reread = parse_capture(again);
    FUZZ_CHECK(reread.warnings.empty());
    FUZZ_CHECK(reread.chunks.size() == capture.chunks.size());
    for (std::size_t i = 0; i < reread.chunks.size(); ++i) {
        FUZZ_CHECK(reread.chunks[i].at == capture.chunks[i].at);
        FUZZ_CHECK(reread.chunks[i].bytes == capture.chunks[i].bytes);
    }

    std::size_t bytes_accounted = 0;
    std::chrono::microseconds last{0};
    for (const TimedAssemblyEvent& e : assemble_capture(capture.chunks)) {
        FUZZ_CHECK(e.at >= last);
        last = e.at;
        if (e.event.kind != AssemblyEvent::Kind::chunk)
            bytes_accounted += e.event.bytes.size();
    }
    FUZZ_CHECK(bytes_accounted == bytes_read);
    return 0;
}
