#include "publish/http/http_counters.h"

HttpCounters::HttpCounters() {
    for (std::string_view target : {"/", "/api/time", "/api/time/"})
        add_path(target);
}

void HttpCounters::add_path(std::string_view target) {
    const std::size_t known = known_.load(std::memory_order_relaxed);
    if (known == kMaxPaths || target == kOtherPath)
        return;
    for (std::size_t i = 0; i < known; ++i) {
        if (paths_[i] == target)
            return;
    }
    paths_[known] = std::string(target);
    known_.store(known + 1, std::memory_order_release);
}

void HttpCounters::count_request(std::string_view target) {
    const std::size_t known = known_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < known; ++i) {
        if (paths_[i] == target) {
            counts_[i].fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    other_.fetch_add(1, std::memory_order_relaxed);
}

std::vector<std::pair<std::string, std::uint64_t>> HttpCounters::requests() const {
    const std::size_t known = known_.load(std::memory_order_acquire);
    std::vector<std::pair<std::string, std::uint64_t>> result;
    result.reserve(known + 1);
    for (std::size_t i = 0; i < known; ++i)
        result.emplace_back(paths_[i], counts_[i].load(std::memory_order_relaxed));
    result.emplace_back(std::string(kOtherPath), other_.load(std::memory_order_relaxed));
    return result;
}

std::uint64_t HttpCounters::requests_total() const {
    std::uint64_t total = other_.load(std::memory_order_relaxed);
    const std::size_t known = known_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < known; ++i)
        total += counts_[i].load(std::memory_order_relaxed);
    return total;
}
