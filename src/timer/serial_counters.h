#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "timer/hold_reason.h"

// What the serial side counts for the status and metrics answers, over the program's life. The
// reader thread adds without a lock; any thread reads. Each value stands alone, so relaxed
// order is enough.
struct SerialCounters {
    using Clock = std::chrono::steady_clock;

    std::atomic<std::uint64_t> reads{0};  // chunks read, each a "读取 #n" line
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> reconnects{0};
    // When the last bytes arrived, as steady-clock ticks; 0 before the first.
    std::atomic<Clock::rep> last_bytes_at{0};
    // The silence alarm is raised.
    std::atomic<bool> silent{false};
    // Where the frame lock stands (LockState) and the check byte rule learned (CheckRule, or -1).
    std::atomic<int> lock_state{0};
    std::atomic<int> check_rule{-1};
    // Frames that went on air only after the quiet behind them (the evidence at their last byte
    // was weak: right after learning, a fault or a backlog, or pieces far apart).
    std::atomic<std::uint64_t> frames_after_quiet{0};
    // Pieces of what was read that did not go on air, by reason (HoldReason's order).
    std::array<std::atomic<std::uint64_t>, kHoldReasonCount> held_back{};

    void count_held_back(HoldReason reason) {
        held_back[static_cast<std::size_t>(reason)].fetch_add(1, std::memory_order_relaxed);
    }

    void count_bytes(std::uint64_t count, Clock::time_point now) {
        bytes.fetch_add(count, std::memory_order_relaxed);
        last_bytes_at.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }
};
