#include "timer/win32_serial_line_source.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "timer/win32_error_text.h"
#include "timer/win32_line_settings.h"
#include "timer/win32_wide_text.h"

namespace {

constexpr std::string_view kDeviceNamespace = "\\\\.\\";
// Windows's waits count in a DWORD of milliseconds with INFINITE reserved; a far deadline is
// slept to in steps of this.
constexpr int kLongestSleepMs = 60 * 60 * 1000;
// Reading what ClearCommError counted never waits for bytes; this only bounds a driver that
// takes its count back (a purge by another program).
constexpr DWORD kQueuedReadLimitMs = 1000;
// A driver completes a cancelled read at once; one that does not is given this long before its
// buffer is abandoned to it.
constexpr DWORD kCancelLimitMs = 5000;

// "Any byte that is there, at once; otherwise the first one as it arrives": the documented pair
// of MAXDWORDs. The total of 49 days only ends a wait on an idle line, which then starts again.
constexpr COMMTIMEOUTS kReadTimeouts{MAXDWORD, MAXDWORD, MAXDWORD - 1, 0, 0};

std::string device_path(const std::string& port_name) {
    if (port_name.starts_with(kDeviceNamespace))
        return port_name;
    return std::string(kDeviceNamespace) + port_name;
}

// What a USB-serial driver answers once its adapter has been pulled out, and what Wine answers
// for a terminal whose far end has gone: the line is lost, not merely in trouble.
bool device_gone(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_BROKEN_PIPE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_GEN_FAILURE:
        case ERROR_INVALID_HANDLE:
        case ERROR_NOT_READY:
        case ERROR_OPERATION_ABORTED:
            return true;
        default:
            return false;
    }
}

std::string failure_text(DWORD code) {
    const std::string text = win32_error_text(code);
    return device_gone(code) ? "device disconnected: " + text : text;
}

}  // namespace

// The one-byte read the wait sleeps in. On the heap and apart from the object: the driver
// writes into it until the read has ended, and close() abandons it to the driver rather than
// free it under a read that will not end.
struct Win32SerialLineSource::PendingRead {
    OVERLAPPED overlapped{};
    HANDLE queued_event = nullptr;  // for reading what is queued behind it
    char byte = 0;
    bool in_flight = false;

    PendingRead() {
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        queued_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~PendingRead() {
        if (overlapped.hEvent)
            CloseHandle(overlapped.hEvent);
        if (queued_event)
            CloseHandle(queued_event);
    }
    PendingRead(const PendingRead&) = delete;
    PendingRead& operator=(const PendingRead&) = delete;
};

Win32SerialLineSource::Win32SerialLineSource(std::string port_name)
    : port_name_(std::move(port_name)),
      // Auto-reset: a wake-up ends one wait, and one given before the wait is kept for it.
      wake_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

Win32SerialLineSource::~Win32SerialLineSource() {
    close();
    if (wake_event_)
        CloseHandle(wake_event_);
}

void* Win32SerialLineSource::native_handle() const {
    return port_;
}

std::optional<std::string> Win32SerialLineSource::open() {
    close();
    if (!wake_event_)
        return win32_error_text(GetLastError());
    // Read only: nothing is ever sent to the console.
    HANDLE port = CreateFileW(utf8_to_wide(device_path(port_name_)).c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return win32_error_text(GetLastError());
    auto refuse = [&] {
        const DWORD code = GetLastError();
        CloseHandle(port);
        return win32_error_text(code);
    };
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb))
        return refuse();
    set_console_line_settings(dcb);
    if (!SetCommState(port, &dcb))
        return refuse();
    COMMTIMEOUTS timeouts = kReadTimeouts;
    if (!SetCommTimeouts(port, &timeouts))
        return refuse();
    auto pending = std::make_unique<PendingRead>();
    if (!pending->overlapped.hEvent || !pending->queued_event)
        return refuse();
    port_ = port;
    pending_ = std::move(pending);
    return std::nullopt;
}

void Win32SerialLineSource::fail(unsigned long code) {
    if (!failure_)
        failure_ = failure_text(code);
}

void Win32SerialLineSource::start_read() {
    OVERLAPPED& overlapped = pending_->overlapped;
    const HANDLE event = overlapped.hEvent;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
    ResetEvent(event);
    // Finished at once or pending, it ends in collect_read().
    if (ReadFile(port_, &pending_->byte, 1, nullptr, &overlapped) ||
        GetLastError() == ERROR_IO_PENDING)
        pending_->in_flight = true;
    else
        fail(GetLastError());
}

