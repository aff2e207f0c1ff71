#include "engine/way_out_delays.h"

#include <algorithm>

namespace {

template <class Ways>
auto find_way(Ways& ways, const std::string& name) {
    return std::find_if(ways.begin(), ways.end(),
                        [&](const auto& entry) { return entry.first == name; });
}

}  // namespace

void WayOutDelays::set_global(std::optional<DelaySetting> delay) {
    std::lock_guard lock(mutex_);
    global_ = std::move(delay);
    for (const auto& [name, way_out] : ways_out_)
        apply_locked(way_out);
}

std::optional<DelaySetting> WayOutDelays::global() const {
    std::lock_guard lock(mutex_);
    return global_;
}

void WayOutDelays::attach(const std::string& way_out, DelayLine& line,
                          std::optional<DelaySetting> own) {
    std::lock_guard lock(mutex_);
    const Attached entry{&line, std::move(own)};
    if (auto it = find_way(ways_out_, way_out); it != ways_out_.end())
        it->second = entry;
    else
        ways_out_.emplace_back(way_out, entry);
    apply_locked(entry);
}

void WayOutDelays::detach(const std::string& way_out) {
    std::lock_guard lock(mutex_);
    if (auto it = find_way(ways_out_, way_out); it != ways_out_.end())
        ways_out_.erase(it);
}

bool WayOutDelays::attached(const std::string& way_out) const {
    std::lock_guard lock(mutex_);
    return find_way(ways_out_, way_out) != ways_out_.end();
}

bool WayOutDelays::set_own(const std::string& way_out, std::optional<DelaySetting> delay) {
    std::lock_guard lock(mutex_);
    const auto it = find_way(ways_out_, way_out);
    if (it == ways_out_.end())
        return false;
    it->second.own = std::move(delay);
    apply_locked(it->second);
    return true;
}

DelaySetting WayOutDelays::in_force(const std::string& way_out) const {
    std::lock_guard lock(mutex_);
    const auto it = find_way(ways_out_, way_out);
    if (it == ways_out_.end())
        return global_.value_or(DelaySetting{});
    return in_force_locked(it->second);
}

std::optional<DelaySetting> WayOutDelays::own(const std::string& way_out) const {
    std::lock_guard lock(mutex_);
    const auto it = find_way(ways_out_, way_out);
    return it == ways_out_.end() ? std::nullopt : it->second.own;
}

DelaySetting WayOutDelays::in_force_locked(const Attached& way_out) const {
    return way_out.own ? *way_out.own : global_.value_or(DelaySetting{});
}

void WayOutDelays::apply_locked(const Attached& way_out) const {
    way_out.line->set_delay(std::chrono::milliseconds(in_force_locked(way_out).ms));
}

std::vector<DelayHealth> WayOutDelays::health() const {
    std::lock_guard lock(mutex_);
    const bool any = (global_ && global_->ms != 0) ||
                     std::any_of(ways_out_.begin(), ways_out_.end(),
                                 [](const auto& entry) { return entry.second.own.has_value(); });
    if (!any)
        return {};
    return all_locked();
}

std::vector<DelayHealth> WayOutDelays::all() const {
    std::lock_guard lock(mutex_);
    return all_locked();
}

std::vector<DelayHealth> WayOutDelays::all_locked() const {
    std::vector<DelayHealth> health;
    for (const auto& [name, way_out] : ways_out_) {
        const DelaySetting delay = in_force_locked(way_out);
        health.push_back(
            {name, delay.ms, delay.text(), way_out.own.has_value(), way_out.line->held()});
    }
    return health;
}
