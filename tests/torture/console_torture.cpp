#include "console_torture.h"

#include <algorithm>
#include <optional>

#include "adapter_models.h"
#include "game_console.h"
#include "random_choices.h"

namespace torture {
namespace {

constexpr Micros kCleanAfterFaultUs =
    std::chrono::duration_cast<std::chrono::microseconds>(kCleanAfterFault).count();
// The line flips no bit before this: the console has had time to be learned.
constexpr Micros kFirstBitFlipUs = kStartUs + 2'000'000;
// The status bit a toggling console alternates.
constexpr unsigned char kToggleBit = 0x40;

AdapterSettings adapter_settings(Adapter adapter, const Conditions& c) {
    AdapterSettings s;
    s.adapter = adapter;
    s.ftdi_latency_us = std::clamp(c.ftdi_latency_ms, 1, 255) * Micros{1000};
    s.server_pack_bytes = static_cast<std::size_t>(std::max(c.server_pack_bytes, 1));
    s.server_idle_us = std::max(c.server_idle_ms, 1) * Micros{1000};
    s.cut_after = static_cast<std::size_t>(std::max(c.fixed_cut_after, 1));
    s.cut_gap_us = std::max(c.fixed_cut_gap_ms, 1) * Micros{1000};
    return s;
}

// A schedule: the console's frames one by one, the faults that strike them, and what the adapter
// makes of the line.
class Maker {
public:
    Maker(Random random, const Conditions& conditions) : random_(random), conditions_(conditions) {}

    Schedule make() {
        choose_console();
        for (int k = 0; k < conditions_.frames && !random_.exhausted(); ++k)
            next_frame(k);
        deliver();
        return std::move(schedule_);
    }

private:
    void choose_console() {
        schedule_.length = static_cast<std::size_t>(
            random_.between(conditions_.min_length, conditions_.max_length));
        schedule_.period_ms = random_.between(conditions_.min_period_ms, conditions_.max_period_ms);
        schedule_.split_gap_ms = random_.between(1, std::max(1, conditions_.max_split_gap_ms));
        if (!conditions_.adapters.empty())
            schedule_.adapter = conditions_.adapters.size() == 1
                                    ? conditions_.adapters.front()
                                    : random_.pick(conditions_.adapters);
        settings_ = adapter_settings(schedule_.adapter, conditions_);
        console_.emplace(random_, conditions_);
        schedule_.check_rule = console_->check_rule();
        length_ = schedule_.length;
    }

    void next_frame(int k) {
        maybe_change_head();
        Fault fault = Fault::noise;
        bool struck = next_fault(fault);
        if (struck && fault == Fault::bit_flip && (start_ < kFirstBitFlipUs || length_ < 6))
            struck = false;
        if (struck && fault == Fault::length_change &&
            conditions_.min_length >= conditions_.max_length)
            struck = false;
        const Micros period = next_period();
        Micros clean_from = start_ + period;
        if (struck && fault == Fault::length_change) {
            // Any other length of the range.
            std::size_t other = static_cast<std::size_t>(
                random_.between(conditions_.min_length, conditions_.max_length - 1));
            length_ = other >= length_ ? other + 1 : other;
            clean_from = start_;
        }
        if (struck && fault == Fault::silence) {
            start_ += random_.micros(1'000'000, 5'000'000);
            clean_from = start_;
        }
        const unsigned char status =
            conditions_.toggling_status && k % 2 ? status_ ^ kToggleBit : status_;
        std::string bytes = console_->frame(start_, length_, status, interval_);
        const int index = static_cast<int>(schedule_.frames.size());
        schedule_.frames.push_back({bytes, {}, true, bytes.size(), {}});
        if (struck)
            damage(fault, bytes, schedule_.frames.back());
        const Micros end = send(bytes, start_, index);
        if (struck)
            record(fault, after(fault, end, period, index, clean_from));
        // A console sends its frames one after the other, however short its period.
        start_ = std::max(start_ + period + random_.micros(0, 300), end + kByteUs);
    }

    // This frame's period: the console's, off by its jitter.
    Micros next_period() {
        const Micros period = schedule_.period_ms * Micros{1000};
        if (conditions_.period_jitter <= 0)
            return period;
        return static_cast<Micros>(static_cast<double>(period) *
                                   (1 + random_.spread(conditions_.period_jitter)));
    }

