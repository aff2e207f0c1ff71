#include "publish/push/http_push_target.h"
#include "text/operator_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "publish/http/clock_answer.h"
#include "publish/http/http_answer.h"
#include "publish/wake_count.h"
#include "publish/wake_socket.h"
#include "shared/local_time.h"

struct HttpPushTarget::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* resolve = nullptr;
    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    ~Transfer() {
        if (easy != nullptr)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        curl_slist_free_all(resolve);
    }
};

namespace {

CURLM* multi_of(void* multi) {
    return static_cast<CURLM*>(multi);
}

// The answer's bytes are not wanted.
std::size_t discard(char* /*data*/, std::size_t size, std::size_t count, void* /*user*/) {
    return size * count;
}

}  // namespace

// A lookup curl still makes itself (a proxy's name) is let go at a time-out or a stop, not
// waited for.
void tell_curl_not_to_wait_for_lookups(void* easy) {
#if LIBCURL_VERSION_NUM >= 0x075700
    curl_easy_setopt(static_cast<CURL*>(easy), CURLOPT_QUICK_EXIT, 1L);
#else
    static_cast<void>(easy);
#endif
}

std::string url_scheme_and_host(const std::string& url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return "(URL)";
    const std::size_t host_start = scheme_end + 3;
    std::size_t host_end = url.find_first_of("/?#", host_start);
    std::string authority = url.substr(
        host_start, host_end == std::string::npos ? std::string::npos : host_end - host_start);
    // user:password@ is a secret too.
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    return url.substr(0, host_start) + authority;
}

HttpPushTarget::HttpPushTarget(PushTargetSettings settings, LogSink log,
                               std::shared_ptr<WakeBell> bell)
    : settings_(std::move(settings)),
      host_(http_target_host(settings_.url)),
      report_(settings_.name, push_type_name(settings_.type), std::move(log)),
      wake_(std::make_shared<WakeSocket>()),
      bell_(bell ? std::make_unique<WakeBell::Listener>(std::move(bell)) : nullptr) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { run(); });
}

HttpPushTarget::~HttpPushTarget() {
    stop();
    curl_multi_cleanup(multi_of(multi_));
}

void HttpPushTarget::request_stop() {
    {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    curl_multi_wakeup(multi_of(multi_));
}

void HttpPushTarget::stop() {
    request_stop();
    if (thread_.joinable())
        thread_.join();
}

void HttpPushTarget::keep(const PublishedReading& reading) {
    std::lock_guard lock(mutex_);
    reading_ = reading.reading;
    if (reading.clock)
        clock_ = reading.clock;
    fresh_ = true;
}

void HttpPushTarget::keep_clock(const std::shared_ptr<const ClockUpdate>& update) {
    std::lock_guard lock(mutex_);
    clock_ = update;
    fresh_ = reading_.has_value();
}

void HttpPushTarget::wake() {
    curl_multi_wakeup(multi_of(multi_));
    wake_count::count_one();  // a write to curl's wake-up socket
}

// Under mutex_.
std::string HttpPushTarget::body() const {
    if (clock_)
        return clock_body(clock_->clock, Clock::now());
    return time_body(make_output_record(*reading_, timestamp_text(WallClock::now())));
}

void HttpPushTarget::run() {
    report_.connecting();
    for (;;) {
        loop_turns_.fetch_add(1, std::memory_order_relaxed);
        const Clock::time_point now = Clock::now();
        if (lookup_ && (lookup_->finished() || now >= lookup_deadline_))
            take_lookup(now);
        bool due = false;
        {
            std::lock_guard lock(mutex_);
            if (stop_requested_)
                break;
            if (reading_ && connected_ && now >= next_resend_)
                fresh_ = true;
            due = fresh_ && !transfer_ && !lookup_ && now >= next_allowed_ && now >= retry_at_;
        }
        if (due && resolve_entry_.empty() && host_ && !host_->literal())
            start_lookup(now);
        else if (due)
            start_transfer(now);
        int running = 0;
        curl_multi_perform(multi_of(multi_), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_of(multi_), &left)) {
            if (message->msg != CURLMSG_DONE || !transfer_)
                continue;
            long status = 0;
            curl_easy_getinfo(transfer_->easy, CURLINFO_RESPONSE_CODE, &status);
            finish_transfer(message->data.result, status, Clock::now());
        }
        // Sleep until curl has something to do, a reading may go, or a wake-up.
        long curl_wait = -1;
        curl_multi_timeout(multi_of(multi_), &curl_wait);
        // With nothing due the thread sleeps until woken: a reading, a stop and a finished
        // lookup all wake it, and curl's own time limits are in curl_wait.
        Clock::time_point until = Clock::now() + kQuietWait;
        {
            std::lock_guard lock(mutex_);
            if (fresh_ && !transfer_ && !lookup_)
                until = std::min(until, std::max(next_allowed_, retry_at_));
        }
        if (lookup_)
            until = std::min(until, lookup_deadline_);
        // The resend is due only once the interval allows a request: never a deadline in the past.
        if (connected_ && next_resend_ > Clock::now())
            until = std::min(until, next_resend_);
        auto wait_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (curl_wait >= 0)
            wait_ms = std::min<long long>(wait_ms, curl_wait);
        curl_waitfd wakes[2] = {
            {static_cast<curl_socket_t>(wake_->descriptor()), CURL_WAIT_POLLIN, 0},
            {static_cast<curl_socket_t>(bell_ ? bell_->descriptor() : -1), CURL_WAIT_POLLIN, 0}};
        curl_multi_poll(multi_of(multi_), wakes, bell_ ? 2 : 1,
                        static_cast<int>(std::clamp<long long>(wait_ms, 0, kQuietWait.count())),
                        nullptr);
        if (wakes[0].revents != 0)
            wake_->drain();
        if (bell_ && wakes[1].revents != 0)
            bell_->drain();
    }
    if (transfer_)
        curl_multi_remove_handle(multi_of(multi_), transfer_->easy);
    transfer_.reset();
    lookup_.reset();  // its thread ends by itself, unwatched
}

