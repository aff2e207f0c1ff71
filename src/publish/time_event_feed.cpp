#include "publish/time_event_feed.h"

#include "publish/event_stream_answer.h"

TimeEventFeed::TimeEventFeed() = default;

void TimeEventFeed::publish(const PublishedReading& published) {
    try {
        // Rendered here, once, whatever the number of streams.
        const std::string body =
            time_body(make_output_record(published.reading, timestamp_text(WallClock::now())));
        StreamEvent event{published.sequence, std::make_shared<const std::string>(
                                                  time_event_text(published.sequence, body))};
        {
            std::lock_guard lock(mutex_);
            latest_id_ = published.sequence;
            latest_ = published.reading;
            if (queued_.size() >= kQueueLimit)
                queued_.pop_front();
            queued_.push_back(std::move(event));
        }
        wake_.signal();
    } catch (...) {
        // Out of memory: the streams miss this reading and go on with the next.
    }
}

std::vector<StreamEvent> TimeEventFeed::take() {
    std::lock_guard lock(mutex_);
    std::vector<StreamEvent> events(std::make_move_iterator(queued_.begin()),
                                    std::make_move_iterator(queued_.end()));
    queued_.clear();
    return events;
}

StreamEvent TimeEventFeed::opening(WallClock::time_point now) const {
    std::uint64_t id = 0;
    CurrentReading reading;
    {
        std::lock_guard lock(mutex_);
        id = latest_id_;
        reading = latest_;
    }
    const std::string body = time_body(make_output_record(reading, timestamp_text(now)));
    return {id, std::make_shared<const std::string>(time_event_text(id, body))};
}
