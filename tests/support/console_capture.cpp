#include "support/console_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cstdio>

#include "log/console.h"

namespace {
constexpr qint64 kFlushLimitMs = 5000;
}  // namespace

ConsoleCapture::ConsoleCapture() {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // A large pipe, so a chatty test never blocks the writer before text() drains it.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    flush_console(std::chrono::milliseconds(kFlushLimitMs));
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    read_end_ = fds[0];
}

ConsoleCapture::~ConsoleCapture() {
    if (saved_stdout_ < 0)
        return;
    text();
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    close(read_end_);
    // Replay what was captured, so a failing test's console output is still visible.
    std::fwrite(collected_.constData(), 1, collected_.size(), stdout);
    std::fflush(stdout);
}

QString ConsoleCapture::text() {
    // The console writer may be blocked on a full pipe: keep draining while it catches up.
    QElapsedTimer waited;
    waited.start();
    do {
        drain();
    } while (!flush_console(std::chrono::milliseconds(20)) && waited.elapsed() < kFlushLimitMs);
    drain();
    return QString::fromUtf8(collected_);
}

void ConsoleCapture::drain() {
    char buffer[65536];
    for (int i = 0; i < 1024; ++i) {
        const ssize_t n = read(read_end_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        collected_.append(buffer, n);
    }
}
