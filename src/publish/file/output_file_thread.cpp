#include "publish/file/output_file_thread.h"

OutputFileThread::OutputFileThread(Write write) : write_(std::move(write)) {
    thread_ = std::thread([this] { run(); });
}

OutputFileThread::~OutputFileThread() {
    stop();
}

void OutputFileThread::ask(bool manual) {
    {
        std::lock_guard lock(mutex_);
        if (automatic_waiting_ || manual_waiting_)
            ++merged_;
        ++asked_;
        (manual ? manual_waiting_ : automatic_waiting_) = true;
    }
    wake_.notify_one();
}

bool OutputFileThread::wait_until_written(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = asked_;
    return written_.wait_for(lock, timeout, [&] { return done_ >= target; });
}

std::uint64_t OutputFileThread::merged() const {
    std::lock_guard lock(mutex_);
    return merged_;
}

void OutputFileThread::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void OutputFileThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock,
                   [this] { return stop_requested_ || automatic_waiting_ || manual_waiting_; });
        if (!automatic_waiting_ && !manual_waiting_)
            return;  // stopped with nothing left to write
        const bool manual = manual_waiting_;
        automatic_waiting_ = manual_waiting_ = false;
        const std::uint64_t served = asked_;
        lock.unlock();
        try {
            write_(manual);
        } catch (...) {
            // The write reports its own failures; the next request tries again.
        }
        lock.lock();
        done_ = served;
        written_.notify_all();
    }
}
