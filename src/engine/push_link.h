#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/push_settings.h"
#include "shared/health_snapshot.h"

class PublishPoint;
class PushFanout;
class PushPublisher;
class WayOutDelays;

// The title engines as more ways out of the publish point: starts, replaces and stops one push
// target per member of the "push" settings member. Configured on the control thread; health()
// is read from the web service's thread.
class PushLink {
public:
    using LogSink = std::function<void(std::string_view)>;

    // Each running target's delay line is registered in `delays` under the target's name.
    PushLink(PublishPoint& publish_point, WayOutDelays& delays, LogSink log);
    ~PushLink();
    PushLink(const PushLink&) = delete;
    PushLink& operator=(const PushLink&) = delete;

    // Reads the "push" member: each unusable target is logged and left out, the others run.
    void configure(const SettingsExtras& extras);
    // Pushes to these targets from now on (the running ones are stopped meanwhile); a disabled
    // one is shown but not connected.
    void apply(const std::vector<PushTargetSettings>& targets);
    void stop();

    std::vector<PushHealth> health() const;

private:
    PublishPoint& publish_point_;
    WayOutDelays& delays_;
    LogSink log_;
    mutable std::mutex mutex_;
    // In the settings' order: a running target, or the health of a disabled one.
    struct Entry {
        std::shared_ptr<PushPublisher> running;
        PushHealth disabled;
        std::string name;
        std::optional<DelaySetting> delay;
    };
    std::vector<Entry> entries_;
    // The running targets as the publish point sees them: one way out for all.
    std::shared_ptr<PushFanout> fanout_;

    // Takes the running targets off the publish point and asks each to stop.
    std::vector<Entry> retire();
    // Waits until they have.
    static void finish(const std::vector<Entry>& retired);
};