void HttpPushTarget::start_lookup(Clock::time_point now) {
    report_.connecting();
    lookup_ = std::make_unique<HostLookup>(host_->host, host_->port, false, wake_);
    lookup_deadline_ = now + kLookupTimeout;
}

void HttpPushTarget::take_lookup(Clock::time_point now) {
    if (!lookup_->finished()) {
        lookup_.reset();
        attempt_failed(korvane_text("HttpPushTarget", "无法解析主机名 ") + host_->host +
                           korvane_text("HttpPushTarget", ": 名称服务器无应答"),
                       now);
        return;
    }
    const std::optional<std::string> error = lookup_->error();
    const std::vector<SocketAddress> addresses = lookup_->addresses();
    lookup_.reset();
    if (error) {
        attempt_failed(*error, now);
        return;
    }
    resolve_entry_ = curl_resolve_entry(*host_, addresses);
}

void HttpPushTarget::attempt_failed(const std::string& reason, Clock::time_point now) {
    const std::string text = url_scheme_and_host(settings_.url) + ": " + reason;
    const std::chrono::milliseconds delay =
        connected_ ? report_.lost(text, now) : report_.attempt_failed(text, now);
    connected_ = false;
    resolve_entry_.clear();  // the next attempt looks the name up again
    retry_at_ = now + delay;
    // What was not taken goes again once the server is back.
    std::lock_guard lock(mutex_);
    fresh_ = reading_.has_value();
}

void HttpPushTarget::start_transfer(Clock::time_point now) {
    auto transfer = std::make_unique<Transfer>();
    {
        std::lock_guard lock(mutex_);
        transfer->body = body();
        fresh_ = false;
    }
    transfer->easy = curl_easy_init();
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_URL, settings_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, settings_.method.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(transfer->body.size()));
    transfer->headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(kReplyTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (!resolve_entry_.empty()) {
        transfer->resolve = curl_slist_append(nullptr, resolve_entry_.c_str());
        curl_easy_setopt(easy, CURLOPT_RESOLVE, transfer->resolve);
    }
    tell_curl_not_to_wait_for_lookups(easy);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!settings_.ca_file.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_file.c_str());
    curl_multi_add_handle(multi_of(multi_), easy);
    transfer_ = std::move(transfer);
    next_allowed_ = now + std::chrono::milliseconds(settings_.min_interval_ms);
    next_resend_ = now + kResendPeriod;
    report_.sent();
}

void HttpPushTarget::finish_transfer(int curl_code, long status, Clock::time_point now) {
    std::string error = transfer_->error;
    curl_multi_remove_handle(multi_of(multi_), transfer_->easy);
    transfer_.reset();
    if (curl_code != CURLE_OK) {
        if (error.empty())
            error = curl_easy_strerror(static_cast<CURLcode>(curl_code));
        attempt_failed(error, now);
        return;
    }
    if (!connected_) {
        connected_ = true;
        report_.connected();
    }
    const PushReply reply{status >= 200 && status < 300, "HTTP " + std::to_string(status)};
    report_.settled(&reply, now);
}
