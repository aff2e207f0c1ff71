#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "publish/delay_line.h"
#include "settings/delay_setting.h"
#include "shared/health_snapshot.h"

// The delay of each way out: the one for all ("delay_ms" at the top level), or the way out's
// own. Ways out come and go with their settings and register their delay line while they run;
// a change reaches each line at once. Any thread: the HTTP control path sets delays from the
// service's thread.
class WayOutDelays {
public:
    static constexpr const char* kOutput = "output";
    static constexpr const char* kMqtt = "mqtt";

    void set_global(std::optional<DelaySetting> delay);
    std::optional<DelaySetting> global() const;

    // Registers a running way out's line with its own delay, if it has one; the line takes the
    // delay in force at once. `line` must stay until detach().
    void attach(const std::string& way_out, DelayLine& line, std::optional<DelaySetting> own);
    void detach(const std::string& way_out);
    bool attached(const std::string& way_out) const;

    // A running way out's own delay (none: the one for all again); false when none runs by
    // that name.
    bool set_own(const std::string& way_out, std::optional<DelaySetting> delay);
    // The delay in force for a way out, and its own.
    DelaySetting in_force(const std::string& way_out) const;
    std::optional<DelaySetting> own(const std::string& way_out) const;

    // Every running way out's delay, "output" first; empty while no delay is set anywhere, so
    // that the status answers stay as they were.
    std::vector<DelayHealth> health() const;
    // The same, whether a delay is set or not.
    std::vector<DelayHealth> all() const;

private:
    struct Attached {
        DelayLine* line = nullptr;
        std::optional<DelaySetting> own;
    };
    DelaySetting in_force_locked(const Attached& way_out) const;
    std::vector<DelayHealth> all_locked() const;
    void apply_locked(const Attached& way_out) const;

    mutable std::mutex mutex_;
    std::optional<DelaySetting> global_;
    // In registration order, as the status shows them.
    std::vector<std::pair<std::string, Attached>> ways_out_;
};
