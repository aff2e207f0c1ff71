#include "engine/serial_capture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "shared/local_time.h"

namespace {

std::FILE* open_for_writing(const std::string& path) {
#ifdef _WIN32
    const std::filesystem::path native(std::u8string(path.begin(), path.end()));
    // Binary: the lines end with LF on every platform.
    return _wfopen(native.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wbe");
#endif
}

std::string system_error_text() {
    return std::strerror(errno);
}

}  // namespace

SerialCapture::~SerialCapture() {
    stop();
}

std::optional<std::string> SerialCapture::start(const std::string& path, CaptureHeader header) {
    std::lock_guard lock(mutex_);
    close_file();
    std::FILE* file = open_for_writing(path);
    if (!file)
        return "无法创建录制文件 \"" + path + "\": " + system_error_text();
    const std::string text = render_capture_header(header);
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        const std::string error = system_error_text();
        std::fclose(file);
        return "无法写入录制文件 \"" + path + "\": " + error;
    }
    file_ = file;
    path_ = path;
    started_at_ = std::chrono::steady_clock::now();
    chunks_ = 0;
    return std::nullopt;
}

void SerialCapture::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (!file_)
        return;
    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started_at_);
    const std::string line = render_capture_chunk(at, bytes);
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        fail(system_error_text());
        return;
    }
    ++chunks_;
}

bool SerialCapture::stop() {
    std::string path;
    std::uint64_t chunks = 0;
    {
        std::lock_guard lock(mutex_);
        if (!file_)
            return false;
        close_file();
        path = path_;
        chunks = chunks_;
    }
    log_("已停止录制串口数据: " + path + "（" + std::to_string(chunks) + " 段数据）");
    return true;
}

bool SerialCapture::active() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

std::string SerialCapture::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

// Called with the lock held.
void SerialCapture::fail(const std::string& error) {
    close_file();
    log_("录制串口数据出错，已停止录制: " + path_ + ": " + error);
}

void SerialCapture::close_file() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

std::string capture_start_text(std::chrono::system_clock::time_point when) {
    return iso_local_time_text(when);
}
