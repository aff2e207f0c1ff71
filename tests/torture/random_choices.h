#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

// What the generator's parts share: time on the wire in microseconds, and the source of every
// choice a schedule makes.
namespace torture {

using Micros = std::int64_t;
// One byte at 19200 baud, 8N1: ten bits.
inline constexpr Micros kByteUs = 521;
// The first frame starts here, so that no time of a schedule is negative.
inline constexpr Micros kStartUs = 1'000'000;

inline std::chrono::steady_clock::time_point at_us(Micros us) {
    return std::chrono::steady_clock::time_point{} + std::chrono::microseconds(us);
}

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
    // Uniform in [-share, share], in thousandths.
    double spread(double share) {
        const int thousandths = static_cast<int>(share * 1000);
        return between(-thousandths, thousandths) / 1000.0;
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

}  // namespace torture
