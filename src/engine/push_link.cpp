/*
 * Turns the push settings into running targets behind one fan-out, which the publish point sees as
 * a single way out. Settings flow from configure() to apply(), which takes the old set off with
 * retire(), builds and registers the new one, and only then waits for the old in finish(); stop()
 * is the same teardown with no new set. The mutex is held just to swap or read the members, so
 * building and stopping targets, which may be slow, does not block health() on the web service's
 * thread.
 */
#include "engine/push_link.h"
#include "text/operator_text.h"

#include "engine/publish_point.h"
#include "engine/way_out_delays.h"
#include "publish/push/http_push_target.h"
#include "publish/push/obs_push_target.h"
#include "publish/push/push_fanout.h"
#include "publish/push/push_target.h"

PushLink::PushLink(PublishPoint& publish_point, WayOutDelays& delays, LogSink log)
    : publish_point_(publish_point), delays_(delays), log_(std::move(log)) {}

// The publish point and the delays are held by reference and still called from here, through
// retire(), so both must outlive this object.
PushLink::~PushLink() {
    stop();
}

void PushLink::configure(const SettingsExtras& extras) {
    const PushSettingsRead read = push_settings(extras);
    for (const PushSettingsProblem& problem : read.problems)
        log_(korvane_text("PushLink", "图形推送设置无效: ") + problem.name + ": " + problem.reason);
    apply(read.targets);
}

void PushLink::apply(const std::vector<PushTargetSettings>& targets) {
    // The old targets end while the new ones start: neither waits for the other.
    const std::vector<Entry> old = retire();
    auto fanout = std::make_shared<PushFanout>();
    std::vector<Entry> entries;
    for (const PushTargetSettings& target : targets) {
        if (!push_target_error(target).empty())
            continue;
        if (!target.enabled) {
            PushHealth health;
            health.name = target.name;
            health.type = push_type_name(target.type);
            health.state = "disabled";
            entries.push_back({nullptr, std::move(health), target.name, target.delay});
            continue;
        }
        // A target whose construction throws costs only itself: it is logged and gets no entry, so
        // health() does not list it, and the loop goes on.
        try {
            if (target.type == PushType::obs) {
                entries.push_back({std::make_shared<ObsPushTarget>(target, log_, fanout->bell()),
                                   {},
                                   target.name,
                                   target.delay});
                continue;
            }
            if (target.type == PushType::http) {
                entries.push_back({std::make_shared<HttpPushTarget>(target, log_, fanout->bell()),
                                   {},
                                   target.name,
                                   target.delay});
                continue;
            }
            entries.push_back({std::make_shared<PushTarget>(target, log_, fanout->bell()),
                               {},
                               target.name,
                               target.delay});
        } catch (const std::exception& e) {
            log_(korvane_text("PushLink", "图形推送连接失败: ") + target.name + ": " + e.what());
        }
    }
    // Each starts from the clock on air now; a reading that comes meanwhile is newer and
    // replaces it.
    for (const Entry& entry : entries) {
        if (entry.running)
            delays_.attach(entry.name, fanout->add(entry.running), entry.delay);
    }
    // With no running target fanout_ stays null and nothing is registered, so the next retire()
    // has nothing to remove.
    if (fanout->empty()) {
        fanout.reset();
    } else {
        // Sequence 0 is taken as no reading yet, and nothing is sent.
        if (const PublishedReading latest = publish_point_.latest(); latest.sequence != 0)
            fanout->publish(latest);
        publish_point_.add(fanout);
    }
    {
        std::lock_guard lock(mutex_);
        entries_ = std::move(entries);
        fanout_ = std::move(fanout);
    }
    finish(old);
}

void PushLink::stop() {
    finish(retire());
}

std::vector<PushLink::Entry> PushLink::retire() {
    std::vector<Entry> entries;
    std::shared_ptr<PushFanout> fanout;
    {
        // Swapping leaves both members empty, so a second call, such as the destructor's after
        // stop(), finds nothing to end. Until apply() stores the new entries, health() returns an
        // empty list.
        std::lock_guard lock(mutex_);
        entries.swap(entries_);
        fanout.swap(fanout_);
    }
    // Removed first: the publish point then calls them no more while they stop. Each is asked
    // at once, so one slow to end holds up no other.
    if (fanout)
        publish_point_.remove(fanout.get());
    // Before their lines go with the fan-out.
    for (const Entry& entry : entries) {
        if (entry.running)
            delays_.detach(entry.name);
    }
    for (const Entry& entry : entries) {
        if (entry.running)
            entry.running->request_stop();
    }
    return entries;
}

void PushLink::finish(const std::vector<Entry>& retired) {
    // retire() has already asked them all, so they wind down side by side: three that need 2 s
    // each take about 2 s here, not 6 s.
    for (const Entry& entry : retired) {
        if (entry.running)
            entry.running->stop();
    }
}

std::vector<PushHealth> PushLink::health() const {
    std::lock_guard lock(mutex_);
    std::vector<PushHealth> health;
    for (const Entry& entry : entries_)
        health.push_back(entry.running ? entry.running->health() : entry.disabled);
    return health;
}
