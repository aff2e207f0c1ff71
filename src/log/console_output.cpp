#include "log/console_output.h"

#include "log/console.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>

void attach_to_parent_console() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    FILE* reopened = nullptr;
    freopen_s(&reopened, "CONOUT$", "w", stdout);
    SetConsoleOutputCP(CP_UTF8);
}

bool write_to_standard_output(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        return false;
    return std::fflush(stdout) == 0;
}

void prepare_console_writer_thread() {}

#else
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

void attach_to_parent_console() {}

namespace {
// Standard output may have been handed over non-blocking; then the writer waits in poll().
constexpr int kWritableWaitMs = 100;
}  // namespace

bool write_to_standard_output(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd watch{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&watch, 1, kWritableWaitMs);
            continue;
        }
        return false;  // EPIPE, EBADF, EIO, ENOSPC: the console is gone for good
    }
    return true;
}

// Even where the program has not ignored SIGPIPE, a reader that goes away must only make this
// thread's write fail.
void prepare_console_writer_thread() {
#ifdef __linux__
    pthread_setname_np(pthread_self(), "console log");
#endif
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
}
#endif
