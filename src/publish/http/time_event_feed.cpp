#include "publish/http/time_event_feed.h"

#include <nlohmann/json.hpp>

#include "publish/http/clock_answer.h"
#include "publish/http/event_stream_answer.h"

namespace {

void append_clock_events(std::string& text, const ClockUpdate& update) {
    text += named_event_text("clock", clock_body(update.clock, std::chrono::steady_clock::now()));
    for (GameEvent event : update.events)
        text += named_event_text("game", game_event_body(event, update.clock));
}

}  // namespace

TimeEventFeed::TimeEventFeed() = default;

void TimeEventFeed::publish(const PublishedReading& published) {
    try {
        const ClockSnapshot* clock = published.clock ? &published.clock->clock : nullptr;
        if (!note_latest(&published, clock))
            return;
        // Rendered here, once, whatever the number of streams.
        const std::string body =
            time_body(make_output_record(published.reading, timestamp_text(WallClock::now())));
        std::string text = time_event_text(published.sequence, body);
        if (published.clock)
            append_clock_events(text, *published.clock);
        queue(std::move(text), &published, clock);
    } catch (...) {
        // Out of memory: the streams miss this reading and go on with the next.
    }
}

void TimeEventFeed::publish_clock(const std::shared_ptr<const ClockUpdate>& update) {
    try {
        if (!note_latest(nullptr, &update->clock))
            return;
        std::string text;
        append_clock_events(text, *update);
        queue(std::move(text), nullptr, &update->clock);
    } catch (...) {
    }
}

bool TimeEventFeed::note_latest(const PublishedReading* reading, const ClockSnapshot* clock) {
    std::lock_guard lock(mutex_);
    if (listeners_ > 0)
        return true;
    // Nobody to send it to: a stream opened later opens with it. One opened from here on gets
    // the next publication queued (queue() notes it again, with its piece).
    if (reading) {
        latest_id_ = reading->sequence;
        latest_ = reading->reading;
        latest_blanked_ = false;
    }
    if (clock)
        latest_clock_ = *clock;
    return false;
}

void TimeEventFeed::publish_log(std::string_view line) {
    try {
        {
            std::lock_guard lock(mutex_);
            if (listeners_ == 0)
                return;
        }
        const std::string data =
            nlohmann::json(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        queue(named_event_text("log", data), nullptr, nullptr, true);
    } catch (...) {
    }
}

void TimeEventFeed::queue(std::string text, const PublishedReading* reading,
                          const ClockSnapshot* clock, bool log) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    rendered_.fetch_add(1, std::memory_order_relaxed);
    {
        // The latest values and the queue change together: a stream opened in between neither
        // misses this piece nor gets it twice.
        std::lock_guard lock(mutex_);
        if (reading) {
            latest_id_ = reading->sequence;
            latest_ = reading->reading;
            latest_blanked_ = false;
        }
        if (clock)
            latest_clock_ = *clock;
        if (queued_.size() >= kQueueLimit)
            queued_.pop_front();
        queued_.push_back({++order_, std::move(shared), log});
    }
    wake_ups_.fetch_add(1, std::memory_order_relaxed);
    wake_.signal();
}

void TimeEventFeed::blank_latest() {
    std::lock_guard lock(mutex_);
    latest_blanked_ = true;
}

void TimeEventFeed::blank_until_first_reading(bool blank) {
    std::lock_guard lock(mutex_);
    if (latest_id_ == 0)
        latest_blanked_ = blank;
}

std::vector<StreamEvent> TimeEventFeed::take() {
    std::lock_guard lock(mutex_);
    std::vector<StreamEvent> events(std::make_move_iterator(queued_.begin()),
                                    std::make_move_iterator(queued_.end()));
    queued_.clear();
    return events;
}

void TimeEventFeed::Listener::release() {
    if (!feed_)
        return;
    std::lock_guard lock(feed_->mutex_);
    --feed_->listeners_;
    feed_ = nullptr;
}

TimeEventFeed::Opened TimeEventFeed::open_stream(WallClock::time_point now) {
    std::uint64_t order = 0;
    std::uint64_t id = 0;
    CurrentReading reading;
    ClockSnapshot clock;
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        order = order_;
        id = latest_id_;
        reading = latest_;
        clock = latest_clock_;
        // Counted with the latest values taken: a publication from here on is queued, one
        // before is in the opening.
        ++listeners_;
        listener = Listener(this);
        if (latest_blanked_) {
            reading.quarter_time.clear();
            reading.attack_time.clear();
        }
    }
    const std::string body = time_body(make_output_record(reading, timestamp_text(now)));
    std::string text = time_event_text(id, body);
    text += named_event_text("clock", clock_body(clock, std::chrono::steady_clock::now()));
    return {{order, std::make_shared<const std::string>(std::move(text))}, std::move(listener)};
}
