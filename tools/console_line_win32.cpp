#include <windows.h>

#include <thread>

#include "console_line.h"
#include "timer/win32_error_text.h"
#include "timer/win32_line_settings.h"
#include "timer/win32_wide_text.h"

namespace {

constexpr std::string_view kDeviceNamespace = "\\\\.\\";
constexpr auto kPollStep = std::chrono::milliseconds(5);
// A frame of a few bytes takes milliseconds at 19200 baud: a write still not done after this
// long is a stalled line (a port held by flow control in its driver, a pulled adapter), and the
// program goes on rather than hang on it.
constexpr COMMTIMEOUTS kWriteTimeouts{0, 0, 0, 2, 500};

std::string error_text(const std::string& what) {
    return what + ": " + win32_error_text(GetLastError());
}

bool set_line_settings(HANDLE port, std::string& error) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) {
        error = error_text("cannot read the line settings");
        return false;
    }
    set_console_line_settings(dcb);
    if (!SetCommState(port, &dcb)) {
        error = error_text("cannot set 19200 8N1");
        return false;
    }
    COMMTIMEOUTS timeouts = kWriteTimeouts;
    if (!SetCommTimeouts(port, &timeouts)) {
        error = error_text("cannot set the write time-outs");
        return false;
    }
    return true;
}

}  // namespace

ConsoleLine::~ConsoleLine() {
    if (handle_)
        CloseHandle(handle_);
}

bool ConsoleLine::open_pseudo_terminal(std::string& error) {
    error =
        "Windows has no pseudo-terminals: give a COM port with --device (for example "
        "--device COM6, one end of a virtual null-modem pair whose other end Korvane opens)";
    return false;
}

bool ConsoleLine::open_device(const std::string& path, std::string& error) {
    // "COM10" and above open only in the device namespace; "COM6" opens there as well.
    const std::string name =
        path.starts_with(kDeviceNamespace) ? path : std::string(kDeviceNamespace) + path;
    const HANDLE port = CreateFileW(utf8_to_wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        error = error_text("cannot open " + path);
        return false;
    }
    if (!set_line_settings(port, error)) {
        error = path + ": " + error;
        CloseHandle(port);
        return false;
    }
    handle_ = port;
    pseudo_terminal_ = false;
    device_path_ = path;
    return true;
}

bool ConsoleLine::reader_present() const {
    return true;
}

bool ConsoleLine::wait_for_reader(std::chrono::milliseconds, const std::function<bool()>&) const {
    return true;
}

ConsoleLine::SendResult ConsoleLine::send(std::string_view bytes, std::string& error) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr)) {
            error = error_text("cannot write to " + device_path_);
            return SendResult::kFailed;
        }
        // The write time-out ran out: the line does not take the bytes, and the rest are lost.
        if (written == 0)
            return SendResult::kOverrun;
        bytes.remove_prefix(written);
    }
    return SendResult::kSent;
}

void ConsoleLine::drain(std::chrono::milliseconds limit) const {
    // FlushFileBuffers would wait for as long as the line does not send; the driver's count of
    // bytes still to go is asked instead, until the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle_, &errors, &status) || status.cbOutQue == 0)
            return;
        std::this_thread::sleep_for(kPollStep);
    }
}
