#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// The thread the output file is written on, so that nobody who asks for a write (the serial
// reader after a frame, the window's button, the service threads) ever waits for the disk. A
// write always takes the newest reading when it starts, so writes asked for while one is running
// are merged into one that follows it: a folder that stalls for seconds gets one write when it
// answers again, with the newest reading, never a backlog of old ones. A press of the button is
// never lost among them: a merged write that includes one is a manual write.
class OutputFileThread {
public:
    using Write = std::function<void(bool manual)>;

    explicit OutputFileThread(Write write);
    // Finishes the writes asked for, then ends the thread.
    ~OutputFileThread();
    OutputFileThread(const OutputFileThread&) = delete;
    OutputFileThread& operator=(const OutputFileThread&) = delete;

    // Any thread; returns at once.
    void ask(bool manual);
    // Waits until every write asked for before the call is done; false when `timeout` passed.
    bool wait_until_written(std::chrono::milliseconds timeout);
    // Writes asked for that were merged into a later one.
    std::uint64_t merged() const;
    // Writes what was asked for and ends the thread; safe to call more than once.
    void stop();

private:
    void run();

    Write write_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    bool automatic_waiting_ = false;
    bool manual_waiting_ = false;
    std::uint64_t asked_ = 0;
    std::uint64_t done_ = 0;
    std::uint64_t merged_ = 0;
    bool stop_requested_ = false;
    std::thread thread_;
};
