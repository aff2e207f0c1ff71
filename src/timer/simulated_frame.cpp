/*
 * Draws the values of a frame at random and renders them as hex text, in the order the device
 * expects.
 */
#include "timer/simulated_frame.h"

#include <random>

#include "timer/device_type.h"
#include "timer/hex_text.h"

SimulatedValues draw_simulated_values() {
    // Each thread seeds its own engine at its first draw, so concurrent callers need no lock.
    static thread_local std::mt19937 engine{std::random_device{}()};
    auto draw = [](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine);
    };
    SimulatedValues v;
    v.minutes = draw(0, 11);
    v.seconds = draw(0, 59);
    v.running_time = draw(0, 99);
    v.attack_time = draw(0, 24);
    v.check_byte = draw(0, 255);
    return v;
}

std::string build_simulated_frame(const SimulatedValues& v, std::string_view device) {
    const bool minutes_first = minutes_come_first(device);
    // Values within their bounds fit one byte. Minutes 7 and seconds 30 become 07 1E when minutes
    // come first, else 1E 07.
    const unsigned char bytes[] = {
        0x21,
        0x00,
        static_cast<unsigned char>(minutes_first ? v.minutes : v.seconds),
        static_cast<unsigned char>(minutes_first ? v.seconds : v.minutes),
        static_cast<unsigned char>(v.running_time),
        static_cast<unsigned char>(v.attack_time),
        static_cast<unsigned char>(v.check_byte),
    };
    return hex_text(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}