    void maybe_change_head() {
        if (!conditions_.status_changes)
            return;
        if (random_.chance(0.001))
            status_ = status_ == 0x21 ? 0x10 : 0x21;
        if (random_.chance(0.0005))
            interval_ = interval_ == 0 ? 1 : 0;
    }

    // Whether a fault strikes the next frame, and which: one now and then after the clean stretch
    // of the last; with bursts, 1 to 3 more follow within a frame or two of each other.
    bool next_fault(Fault& fault) {
        if (conditions_.faults.empty())
            return false;
        if (burst_left_ > 0) {
            if (burst_wait_-- > 0)
                return false;
            --burst_left_;
            burst_wait_ = random_.between(0, 2);
            fault = random_.pick(conditions_.faults);
            return true;
        }
        if (start_ < calm_until_ || !random_.chance(conditions_.fault_share))
            return false;
        burst_first_ = schedule_.faults.size();
        burst_clean_ = 0;
        if (conditions_.fault_bursts) {
            burst_left_ = random_.between(1, 3);
            burst_wait_ = random_.between(0, 2);
        }
        fault = random_.pick(conditions_.faults);
        return true;
    }

    // What the line does to the frame's bytes on the way.
    void damage(Fault fault, std::string& bytes, SentFrame& sent) {
        const int n = static_cast<int>(bytes.size());
        std::size_t from = bytes.size();  // the first byte not as sent
        if (fault == Fault::lost_byte) {
            from = static_cast<std::size_t>(random_.between(0, n - 1));
            bytes.erase(from, 1);
        } else if (fault == Fault::stop_mid_frame) {
            from = static_cast<std::size_t>(random_.between(1, n - 1));
            bytes.resize(from);
        } else if (fault == Fault::inserted_byte) {
            const bool doubled = random_.chance(0.5);
            from = static_cast<std::size_t>(random_.between(doubled ? 1 : 0, n));
            const char extra =
                doubled ? bytes[from - 1] : static_cast<char>(random_.between(0, 255));
            bytes.insert(from, 1, extra);
            // Before its first byte or after its last, the byte lies between frames: the frame
            // itself arrives as sent.
            if (from == 0 || from == static_cast<std::size_t>(n))
                return;
        } else if (fault == Fault::bit_flip) {
            from = static_cast<std::size_t>(random_.between(2, 5));
            bytes[from] = static_cast<char>(bytes[from] ^ (1 << random_.between(0, 7)));
            sent.flipped = bytes;
        }
        if (from < 6 && fault != Fault::stop_mid_frame)
            sent.flipped = bytes;
        if (from < sent.bytes.size() || bytes.size() != sent.bytes.size()) {
            sent.intact = false;
            sent.intact_bytes = from;
        }
    }

