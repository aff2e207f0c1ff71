#include "publish/mqtt/mqtt_publisher.h"
#include "text/operator_text.h"

#include <algorithm>
#include <exception>
#include <variant>
#include <vector>

#include "publish/http/clock_answer.h"
#include "publish/http/http_answer.h"
#include "publish/mqtt/mqtt_connect_attempt.h"
#include "publish/mqtt/mqtt_password.h"
#include "publish/mqtt/mqtt_session.h"
#include "publish/socket_io.h"
#include "publish/wake_socket.h"
#include "shared/local_time.h"

#ifdef __linux__
#include <pthread.h>
#endif

namespace {

constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";
// libmosquitto's housekeeping (the keep-alive's PINGREQ, a PINGRESP that never came) while the
// broker has yet to accept the connection.
constexpr std::chrono::seconds kMiscPeriod{1};
// Once accepted, a quarter of the keep-alive: the PINGREQ leaves at most that late, well within
// the broker's one and a half keep-alives, and an idle connection wakes the thread a few times
// in a keep-alive instead of every second.
constexpr std::chrono::milliseconds kAcceptedMiscPeriod{kMqttKeepAliveS * 1000 / 4};
constexpr std::chrono::seconds kGiveUpLinePeriod{30};
// A bound on any one wait, whatever is due.
constexpr std::chrono::seconds kLongestWait{60};

std::string or_default(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

}  // namespace

MqttPublisher::MqttPublisher(Options options, LogSink log, HealthSource health)
    : options_(std::move(options)),
      url_(std::get<MqttBrokerUrl>(parse_mqtt_broker_url(options_.settings.url))),
      topics_(mqtt_topics(
          or_default(options_.settings.prefix, default_mqtt_prefix(options_.host_name)))),
      client_id_(
          or_default(options_.settings.client_id, default_mqtt_client_id(options_.host_name))),
      log_(std::move(log)),
      health_(std::move(health)) {
    wake_ = std::make_unique<WakeSocket>();
    thread_ = std::thread([this] { run(); });
}

MqttPublisher::~MqttPublisher() {
    stop();
}

void MqttPublisher::publish(const PublishedReading& reading) {
    {
        std::lock_guard lock(mutex_);
        if (waiting_)
            ++replaced_;
        waiting_ = reading;
        if (reading.clock)
            take_clock_update(reading.clock);
    }
    wake();
}

void MqttPublisher::publish_clock(const std::shared_ptr<const ClockUpdate>& update) {
    {
        std::lock_guard lock(mutex_);
        take_clock_update(update);
    }
    wake();
}

void MqttPublisher::wake() {
    wake_->signal();
}

// Under the lock.
void MqttPublisher::take_clock_update(const std::shared_ptr<const ClockUpdate>& update) {
    waiting_clock_ = update;
    for (GameEvent event : update->events) {
        if (waiting_events_.size() >= kEventLimit)
            waiting_events_.pop_front();
        waiting_events_.emplace_back(event, update);
    }
}

std::uint64_t MqttPublisher::replaced() const {
    std::lock_guard lock(mutex_);
    return replaced_;
}

void MqttPublisher::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    wake();
    if (thread_.joinable())
        thread_.join();
}

bool MqttPublisher::stop_requested() const {
    std::lock_guard lock(mutex_);
    return stop_requested_;
}

void MqttPublisher::run() {
#ifdef __linux__
    // Named for top, ps and /proc: an idle process's wake-ups are told apart by thread.
    pthread_setname_np(pthread_self(), "mqtt publisher");
#endif
    next_attempt_ = Clock::now();
    next_misc_ = next_attempt_ + kMiscPeriod;
    while (!stop_requested()) {
        loop_turns_.fetch_add(1, std::memory_order_relaxed);
        try {
            Clock::time_point now = Clock::now();
            if (attempt_)
                take_connect_outcome(now);
            if (!session_ && !attempt_ && now >= next_attempt_)
                attempt_connect(now);
            if (session_ && !session_->accepted() && now >= attempt_deadline_)
                attempt_failed(korvane_text("MqttPublisher", "代理服务器无应答"), now);
            if (session_ && now >= next_misc_) {
                next_misc_ = now + (session_->accepted() ? kAcceptedMiscPeriod : kMiscPeriod);
                if (std::optional<std::string> error = session_->misc())
                    lost(*error, now);
            }
            if (session_ && unacknowledged_too_long(now))
                lost(korvane_text("MqttPublisher", "代理服务器") +
                         std::to_string(options_.ack_timeout.count() / 1000) +
                         korvane_text("MqttPublisher", "秒内未确认消息"),
                     now);
            {
                std::lock_guard lock(mutex_);
                if (waiting_) {
                    if (newest_ && !newest_sent_)
                        ++replaced_;
                    newest_ = std::move(waiting_);
                    waiting_.reset();
                    newest_sent_ = false;
                }
                if (waiting_clock_) {
                    newest_clock_ = std::move(waiting_clock_);
                    waiting_clock_.reset();
                    newest_clock_sent_ = false;
                }
                // A moment is news only while it is new: none is kept for a later connection.
                if (session_ && session_->accepted()) {
                    for (auto& waiting : waiting_events_) {
                        if (events_to_send_.size() >= kEventLimit)
                            events_to_send_.pop_front();
                        events_to_send_.push_back(std::move(waiting));
                    }
                }
                waiting_events_.clear();
            }
            // Not from within the CONNACK's callback: publishing there takes the library's
            // locks in another order than everywhere else.
            if (session_ && session_->accepted() && online_due_) {
                online_due_ = false;
                send(topics_.status, kOnline, 1, true);
            }
            // A reading still leaving the socket is not followed by another: the newer one
            // waits and may be replaced, so a slow link never builds a backlog.
            if (session_ && session_->accepted() && !session_->want_write()) {
                send_newest();
                send_clock();
            }
            // A report still in flight is not followed by another: the next period's is fresher.
            if (session_ && session_->accepted() && now >= next_health_) {
                next_health_ = now + options_.health_period;
                if (!still_in_flight(health_in_flight_))
                    send_health();
            }
            wait_for_events(Clock::now());
        } catch (const std::exception& e) {
            // Nothing may end the thread early: the clock must keep going out once it can.
            lost(e.what(), Clock::now());
        }
    }
    close_cleanly();
}

