#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// What the output file's writer counts for the status and metrics answers. A write after a frame
// adds without a lock; only a failure takes one, for its text.
class OutputFileCounters {
public:
    void count_write() { writes_.fetch_add(1, std::memory_order_relaxed); }
    // A frame's write left out: the file already held its bytes.
    void count_unchanged() { unchanged_.fetch_add(1, std::memory_order_relaxed); }
    // A write handed to the writer's thread (a wake-up of it).
    void count_handed_over() { handed_over_.fetch_add(1, std::memory_order_relaxed); }
    void count_failure(std::string error) {
        failures_.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(mutex_);
        last_error_ = std::move(error);
    }

    std::uint64_t writes() const { return writes_.load(std::memory_order_relaxed); }
    std::uint64_t unchanged() const { return unchanged_.load(std::memory_order_relaxed); }
    std::uint64_t handed_over() const { return handed_over_.load(std::memory_order_relaxed); }
    std::uint64_t failures() const { return failures_.load(std::memory_order_relaxed); }
    // The text of the latest failure, kept after later writes succeed; none before the first.
    std::optional<std::string> last_error() const {
        std::lock_guard lock(mutex_);
        return last_error_;
    }

private:
    std::atomic<std::uint64_t> writes_{0};
    std::atomic<std::uint64_t> unchanged_{0};
    std::atomic<std::uint64_t> handed_over_{0};
    std::atomic<std::uint64_t> failures_{0};
    mutable std::mutex mutex_;
    std::optional<std::string> last_error_;
};
