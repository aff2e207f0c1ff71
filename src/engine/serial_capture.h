#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "timer/capture_format.h"

// Records the console's chunks to a file as they are read, for later replay and offline
// decoding. Each chunk is appended and flushed at once, on the reader's thread, so a crash loses
// at most the chunk being written. A write that fails (a full disk, a removed drive) ends the
// recording with one log line; the bridge goes on.
class SerialCapture {
public:
    using LogSink = std::function<void(std::string_view)>;

    explicit SerialCapture(LogSink log) : log_(std::move(log)) {}
    ~SerialCapture();
    SerialCapture(const SerialCapture&) = delete;
    SerialCapture& operator=(const SerialCapture&) = delete;

    // Creates the file and writes its header; the error's description when it cannot.
    std::optional<std::string> start(const std::string& path, CaptureHeader header);
    // Any thread: one chunk as it was read.
    void append(std::string_view bytes);
    // Closes the file; false when no recording was running.
    bool stop();

    bool active() const;
    std::string path() const;

private:
    void fail(const std::string& error);
    void close_file();

    LogSink log_;
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::string path_;
    std::chrono::steady_clock::time_point started_at_{};
    std::uint64_t chunks_ = 0;
};

// "2026-12-15T20:15:03.125+08:00", the start time a recording's header carries.
std::string capture_start_text(std::chrono::system_clock::time_point when);