void MqttPublisher::attempt_connect(Clock::time_point now) {
    const MqttPassword password = read_mqtt_password(options_.settings.password_file);
    if (password.warning && !password_warned_) {
        password_warned_ = true;
        log_(*password.warning);
    }
    MqttConnectOptions connect;
    connect.url = url_;
    connect.client_id = client_id_;
    connect.user = options_.settings.user;
    connect.password = password.password;
    connect.ca_file = options_.settings.ca_file;
    connect.will_topic = topics_.status;
    connect.will_payload = kOffline;
    std::unique_ptr<MqttSession> session;
    try {
        session = std::make_unique<MqttSession>(
            connect, [this](int return_code) { on_connack(return_code); });
    } catch (const std::exception& e) {
        attempt_failed(e.what(), now);
        return;
    }
    attempt_deadline_ = now + options_.connect_timeout;
    attempt_ = std::make_unique<MqttConnectAttempt>(std::move(session));
}

void MqttPublisher::take_connect_outcome(Clock::time_point now) {
    if (!attempt_->finished()) {
        if (now >= attempt_deadline_) {
            attempt_.reset();  // the lookup ends by itself, unwatched
            attempt_failed(korvane_text("MqttPublisher", "无法解析主机名 ") + url_.host +
                               korvane_text("MqttPublisher", ": 名称服务器无应答"),
                           now);
        }
        return;
    }
    const std::optional<std::string> error = attempt_->error();
    session_ = attempt_->take_session();
    attempt_.reset();
    if (error)
        attempt_failed(*error, now);
}

void MqttPublisher::on_connack(int return_code) {
    if (return_code != 0)
        return;  // the failed read that follows reports it
    connected_.store(true, std::memory_order_relaxed);
    retries_.succeeded();
    log_(korvane_text("MqttPublisher", "MQTT已连接: ") + options_.settings.url);
    online_due_ = true;
    newest_sent_ = false;
    newest_clock_sent_ = false;
    time_in_flight_ = clock_in_flight_ = health_in_flight_ = -1;  // ids of another session
    next_health_ = Clock::now();
}

void MqttPublisher::attempt_failed(const std::string& reason, Clock::time_point now) {
    session_.reset();
    connected_.store(false, std::memory_order_relaxed);
    next_attempt_ = now + retries_.failed(now);
    if (retries_.log_this_failure())
        log_(korvane_text("MqttPublisher", "MQTT连接失败: ") + options_.settings.url + ": " +
             reason);
}

void MqttPublisher::lost(const std::string& reason, Clock::time_point now) {
    if (!connected()) {
        attempt_failed(reason, now);
        return;
    }
    session_.reset();
    connected_.store(false, std::memory_order_relaxed);
    events_to_send_.clear();
    log_(korvane_text("MqttPublisher", "MQTT连接断开: ") + reason);
    next_attempt_ = now + retries_.failed(now);
}

bool MqttPublisher::still_in_flight(int& id) const {
    if (id >= 0 && session_ && session_->in_flight(id))
        return true;
    id = -1;
    return false;
}

bool MqttPublisher::unacknowledged_too_long(Clock::time_point now) const {
    const std::optional<Clock::time_point> oldest = session_->oldest_in_flight();
    return session_->accepted() && oldest && now - *oldest >= options_.ack_timeout;
}

