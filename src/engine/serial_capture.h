#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "timer/capture_format.h"

// Records the console's chunks to a file as they are read, for later replay and offline
// decoding. The reader only stamps each chunk and queues its line: a thread of the recording's
// own appends and flushes it, so a disk or a share that stalls never holds up the clock, and a
// crash loses at most the lines still queued. The queue is bounded (kBacklogLimit bytes of
// lines, minutes of a busy console): a disk that stays away longer ends the recording with one
// log line, the lines queued before still written, so the file is a whole recording up to there,
// never one with a hole. A write that fails (a full disk, a removed drive) also ends the
// recording with one log line; the bridge goes on either way.
class SerialCapture {
public:
    using LogSink = std::function<void(std::string_view)>;

    static constexpr std::size_t kBacklogLimit = 16 * 1024 * 1024;

    explicit SerialCapture(LogSink log, std::size_t backlog_limit = kBacklogLimit);
    // Writes what is queued, closes the file and waits for the writer's thread.
    ~SerialCapture();
    SerialCapture(const SerialCapture&) = delete;
    SerialCapture& operator=(const SerialCapture&) = delete;

    // Creates the file and writes its header (on the caller's thread, so that a path that
    // cannot be written is said at once); the error's description when it cannot. A recording
    // still running is stopped first.
    std::optional<std::string> start(const std::string& path, CaptureHeader header);
    // Any thread: one chunk as it was read. Never waits for the disk.
    void append(std::string_view bytes);
    // Ends the recording: its queued lines are written, then the file is closed and the stop is
    // logged with the number of chunks. False when no recording was running. Never waits.
    bool stop();
    // Waits until every line queued so far is written or given up (tests, the program's end);
    // false when `timeout` passed first.
    bool wait_until_written(std::chrono::milliseconds timeout);

    bool active() const;

private:
    struct Recording;
    struct Job {
        std::shared_ptr<Recording> recording;
        std::string line;  // empty: close the file
    };

    void queue(Job job);
    void run();
    void write(Job& job);

    LogSink log_;
    const std::size_t backlog_limit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::shared_ptr<Recording> current_;
    std::deque<Job> jobs_;
    std::size_t backlog_ = 0;
    bool busy_ = false;
    // The writer's thread runs while a recording is open or lines are queued, and ends by itself
    // after the last is closed (so that a closed program leaves no thread behind).
    bool running_ = false;
    std::thread thread_;
};

// "2026-12-15T20:15:03.125+08:00", the start time a recording's header carries.
std::string capture_start_text(std::chrono::system_clock::time_point when);
