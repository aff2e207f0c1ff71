#include "console_torture.h"

#include <algorithm>
#include <optional>
#include <random>
#include <span>

#include "timer/frame_assembler.h"

namespace torture {
namespace {

using Micros = std::int64_t;
// One byte at 19200 baud, 8N1: ten bits.
constexpr Micros kByteUs = 521;
constexpr Micros kStartUs = 1'000'000;

// The choices of a schedule: from a seeded generator, or read from a fuzzer's bytes (each
// choice takes the next bytes; once they run out, every choice is the lowest).
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    explicit Random(std::span<const unsigned char> choices) : choices_(choices), scripted_(true) {}

    Micros micros(Micros low, Micros high) {
        if (!scripted_)
            return std::uniform_int_distribution<Micros>(low, high)(engine_);
        const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
        std::uint64_t value = 0;
        for (std::uint64_t reach = 1; reach < span && !choices_.empty(); reach <<= 8) {
            value = value << 8 | choices_.front();
            choices_ = choices_.subspan(1);
        }
        return low + static_cast<Micros>(value % span);
    }
    int between(int low, int high) { return static_cast<int>(micros(low, high)); }
    bool chance(double share) {
        if (!scripted_)
            return std::uniform_real_distribution<double>(0, 1)(engine_) < share;
        return micros(0, 255) < static_cast<Micros>(share * 256);
    }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(between(0, static_cast<int>(from.size()) - 1))];
    }
    bool exhausted() const { return scripted_ && choices_.empty(); }

private:
    std::mt19937_64 engine_;
    std::span<const unsigned char> choices_;
    bool scripted_ = false;
};

// The console's clocks, in tenths of a second, moving with the time the console is at.
class GameClock {
public:
    explicit GameClock(Random& random) : random_(random) {}

    std::string frame(Micros now_us, std::size_t length, unsigned char status,
                      unsigned char interval) {
        advance(now_us);
        const int game = std::max(game_tenths_, 0);
        const int shot = std::max(shot_tenths_, 0);
        std::string bytes;
        bytes.push_back(static_cast<char>(status));
        bytes.push_back(static_cast<char>(interval));
        bytes.push_back(static_cast<char>(game / 600));
        bytes.push_back(static_cast<char>(game / 10 % 60));
        bytes.push_back(static_cast<char>(shot % 10 * 10 + game % 10));
        bytes.push_back(static_cast<char>(shot / 10));
        while (bytes.size() < length)
            bytes.push_back(static_cast<char>(random_.between(0, 255)));
        return bytes;
    }

private:
    void advance(Micros now_us) {
        const Micros elapsed = now_us - last_us_;
        last_us_ = now_us;
        if (running_) {
            run_us_ += elapsed;
            const int tenths = static_cast<int>(run_us_ / 100'000);
            run_us_ %= 100'000;
            game_tenths_ -= tenths;
            shot_tenths_ -= tenths;
            if (game_tenths_ <= 0)
                game_tenths_ = 6000;  // the next period
        }
        if (random_.chance(0.01))
            running_ = !running_;
        if (random_.chance(0.01) || (shot_tenths_ <= 0 && random_.chance(0.05)))
            shot_tenths_ = random_.chance(0.5) ? 240 : 140;
    }

    Random& random_;
    int game_tenths_ = 6000;
    int shot_tenths_ = 240;
    bool running_ = true;
    Micros run_us_ = 0;
    Micros last_us_ = kStartUs;
};

struct Byte {
    char value;
    Micros wire;  // when it was on the line
    Micros at;    // when the adapter handed it over
    int frame;    // -1: noise
};

Clock::time_point at_us(Micros us) {
    return Clock::time_point{} + std::chrono::microseconds(us);
}

class Maker {
public:
    Maker(Random random, const Conditions& conditions)
        : random_(random), conditions_(conditions), clock_(random_) {}

