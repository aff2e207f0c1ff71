#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shared/frame_arrival.h"
#include "timer/serial_counters.h"

class LineSource;
class QThread;

// What a reader hands out. Each is called on the reader's own thread and must not wait for the
// UI thread.
struct SerialReaderCallbacks {
    std::function<void(std::string_view)> log;  // one log line
    // The hex text of one whole frame of the console, in step, to decode and put on air, with
    // the moment its last byte came; true when it went on air.
    std::function<bool(std::string_view, const FrameArrival&)> frame;
    // No frame went on air for the silence alarm's seconds (once, until the next one does).
    std::function<void()> frames_silent;
    std::function<void(std::string_view)> raw;            // the bytes of one read, as they came
    std::function<void(const std::string&)> read_failed;  // reading has stopped on this error
};

// How a reader counts and watches. A port opened again after a read failure continues the
// numbering of the read lines and the silence state of the one it replaces.
struct SerialReaderOptions {
    int reads_before = 0;
    SerialCounters* counters = nullptr;  // outlives the reader
    // Silence that raises the alarm line; zero: no alarm.
    std::chrono::seconds silence_alarm{0};
    bool start_silent = false;
};

// One connection to the timing console. A thread of its own makes the line's source
// (make_line_source: a serial port with the console's line settings, or a serial device server
// over TCP), opens it, reads it read by read (FrameAssembler) and closes it again, so the source
// never leaves that thread. While the line is silent the thread sleeps until a byte, a stop
// request or the next deadline (a quiet gap, a held piece, the silence alarm). The object serves
// one connection only: once stopped, its thread and port are gone.
class SerialReader {
public:
    SerialReader(QString port_name, SerialReaderCallbacks callbacks,
                 SerialReaderOptions options = {});
    ~SerialReader();
    SerialReader(const SerialReader&) = delete;
    SerialReader& operator=(const SerialReader&) = delete;

    // Starts the thread, which opens the port, and waits for the outcome: nothing when the port
    // is open, else the port's own error text (the thread has then ended). Call once. A network
    // source gives up after TcpLineSource::kOpenTimeout.
    std::optional<std::string> open();

    // The same without waiting: starts the thread, which opens the port; opened() tells the
    // outcome. Call once, instead of open().
    void begin_open();
    // Nothing while the port is still being opened; then what open() returns, once.
    std::optional<std::optional<std::string>> opened();

    // Lets the thread of an open port start reading.
    void start_reading();

    // Asks the thread to stop, waits until it has closed the port and ended. A failure to close
    // is not reported. Safe to call in any state, more than once.
    void stop();

    // The number of the last read line ("读取 #n"), counted on from reads_before.
    int reads() const { return reads_.load(std::memory_order_relaxed); }

private:
    void run();
    bool wait_for_start();
    void wait_for_stop();
    void read_serial(LineSource& source);
    void publish_source(LineSource* source);

    const std::string port_name_;
    const SerialReaderCallbacks callbacks_;
    const SerialReaderOptions options_;
    std::atomic<int> reads_;
    std::unique_ptr<QThread> thread_;
    std::promise<std::optional<std::string>> opened_;
    std::future<std::optional<std::string>> outcome_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool may_read_ = false;
    std::atomic<bool> stop_requested_{false};
    // The thread's source while it has one, for stop() to wake (under mutex_).
    LineSource* source_ = nullptr;
};
