/*
 * Builds the absolute, normalized path of a recording from a folder and the local time, creating
 * the folder on the way. Both conversions go through char8_t, so the bytes are taken as UTF-8.
 */
#include "engine/capture_path.h"

#include <filesystem>
#include <system_error>

std::string capture_path_in(const std::string& folder, WallClock::time_point now) {
    const std::filesystem::path base(std::u8string(folder.begin(), folder.end()));
    std::error_code error;
    std::filesystem::create_directories(base, error);
    const std::string name = format_local_time(now, "korvane-capture-%Y%m%d-%H%M%S.kcap");
    const std::u8string path =
        std::filesystem::absolute(base / name, error).lexically_normal().u8string();
    return std::string(path.begin(), path.end());
}
