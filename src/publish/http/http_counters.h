#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the HTTP service counts for the status and metrics answers, over the program's life
// (a restart of the service counts on). The service thread adds without a lock; any thread
// reads. Requests are counted per known path, compared exactly as sent like the targets
// themselves, and every other target under "other", so a scanner cannot grow the list.
class HttpCounters {
public:
    static constexpr std::size_t kMaxPaths = 16;
    static constexpr std::string_view kOtherPath = "other";

    // Knows the time targets.
    HttpCounters();
    HttpCounters(const HttpCounters&) = delete;
    HttpCounters& operator=(const HttpCounters&) = delete;

    // Gives a path a count of its own; one thread only, a path already known or one past
    // kMaxPaths is left to "other". Safe while the service counts.
    void add_path(std::string_view target);

    void count_request(std::string_view target);
    void set_open_connections(std::size_t count) {
        open_connections_.store(count, std::memory_order_relaxed);
    }
    void count_dropped_connection() {
        dropped_connections_.fetch_add(1, std::memory_order_relaxed);
    }

    // The known paths in the order they were added, then "other".
    std::vector<std::pair<std::string, std::uint64_t>> requests() const;
    std::uint64_t requests_total() const;
    std::uint64_t open_connections() const {
        return open_connections_.load(std::memory_order_relaxed);
    }
    std::uint64_t dropped_connections() const {
        return dropped_connections_.load(std::memory_order_relaxed);
    }

private:
    // Written once each, before known_ is raised past them.
    std::array<std::string, kMaxPaths> paths_;
    std::array<std::atomic<std::uint64_t>, kMaxPaths> counts_{};
    std::atomic<std::size_t> known_{0};
    std::atomic<std::uint64_t> other_{0};
    std::atomic<std::uint64_t> open_connections_{0};
    std::atomic<std::uint64_t> dropped_connections_{0};
};
