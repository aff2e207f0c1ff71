#include "engine/stop_signals.h"

#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> g_stop_requested{false};
StopSignals* g_instance = nullptr;

#ifdef _WIN32

BOOL WINAPI on_console_event(DWORD) {
    if (g_stop_requested.exchange(true))
        ExitProcess(128 + SIGINT);
    if (g_instance) {
        QMetaObject::invokeMethod(
            g_instance, [] { emit g_instance->stop_requested(); }, Qt::QueuedConnection);
    }
    // The process is ended by Windows when this returns for a console close; wait for the close
    // sequence a little.
    return TRUE;
}

#else

// Written by the handler, read by the event loop: the only safe way out of a signal handler.
int g_pipe[2] = {-1, -1};

void on_stop_signal(int signal_number) {
    if (g_stop_requested.exchange(true))
        _exit(128 + signal_number);
    const char byte = static_cast<char>(signal_number);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

#endif

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    g_instance = this;
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
    std::signal(SIGTERM, [](int) { on_console_event(0); });
#else
    if (::pipe(g_pipe) != 0)
        return;
    ::fcntl(g_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_pipe[1], F_SETFD, FD_CLOEXEC);
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[0], &byte, 1);
        notifier_->setEnabled(false);
        emit stop_requested();
    });
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

StopSignals::~StopSignals() {
    g_instance = nullptr;
}
