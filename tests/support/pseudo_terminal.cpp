/*
 * Drives a pseudo-terminal from its master end through one file descriptor, with -1 standing for a
 * terminal that could not be opened or was closed. The constructor opens the pair and keeps the
 * slave's path for whoever will open it. write_pieces() builds on write(), and both give up at the
 * first failure, so a caller cannot tell how much had already gone out.
 */
#include "support/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

PseudoTerminal::PseudoTerminal() {
    termios raw{};
    cfmakeraw(&raw);
    int slave_fd = -1;
    char name[256] = {};
    if (openpty(&master_fd_, &slave_fd, name, &raw, nullptr) != 0) {
        master_fd_ = -1;
        return;
    }
    // Nothing holds the slave side until the application opens it, as with a real port.
    ::close(slave_fd);
    slave_path_ = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal() {
    close_master();
}

bool PseudoTerminal::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (master_fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(master_fd_, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    // Still false after close_master(), even when there were no bytes to write.
    return master_fd_ >= 0;
}

std::optional<std::chrono::microseconds> PseudoTerminal::write_pieces(
    const QList<QByteArray>& pieces, std::chrono::milliseconds gap) {
    using Clock = std::chrono::steady_clock;
    std::chrono::microseconds widest{0};
    Clock::time_point last_end{};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(gap);
            // Measured from the end of the last write, so a late wake-up counts as part of the
            // pause.
            widest = std::max(widest, std::chrono::duration_cast<std::chrono::microseconds>(
                                          Clock::now() - last_end));
        }
        if (!write(pieces[i]))
            return std::nullopt;
        last_end = Clock::now();
    }
    return widest;
}

bool PseudoTerminal::slave_released() const {
    // The master side reports a hang-up while no process has the slave side open.
    pollfd master{master_fd_, POLLIN, 0};
    return master_fd_ >= 0 && ::poll(&master, 1, 0) == 1 && (master.revents & POLLHUP);
}

void PseudoTerminal::close_master() {
    if (master_fd_ >= 0)
        ::close(master_fd_);
    // Makes a second call, such as the destructor's after a test closed the line, do nothing.
    master_fd_ = -1;
}
