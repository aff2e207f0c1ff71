#include "timer/serial_port_lock.h"
#include "text/operator_text.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "shared/trim.h"

namespace {

// Qt's serial port looks in these, in this order, then in the temporary folder.
constexpr std::array<const char*, 8> kLockFolders = {
    "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};

std::string temporary_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
    while (folder.size() > 1 && folder.ends_with('/'))
        folder.pop_back();
    return folder;
}

// "/dev/ttyUSB0" → "LCK..ttyUSB0", "/dev/pts/3" → "LCK..pts_3".
std::string lock_file_name(const std::string& device_path) {
    std::string name = device_path.starts_with("/dev/") ? device_path.substr(5) : device_path;
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    return "LCK.." + name;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string read_text(const std::string& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary);
    std::string text(limit, '\0');
    file.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

bool process_running(long long pid) {
    // EPERM: it runs under another user.
    return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string process_name(long long pid) {
    const std::string comm = read_text("/proc/" + std::to_string(pid) + "/comm", 64);
    return std::string(trim_whitespace(comm));
}

}  // namespace

std::string serial_device_path(const std::string& port_name) {
    const bool is_path =
        port_name.starts_with("/") || port_name.starts_with("./") || port_name.starts_with("../");
    return is_path ? port_name : "/dev/" + port_name;
}

std::optional<long long> lock_file_pid(std::string_view content) {
    const std::string_view line = trim_whitespace(content.substr(0, content.find('\n')));
    long long pid = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (error != std::errc() || end != line.data() + line.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

std::optional<SerialPortLock> serial_port_lock(const std::string& device_path) {
    const std::string name = lock_file_name(device_path);
    std::vector<std::string> folders(kLockFolders.begin(), kLockFolders.end());
    folders.push_back(temporary_folder());
    for (const std::string& folder : folders) {
        if (::access(folder.c_str(), R_OK) != 0)
            continue;
        const std::string path = folder + "/" + name;
        const bool there = exists(path);
        if (!there && ::access(folder.c_str(), W_OK) != 0)
            continue;
        if (!there)
            return std::nullopt;
        SerialPortLock lock{resolved(path), lock_file_pid(read_text(path, 256)), false, {}};
        if (lock.pid) {
            lock.holder_running = process_running(*lock.pid);
            if (lock.holder_running)
                lock.holder_name = process_name(*lock.pid);
        }
        return lock;
    }
    return std::nullopt;
}

std::string serial_port_lock_text(const SerialPortLock& lock, const std::string& library_text) {
    std::ostringstream text;
    if (lock.pid && lock.holder_running) {
        text << korvane_text("SerialPortLock", "串口已被其他程序锁定: 锁文件 ") << lock.path
             << korvane_text("SerialPortLock", " 属于进程 ") << *lock.pid;
        if (!lock.holder_name.empty())
            text << " (" << lock.holder_name << ")";
        return text.str();
    }
    text << library_text << korvane_text("SerialPortLock", "（锁文件 ") << lock.path;
    if (lock.pid)
        text << korvane_text("SerialPortLock", "，其进程 ") << *lock.pid
             << korvane_text("SerialPortLock", " 已不在运行，但本用户无法删除该文件");
    text << korvane_text("SerialPortLock", "）");
    return text.str();
}
