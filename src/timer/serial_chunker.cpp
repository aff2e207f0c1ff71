/*
 * Collects bytes in one pending buffer, which add() empties at the size cap and take_if_quiet()
 * empties after the quiet gap. Both cut through take().
 */
#include "timer/serial_chunker.h"

#include <algorithm>

std::vector<std::string> SerialChunker::add(std::string_view bytes, Clock::time_point now) {
    std::vector<std::string> full;
    while (!bytes.empty()) {
        // A full buffer is taken at once, so room is at least 1 here and the loop always advances.
        const std::size_t room = kMaxChunkBytes - pending_.size();
        const std::size_t taken = std::min(room, bytes.size());
        pending_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (pending_.size() == kMaxChunkBytes)
            full.push_back(take());
    }
    // 4100 bytes added to an empty buffer return one chunk of 4096 and leave 4 waiting, timed from
    // `now`.
    if (has_pending())
        last_arrival_ = now;
    return full;
}

std::optional<std::string> SerialChunker::take_if_quiet(Clock::time_point now) {
    if (!has_pending() || now - last_arrival_ < kQuietGap)
        return std::nullopt;
    return take();
}

std::string SerialChunker::take() {
    std::string chunk;
    chunk.swap(pending_);
    return chunk;
}

SerialChunker::Clock::duration SerialChunker::time_until_quiet(Clock::time_point now) const {
    if (!has_pending())
        return Clock::duration::zero();
    // 7 ms after the last byte this gives zero, not -2 ms.
    return std::max(Clock::duration::zero(), last_arrival_ + kQuietGap - now);
}
