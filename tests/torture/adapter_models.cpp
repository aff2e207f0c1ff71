#include "adapter_models.h"

#include <algorithm>

namespace torture {
namespace {

// An FTDI chip's USB packet holds 62 bytes of data.
constexpr std::size_t kFtdiPacket = 62;
// A CH340's receive buffer, handed over whenever it fills.
constexpr std::size_t kCh340Buffer = 32;
// A device server's packet when nothing else sends it first.
constexpr std::size_t kServerBuffer = 1024;

// Hands bytes [from, to) over at `at`.
void hand(std::vector<Byte>& bytes, std::size_t from, std::size_t to, Micros at) {
    for (std::size_t i = from; i < to; ++i)
        bytes[i].at = at;
}

// The chip sends what it holds when its latency timer fires (every `latency` since the last
// transfer) or at once when a packet's worth has gathered. The host sees a transfer a moment
// later.
void ftdi(std::vector<Byte>& bytes, Micros latency, Random& random) {
    Micros next_fire = kStartUs + random.micros(0, latency - 1);
    std::size_t held = 0;  // the first byte not handed over
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const Micros wire = bytes[i].wire;
        if (next_fire < wire && held < i) {
            hand(bytes, held, i, next_fire + random.micros(50, 500));
            held = i;
            next_fire += latency;
        }
        // Firings with nothing held send nothing but keep the timer's beat.
        if (next_fire < wire)
            next_fire += (wire - next_fire + latency - 1) / latency * latency;
        if (i + 1 - held == kFtdiPacket) {
            hand(bytes, held, i + 1, wire + random.micros(50, 500));
            held = i + 1;
            next_fire = wire + latency;
        }
    }
    hand(bytes, held, bytes.size(), next_fire + random.micros(50, 500));
}

// Sends what is held once `pack` bytes have gathered, or once the line has been idle for
// `idle` (drawn per read between idle_low and idle_high), a moment later at the reader.
void pack_by_length_or_idle(std::vector<Byte>& bytes, std::size_t pack, Micros idle_low,
                            Micros idle_high, Micros delay_low, Micros delay_high, Random& random) {
    std::size_t held = 0;
    Micros idle = random.micros(idle_low, idle_high);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const Micros wire = bytes[i].wire;
        const bool last = i + 1 == bytes.size();
        Micros send_at = -1;
        if (i + 1 - held == pack)
            send_at = wire;
        else if (last || bytes[i + 1].wire - wire > idle)
            send_at = wire + idle;
        if (send_at < 0)
            continue;
        hand(bytes, held, i + 1, send_at + random.micros(delay_low, delay_high));
        held = i + 1;
        idle = random.micros(idle_low, idle_high);
    }
}

// Every frame cut after the same byte; the second piece comes `gap` or more after the first.
// Noise between frames comes as it is.
void fixed_cut(std::vector<Byte>& bytes, std::size_t cut_after, Micros gap, Random& random) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t end = i + 1;
        while (end < bytes.size() && bytes[i].frame >= 0 && bytes[end].frame == bytes[i].frame)
            ++end;
        const Micros whole = bytes[end - 1].wire + random.micros(100, 1000);
        if (bytes[i].frame < 0 || end - i <= cut_after) {
            hand(bytes, i, end, whole);
        } else {
            const Micros first = bytes[i + cut_after - 1].wire + random.micros(100, 1000);
            hand(bytes, i, i + cut_after, first);
            hand(bytes, i + cut_after, end, std::max(whole, first + random.micros(gap, 2 * gap)));
        }
        i = end;
    }
}

}  // namespace

void hand_over(std::vector<Byte>& bytes, const AdapterSettings& s, Random& random) {
    switch (s.adapter) {
        case Adapter::legacy:
            return;
        case Adapter::ftdi:
            return ftdi(bytes, s.ftdi_latency_us, random);
        case Adapter::ch340:
            // Within 1 to 2 ms of the last byte, or at once when its buffer fills; USB takes a
            // moment more.
            return pack_by_length_or_idle(bytes, kCh340Buffer, 1'000, 2'000, 50, 500, random);
        case Adapter::device_server_length:
            return pack_by_length_or_idle(bytes, std::max<std::size_t>(s.server_pack_bytes, 1),
                                          s.server_idle_us, s.server_idle_us, 200, 3'000, random);
        case Adapter::device_server_idle:
            return pack_by_length_or_idle(bytes, kServerBuffer, s.server_idle_us, s.server_idle_us,
                                          200, 3'000, random);
        case Adapter::fixed_cut:
            return fixed_cut(bytes, std::max<std::size_t>(s.cut_after, 1), s.cut_gap_us, random);
    }
}

std::vector<Micros> legacy_hand_over(std::size_t n, Micros start, double split_share,
                                     Micros split_gap_us, Random& random) {
    std::vector<Micros> at(n);
    const Micros hand_over = random.micros(100, 1000);
    for (std::size_t i = 0; i < n; ++i)
        at[i] = start + static_cast<Micros>(n) * kByteUs + hand_over;
    if (n > 1 && random.chance(split_share)) {
        const std::size_t cut =
            static_cast<std::size_t>(random.between(1, static_cast<int>(n) - 1));
        const Micros first = start + static_cast<Micros>(cut) * kByteUs + hand_over;
        const Micros rest = std::max<Micros>(first + random.micros(1000, split_gap_us), at[n - 1]);
        for (std::size_t i = 0; i < n; ++i)
            at[i] = i < cut ? first : rest;
    }
    return at;
}

}  // namespace torture
