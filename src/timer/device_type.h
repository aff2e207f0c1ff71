#pragma once

#include <string_view>

// The console comes in two models that put the game-clock minutes and seconds in opposite order.
inline constexpr std::string_view kDeviceWithNetworkPort = "带网口设备";
inline constexpr std::string_view kDeviceWithoutNetworkPort = "不带网口设备";

// Only the networked model sends minutes first; any other device text reads seconds first.
inline bool minutes_come_first(std::string_view device) {
    return device == kDeviceWithNetworkPort;
}
