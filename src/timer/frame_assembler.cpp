#include "timer/frame_assembler.h"

#include <algorithm>
#include <utility>

namespace {

void emit(FrameAssembler::Events& events, AssemblyEvent::Kind kind, std::string bytes) {
    events.push_back({kind, std::move(bytes)});
}

}  // namespace

FrameAssembler::Events FrameAssembler::add(std::string_view bytes, Clock::time_point now) {
    Events events;
    end_by_quiet(now, events);
    if (bytes.empty())
        return events;
    if (frame_length_)
        gather(bytes, now, events);
    else
        add_unframed(bytes, now, events);
    return events;
}

void FrameAssembler::add_unframed(std::string_view bytes, Clock::time_point now, Events& events) {
    for (std::string& full : chunker_.add(bytes, now)) {
        // A chunk cut by the cap says nothing about the frame length.
        chunk_run_.reset();
        emit(events, AssemblyEvent::Kind::chunk, full);
        emit(events, AssemblyEvent::Kind::frame, std::move(full));
    }
}

FrameAssembler::Events FrameAssembler::advance(Clock::time_point now) {
    Events events;
    end_by_quiet(now, events);
    if (frame_length_ && pending_.empty() && !held_.empty() && now >= held_until_)
        drop_held(events);
    return events;
}

void FrameAssembler::end_by_quiet(Clock::time_point now, Events& events) {
    if (!frame_length_) {
        if (std::optional<std::string> chunk = chunker_.take_if_quiet(now)) {
            learn(chunk->size());
            emit(events, AssemblyEvent::Kind::chunk, *chunk);
            emit(events, AssemblyEvent::Kind::frame, std::move(*chunk));
        }
        return;
    }
    if (now - last_arrival_ < kQuietGap)
        return;
    if (!pending_.empty())
        end_piece_by_quiet(events);
    if (burst_bytes_ > 0)
        note_burst(events);
}

void FrameAssembler::note_burst(Events& events) {
    const std::size_t bytes = std::exchange(burst_bytes_, 0);
    if (bytes == *frame_length_) {
        other_burst_run_.reset();
        return;
    }
    if (!other_burst_run_.add(bytes))
        return;
    forget(events);
    frame_length_ = bytes;
}

FrameAssembler::Events FrameAssembler::flush() {
    Events events;
    if (!frame_length_) {
        std::string chunk = chunker_.take();
        chunk_run_.reset();
        if (!chunk.empty()) {
            emit(events, AssemblyEvent::Kind::chunk, chunk);
            emit(events, AssemblyEvent::Kind::frame, std::move(chunk));
        }
        return events;
    }
    if (!pending_.empty())
        emit(events, AssemblyEvent::Kind::chunk, pending_);
    std::string rest = deferred_.value_or("") + held_ + pending_;
    if (!rest.empty())
        emit(events, AssemblyEvent::Kind::discard, std::move(rest));
    pending_.clear();
    held_.clear();
    held_beyond_ = false;
    deferred_.reset();
    return events;
}

std::optional<FrameAssembler::Clock::time_point> FrameAssembler::next_deadline() const {
    if (!frame_length_) {
        if (!chunker_.has_pending())
            return std::nullopt;
        return chunker_.quiet_at();
    }
    if (!pending_.empty())
        return last_arrival_ + kQuietGap;
    if (!held_.empty())
        return held_until_;
    return std::nullopt;
}

void FrameAssembler::gather(std::string_view bytes, Clock::time_point now, Events& events) {
    // A read as long as the last one, which held a whole frame and ran past it, behind the bytes
    // that ran past: the console may have lengthened its frame, or a tail and the next head may
    // just add up to that. The frame it completes waits for the next read to tell; a second such
    // read in a row means the frames have grown.
    const bool as_long_as_overlong =
        held_beyond_ && !held_.empty() && pending_.empty() && overlong_read_bytes_ == bytes.size();
    if (as_long_as_overlong && deferred_) {
        forget(events);
        add_unframed(bytes, now, events);
        return;
    }
    overlong_read_bytes_ = as_long_as_overlong ? bytes.size() : 0;
    burst_bytes_ += bytes.size();
    const std::size_t late_rest = std::exchange(late_rest_bytes_, 0);
    if (late_rest > 0 && pending_.empty() && held_.empty() && bytes.size() >= late_rest &&
        bytes.size() != *frame_length_) {
        // Not a whole frame, and long enough to be the rest of the piece just dropped: the rest,
        // late. Taking it as the start of a frame would put every frame after it out of step.
        emit(events, AssemblyEvent::Kind::chunk, std::string(bytes.substr(0, late_rest)));
        emit(events, AssemblyEvent::Kind::discard, std::string(bytes.substr(0, late_rest)));
        bytes.remove_prefix(late_rest);
        frame_ended_at_ = now;
        if (bytes.empty())
            return;
    }
    if (pending_.empty())
        pending_beyond_ = frame_ended_at_ && now - *frame_ended_at_ < kQuietGap;
    const bool read_starts_frame = pending_.empty() && held_.empty() && !pending_beyond_;
    pending_.append(bytes);
    last_arrival_ = now;
    if (end_frames(now, as_long_as_overlong, events) && read_starts_frame && !pending_.empty())
        overlong_read_bytes_ = bytes.size();
}

