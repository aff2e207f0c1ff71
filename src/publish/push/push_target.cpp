#include "publish/push/push_target.h"
#include "text/operator_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "publish/host_lookup.h"
#include "publish/native_socket.h"
#include "publish/outgoing_socket.h"
#include "publish/socket_io.h"
#include "publish/wake_socket.h"

namespace {

using socket_io::IoStatus;

int milliseconds_until(std::chrono::steady_clock::time_point when,
                       std::chrono::steady_clock::time_point now) {
    if (when <= now)
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<std::int64_t>(ms, 60000));
}

}  // namespace

PushTarget::PushTarget(PushTargetSettings settings, LogSink log, std::shared_ptr<WakeBell> bell)
    : settings_(std::move(settings)),
      protocol_(make_push_protocol(settings_)),
      wake_(std::make_shared<WakeSocket>()),
      bell_(bell ? std::make_unique<WakeBell::Listener>(std::move(bell)) : nullptr),
      report_(settings_.name, push_type_name(settings_.type), std::move(log)) {
    thread_ = std::thread([this] { run(); });
}

PushTarget::~PushTarget() {
    stop();
}

void PushTarget::request_stop() {
    {
        std::lock_guard lock(stop_mutex_);
        stop_requested_ = true;
    }
    wake_->signal();
}

void PushTarget::stop() {
    request_stop();
    if (thread_.joinable())
        thread_.join();
}

void PushTarget::keep(const PublishedReading& reading) {
    inbox_.put(reading);
}

void PushTarget::keep_clock(const std::shared_ptr<const ClockUpdate>& update) {
    inbox_.put_clock(update);
}

void PushTarget::wake() {
    wake_->signal();
}

bool PushTarget::stop_requested() {
    std::lock_guard lock(stop_mutex_);
    return stop_requested_;
}

void PushTarget::run() {
    start_attempt(Clock::now());
    while (!stop_requested()) {
        const Clock::time_point now = Clock::now();
        if (std::optional<PushValues> values = inbox_.take())
            slots_.set_newest(protocol_->slot_values(*values));
        if (lookup_ && (lookup_->finished() || now >= deadline_))
            take_lookup(now);
        if (!socket_ && !lookup_ && now >= next_attempt_)
            start_attempt(now);
        // A connection that is neither made nor refused in time (a server whose backlog is
        // full, a host that drops the request) is given up, not waited on for minutes.
        if (socket_ && socket_->connecting() && now >= deadline_) {
            socket_.reset();
            if (next_address_ < addresses_.size())
                connect_next_address(now);
            else
                attempt_failed(korvane_text("PushTarget", "连接超时"), now);
        }
        if (connected_ && now >= next_resend_) {
            slots_.forget();
            next_resend_ = now + kResendPeriod;
        }
        if (connected_ && in_flight_ && now >= deadline_)
            lost(std::to_string(kReplyTimeout.count() / 1000) +
                     korvane_text("PushTarget", "秒内没有应答"),
                 now);
        if (connected_)
            send_next(now);
        wait(now);
    }
    socket_.reset();
    lookup_.reset();
}

PushTarget::Clock::time_point PushTarget::next_deadline() const {
    Clock::time_point next = Clock::now() + std::chrono::seconds(60);
    if (lookup_ || (socket_ && !connected_) || in_flight_)
        next = std::min(next, deadline_);
    if (!socket_ && !lookup_)
        next = std::min(next, next_attempt_);
    if (connected_)
        next = std::min(next, next_resend_);
    return next;
}