    Schedule make() {
        schedule_.length = static_cast<std::size_t>(
            random_.between(conditions_.min_length, conditions_.max_length));
        schedule_.period_ms = random_.between(conditions_.min_period_ms, conditions_.max_period_ms);
        schedule_.split_gap_ms = random_.between(1, std::max(1, conditions_.max_split_gap_ms));
        std::size_t length = schedule_.length;
        const Micros period = schedule_.period_ms * 1000;
        Micros start = kStartUs;
        Micros calm_until = 0;  // no new fault before
        for (int k = 0; k < conditions_.frames && !random_.exhausted(); ++k) {
            maybe_change_head();
            std::optional<Fault> fault;
            if (!conditions_.faults.empty() && start >= calm_until &&
                random_.chance(conditions_.fault_share))
                fault = random_.pick(conditions_.faults);
            Micros clean_from = start + period;
            if (fault == Fault::length_change) {
                // Any other length of the range.
                std::size_t other = static_cast<std::size_t>(
                    random_.between(conditions_.min_length, conditions_.max_length - 1));
                length = other >= length ? other + 1 : other;
                clean_from = start;
            }
            if (fault == Fault::silence) {
                start += random_.micros(1'000'000, 5'000'000);
                clean_from = start;
            }
            std::string bytes = clock_.frame(start, length, status_, interval_);
            const int index = static_cast<int>(schedule_.frames.size());
            schedule_.frames.push_back({bytes, {}, true});
            Micros end = start;
            if (fault == Fault::lost_byte) {
                bytes.erase(static_cast<std::size_t>(
                                random_.between(0, static_cast<int>(bytes.size()) - 1)),
                            1);
                schedule_.frames.back().intact = false;
            }
            if (fault == Fault::stop_mid_frame) {
                bytes.resize(static_cast<std::size_t>(
                    random_.between(1, static_cast<int>(bytes.size()) - 1)));
                schedule_.frames.back().intact = false;
            }
            end = send(bytes, start, index);
            if (fault == Fault::stop_mid_frame) {
                start += random_.micros(500'000, 5'000'000);
                clean_from = start + period;
            }
            if (fault == Fault::noise) {
                const Micros gap_start = end + 1000;
                const Micros gap_end = start + period - 1000;
                if (gap_end > gap_start) {
                    Micros at = random_.micros(gap_start, gap_end);
                    for (int n = random_.between(1, 2); n > 0; --n, at += kByteUs)
                        noise_.push_back(
                            {static_cast<char>(random_.between(0, 255)), at, at + 500, -1});
                }
            }
            if (fault == Fault::late_tail)
                late_tails_.push_back(index);
            if (fault == Fault::stall) {
                const Micros from = end - random_.micros(0, period);
                const Micros until = from + random_.micros(50'000, 500'000);
                stalls_.push_back({from, until});
                clean_from = until + period;
            }
            if (fault) {
                schedule_.faults.push_back({*fault, at_us(clean_from)});
                calm_until =
                    clean_from +
                    std::chrono::duration_cast<std::chrono::microseconds>(kCleanAfterFault).count();
            }
            start += period + random_.micros(0, 300);
        }
        deliver();
        return std::move(schedule_);
    }

private:
    void maybe_change_head() {
        if (!conditions_.status_changes)
            return;
        if (random_.chance(0.001))
            status_ = status_ == 0x21 ? 0x10 : 0x21;
        if (random_.chance(0.0005))
            interval_ = interval_ == 0 ? 1 : 0;
    }

    // The bytes on the wire and when the adapter hands them over; returns the wire's end.
    Micros send(const std::string& bytes, Micros start, int frame) {
        const std::size_t n = bytes.size();
        std::vector<Micros> at(n);
        const Micros hand_over = random_.micros(100, 1000);
        for (std::size_t i = 0; i < n; ++i)
            at[i] = start + static_cast<Micros>(n) * kByteUs + hand_over;
        if (n > 1 && random_.chance(conditions_.split_share)) {
            const std::size_t cut =
                static_cast<std::size_t>(random_.between(1, static_cast<int>(n) - 1));
            const Micros first = start + static_cast<Micros>(cut) * kByteUs + hand_over;
            const Micros rest = std::max<Micros>(
                first + random_.micros(1000, schedule_.split_gap_ms * 1000), at[n - 1]);
            for (std::size_t i = 0; i < n; ++i)
                at[i] = i < cut ? first : rest;
        }
        for (std::size_t i = 0; i < n; ++i)
            bytes_.push_back(
                {bytes[i], start + static_cast<Micros>(i + 1) * kByteUs, at[i], frame});
        return start + static_cast<Micros>(n) * kByteUs;
    }

    void deliver() {
        // The adapter keeps a late tail until the next frame's head.
        for (int frame : late_tails_) {
            std::optional<Micros> next_head;
            for (const Byte& b : bytes_) {
                if (b.frame > frame) {
                    next_head = b.at;
                    break;
                }
            }
            if (!next_head)
                continue;
            int tail = random_.between(1, 3);
            for (auto it = bytes_.rbegin(); it != bytes_.rend() && tail > 0; ++it) {
                if (it->frame == frame) {
                    it->at = *next_head;
                    --tail;
                }
            }
        }
        std::vector<Byte> all = bytes_;
        all.insert(all.end(), noise_.begin(), noise_.end());
        // The adapter hands bytes over in the order they were on the line.
        std::stable_sort(all.begin(), all.end(),
                         [](const Byte& a, const Byte& b) { return a.wire < b.wire; });
        for (Byte& b : all) {
            for (const auto& [from, until] : stalls_) {
                if (b.at >= from && b.at < until)
                    b.at = until;
            }
        }
        // Bytes keep their order on the line: an earlier byte is never handed over later.
        for (std::size_t i = 1; i < all.size(); ++i)
            all[i].at = std::max(all[i].at, all[i - 1].at);
        for (const Byte& b : all) {
            if (schedule_.reads.empty() || schedule_.reads.back().at != at_us(b.at))
                schedule_.reads.push_back({{}, at_us(b.at)});
            schedule_.reads.back().bytes.push_back(b.value);
            if (b.frame >= 0)
                schedule_.frames[static_cast<std::size_t>(b.frame)].delivered_at = at_us(b.at);
        }
    }

    Random random_;
    const Conditions& conditions_;
    GameClock clock_;
    Schedule schedule_;
    unsigned char status_ = 0x21;
    unsigned char interval_ = 0;
    std::vector<Byte> bytes_;
    std::vector<Byte> noise_;
    std::vector<int> late_tails_;
    std::vector<std::pair<Micros, Micros>> stalls_;
};

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// A frame on air is right when the console sent it. The first part of a longer frame counts as
// that frame: the clocks are in its first six bytes, and a console that lengthened its frame
// sends a first part that looks like a whole frame of the old length.
bool sent_as(const SentFrame& sent, const std::string& on_air) {
    if (sent.intact && sent.bytes == on_air)
        return true;
    return on_air.size() >= 6 && on_air.size() < sent.bytes.size() &&
           sent.bytes.compare(0, on_air.size(), on_air) == 0;
}

}  // namespace

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::noise:
            return "noise";
        case Fault::lost_byte:
            return "lost byte";
        case Fault::stop_mid_frame:
            return "stop mid-frame";
        case Fault::silence:
            return "silence";
        case Fault::length_change:
            return "length change";
        case Fault::late_tail:
            return "late tail";
        case Fault::stall:
            return "stall";
    }
    return "?";
}

