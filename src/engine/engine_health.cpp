// What the engine tells the monitoring: /api/status and /metrics, read from the counters of the
// pieces that count, never written here.
#include <algorithm>

#include "engine/engine.h"
#include "publish/http/clock_answer.h"
#include "publish/http/metrics_answer.h"
#include "publish/http/status_answer.h"
#include "shared/version.h"
#include "timer/frame_assembler.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Turns a stored steady clock tick count into its age in milliseconds. Zero means that nothing has
// been stamped yet and gives no age. The clamp covers a stamp written by another thread just after
// `now` was taken: an age of -3 ms becomes 0.
std::optional<std::int64_t> age_ms(SteadyClock::rep stamp, SteadyClock::time_point now) {
    if (stamp == 0)
        return std::nullopt;
    const auto age = now - SteadyClock::time_point(SteadyClock::duration(stamp));
    return std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(age).count());
}

// What one line's reader counted, and where its link stands.
SerialHealth line_health(const SerialStatus::Snapshot& link, const SerialCounters& counted,
                         SteadyClock::time_point now) {
    SerialHealth serial;
    serial.port = link.port;
    serial.state = std::string(SerialStatus::name(link.state));
    // Relaxed loads keep each counter whole but do not order them against each other, so a
    // snapshot taken during a read may already show one counter raised and another not yet.
    serial.reads = counted.reads.load(std::memory_order_relaxed);
    serial.bytes = counted.bytes.load(std::memory_order_relaxed);
    serial.frames_after_quiet = counted.frames_after_quiet.load(std::memory_order_relaxed);
    // Each reason's value is used as the index into held_back, so the array needs a slot for every
    // entry of kHoldReasons. Reasons with a count of zero are listed too.
    for (HoldReason reason : kHoldReasons) {
        serial.frames_held_back.emplace_back(
            hold_reason_name(reason),
            counted.held_back[static_cast<std::size_t>(reason)].load(std::memory_order_relaxed));
    }
    serial.last_byte_age_ms = age_ms(counted.last_bytes_at.load(std::memory_order_relaxed), now);
    serial.reconnects = counted.reconnects.load(std::memory_order_relaxed);
    // The reader's silent flag counts only while the link is connected; in any other state a flag
    // left set is not reported.
    serial.silent = link.state == SerialStatus::State::connected &&
                    counted.silent.load(std::memory_order_relaxed);
    serial.lock = std::string(lock_state_name(
        static_cast<LockState>(counted.lock_state.load(std::memory_order_relaxed))));
    // A negative value means that there is no check rule to name; the field then keeps its initial
    // state.
    if (const int rule = counted.check_rule.load(std::memory_order_relaxed); rule >= 0)
        serial.check = std::string(check_rule_name(static_cast<CheckRule>(rule)));
    return serial;
}

}  // namespace

// Builds the whole answer from one `now`, so the uptime and all ages refer to the same instant.
// Everything is read through atomics or the pieces' own getters, without waiting for the control
// thread.
HealthSnapshot Engine::health_snapshot() const {
    const auto now = SteadyClock::now();
    HealthSnapshot health;
    health.version = std::string(kKorvaneVersion);
    health.uptime_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - started_at_).count();

    health.serial = line_health(serial_status_.snapshot(), serial_.counters(), now);
    // These fields come from the engine's own counters, which line_health does not know. They must
    // be filled after the assignment above, since that replaces the whole struct.
    SerialHealth& serial = health.serial;
    serial.frames_decoded = frames_decoded_.load(std::memory_order_relaxed);
    serial.decode_failures = decode_failure_count_.load(std::memory_order_relaxed);
    serial.last_frame_age_ms = age_ms(last_frame_at_.load(std::memory_order_relaxed), now);
    // Without a backup being read there is no input on air to name, and health.inputs stays empty.
    if (const std::optional<InputSwitch::Input> on_air = input_on_air()) {
        InputsHealth inputs;
        inputs.backup = line_health(backup_status_.snapshot(), backup_.counters(), now);
        inputs.backup_on_air = *on_air == InputSwitch::Input::backup;
        // The backup's frame count is taken from the switch and covers the frames that went on
        // air, unlike the main line's, which is the engine's decode counter.
        inputs.backup.frames_decoded = inputs_.backup_frames_on_air();
        inputs.agree = inputs_.agree();
        inputs.switches = inputs_.switches();
        inputs.disagreements = inputs_.disagreements();
        inputs.frames_lost_at_switches = inputs_.frames_lost();
        health.inputs = std::move(inputs);
    }

    // One copy of the settings, so that format and folder belong together even if they are changed
    // meanwhile.
    const SharedSettings settings = state_.settings();
    const OutputFileCounters& written = output_file_->counters();
    // Filled by position: the order here has to follow the order of the struct's members, as it
    // does for health.web below.
    health.output = {settings.format,      settings.folder,      written.writes(),
                     written.failures(),   written.last_error(), written.unchanged(),
                     written.handed_over()};

    const HttpCounters& served = web_.counters();
    health.web = {web_.port(), served.requests(), served.open_connections(),
                  served.dropped_connections()};
    health.push = push_.health();
    health.delays = delays_.health();
    return health;
}

// Both paths take a fresh snapshot for each request, so they share the same sources but two
// requests may show different counts.
void Engine::add_health_routes() {
    add_web_route({"/api/status", [this](WallClock::time_point now) {
                       return status_answer(health_snapshot(), now);
                   }});
    add_web_route({"/metrics", [this](WallClock::time_point now) {
                       return metrics_answer(health_snapshot(), now);
                   }});
}

void Engine::add_clock_route() {
    // The clock comes from the output mirror, behind the output's delay, not from the live
    // reading. The mirror is dereferenced at each request, so it must exist before the service
    // answers.
    add_web_route({"/api/clock", [this](WallClock::time_point now) {
                       return clock_answer(output_mirror_->clock(), now, SteadyClock::now());
                   }});
}
