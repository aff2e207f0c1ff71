#include "console_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(5);

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// 19200 baud, 8 data bits, no parity, 1 stop bit, raw bytes, no hardware or software flow control.
bool set_line_settings(int fd, std::string& error) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        error = errno_text("cannot read the line settings");
        return false;
    }
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, B19200) != 0 || cfsetospeed(&settings, B19200) != 0 ||
        tcsetattr(fd, TCSANOW, &settings) != 0) {
        error = errno_text("cannot set 19200 8N1");
        return false;
    }
    return true;
}

}  // namespace

ConsoleLine::~ConsoleLine() {
    if (fd_ >= 0)
        close(fd_);
}

bool ConsoleLine::open_pseudo_terminal(std::string& error) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        error = errno_text("cannot create a pseudo-terminal");
        return false;
    }
    char name[256] = {};
    const bool named = ptsname_r(master, name, sizeof name) == 0;
    const bool configured = named && set_line_settings(slave, error);
    if (!named)
        error = errno_text("cannot name the pseudo-terminal");
    // Our own copy of the slave end must go: only then does the master see when the reader
    // opens and closes it.
    close(slave);
    if (!configured || fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        if (configured)
            error = errno_text("cannot make the pseudo-terminal non-blocking");
        close(master);
        return false;
    }
    fd_ = master;
    pseudo_terminal_ = true;
    device_path_ = name;
    return true;
}

bool ConsoleLine::open_device(const std::string& path, std::string& error) {
    // Non-blocking open so a port without carrier does not hang here; writes block afterwards.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno_text("cannot open " + path);
        return false;
    }
    if (!set_line_settings(fd, error)) {
        error = path + ": " + error;
        close(fd);
        return false;
    }
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = errno_text("cannot set " + path + " to blocking writes");
        close(fd);
        return false;
    }
    fd_ = fd;
    pseudo_terminal_ = false;
    device_path_ = path;
    return true;
}

bool ConsoleLine::reader_present() const {
    if (!pseudo_terminal_)
        return true;
    // The master reports a hang-up for as long as no one has the slave end open.
    pollfd entry{fd_, POLLOUT, 0};
    if (poll(&entry, 1, 0) < 0)
        return false;
    return (entry.revents & POLLHUP) == 0;
}

bool ConsoleLine::wait_for_reader(std::chrono::milliseconds timeout,
                                  const std::function<bool()>& stop) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reader_present()) {
        if (stop() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

ConsoleLine::SendResult ConsoleLine::send(std::string_view bytes, std::string& error) {
    if (pseudo_terminal_) {
        discard_input();
        if (!reader_present())
            return SendResult::kNoReader;
    }
    while (!bytes.empty()) {
        const ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return SendResult::kOverrun;
        // The reader closed between the check and the write.
        if (written < 0 && pseudo_terminal_ && errno == EIO)
            return SendResult::kNoReader;
        if (written < 0) {
            error = errno_text("cannot write to " + device_path_);
            return SendResult::kFailed;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return SendResult::kSent;
}

void ConsoleLine::drain(std::chrono::milliseconds limit) const {
    if (!pseudo_terminal_) {
        tcdrain(fd_);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (reader_present() && std::chrono::steady_clock::now() < deadline) {
        // Asking the slave end whether it has input pushes bytes still on their way through the
        // terminal layer into its queue first, so "nothing to read" means the reader has all.
        const int slave = open(device_path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave >= 0) {
            pollfd entry{slave, POLLIN, 0};
            const int ready = poll(&entry, 1, 0);
            close(slave);
            if (ready == 0)
                return;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

void ConsoleLine::discard_input() const {
    // The console never listens; whatever the reader writes is dropped so it never blocks.
    char sink[256];
    while (read(fd_, sink, sizeof sink) > 0) {
    }
}
