#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A check byte in the console's tail: the last byte of the frame computed from all bytes before
// it. Once every frame of a run agrees with one rule, it proves the phase and catches a bit the
// line flipped inside a clock byte, which nothing else can.
enum class CheckRule {
    sum,           // the bytes added, modulo 256
    xor_of_bytes,  // the bytes XOR-ed together
    negated_sum,   // the two's complement of the sum: all bytes together add up to 0
};

inline constexpr std::array<CheckRule, 3> kCheckRules = {CheckRule::sum, CheckRule::xor_of_bytes,
                                                         CheckRule::negated_sum};

// Frames shorter than this carry the six clock bytes and nothing to check them with.
inline constexpr std::size_t kShortestCheckedFrame = 7;

bool check_holds(CheckRule rule, std::string_view frame);

// The rule's name in the status answer ("sum").
std::string_view check_rule_name(CheckRule rule);

// The rule as the log says it ("末字节为前面各字节之和").
std::string check_rule_text(CheckRule rule);

// Watches the frames of a locked console for a check byte: a rule is taken once it held for a run
// of frames that were not all alike, and given up once frames that continue the clock keep
// failing it (another console on the line, or one that never had it).
class CheckByteLearner {
public:
    static constexpr int kRunToLearn = 8;
    static constexpr int kDistinctToLearn = 4;
    static constexpr int kFailuresToForget = 3;

    std::optional<CheckRule> rule() const { return rule_; }

    // Whether the frame passes the learned rule (every frame does while none is learned).
    bool passes(std::string_view frame) const { return !rule_ || check_holds(*rule_, frame); }

    // A frame in phase that continues the clock. Returns true when the learned rule changed.
    bool observe(std::string_view frame);

    void forget();

private:
    std::optional<CheckRule> rule_;
    std::array<int, kCheckRules.size()> runs_{};
    std::array<int, kCheckRules.size()> distinct_{};
    std::array<char, 64> last_{};
    std::size_t last_size_ = 0;
    int failures_ = 0;
};
