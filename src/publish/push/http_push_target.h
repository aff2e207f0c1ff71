#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "publish/host_lookup.h"
#include "publish/push/http_target_address.h"
#include "publish/push/push_publisher.h"
#include "publish/push/push_report.h"
#include "publish/wake_bell.h"
#include "settings/push_settings.h"

// The clock as JSON (the /api/clock object; the /api/time body for a reading made by hand) sent
// by PUT or POST to a URL, for cloud data streams and title tools driven over HTTP: at most one
// request per min_interval_ms, the newest reading when it goes, and the newest again every
// kResendPeriod. libcurl's multi interface on a thread of the target's own, so a slow or absent
// server holds up nothing else, and a stop never waits for it; the host's name is looked up by
// HostLookup and handed to curl, whose own resolver a stop would wait for. https:// is checked
// against the system's trust store or `ca_file`. The URL may carry a token: only its scheme and
// host are ever shown.
class HttpPushTarget : public PushPublisher {
public:
    using LogSink = std::function<void(std::string_view)>;

    // `settings` usable, of type http. With a bell, leave() hands a reading over and the bell's
    // ring wakes the thread.
    HttpPushTarget(PushTargetSettings settings, LogSink log,
                   std::shared_ptr<WakeBell> bell = nullptr);
    ~HttpPushTarget() override;
    HttpPushTarget(const HttpPushTarget&) = delete;
    HttpPushTarget& operator=(const HttpPushTarget&) = delete;

    void request_stop() override;
    void stop() override;
    PushHealth health() const override { return report_.health(); }

    static constexpr std::chrono::milliseconds kReplyTimeout{2000};
    static constexpr std::chrono::seconds kResendPeriod{10};
    // A name lookup with no answer by then has failed.
    static constexpr std::chrono::seconds kLookupTimeout{10};
    // The longest sleep with nothing due.
    static constexpr std::chrono::milliseconds kQuietWait{60000};

    // Turns of the target's thread so far: a quiet target must not turn on a timer.
    std::uint64_t loop_turns() const { return loop_turns_.load(std::memory_order_relaxed); }

private:
    using Clock = std::chrono::steady_clock;
    struct Transfer;

    void keep(const PublishedReading& reading) override;
    void keep_clock(const std::shared_ptr<const ClockUpdate>& update) override;
    void wake() override;
    bool woken_by_bell() const override { return bell_ != nullptr; }
    void run();
    void start_lookup(Clock::time_point now);
    void take_lookup(Clock::time_point now);
    void attempt_failed(const std::string& reason, Clock::time_point now);
    void start_transfer(Clock::time_point now);
    void finish_transfer(int curl_code, long status, Clock::time_point now);
    std::string body() const;

    const PushTargetSettings settings_;
    const std::optional<HttpTargetHost> host_;
    PushReport report_;
    std::shared_ptr<WakeSocket> wake_;          // a finished lookup
    std::unique_ptr<WakeBell::Listener> bell_;  // a reading by leave()
    void* multi_ = nullptr;                     // CURLM*

    std::mutex mutex_;
    std::optional<CurrentReading> reading_;
    std::shared_ptr<const ClockUpdate> clock_;
    bool fresh_ = false;
    bool stop_requested_ = false;

    // The thread's own.
    std::unique_ptr<Transfer> transfer_;
    std::unique_ptr<HostLookup> lookup_;
    Clock::time_point lookup_deadline_{};
    std::string resolve_entry_;  // the host's addresses for curl; empty: to be looked up
    bool connected_ = false;
    Clock::time_point next_allowed_{};
    Clock::time_point retry_at_{};
    Clock::time_point next_resend_{};
    std::atomic<std::uint64_t> loop_turns_{0};

    std::thread thread_;
};

// "https://host" of a URL, for the log and the status: never its path or query, where a token
// may be.
std::string url_scheme_and_host(const std::string& url);

// Sets a curl easy handle (CURL*) to let go of a name lookup of its own at a time-out or a stop
// instead of waiting for it.
void tell_curl_not_to_wait_for_lookups(void* easy);