Conditions conditions(int frames, int min_period_ms, int max_period_ms, std::vector<Fault> faults,
                      double split_share) {
    Conditions c;
    c.frames = frames;
    c.min_period_ms = min_period_ms;
    c.max_period_ms = max_period_ms;
    c.faults = std::move(faults);
    c.split_share = split_share;
    return c;
}

Schedule make_schedule(std::uint64_t seed, const Conditions& conditions) {
    return Maker(Random(seed), conditions).make();
}

Schedule make_schedule(std::span<const unsigned char> choices, const Conditions& conditions) {
    return Maker(Random(choices), conditions).make();
}

Outcome run_assembler(const Schedule& schedule) {
    Outcome outcome;
    for (const SentFrame& f : schedule.frames)
        outcome.sent += f.intact ? 1 : 0;
    FrameAssembler assembler;
    std::size_t next_match = 0;  // frames before this one can no longer be matched
    std::vector<Clock::time_point> published_at;
    auto take = [&](const FrameAssembler::Events& events, Clock::time_point now) {
        for (const AssemblyEvent& e : events) {
            if (e.kind == AssemblyEvent::Kind::chunk)
                outcome.bytes_read += e.bytes.size();
            else
                outcome.bytes_accounted += e.bytes.size();
            if (e.kind == AssemblyEvent::Kind::held_back)
                ++outcome.held_back[e.reason];
            if (e.kind != AssemblyEvent::Kind::frame)
                continue;
            ++outcome.published;
            ++(e.at_last_byte ? outcome.at_last_byte : outcome.after_quiet);
            published_at.push_back(now);
            std::size_t i = next_match;
            while (i < schedule.frames.size() && !sent_as(schedule.frames[i], e.bytes))
                ++i;
            if (i == schedule.frames.size()) {
                ++outcome.wrong;
                if (outcome.first_wrong.empty()) {
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        now.time_since_epoch())
                                        .count();
                    outcome.first_wrong = "at " + std::to_string(ms) + " ms: " + hex(e.bytes);
                }
                continue;
            }
            next_match = i + 1;
        }
    };
    auto wait_until = [&](Clock::time_point until) {
        for (int guard = 0; guard < 1'000'000; ++guard) {
            const auto deadline = assembler.next_deadline();
            if (!deadline || *deadline > until)
                return;
            take(assembler.advance(*deadline), *deadline);
        }
    };
    for (const Read& read : schedule.reads) {
        wait_until(read.at);
        take(assembler.add(read.bytes, read.at), read.at);
    }
    if (!schedule.reads.empty()) {
        wait_until(schedule.reads.back().at + std::chrono::seconds(10));
        take(assembler.flush(), schedule.reads.back().at + std::chrono::seconds(10));
    }

    const Clock::time_point end =
        schedule.reads.empty() ? Clock::time_point{} : schedule.reads.back().at;
    if (!published_at.empty()) {
        outcome.learned_in = published_at.front() - schedule.reads.front().at;
        for (const SentFrame& f : schedule.frames)
            outcome.sent_once_learned += f.intact && f.delivered_at >= published_at.front();
    }
    for (const FaultAt& fault : schedule.faults) {
        // Faults while the console is still being learned, and those at the very end, say
        // nothing about recovering.
        if (published_at.empty() || fault.clean_from < published_at.front() ||
            fault.clean_from + std::chrono::seconds(1) > end)
            continue;
        const auto next =
            std::lower_bound(published_at.begin(), published_at.end(), fault.clean_from);
        const Clock::duration took =
            next == published_at.end() ? end - fault.clean_from : *next - fault.clean_from;
        outcome.worst_recovery = std::max(outcome.worst_recovery, took);
    }
    return outcome;
}

}  // namespace torture