void PushTarget::wait(Clock::time_point now) {
    std::vector<socket_io::Watch> watches{{wake_->descriptor()}};
    if (bell_)
        watches.push_back({bell_->descriptor()});
    const std::size_t first_socket_watch = watches.size();
    if (socket_) {
        watches.push_back({socket_->descriptor()});
        if (socket_->connecting() || !output_.empty())
            watches.push_back({socket_->descriptor(), true});
    }
    std::string error;
    if (!socket_io::wait_ready(watches, milliseconds_until(next_deadline(), now), error)) {
        // Nothing to wait on can only be this thread's own fault; do not spin on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    const Clock::time_point after = Clock::now();
    if (watches[0].ready)
        wake_->drain();
    if (bell_ && watches[1].ready)
        bell_->drain();
    if (!socket_)
        return;
    const socket_io::Watch* readable = &watches[first_socket_watch];
    const socket_io::Watch* writable =
        watches.size() > first_socket_watch + 1 ? &watches[first_socket_watch + 1] : nullptr;
    if (socket_->connecting()) {
        if (writable != nullptr && writable->ready) {
            if (const std::optional<std::string> refused = socket_->finish_connect()) {
                socket_.reset();
                if (next_address_ < addresses_.size())
                    connect_next_address(after);
                else
                    attempt_failed(*refused, after);
                return;
            }
            connected(after);
        }
        return;
    }
    if (writable != nullptr && writable->ready && !write_pending(after))
        return;
    if (readable->ready)
        read_replies(after);
}

void PushTarget::start_attempt(Clock::time_point now) {
    report_.connecting();
    lookup_ = std::make_unique<HostLookup>(settings_.host, push_target_port(settings_),
                                           is_datagram_push(settings_.type), wake_);
    deadline_ = now + kLookupTimeout;
}

void PushTarget::take_lookup(Clock::time_point now) {
    if (!lookup_->finished()) {
        lookup_.reset();  // its thread ends by itself, unwatched
        attempt_failed(korvane_text("PushTarget", "无法解析主机名 ") + settings_.host +
                           korvane_text("PushTarget", ": 名称服务器无应答"),
                       now);
        return;
    }
    const std::optional<std::string> error = lookup_->error();
    addresses_ = lookup_->addresses();
    lookup_.reset();
    if (error) {
        attempt_failed(*error, now);
        return;
    }
    next_address_ = 0;
    connect_next_address(now);
}

void PushTarget::connect_next_address(Clock::time_point now) {
    std::string reason;
    while (next_address_ < addresses_.size()) {
        try {
            socket_ = std::make_unique<OutgoingSocket>(addresses_[next_address_++],
                                                       is_datagram_push(settings_.type));
        } catch (const std::exception& e) {
            reason = e.what();
            continue;
        }
        if (!socket_->connecting()) {
            connected(now);
            return;
        }
        deadline_ = now + kReplyTimeout;
        return;
    }
    attempt_failed(reason, now);
}

void PushTarget::connected(Clock::time_point now) {
    connected_ = true;
    // An engine that accepts and never answers is not one that shows the clock: it counts as
    // connected once it has answered on this connection (or has nothing to answer).
    if (!protocol_->answers())
        answered();
    slots_.forget();
    next_resend_ = now + kResendPeriod;
    output_.clear();
    received_.clear();
    in_flight_.reset();
}

void PushTarget::answered() {
    if (answered_)
        return;
    answered_ = true;
    report_.connected();
}

void PushTarget::drop_connection() {
    socket_.reset();
    connected_ = false;
    answered_ = false;
    in_flight_.reset();
    output_.clear();
}

void PushTarget::attempt_failed(const std::string& reason, Clock::time_point now) {
    drop_connection();
    next_attempt_ = now + report_.attempt_failed(reason, now);
}

void PushTarget::lost(const std::string& reason, Clock::time_point now) {
    // Never answered: the attempt failed, and the next one waits longer.
    if (!answered_) {
        attempt_failed(reason, now);
        return;
    }
    drop_connection();
    next_attempt_ = now + report_.lost(reason, now);
}

void PushTarget::send_next(Clock::time_point now) {
    while (connected_ && !in_flight_) {
        const std::vector<std::size_t> changed = slots_.changed();
        if (changed.empty())
            return;
        in_flight_ = protocol_->request(slots_.newest(), changed);
        output_ = in_flight_->bytes;
        deadline_ = now + kReplyTimeout;
        report_.sent();
        if (!write_pending(now))
            return;
    }
}

// False when the connection was lost.
bool PushTarget::write_pending(Clock::time_point now) {
    while (!output_.empty()) {
        const socket_io::IoResult result =
            socket_io::send(socket_->descriptor(), output_.data(), output_.size());
        if (result.status == IoStatus::would_block)
            return true;
        if (result.status != IoStatus::done) {
            lost(socket_error_text(native_socket::last_error()), now);
            return false;
        }
        output_.erase(0, result.bytes);
    }
    if (in_flight_ && !protocol_->answers())
        settle(nullptr, now);
    return true;
}

// False when the connection was lost. Answers that came before the end are taken first: an
// engine may answer and close in one breath.
bool PushTarget::read_replies(Clock::time_point now) {
    std::array<char, 4096> buffer;
    std::optional<std::string> ended;
    for (;;) {
        const socket_io::IoResult result =
            socket_io::receive(socket_->descriptor(), buffer.data(), buffer.size());
        if (result.status == IoStatus::would_block)
            break;
        if (result.status == IoStatus::closed) {
            ended = korvane_text("PushTarget", "对方关闭了连接");
            break;
        }
        if (result.status == IoStatus::failed) {
            ended = socket_error_text(native_socket::last_error());
            break;
        }
        if (protocol_->answers())
            received_.append(buffer.data(), result.bytes);
        // Bounded: a peer that sends without end is no title engine.
        if (received_.size() > (1u << 20)) {
            ended = korvane_text("PushTarget", "应答过长");
            break;
        }
    }
    while (in_flight_) {
        const std::optional<PushReply> reply = protocol_->take_reply(received_);
        if (!reply)
            break;
        settle(&*reply, now);
    }
    // Whatever came without a request (nothing a title engine sends unasked) is let go.
    if (!in_flight_)
        received_.clear();
    if (ended) {
        lost(*ended, now);
        return false;
    }
    send_next(now);
    return connected_;
}

void PushTarget::settle(const PushReply* reply, Clock::time_point now) {
    slots_.settled(*in_flight_);
    in_flight_.reset();
    if (reply != nullptr)
        answered();
    report_.settled(reply, now);
}
