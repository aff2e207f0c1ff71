#pragma once

#include <string_view>

// The program's version, from the project's version in CMake.
inline constexpr std::string_view kKorvaneVersion = KORVANE_VERSION;