bool Win32SerialLineSource::collect_read() {
    if (!pending_ || !pending_->in_flight)
        return true;
    DWORD got = 0;
    if (!GetOverlappedResult(port_, &pending_->overlapped, &got, FALSE)) {
        const DWORD code = GetLastError();
        if (code == ERROR_IO_INCOMPLETE)
            return false;
        pending_->in_flight = false;
        fail(code);
        return true;
    }
    pending_->in_flight = false;
    // No byte: the total time-out of an idle line, and the next wait reads again.
    if (got == 1)
        arrived_ += pending_->byte;
    return true;
}

LineSource::WaitResult Win32SerialLineSource::wait(Deadline deadline) {
    if (!port_ && !failure_)
        failure_ = "the port is not open";
    for (;;) {
        collect_read();
        if (!arrived_.empty() || failure_)
            return WaitResult::readable;
        if (!pending_->in_flight) {
            start_read();
            continue;
        }
        DWORD timeout_ms = INFINITE;
        if (deadline) {
            timeout_ms = static_cast<DWORD>(wait_ms(*deadline, kLongestSleepMs));
            if (timeout_ms == 0)
                return WaitResult::deadline;
        }
        // The byte comes first when both are there: a wake-up is kept for the next wait.
        const HANDLE events[] = {pending_->overlapped.hEvent, wake_event_};
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, timeout_ms);
        if (woke == WAIT_OBJECT_0 + 1)
            return WaitResult::woken;
        if (woke == WAIT_FAILED) {
            fail(GetLastError());
            return WaitResult::readable;
        }
        // The read has ended, or a step of a long sleep (or the deadline: seen above).
    }
}

LineSource::ReadResult Win32SerialLineSource::read() {
    ReadResult result;
    if (!port_) {
        result.error = failure_.value_or("the port is not open");
        return result;
    }
    // While the one-byte read is pending, nothing can be queued before its byte: whatever is
    // queued came after it and waits for it to be collected.
    const bool byte_pending = !collect_read();
    DWORD errors = 0;
    COMSTAT status{};
    // Line errors (a framing error, an overrun) leave the bytes damaged or missing, which the
    // frame rules see; only the call failing means the port is gone.
    if (!ClearCommError(port_, &errors, &status)) {
        fail(GetLastError());
    } else if (!byte_pending && !failure_ && status.cbInQue > 0) {
        std::string queued(status.cbInQue, '\0');
        OVERLAPPED overlapped{};
        overlapped.hEvent = pending_->queued_event;
        ResetEvent(overlapped.hEvent);
        if (ReadFile(port_, queued.data(), status.cbInQue, nullptr, &overlapped) ||
            GetLastError() == ERROR_IO_PENDING) {
            if (WaitForSingleObject(overlapped.hEvent, kQueuedReadLimitMs) != WAIT_OBJECT_0)
                CancelIoEx(port_, &overlapped);
            DWORD got = 0;
            const bool ok = GetOverlappedResult(port_, &overlapped, &got, TRUE);
            const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
            queued.resize(std::min<DWORD>(got, status.cbInQue));
            arrived_ += queued;
            if (!ok && code != ERROR_OPERATION_ABORTED)
                fail(code);
        } else {
            fail(GetLastError());
        }
    }
    result.bytes = std::move(arrived_);
    arrived_.clear();
    result.error = failure_;
    return result;
}

void Win32SerialLineSource::wake() {
    if (wake_event_)
        SetEvent(wake_event_);
}

void Win32SerialLineSource::close() {
    if (port_) {
        if (pending_->in_flight) {
            CancelIoEx(port_, &pending_->overlapped);
            if (WaitForSingleObject(pending_->overlapped.hEvent, kCancelLimitMs) == WAIT_OBJECT_0)
                pending_->in_flight = false;
        }
        CloseHandle(port_);
        port_ = nullptr;
    }
    // A read the driver never ended may still write into its buffer: that memory is never
    // given back.
    if (pending_ && pending_->in_flight)
        static_cast<void>(pending_.release());
    pending_.reset();
    arrived_.clear();
    failure_.reset();
}