    // What the fault does after the frame; returns when clean input resumes.
    Micros after(Fault fault, Micros end, Micros period, int index, Micros clean_from) {
        if (fault == Fault::stop_mid_frame) {
            start_ += random_.micros(500'000, 5'000'000);
            return start_ + period;
        }
        if (fault == Fault::noise)
            add_noise(end + 1000, start_ + period - 1000);
        if (fault == Fault::late_tail)
            late_tails_.push_back(index);
        if (fault == Fault::stall) {
            const Micros from = end - random_.micros(0, period);
            const Micros until = from + random_.micros(50'000, 500'000);
            stalls_.push_back({from, until});
            return until + period;
        }
        return clean_from;
    }

    void add_noise(Micros gap_start, Micros gap_end) {
        if (gap_end <= gap_start)
            return;
        Micros at = random_.micros(gap_start, gap_end);
        std::string bytes;
        for (int n = random_.between(1, 2); n > 0; --n)
            bytes += static_cast<char>(random_.between(0, 255));
        // Noise is not the console's: the same bytes between frame after frame would be a longer
        // frame, which no reader could tell from one.
        if (bytes == last_noise_)
            bytes[0] = static_cast<char>(~bytes[0]);
        last_noise_ = bytes;
        for (const char b : bytes) {
            noise_.push_back({b, at, at + 500, -1});
            at += kByteUs;
        }
    }

    // Every fault of a burst is clean only after its last.
    void record(Fault fault, Micros clean_from) {
        burst_clean_ = std::max(burst_clean_, clean_from);
        schedule_.faults.push_back({fault, {}});
        for (std::size_t i = burst_first_; i < schedule_.faults.size(); ++i)
            schedule_.faults[i].clean_from = at_us(burst_clean_);
        calm_until_ = burst_clean_ + kCleanAfterFaultUs;
    }

    // The bytes on the wire (and, for the legacy adapter, when it hands them over); returns
    // the wire's end.
    Micros send(const std::string& bytes, Micros start, int frame) {
        const std::size_t n = bytes.size();
        std::vector<Micros> at(n);
        if (settings_.adapter == Adapter::legacy)
            at = legacy_hand_over(n, start, conditions_.split_share,
                                  schedule_.split_gap_ms * Micros{1000}, random_);
        for (std::size_t i = 0; i < n; ++i)
            bytes_.push_back(
                {bytes[i], start + static_cast<Micros>(i + 1) * kByteUs, at[i], frame});
        return start + static_cast<Micros>(n) * kByteUs;
    }

    // The adapter keeps a late tail until the next frame's head.
    void hold_late_tails(std::vector<Byte>& all) {
        for (int frame : late_tails_) {
            const auto next_head = std::find_if(all.begin(), all.end(),
                                                [frame](const Byte& b) { return b.frame > frame; });
            if (next_head == all.end())
                continue;
            const Micros head_at = next_head->at;
            int tail = random_.between(1, 3);
            for (auto it = all.rbegin(); it != all.rend() && tail > 0; ++it) {
                if (it->frame == frame) {
                    it->at = head_at;
                    --tail;
                }
            }
        }
    }

    void deliver() {
        std::vector<Byte> all = bytes_;
        all.insert(all.end(), noise_.begin(), noise_.end());
        // The adapter hands bytes over in the order they were on the line.
        std::stable_sort(all.begin(), all.end(),
                         [](const Byte& a, const Byte& b) { return a.wire < b.wire; });
        hand_over(all, settings_, random_);
        hold_late_tails(all);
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
    AdapterSettings settings_;
    std::optional<Console> console_;
    Schedule schedule_;
    std::size_t length_ = 0;
    Micros start_ = kStartUs;
    unsigned char status_ = 0x21;
    unsigned char interval_ = 0;
    // Faults: none new before calm_until_; a burst's records from burst_first_ on.
    Micros calm_until_ = 0;
    int burst_left_ = 0;
    int burst_wait_ = 0;
    std::size_t burst_first_ = 0;
    Micros burst_clean_ = 0;
    std::vector<Byte> bytes_;
    std::vector<Byte> noise_;
    std::string last_noise_;
    std::vector<int> late_tails_;
    std::vector<std::pair<Micros, Micros>> stalls_;
};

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
        case Fault::inserted_byte:
            return "inserted byte";
        case Fault::bit_flip:
            return "bit flip";
    }
    return "?";
}

const char* adapter_name(Adapter adapter) {
    switch (adapter) {
        case Adapter::legacy:
            return "legacy";
        case Adapter::ftdi:
            return "FTDI";
        case Adapter::ch340:
            return "CH340";
        case Adapter::device_server_length:
            return "device server (length)";
        case Adapter::device_server_idle:
            return "device server (idle)";
        case Adapter::fixed_cut:
            return "fixed cut";
    }
    return "?";
}

const char* check_rule_name(CheckRule rule) {
    switch (rule) {
        case CheckRule::none:
            return "none";
        case CheckRule::sum:
            return "sum";
        case CheckRule::xor_all:
            return "XOR";
        case CheckRule::negated_sum:
            return "negated sum";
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
    c.legacy_clock = true;
    return c;
}

Schedule make_schedule(std::uint64_t seed, const Conditions& conditions) {
    return Maker(Random(seed), conditions).make();
}

Schedule make_schedule(std::span<const unsigned char> choices, const Conditions& conditions) {
    return Maker(Random(choices), conditions).make();
}

}  // namespace torture