void MqttPublisher::send_newest() {
    if (!newest_ || newest_sent_ || still_in_flight(time_in_flight_))
        return;
    newest_sent_ = true;
    const OutputRecord record =
        make_output_record(newest_->reading, timestamp_text(WallClock::now()));
    send(topics_.time, time_body(record), options_.settings.qos, options_.settings.retain,
         &time_in_flight_);
}

void MqttPublisher::send_clock() {
    if (newest_clock_ && !newest_clock_sent_ && !still_in_flight(clock_in_flight_)) {
        newest_clock_sent_ = true;
        send(topics_.clock, clock_body(newest_clock_->clock, std::chrono::steady_clock::now()),
             options_.settings.qos, true, &clock_in_flight_);
    }
    // Events are news each, not replaced; a broker slow to take them holds them here (bounded),
    // not inside the library.
    while (!events_to_send_.empty() && session_->in_flight_count() < kMostInFlight) {
        const auto& [event, update] = events_to_send_.front();
        send(topics_.events, game_event_body(event, update->clock), options_.settings.qos, false);
        events_to_send_.pop_front();
    }
}

void MqttPublisher::send_health() {
    if (health_)
        send(topics_.health, health_(), options_.settings.qos, options_.settings.retain,
             &health_in_flight_);
}

void MqttPublisher::send(const std::string& topic, const std::string& payload, int qos, bool retain,
                         int* id) {
    const std::optional<std::string> error = session_->publish(topic, payload, qos, retain, id);
    if (!error)
        return;
    if (id)
        *id = -1;
    const Clock::time_point now = Clock::now();
    if (!give_up_logged_ || now - last_give_up_line_ >= kGiveUpLinePeriod) {
        give_up_logged_ = true;
        last_give_up_line_ = now;
        log_(korvane_text("MqttPublisher", "MQTT消息已丢弃: ") + topic + ": " + *error);
    }
}

// Sleeps until the next thing due by the clock (an attempt's time limit or the next attempt,
// libmosquitto's housekeeping, the health report, the oldest message's acknowledgement limit),
// the wake-up or the broker's socket; never longer than kLongestWait.
void MqttPublisher::wait_for_events(Clock::time_point now) {
    Clock::time_point until = now + kLongestWait;
    if (attempt_)
        until = std::min(until, attempt_deadline_);
    else if (!session_)
        until = std::min(until, next_attempt_);
    else if (!session_->accepted())
        until = std::min({until, next_misc_, attempt_deadline_});
    else
        until = std::min(until, next_misc_);
    if (session_ && session_->accepted()) {
        until = std::min(until, next_health_);
        if (const std::optional<Clock::time_point> oldest = session_->oldest_in_flight())
            until = std::min(until, *oldest + options_.ack_timeout);
    }
    const auto timeout_ms = std::clamp<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1, 0,
        std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait).count());

    // The wake-up, then the attempt's outcome or the broker's socket (readable, and writable
    // while libmosquitto has bytes to send).
    std::vector<socket_io::Watch> watches{{wake_->descriptor()}};
    if (attempt_) {
        watches.push_back({attempt_->descriptor()});
    } else if (session_ && session_->socket() >= 0) {
        const auto socket = static_cast<SocketDescriptor>(session_->socket());
        watches.push_back({socket});
        if (session_->want_write())
            watches.push_back({socket, true});
    }
    std::string error;
    if (!socket_io::wait_ready(watches, static_cast<int>(timeout_ms), error))
        return;
    if (watches[0].ready)
        wake_->drain();
    // An attempt's outcome is taken on the next turn of the loop.
    if (watches.size() < 2 || attempt_ || !session_)
        return;
    const Clock::time_point after = Clock::now();
    if (watches[1].ready) {
        if (std::optional<std::string> read_error = session_->read()) {
            lost(*read_error, after);
            return;
        }
    }
    if (watches.size() > 2 && watches[2].ready) {
        if (std::optional<std::string> write_error = session_->write())
            lost(*write_error, after);
    }
}

void MqttPublisher::close_cleanly() {
    attempt_.reset();  // a lookup still running is not waited for
    if (!session_)
        return;
    const Clock::time_point deadline = Clock::now() + kStopBound;
    if (session_->accepted()) {
        send(topics_.status, kOffline, 1, true);
        session_->disconnect();
        // Both go out before the socket closes, unless the broker stops taking bytes.
        while (session_->socket() >= 0 && session_->want_write() && Clock::now() < deadline) {
            std::vector<socket_io::Watch> out{
                {static_cast<SocketDescriptor>(session_->socket()), true}};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            std::string error;
            if (!socket_io::wait_ready(out, static_cast<int>(std::max<long long>(left.count(), 0)),
                                       error) ||
                !out[0].ready)
                break;
            if (session_->write())
                break;
        }
    }
    session_.reset();
    connected_.store(false, std::memory_order_relaxed);
}
