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

#include "shared/owner_gate.h"
#include "timer/capture_format.h"

// Records the console's chunks to a file as they are read, for later replay and offline
// decoding. The reader only stamps each chunk and queues its line: a thread of the recording's
// own appends and flushes it, so a disk or a share that stalls never holds up the clock, and a
// crash loses at most the lines still queued. The queue is bounded (kBacklogLimit bytes of
// lines, minutes of a busy console): a disk that stays away longer ends the recording with one
// log line, the lines queued before still written, so the file is a whole recording up to there,
// never one with a hole. A write that fails (a full disk, a removed drive) also ends the
// recording with one log line; the bridge goes on either way. The program's end waits for the
// disk a few seconds at most (abandon()).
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
    // Any thread: one chunk as it was read (from the backup line when `backup`). Never waits
    // for the disk.
    void append(std::string_view bytes, bool backup = false);
    // Ends the recording: its queued lines are written, then the file is closed and the stop is
    // logged with the number of chunks. False when no recording was running. Never waits.
    bool stop();
    // Waits until every line queued so far is written or given up (tests, the program's end);
    // false when `timeout` passed first, at once after abandon().
    bool wait_until_written(std::chrono::milliseconds timeout);
    // At the program's end, when the disk did not take the queued lines in time: they and the
    // write in progress are given up, "录制串口数据未写完，已放弃: {path}（n 段数据未写入）" is
    // logged, and the writer's thread is left hanging in its write; it touches nothing of this
    // object, nor the log, when it comes back. False when nothing was left to give up.
    bool abandon();

    bool active() const;

private:
    struct Recording;
    struct Job {
        std::shared_ptr<Recording> recording;
        std::string line;  // empty: close the file
    };
    // What the writer's thread uses: it owns a share, so that a thread given up at the end may
    // outlive this object.
    struct Shared {
        Shared(LogSink sink, std::size_t limit) : log(std::move(sink)), backlog_limit(limit) {}
        // The thread's lines pass the gate: none once the recording was given up.
        void log_from_writer(const std::string& line);

        LogSink log;
        const std::size_t backlog_limit;
        OwnerGate log_gate;
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable written;
        std::shared_ptr<Recording> current;
        std::deque<Job> jobs;
        // The job being written, while busy.
        std::shared_ptr<Recording> writing;
        bool writing_chunk = false;
        std::size_t backlog = 0;
        bool busy = false;
        // The writer's thread runs while a recording is open or lines are queued, and ends by
        // itself after the last is closed (so that a closed program leaves no thread behind).
        bool running = false;
        bool abandoned = false;
    };

    static void run(Shared& shared);
    static void write(Shared& shared, Job& job);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// "2026-12-15T20:15:03.125+08:00", the start time a recording's header carries.
std::string capture_start_text(std::chrono::system_clock::time_point when);
