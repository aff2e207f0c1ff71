#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// The console's end of the serial line: either a pseudo-terminal whose other end Korvane opens,
// or a real serial device. Set to 19200 baud, 8N1, raw, no flow control, like the console's port.
// On Windows only a device (a COM port) is open to it: the system has no pseudo-terminals.
class ConsoleLine {
public:
    enum class SendResult {
        kSent,
        // Nobody has the pseudo-terminal open: a console keeps sending into the void, and bytes
        // left in the buffer would reach the next reader as stale frames.
        kNoReader,
        // The reader is not keeping up and the buffer is full; the rest of the bytes are lost,
        // as on a real line whose receiver overruns.
        kOverrun,
        kFailed,
    };

    ConsoleLine() = default;
    ~ConsoleLine();
    ConsoleLine(const ConsoleLine&) = delete;
    ConsoleLine& operator=(const ConsoleLine&) = delete;

    // Each returns false and sets error on failure.
    bool open_pseudo_terminal(std::string& error);
    bool open_device(const std::string& path, std::string& error);

    // The path the reader opens.
    const std::string& device_path() const { return device_path_; }

    // Whether the other end of a pseudo-terminal is open; a real device always counts as read.
    bool reader_present() const;

    // Waits until the other end is opened; false when stop() turned true or time ran out first.
    bool wait_for_reader(std::chrono::milliseconds timeout,
                         const std::function<bool()>& stop) const;

    // Sends bytes; on kFailed, error says why.
    SendResult send(std::string_view bytes, std::string& error);

    // Before closing: waits, at most the limit, until the reader has taken everything sent.
    // Closing a pseudo-terminal's master side discards what its reader has not read yet.
    void drain(std::chrono::milliseconds limit) const;

private:
    void discard_input() const;

#ifdef _WIN32
    void* handle_ = nullptr;  // the port's HANDLE
#else
    int fd_ = -1;
#endif
    bool pseudo_terminal_ = false;
    std::string device_path_;
};
