#include "publish/file/file_replace.h"
#include "text/operator_text.h"

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) {
    return "\"" + utf8_of(path) + "\"";
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::string& reason) {
    throw std::runtime_error(what + " " + quoted(path) + ": " + reason);
}

#ifdef _WIN32
using FileHandle = HANDLE;
const FileHandle kNoFile = INVALID_HANDLE_VALUE;

std::string last_error_text() {
    return std::system_category().message(static_cast<int>(GetLastError()));
}

unsigned long process_id() {
    return GetCurrentProcessId();
}

FileHandle create_new(const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool write_all(FileHandle file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(bytes.size() - done);
        if (!WriteFile(file, bytes.data() + done, size, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

bool close_file(FileHandle file) {
    return CloseHandle(file) != 0;
}

// MOVEFILE_REPLACE_EXISTING without MOVEFILE_COPY_ALLOWED: a rename, never a copy that a
// reader could catch half-done (std::filesystem::rename allows the copy).
void rename_over(const fs::path& temp, const fs::path& target,
                 std::chrono::milliseconds busy_wait) {
    const auto give_up = std::chrono::steady_clock::now() + busy_wait;
    for (;;) {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            return;
        const DWORD code = GetLastError();
        const bool busy = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
        if (!busy || std::chrono::steady_clock::now() >= give_up)
            fail(korvane_text("FileReplace", "无法替换输出文件"), target,
                 std::system_category().message(static_cast<int>(code)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
#else
using FileHandle = int;
const FileHandle kNoFile = -1;

std::string last_error_text() {
    return std::generic_category().message(errno);
}

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

FileHandle create_new(const fs::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool write_all(FileHandle file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool close_file(FileHandle file) {
    return ::close(file) == 0;
}

// rename() replaces the target in one step, whoever has it open.
void rename_over(const fs::path& temp, const fs::path& target, std::chrono::milliseconds) {
    if (::rename(temp.c_str(), target.c_str()) != 0)
        fail(korvane_text("FileReplace", "无法替换输出文件"), target, last_error_text());
}
#endif

// Unique among every writer of every running process: the process id and a counter that is
// never reused within the process.
fs::path temp_path_beside(const fs::path& target) {
    static std::atomic<unsigned long long> next_number{0};
    const std::string name = "." + utf8_of(target.filename()) + "." + std::to_string(process_id()) +
                             "." + std::to_string(next_number++) + ".tmp";
    return target.parent_path() / path_from_utf8(name);
}

}  // namespace

fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void replace_file_contents(const fs::path& target, const std::string& bytes,
                           std::chrono::milliseconds busy_wait) {
    const fs::path temp = temp_path_beside(target);
    const FileHandle file = create_new(temp);
    if (file == kNoFile)
        fail(korvane_text("FileReplace", "无法创建临时文件"), temp, last_error_text());
    try {
        const bool written = write_all(file, bytes);
        const std::string write_error = written ? std::string() : last_error_text();
        if (!close_file(file) && written)
            fail(korvane_text("FileReplace", "无法写入临时文件"), temp, last_error_text());
        if (!written)
            fail(korvane_text("FileReplace", "无法写入临时文件"), temp, write_error);
        rename_over(temp, target, busy_wait);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}