// Ends a chunk at the last frame boundary among the bytes in, so that what follows in the same
// burst starts the next one. True when a frame ended.
bool FrameAssembler::end_frames(Clock::time_point now, bool defer, Events& events) {
    const std::size_t length = *frame_length_;
    bool ended = false;
    while (held_.size() + pending_.size() >= length) {
        ended = true;
        const std::size_t frames =
            std::min((held_.size() + pending_.size()) / length,
                     (SerialChunker::kMaxChunkBytes + held_.size()) / length);
        const std::size_t chunk_bytes = frames * length - held_.size();
        std::string frame_bytes = held_ + pending_.substr(0, chunk_bytes);
        emit(events, AssemblyEvent::Kind::chunk, pending_.substr(0, chunk_bytes));
        pending_.erase(0, chunk_bytes);
        held_.clear();
        held_beyond_ = false;
        frame_ended_at_ = now;
        // Whatever is left came in the same burst as the end of a frame.
        pending_beyond_ = true;
        doubts_ = 0;
        if (deferred_) {
            frame_bytes.insert(0, *deferred_);
            deferred_.reset();
        }
        if (defer) {
            deferred_ = std::move(frame_bytes);
            continue;
        }
        emit_newest(std::move(frame_bytes), events);
    }
    return ended;
}

void FrameAssembler::emit_newest(std::string frames, Events& events) const {
    const std::size_t length = *frame_length_;
    if (frames.size() > length)
        emit(events, AssemblyEvent::Kind::superseded, frames.substr(0, frames.size() - length));
    emit(events, AssemblyEvent::Kind::frame, frames.substr(frames.size() - length));
}

void FrameAssembler::end_piece_by_quiet(Events& events) {
    emit(events, AssemblyEvent::Kind::chunk, pending_);
    if (held_.empty())
        held_beyond_ = pending_beyond_;
    held_ += pending_;
    pending_.clear();
    held_until_ = last_arrival_ + kHoldTime;
}

void FrameAssembler::drop_held(Events& events) {
    const std::size_t held_size = held_.size();
    emit(events, AssemblyEvent::Kind::discard, held_);
    held_.clear();
    // Bytes that ran past a frame read whole, never completed: a longer frame's tail.
    const bool tail_of_longer_frame = held_beyond_ && overlong_read_bytes_ != 0;
    held_beyond_ = false;
    if (tail_of_longer_frame) {
        forget(events);
        return;
    }
    late_rest_bytes_ = *frame_length_ - held_size;
    doubt(events);
}

void FrameAssembler::doubt(Events& events) {
    if (++doubts_ >= kMaxDoubts)
        forget(events);
}

void FrameAssembler::forget(Events& events) {
    if (!pending_.empty())
        emit(events, AssemblyEvent::Kind::chunk, pending_);
    std::string rest = deferred_.value_or("") + held_ + pending_;
    if (!rest.empty())
        emit(events, AssemblyEvent::Kind::discard, std::move(rest));
    *this = FrameAssembler();
}

void FrameAssembler::learn(std::size_t chunk_bytes) {
    if (chunk_run_.add(chunk_bytes))
        frame_length_ = chunk_bytes;
}

bool FrameAssembler::LengthRun::add(std::size_t bytes) {
    if (bytes == bytes_) {
        ++count_;
    } else {
        bytes_ = bytes;
        count_ = 1;
    }
    if (count_ < kLearnChunks || bytes < kMinFrameBytes || bytes > kMaxFrameBytes)
        return false;
    reset();
    return true;
}
