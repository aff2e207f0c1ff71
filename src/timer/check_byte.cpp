/*
 * Computes a frame's check byte by one of three rules and learns which rule a stream of frames
 * follows. While none is learned, observe counts for each rule how many frames in a row held it,
 * and the first rule to reach both thresholds is taken. From then on only that rule's failures
 * count, and forget puts the learner back to its start.
 */
#include "timer/check_byte.h"

#include "text/operator_text.h"

#include <algorithm>
#include <cstdint>

namespace {

std::uint8_t computed(CheckRule rule, std::string_view bytes) {
    std::uint8_t sum = 0;
    std::uint8_t folded = 0;
    for (const char c : bytes) {
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
        folded = static_cast<std::uint8_t>(folded ^ static_cast<std::uint8_t>(c));
    }
    switch (rule) {
        case CheckRule::sum:
            return sum;
        case CheckRule::xor_of_bytes:
            return folded;
        case CheckRule::negated_sum:
            // Bytes that add up to 0x26 give 0xDA; together they make 0x100, which is 0 in eight
            // bits.
            return static_cast<std::uint8_t>(-sum);
    }
    return sum;
}

}  // namespace

bool check_holds(CheckRule rule, std::string_view frame) {
    if (frame.size() < kShortestCheckedFrame)
        return false;
    return computed(rule, frame.substr(0, frame.size() - 1)) ==
           static_cast<std::uint8_t>(frame.back());
}

std::string_view check_rule_name(CheckRule rule) {
    switch (rule) {
        case CheckRule::sum:
            return "sum";
        case CheckRule::xor_of_bytes:
            return "xor";
        case CheckRule::negated_sum:
            return "negated_sum";
    }
    return "sum";
}

std::string check_rule_text(CheckRule rule) {
    switch (rule) {
        case CheckRule::sum:
            return korvane_text("CheckByte", "末字节为前面各字节之和");
        case CheckRule::xor_of_bytes:
            return korvane_text("CheckByte", "末字节为前面各字节的异或");
        case CheckRule::negated_sum:
            return korvane_text("CheckByte", "末字节为前面各字节之和的补码");
    }
    return korvane_text("CheckByte", "末字节为前面各字节之和");
}

bool CheckByteLearner::observe(std::string_view frame) {
    if (rule_) {
        if (check_holds(*rule_, frame)) {
            // One pass clears the count, so only three failures in a row drop the rule.
            failures_ = 0;
            return false;
        }
        if (++failures_ < kFailuresToForget)
            return false;
        forget();
        return true;
    }
    // A frame too long for last_ cannot be kept for comparison; like one too short, it ends every
    // run.
    if (frame.size() < kShortestCheckedFrame || frame.size() > last_.size()) {
        forget();
        return false;
    }
    const bool same_as_last =
        last_size_ == frame.size() && std::equal(frame.begin(), frame.end(), last_.begin());
    std::copy(frame.begin(), frame.end(), last_.begin());
    last_size_ = frame.size();
    for (std::size_t i = 0; i < kCheckRules.size(); ++i) {
        if (!check_holds(kCheckRules[i], frame)) {
            runs_[i] = 0;
            distinct_[i] = 0;
            continue;
        }
        ++runs_[i];
        // Counts changes from the frame before, not different frames overall: A B A B gives 4. A
        // standing clock that repeats one frame stays at 1, so it teaches no rule.
        distinct_[i] += same_as_last && runs_[i] > 1 ? 0 : 1;
        if (runs_[i] >= kRunToLearn && distinct_[i] >= kDistinctToLearn) {
            rule_ = kCheckRules[i];
            failures_ = 0;
            return true;
        }
    }
    return false;
}

void CheckByteLearner::forget() {
    rule_.reset();
    runs_.fill(0);
    distinct_.fill(0);
    last_size_ = 0;
    failures_ = 0;
}
