#include "timer/capture_file.h"
#include "text/operator_text.h"

#include <filesystem>
#include <fstream>
#include <iterator>

Capture read_capture_file(const std::string& path) {
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                       std::ios::binary);
    if (!file)
        throw std::runtime_error(korvane_text("CaptureFile", "无法读取 ") + path);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    if (file.bad())
        throw std::runtime_error(korvane_text("CaptureFile", "无法读取 ") + path);
    return parse_capture(text);
}
