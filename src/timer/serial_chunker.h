#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Gathers the bytes of the serial line into chunks, one chunk per burst. The console sends a
// frame as one burst, but the port may be read while a frame is still arriving; a chunk therefore
// ends only once the line has been quiet for about ten character times at 19200 baud. A chunk
// never grows past a cap, so a line that never falls quiet is still decoded now and then.
class SerialChunker {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuietGap{5};
    static constexpr std::size_t kMaxChunkBytes = 4096;

    // Adds bytes seen at `now`; returns the chunks that the cap completed, oldest first.
    std::vector<std::string> add(std::string_view bytes, Clock::time_point now);

    // The gathered chunk, once the line has been quiet for the gap at `now`.
    std::optional<std::string> take_if_quiet(Clock::time_point now);

    // Whatever is gathered, quiet or not; empty when nothing is.
    std::string take();

    bool has_pending() const { return !pending_.empty(); }

    // How long the line must stay quiet from `now` on before the gathered bytes form a chunk;
    // zero when they already do or when nothing is gathered.
    Clock::duration time_until_quiet(Clock::time_point now) const;

    // The moment the gathered bytes form a chunk if nothing more arrives.
    Clock::time_point quiet_at() const { return last_arrival_ + kQuietGap; }

private:
    std::string pending_;
    Clock::time_point last_arrival_{};
};
