/*
 * Captures output at descriptor level: the constructor puts a file in place of stdout and keeps a
 * duplicate of the real one, text() reads the file back, and the destructor restores the duplicate
 * and replays the capture. The console writer and stdio are flushed before each switch, so that
 * output lands on the right side of it.
 */
#include "support/stdout_capture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "log/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
constexpr int kStdout = 1;
int open_for_writing(const std::filesystem::path& path) {
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
}
#else
#include <fcntl.h>
#include <unistd.h>
constexpr int kStdout = STDOUT_FILENO;
int open_for_writing(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}
#endif

namespace {

constexpr std::chrono::milliseconds kFlushLimit{5000};

std::filesystem::path unique_file() {
    static std::atomic<int> next{0};
    return std::filesystem::current_path() / ("stdout-capture-" + std::to_string(next++) + ".txt");
}

}  // namespace

StdoutCapture::StdoutCapture() : file_(unique_file()) {
    flush_console(kFlushLimit);
    // Text still buffered from before the capture would otherwise be written into the file.
    std::fflush(stdout);
    const int fd = open_for_writing(file_);
    if (fd < 0)
        return;
    saved_stdout_ = dup(kStdout);
    dup2(fd, kStdout);
    close(fd);
}

StdoutCapture::~StdoutCapture() {
    if (saved_stdout_ < 0)
        return;
    // Read while the redirection still stands, because text() first flushes the last lines into
    // the file.
    const std::string captured = text();
    dup2(saved_stdout_, kStdout);
    close(saved_stdout_);
    std::fwrite(captured.data(), 1, captured.size(), stdout);
    std::fflush(stdout);
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

std::string StdoutCapture::text() {
    flush_console(kFlushLimit);
    std::fflush(stdout);
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
