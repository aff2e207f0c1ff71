#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "publish/publisher.h"
#include "publish/push/host_lookup.h"
#include "publish/push/push_protocol.h"
#include "publish/push/push_slots.h"
#include "publish/retry_schedule.h"
#include "settings/push_settings.h"
#include "shared/health_snapshot.h"

class PushSocket;
class WakeSocket;

// The clock pushed to one title engine or receiver over its own socket, on a thread of the
// target's own: publish() only leaves the newest reading for it, so neither the serial reader
// nor another way out ever waits for a target. One request is in flight at a time; texts that
// did not change are not sent again; a newer reading replaces texts not sent yet. Everything goes
// again on each connection and every kResendPeriod, so a title loaded later is filled. A
// target that refuses, drops or does not answer within kReplyTimeout is connected again after
// 0.5 s, doubling up to 30 s.
class PushTarget : public Publisher {
public:
    using LogSink = std::function<void(std::string_view)>;

    // `settings` usable (push_target_error() found nothing), of a type make_push_protocol()
    // knows.
    PushTarget(PushTargetSettings settings, LogSink log);
    ~PushTarget() override;
    PushTarget(const PushTarget&) = delete;
    PushTarget& operator=(const PushTarget&) = delete;

    void publish(const PublishedReading& reading) override;
    void publish_clock(const std::shared_ptr<const ClockUpdate>& update) override;

    // Ends the thread and closes the socket; never waits for the target. Safe to call twice.
    void stop();

    const PushTargetSettings& settings() const { return settings_; }
    PushHealth health() const;

    static constexpr std::chrono::milliseconds kReplyTimeout{2000};
    static constexpr std::chrono::seconds kResendPeriod{10};
    // A name lookup with no answer by then has failed.
    static constexpr std::chrono::seconds kLookupTimeout{10};
    // How often a refused request or a lost connection is logged beyond the first.
    static constexpr std::chrono::seconds kLinePeriod{30};

private:
    using Clock = std::chrono::steady_clock;

    void run();
    Clock::time_point next_deadline() const;
    void wait(Clock::time_point now);
    void take_waiting();
    void start_attempt(Clock::time_point now);
    void take_lookup(Clock::time_point now);
    void connect_next_address(Clock::time_point now);
    void connected(Clock::time_point now);
    void attempt_failed(const std::string& reason, Clock::time_point now);
    void lost(const std::string& reason, Clock::time_point now);
    void send_next(Clock::time_point now);
    bool write_pending(Clock::time_point now);
    bool read_replies(Clock::time_point now);
    void settle(const PushReply* reply, Clock::time_point now);
    void set_state(const char* state);
    void note_error(const std::string& text);

    const PushTargetSettings settings_;
    const std::unique_ptr<PushProtocol> protocol_;
    LogSink log_;
    std::shared_ptr<WakeSocket> wake_;

    // Shared with publish(): the newest reading and clock not taken by the thread yet.
    mutable std::mutex mutex_;
    std::optional<CurrentReading> waiting_reading_;
    std::shared_ptr<const ClockUpdate> waiting_clock_;
    bool stop_requested_ = false;

    // Shared with health().
    mutable std::mutex health_mutex_;
    PushHealth health_;
    std::optional<Clock::time_point> last_ack_;

    // The thread's own.
    std::optional<CurrentReading> reading_;
    std::shared_ptr<const ClockUpdate> clock_;
    PushSlots slots_;
    std::unique_ptr<HostLookup> lookup_;
    std::vector<SocketAddress> addresses_;
    std::size_t next_address_ = 0;
    std::unique_ptr<PushSocket> socket_;
    bool connected_ = false;
    std::string output_;  // the unwritten rest of the request in flight
    std::optional<PushRequest> in_flight_;
    std::string received_;
    RetrySchedule retries_;
    Clock::time_point next_attempt_{};
    Clock::time_point deadline_{};  // the lookup's, the connect's or the reply's
    Clock::time_point next_resend_{};
    bool lost_logged_ = true;
    std::optional<Clock::time_point> last_lost_line_;
    std::optional<Clock::time_point> last_refusal_line_;

    std::thread thread_;
};
