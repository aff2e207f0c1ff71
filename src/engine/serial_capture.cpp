#include "engine/serial_capture.h"
#include "text/operator_text.h"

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
    : shared_(std::make_shared<Shared>(std::move(log), backlog_limit)) {}

SerialCapture::~SerialCapture() {
    // Without a recording the thread leaves once the queue is written; one given up was let go.
    stop();
    if (thread_.joinable())
        thread_.join();
}

std::optional<std::string> SerialCapture::start(const std::string& path, CaptureHeader header) {
    stop();
    std::FILE* file = open_for_writing(path);
    if (!file)
        return fill_text(korvane_text("SerialCapture", "无法创建录制文件 \"{1}\": "), {path}) +
               system_error_text();
    // Unbuffered: the lines are written one by one anyway, and a write that hangs leaves no
    // buffered bytes that the process's exit would try to write again.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::string text = render_capture_header(header);
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        const std::string error = system_error_text();
        std::fclose(file);
        return fill_text(korvane_text("SerialCapture", "无法写入录制文件 \"{1}\": "), {path}) +
               error;
    }
    auto recording = std::make_shared<Recording>();
    recording->file = file;
    recording->path = path;
    recording->started_at = std::chrono::steady_clock::now();
    std::thread ended;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->current = std::move(recording);
        if (!shared_->running) {
            // The previous thread, if any, has left its loop: joining it takes no time.
            ended = std::move(thread_);
            shared_->running = true;
            thread_ = std::thread([shared = shared_] { run(*shared); });
        }
    }
    if (ended.joinable())
        ended.join();
    return std::nullopt;
}

void SerialCapture::append(std::string_view bytes, bool backup) {
    std::string ended;
    {
        std::lock_guard lock(shared_->mutex);
        const std::shared_ptr<Recording>& current = shared_->current;
        if (!current || current->failed.load())
            return;
        // Stamped when read, whenever the disk takes it.
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - current->started_at);
        std::string line = render_capture_chunk(at, bytes, backup);
        if (shared_->backlog + line.size() <= shared_->backlog_limit) {
            shared_->backlog += line.size();
            shared_->jobs.push_back({current, std::move(line)});
        } else {
            // What is queued is still written: the file ends whole, before this chunk.
            ended = current->path;
            shared_->jobs.push_back({std::move(shared_->current), {}});
        }
    }
    shared_->wake.notify_one();
    if (!ended.empty())
        shared_->log(korvane_text("SerialCapture", "录制串口数据出错，已停止录制: ") + ended +
                     fill_text(korvane_text("SerialCapture", ": 写入跟不上（积压超过 {1} KB）"),
                               {std::to_string(shared_->backlog_limit / 1024)}));
}

bool SerialCapture::stop() {
    bool was_running = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->current)
            return false;
        // One that failed was ended by the failure, which was logged.
        was_running = !shared_->current->failed.load();
        shared_->jobs.push_back({std::move(shared_->current), {}});
    }
    shared_->wake.notify_one();
    return was_running;
}

bool SerialCapture::wait_until_written(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    if (shared_->abandoned)
        return false;
    return shared_->written.wait_for(lock, timeout,
                                     [this] { return shared_->jobs.empty() && !shared_->busy; });
}

bool SerialCapture::abandon() {
    std::string path;
    std::size_t chunks = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->abandoned || (shared_->jobs.empty() && !shared_->busy))
            return false;
        shared_->abandoned = true;
        const std::shared_ptr<Recording>& first =
            shared_->busy ? shared_->writing : shared_->jobs.front().recording;
        path = first ? first->path : std::string();
        for (const Job& job : shared_->jobs)
            chunks += job.line.empty() ? 0 : 1;
        if (shared_->busy && shared_->writing_chunk)
            chunks += 1;
        shared_->jobs.clear();
        shared_->backlog = 0;
    }
    // From here the thread logs nothing, whenever its write comes back.
    shared_->log_gate.close();
    shared_->log(fill_text(
        korvane_text("SerialCapture", "录制串口数据未写完，已放弃: {1}（{2} 段数据未写入）"),
        {path, std::to_string(chunks)}));
    if (thread_.joinable())
        thread_.detach();
    return true;
}

bool SerialCapture::active() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->current && !shared_->current->failed.load();
}

void SerialCapture::Shared::log_from_writer(const std::string& line) {
    log_gate.pass([&] { log(line); });
}

void SerialCapture::run(Shared& shared) {
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.wake.wait(lock, [&] { return !shared.jobs.empty() || !shared.current; });
        if (shared.jobs.empty()) {
            // Nothing open and nothing left to write.
            shared.running = false;
            return;
        }
        Job job = std::move(shared.jobs.front());
        shared.jobs.pop_front();
        shared.backlog -= job.line.size();
        shared.busy = true;
        shared.writing = job.recording;
        shared.writing_chunk = !job.line.empty();
        lock.unlock();
        write(shared, job);
        job = {};
        lock.lock();
        if (shared.abandoned)
            return;  // given up at the end: the program is going
        shared.busy = false;
        shared.writing.reset();
        shared.written.notify_all();
    }
}

// On the writer's thread.
void SerialCapture::write(Shared& shared, Job& job) {
    Recording& recording = *job.recording;
    if (!recording.file)
        return;  // closed after a failure
    if (job.line.empty()) {
        std::fclose(recording.file);
        recording.file = nullptr;
        shared.log_from_writer(
            fill_text(korvane_text("SerialCapture", "已停止录制串口数据: {1}（{2} 段数据）"),
                      {recording.path, std::to_string(recording.chunks_written)}));
        return;
    }
    if (std::fwrite(job.line.data(), 1, job.line.size(), recording.file) != job.line.size() ||
        std::fflush(recording.file) != 0) {
        const std::string error = system_error_text();
        std::fclose(recording.file);
        recording.file = nullptr;
        recording.failed.store(true);
        shared.log_from_writer(korvane_text("SerialCapture", "录制串口数据出错，已停止录制: ") +
                               recording.path + ": " + error);
        return;
    }
    ++recording.chunks_written;
}

std::string capture_start_text(std::chrono::system_clock::time_point when) {
    return iso_local_time_text(when);
}
