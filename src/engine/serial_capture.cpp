#include "engine/serial_capture.h"

#include <atomic>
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

// One recording's file. The writer's thread alone touches the file once it is queued.
struct SerialCapture::Recording {
    std::FILE* file = nullptr;
    std::string path;
    std::chrono::steady_clock::time_point started_at;
    std::uint64_t chunks_written = 0;
    // Set by the writer's thread when a write failed: nothing more is queued for it.
    std::atomic<bool> failed{false};
};

SerialCapture::SerialCapture(LogSink log, std::size_t backlog_limit)
    : log_(std::move(log)), backlog_limit_(backlog_limit) {}

SerialCapture::~SerialCapture() {
    // Without a recording the thread leaves once the queue is written.
    stop();
    if (thread_.joinable())
        thread_.join();
}

std::optional<std::string> SerialCapture::start(const std::string& path, CaptureHeader header) {
    stop();
    std::FILE* file = open_for_writing(path);
    if (!file)
        return "无法创建录制文件 \"" + path + "\": " + system_error_text();
    const std::string text = render_capture_header(header);
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        const std::string error = system_error_text();
        std::fclose(file);
        return "无法写入录制文件 \"" + path + "\": " + error;
    }
    auto recording = std::make_shared<Recording>();
    recording->file = file;
    recording->path = path;
    recording->started_at = std::chrono::steady_clock::now();
    std::thread ended;
    {
        std::lock_guard lock(mutex_);
        current_ = std::move(recording);
        if (!running_) {
            // The previous thread, if any, has left its loop: joining it takes no time.
            ended = std::move(thread_);
            running_ = true;
            thread_ = std::thread([this] { run(); });
        }
    }
    if (ended.joinable())
        ended.join();
    return std::nullopt;
}

void SerialCapture::append(std::string_view bytes) {
    std::string ended;
    {
        std::lock_guard lock(mutex_);
        if (!current_ || current_->failed.load())
            return;
        // Stamped when read, whenever the disk takes it.
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - current_->started_at);
        std::string line = render_capture_chunk(at, bytes);
        if (backlog_ + line.size() <= backlog_limit_) {
            backlog_ += line.size();
            jobs_.push_back({current_, std::move(line)});
        } else {
            // What is queued is still written: the file ends whole, before this chunk.
            ended = current_->path;
            jobs_.push_back({std::move(current_), {}});
        }
    }
    wake_.notify_one();
    if (!ended.empty())
        log_("录制串口数据出错，已停止录制: " + ended + ": 写入跟不上（积压超过 " +
             std::to_string(backlog_limit_ / 1024) + " KB）");
}

bool SerialCapture::stop() {
    bool was_running = false;
    {
        std::lock_guard lock(mutex_);
        if (!current_)
            return false;
        // One that failed was ended by the failure, which was logged.
        was_running = !current_->failed.load();
        jobs_.push_back({std::move(current_), {}});
    }
    wake_.notify_one();
    return was_running;
}

bool SerialCapture::wait_until_written(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return written_.wait_for(lock, timeout, [this] { return jobs_.empty() && !busy_; });
}

bool SerialCapture::active() const {
    std::lock_guard lock(mutex_);
    return current_ && !current_->failed.load();
}

void SerialCapture::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !jobs_.empty() || !current_; });
        if (jobs_.empty()) {
            // Nothing open and nothing left to write.
            running_ = false;
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        backlog_ -= job.line.size();
        busy_ = true;
        lock.unlock();
        write(job);
        job = {};
        lock.lock();
        busy_ = false;
        written_.notify_all();
    }
}

// On the writer's thread.
void SerialCapture::write(Job& job) {
    Recording& recording = *job.recording;
    if (!recording.file)
        return;  // closed after a failure
    if (job.line.empty()) {
        std::fclose(recording.file);
        recording.file = nullptr;
        log_("已停止录制串口数据: " + recording.path + "（" +
             std::to_string(recording.chunks_written) + " 段数据）");
        return;
    }
    if (std::fwrite(job.line.data(), 1, job.line.size(), recording.file) != job.line.size() ||
        std::fflush(recording.file) != 0) {
        const std::string error = system_error_text();
        std::fclose(recording.file);
        recording.file = nullptr;
        recording.failed.store(true);
        log_("录制串口数据出错，已停止录制: " + recording.path + ": " + error);
        return;
    }
    ++recording.chunks_written;
}

std::string capture_start_text(std::chrono::system_clock::time_point when) {
    return iso_local_time_text(when);
}
